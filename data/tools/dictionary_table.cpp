#include "dictionary_table.h"

#include <charconv>
#include <set>

#include "dictionary_error.h"
#include "platform/paradox/paradox_error.h"
#include "platform/paradox/table_writer.h"
#include "platform/text/codepage.h"

namespace kv::data {

using paradox::FieldType;
using paradox::Value;

namespace {

std::string joined(const std::vector<std::string>& names) {
    std::string s;
    for (const auto& n : names) s += (s.empty() ? "" : ",") + n;
    return s;
}

void checkHeader(const DictionaryLayout& layout, const std::string& file, const std::vector<CsvRecord>& records) {
    std::vector<std::string> want;
    for (const ColumnSpec& c : layout.columns) want.push_back(c.name);
    if (records.empty()) failAt(file, 0, "is empty; its first line must name the fields " + joined(want));
    if (records.front().values != want)
        failAt(file, records.front().line, "the header names " + joined(records.front().values) +
                                               "; the table's fields are " + joined(want));
}

bool parseInteger(const std::string& s, int64_t& out) {
    const char* b = s.data();
    const char* e = b + s.size();
    if (b != e && *b == '+') ++b;  // from_chars takes a minus only
    auto [p, ec] = std::from_chars(b, e, out);
    return b != e && ec == std::errc() && p == e;
}

// YYYY-MM-DD of a real day.
bool parseDate(const std::string& s, paradox::Date& d) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (s[i] < '0' || s[i] > '9') return false;
    d.year = std::stoi(s.substr(0, 4));
    d.month = std::stoi(s.substr(5, 2));
    d.day = std::stoi(s.substr(8, 2));
    if (d.year < 1 || d.month < 1 || d.month > 12 || d.day < 1) return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    return d.day <= kDays[d.month - 1] + (d.month == 2 && leap ? 1 : 0);
}

Value valueOf(const ColumnSpec& c, const std::string& text, const std::string& file, int line) {
    auto fail = [&](const std::string& what) { failAt(file, line, "field " + c.name + ": " + what); };
    if (text.empty()) {
        if (c.required) fail("a value is required");
        return Value::null();
    }
    switch (c.type) {
    case FieldType::Alpha: {
        std::optional<std::string> bytes = text::utf8ToCp1251(text);
        if (!bytes) fail("\"" + text + "\" has a character that code page 1251 lacks (or is not UTF-8)");
        if (bytes->size() > size_t(c.size))
            fail("\"" + text + "\" is " + std::to_string(bytes->size()) + " characters long, the field holds " +
                 std::to_string(c.size));
        return Value::bytes(std::move(*bytes));
    }
    case FieldType::Short:
    case FieldType::Long: {
        int64_t v = 0;
        // The lowest value of each width is the format's empty pattern.
        const int64_t limit = c.type == FieldType::Short ? 32767 : 2147483647;
        if (!parseInteger(text, v)) fail("\"" + text + "\" is not a whole number");
        if (v < -limit || v > limit)
            fail(text + " is out of range (-" + std::to_string(limit) + " to " + std::to_string(limit) + ")");
        return Value::integer(v);
    }
    case FieldType::Date: {
        paradox::Date d;
        if (!parseDate(text, d)) fail("\"" + text + "\" is not a date of the form YYYY-MM-DD");
        return Value::date(d);
    }
    default:
        failAt(file, line, "field " + c.name + ": fields of type " + paradox::fieldTypeName(c.type) +
                               " are not built from text");
    }
}

std::string keyText(const DictionaryLayout& layout, const paradox::Row& row) {
    std::string k;
    for (int i = 0; i < layout.keyFieldCount; ++i) {
        const Value& v = row[size_t(i)];
        k += v.kind() == Value::Kind::Bytes ? v.asBytes() : std::to_string(v.kind() == Value::Kind::Date ? v.asDays() : v.asInt());
        k += '\x1f';
    }
    return k;
}

} // namespace

std::vector<paradox::Row> rowsFromCsv(const DictionaryLayout& layout, const std::string& file,
                                      const std::vector<CsvRecord>& records) {
    checkHeader(layout, file, records);
    std::vector<paradox::Row> rows;
    std::set<std::string> keys;
    for (size_t r = 1; r < records.size(); ++r) {
        const CsvRecord& rec = records[r];
        if (rec.values.size() != layout.columns.size())
            failAt(file, rec.line, std::to_string(rec.values.size()) + " values, the header names " +
                                       std::to_string(layout.columns.size()) + " fields");
        paradox::Row row;
        for (size_t i = 0; i < layout.columns.size(); ++i)
            row.push_back(valueOf(layout.columns[i], rec.values[i], file, rec.line));
        if (layout.keyFieldCount > 0 && !keys.insert(keyText(layout, row)).second)
            failAt(file, rec.line, "the key of this row is given on an earlier line too");
        rows.push_back(std::move(row));
    }
    return rows;
}

void buildTable(const DictionaryLayout& layout, const std::string& csvPath, const std::string& dbPath) {
    const std::vector<paradox::Row> rows = rowsFromCsv(layout, csvPath, readCsvFile(csvPath));
    try {
        paradox::writeTable(dbPath, layout.fieldDefs(), layout.keyFieldCount, rows);
    } catch (const paradox::ParadoxError& e) {
        failAt(csvPath, 0, e.what());
    }
}

} // namespace kv::data
