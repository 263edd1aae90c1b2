#pragma once
// One dictionary table from its CSV source: every value checked against its field, then written
// as a Paradox table (with its primary index when it has a key).

#include <string>
#include <vector>

#include "csv_file.h"
#include "dictionary_layouts.h"
#include "platform/paradox/paradox_table.h"

namespace kv::data {

// The records after the header as table rows: texts in cp1251, numbers and dates parsed.
// Throws DictionaryError naming `fileName`, the line and the field: a header that is not the
// table's field list, a wrong number of values, a text without cp1251 form or longer than its
// field, an empty required value, a bad number or date, a key given twice.
std::vector<paradox::Row> rowsFromCsv(const DictionaryLayout& layout, const std::string& fileName,
                                      const std::vector<CsvRecord>& records);

// Reads `csvPath` and writes the table at `dbPath` (its .PX beside it).
void buildTable(const DictionaryLayout& layout, const std::string& csvPath, const std::string& dbPath);

} // namespace kv::data
