#pragma once
// Field descriptors of a Paradox table and the type codes the header stores.

#include <optional>
#include <string>

namespace kv::paradox {

enum class FieldType {
    Alpha, Date, Short, Long, Currency, Number, Logical, Memo, Blob, FmtMemo, Ole, Graphic,
    Time, Timestamp, AutoInc, Bcd, Bytes
};

struct FieldDef {
    std::string name;     // as stored: bytes in the table's code page
    FieldType type = FieldType::Alpha;
    int size = 0;         // bytes in the record; memo and blob fields: leader + 10
    int decimals = 0;     // BCD only: digits after the point (the header keeps this, not the size)
    bool operator==(const FieldDef&) const = default;
};

// Type code of the header's field list (0x01 alpha ... 0x18 bytes).
int fieldTypeCode(FieldType t);
std::optional<FieldType> fieldTypeFromCode(int code);
const char* fieldTypeName(FieldType t);

bool isBlobType(FieldType t);  // memo, blob, formatted memo, OLE, graphic: 10-byte pointer after a leader

// Bytes in the record a field of this type takes, or nothing when the size is the table's choice
// (alpha, bytes, blob leaders).
std::optional<int> fixedFieldSize(FieldType t);

// A blob field keeps the first bytes of its value in the record; the last 10 bytes point into the .MB.
constexpr int kBlobPointerSize = 10;
constexpr int kBcdRecordSize = 17;

} // namespace kv::paradox
