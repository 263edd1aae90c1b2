#pragma once
// Stores an object's properties under a key of the current user's settings store and loads them
// back, by the property's kind: Booleans and enumerations as their element names ("True",
// "False"), integers and characters as integer values, floating point as 8 binary bytes, texts as
// strings, flag sets as a subkey with one 0/1 integer per element, object properties as a subkey.

#include <QString>

class QObject;

namespace kv::core {

// Throws KvError("Cannot create key: <path>") when the key (or a subkey) cannot be created; values
// already written stay.
void SaveObjectToRegistry(const QObject& object, const QString& keyPath);
// Loads nothing when the key does not exist; properties without a stored value keep theirs. A
// stored value of the wrong type throws KvError; properties loaded before it keep their new values.
void LoadObjectFromRegistry(QObject& object, const QString& keyPath);

} // namespace kv::core
