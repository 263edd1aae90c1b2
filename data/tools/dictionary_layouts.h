#pragma once
// The dictionary tables of the program's archive: the file of each, its CSV source and its fields.

#include <string>
#include <vector>

#include "platform/paradox/field.h"

namespace kv::data {

struct ColumnSpec {
    std::string name;
    paradox::FieldType type = paradox::FieldType::Alpha;
    int size = 0;           // alpha: characters (cp1251 bytes); other types: their record size
    bool required = false;  // an empty value is refused
};

struct DictionaryLayout {
    std::string csvName;    // "Region.csv"
    std::string tableName;  // "Region.DB": the file name the program looks for
    int keyFieldCount = 0;  // the first fields form the primary key (and get a .PX)
    std::vector<ColumnSpec> columns;

    std::vector<paradox::FieldDef> fieldDefs() const;
};

// Every table of the archive, in archive order.
const std::vector<DictionaryLayout>& dictionaryLayouts();

} // namespace kv::data
