#pragma once
// The drop-down lists of first names and patronymics, read from the name dictionary: tables fn0
// and fn1 (male and female first names), mn0 and mn1 (patronymics), each with NAME, FL (its
// capital first letter) and COUNTSEX (how common it is).

#include <QString>

#include <optional>

class QComboBox;

namespace kv::requests {

// Fills the box's list for its first letter and the sex (0 male, 1 female, -1 none) and
// capitalises the first letter; the box's object name chooses the table ("fnEdit" first names,
// "mnEdit" patronymics, "LnEdit" no list). The list is rebuilt only when the letter or sex changed.
void FillNameList(QComboBox* box, int sexIndex);

// Whether the first name is in the dictionary of that sex; nothing when the look-up failed.
std::optional<bool> FirstNameKnown(const QString& name, int sexIndex);

} // namespace kv::requests
