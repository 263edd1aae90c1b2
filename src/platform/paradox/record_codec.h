#pragma once
// Values of the fixed-size field types in their record form. Blob fields (memo, blob, graphic ...)
// are handled by the blob store, which also needs the .MB file.

#include "platform/paradox/field.h"
#include "platform/paradox/value.h"

#include <string>

namespace kv::paradox {

// `p` points at f.size bytes of the record. Never fails: every byte pattern is some value.
Value decodeField(const FieldDef& f, const unsigned char* p);

// Writes the value into f.size bytes at `p` (NULL is all zero bytes). Returns an empty string, or
// what is wrong with the value for this field.
std::string encodeField(const FieldDef& f, const Value& v, unsigned char* p);

} // namespace kv::paradox
