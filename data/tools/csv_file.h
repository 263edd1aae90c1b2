#pragma once
// Reading the dictionary sources: comma-separated UTF-8 text, the first record naming the fields.
// A value may be quoted ("a, b"), a quote inside a quoted value doubled (""). Line ends LF or CRLF;
// empty lines are passed over; a leading byte-order mark is dropped.

#include <string>
#include <string_view>
#include <vector>

namespace kv::data {

struct CsvRecord {
    int line = 0;                     // where the record begins, from 1
    std::vector<std::string> values;  // UTF-8, as written
};

// Throws DictionaryError naming `fileName` and the line for an unclosed quote or stray quote.
std::vector<CsvRecord> parseCsv(const std::string& fileName, std::string_view text);
std::vector<CsvRecord> readCsvFile(const std::string& path);

} // namespace kv::data
