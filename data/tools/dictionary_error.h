#pragma once
// The one error of the dictionary build: names the CSV file, its line and the field at fault.

#include <stdexcept>
#include <string>

namespace kv::data {

struct DictionaryError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "file:line: what" (line 0: the file as a whole).
[[noreturn]] void failAt(const std::string& file, int line, const std::string& what);

} // namespace kv::data
