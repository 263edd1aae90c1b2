#include "platform/paradox/field.h"

namespace kv::paradox {

namespace {
struct TypeInfo { FieldType type; int code; const char* name; int fixedSize; };
constexpr TypeInfo kTypes[] = {
    {FieldType::Alpha, 0x01, "Alpha", 0},       {FieldType::Date, 0x02, "Date", 4},
    {FieldType::Short, 0x03, "Short", 2},       {FieldType::Long, 0x04, "Long", 4},
    {FieldType::Currency, 0x05, "Currency", 8}, {FieldType::Number, 0x06, "Number", 8},
    {FieldType::Logical, 0x09, "Logical", 1},   {FieldType::Memo, 0x0c, "Memo", 0},
    {FieldType::Blob, 0x0d, "Blob", 0},         {FieldType::FmtMemo, 0x0e, "FmtMemo", 0},
    {FieldType::Ole, 0x0f, "Ole", 0},           {FieldType::Graphic, 0x10, "Graphic", 0},
    {FieldType::Time, 0x14, "Time", 4},         {FieldType::Timestamp, 0x15, "Timestamp", 8},
    {FieldType::AutoInc, 0x16, "AutoInc", 4},   {FieldType::Bcd, 0x17, "Bcd", kBcdRecordSize},
    {FieldType::Bytes, 0x18, "Bytes", 0},
};
const TypeInfo& info(FieldType t) {
    for (const auto& i : kTypes)
        if (i.type == t) return i;
    return kTypes[0];
}
} // namespace

int fieldTypeCode(FieldType t) { return info(t).code; }

std::optional<FieldType> fieldTypeFromCode(int code) {
    for (const auto& i : kTypes)
        if (i.code == code) return i.type;
    return std::nullopt;
}

const char* fieldTypeName(FieldType t) { return info(t).name; }

bool isBlobType(FieldType t) {
    return t == FieldType::Memo || t == FieldType::Blob || t == FieldType::FmtMemo ||
           t == FieldType::Ole || t == FieldType::Graphic;
}

std::optional<int> fixedFieldSize(FieldType t) {
    int s = info(t).fixedSize;
    if (s == 0) return std::nullopt;
    return s;
}

} // namespace kv::paradox
