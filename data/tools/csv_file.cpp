#include "csv_file.h"

#include <fstream>
#include <sstream>

#include "dictionary_error.h"

namespace kv::data {

void failAt(const std::string& file, int line, const std::string& what) {
    throw DictionaryError(line > 0 ? file + ":" + std::to_string(line) + ": " + what : file + ": " + what);
}

std::vector<CsvRecord> parseCsv(const std::string& fileName, std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<CsvRecord> out;
    CsvRecord rec;
    std::string value;
    bool quotedValue = false;  // the current value was quoted, so it is a value even when empty
    int line = 1;
    size_t i = 0;
    auto endValue = [&] {
        rec.values.push_back(std::move(value));
        value.clear();
        quotedValue = false;
    };
    auto endRecord = [&] {
        // A line with nothing on it is no record (the last line end, a spacer).
        if (!(rec.values.empty() && value.empty() && !quotedValue)) {
            endValue();
            out.push_back(std::move(rec));
        }
        rec = CsvRecord{};
        value.clear();
        quotedValue = false;
    };
    while (i < text.size()) {
        if (rec.values.empty() && value.empty() && !quotedValue) rec.line = line;
        const char c = text[i];
        if (c == '"') {
            if (!value.empty() || quotedValue) failAt(fileName, line, "a quote inside an unquoted value");
            const int opened = line;
            quotedValue = true;
            ++i;
            for (;;) {
                if (i >= text.size()) failAt(fileName, opened, "a quoted value is not closed");
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') { value += '"'; i += 2; continue; }
                    ++i;
                    break;
                }
                if (text[i] == '\n') ++line;
                value += text[i++];
            }
            if (i < text.size() && text[i] != ',' && text[i] != '\n' && !(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
                failAt(fileName, line, "text after the closing quote of a value");
            continue;
        }
        if (c == ',') { endValue(); ++i; continue; }
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') { ++i; continue; }
        if (c == '\n') { endRecord(); ++line; ++i; continue; }
        value += c;
        ++i;
    }
    endRecord();
    return out;
}

std::vector<CsvRecord> readCsvFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) failAt(path, 0, "cannot be read");
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) failAt(path, 0, "cannot be read");
    return parseCsv(path, buf.str());
}

} // namespace kv::data
