// Our writer read back by our reader and, independently, by pxlib in a child process.

#include "child_process.h"
#include "test_files.h"

#include "platform/paradox/paradox.h"
#include "platform/text/codepage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace kv::paradox;

namespace {

std::string cp1251(const char* utf8) { return *kv::text::utf8ToCp1251(utf8); }

std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + seed * 7 + (i >> 8)) & 0xff);
    return s;
}

// Every type the system writes, keyed on the first two fields.
std::vector<FieldDef> allTypes() {
    return {
        {"Node_id", FieldType::Alpha, 12},   {"Num", FieldType::Long, 4},        {"Okr", FieldType::Short, 2},
        {"Amount", FieldType::Number, 8},    {"Flag", FieldType::Logical, 1},    {"Born", FieldType::Date, 4},
        {"At", FieldType::Time, 4},          {"Stamp", FieldType::Timestamp, 8}, {"Pib", FieldType::Alpha, 255},
        {"PUBLIC_KEY", FieldType::Memo, 250}, {"Photo", FieldType::Blob, 10},    {"Picture", FieldType::Graphic, 10},
    };
}

std::vector<Row> allTypeRows() {
    Date d{2024, 3, 12};
    return {
        // Given out of key order on purpose.
        {Value::bytes("B"), Value::integer(2), Value::integer(-5), Value::number(-1.5), Value::boolean(false),
         Value::date(1999, 9, 9), Value::time(40271000), Value::timestamp(d, 3600000),
         Value::bytes(cp1251("Шевченко Тарас Григорович")), Value::bytes(pattern(241, 1)),
         Value::bytes(pattern(200 * 1024, 2)), Value::bytes(pattern(5000, 3))},
        {Value::bytes("A"), Value::integer(1), Value::integer(32767), Value::number(0.0), Value::boolean(true),
         Value::date(1, 1, 1), Value::time(0), Value::timestamp(0), Value::bytes(cp1251("Їжак і ґанок: ЄЁЎ№")),
         Value::bytes(cp1251("Короткий ключ")), Value::bytes(std::string(1, '\x7f')), Value::null()},
        {Value::bytes("A"), Value::integer(-7), Value::null(), Value::null(), Value::null(), Value::null(),
         Value::null(), Value::null(), Value::null(), Value::bytes(pattern(240, 4)), Value::bytes(pattern(240, 5)),
         Value::bytes(pattern(1, 6))},
        {Value::bytes(cp1251("Я")), Value::integer(2147483647), Value::integer(-32767), Value::number(1e300),
         Value::boolean(true), Value::date(9999, 12, 31), Value::time(86399999),
         Value::timestamp(Date{9999, 12, 31}, 0), Value::bytes(std::string(255, 'x')), Value::null(),
         Value::null(), Value::bytes(pattern(2048, 7))},
    };
}

// The rows in key order: (A,-7), (A,1), (B,2), (Я,...).
std::vector<Row> sortedAllTypeRows() {
    auto rows = allTypeRows();
    return {rows[2], rows[1], rows[0], rows[3]};
}

std::string hexOf(const std::string& b) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : b) { out += digits[c >> 4]; out += digits[c & 15]; }
    return out;
}

std::vector<std::vector<std::string>> pxlibRecords(const std::string& out) {
    std::vector<std::vector<std::string>> recs;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "R") recs.emplace_back();
        else if (!recs.empty()) recs.back().push_back(line);
    }
    return recs;
}

void copyFile(const std::string& from, const std::string& to, bool appendByte) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    if (appendByte) std::ofstream(to, std::ios::app | std::ios::binary).put('\0');
}

} // namespace

TEST(ParadoxWriter, RoundTripEveryWrittenType) {
    ScratchDir dir;
    const std::string db = dir / "pAgent.db";
    writeTable(db, allTypes(), 2, allTypeRows());
    EXPECT_TRUE(std::filesystem::exists(dir / "pAgent.mb"));
    EXPECT_TRUE(std::filesystem::exists(dir / "pAgent.px"));

    ParadoxTable t = ParadoxTable::open(db);
    EXPECT_EQ(t.fields(), allTypes());
    EXPECT_EQ(t.keyFieldCount(), 2);
    EXPECT_EQ(t.codePage(), 1251);
    EXPECT_EQ(t.version(), 70);
    EXPECT_EQ(t.tableName(), "pAgent.db");
    auto want = sortedAllTypeRows();
    ASSERT_EQ(t.rowCount(), want.size());
    for (size_t r = 0; r < want.size(); ++r)
        for (size_t f = 0; f < want[r].size(); ++f)
            EXPECT_EQ(t.row(r)[f], want[r][f]) << "row " << r << " field " << t.fields()[f].name;
}

TEST(ParadoxWriter, EmptyTextIsWrittenBlankAndReadsAsNull) {
    ScratchDir dir;
    const std::string db = dir / "t.db";
    std::vector<FieldDef> fields{{"Name", FieldType::Alpha, 10}, {"Note", FieldType::Memo, 20},
                                 {"Photo", FieldType::Blob, 10}};
    writeTable(db, fields, 0, {{Value::bytes(""), Value::bytes(""), Value::bytes("")}});
    ParadoxTable t = ParadoxTable::open(db);
    for (const auto& v : t.row(0)) EXPECT_TRUE(v.isNull());
}

TEST(ParadoxWriter, ManyRowsSpanBlocksAndIndexLevels) {
    ScratchDir dir;
    const std::string db = dir / "Many.DB";
    std::vector<FieldDef> fields{{"Id", FieldType::Long, 4}, {"Name", FieldType::Alpha, 200}};
    std::vector<Row> rows;
    for (int i = 30000; i > 0; --i) rows.push_back({Value::integer(i * 3), Value::bytes("n" + std::to_string(i))});
    writeTable(db, fields, 1, rows, WriteOptions{2});
    EXPECT_TRUE(std::filesystem::exists(dir / "Many.PX"));
    EXPECT_FALSE(std::filesystem::exists(dir / "Many.MB"));
    ParadoxTable t = ParadoxTable::open(db);
    ASSERT_EQ(t.rowCount(), 30000u);
    for (size_t i = 0; i < t.rowCount(); i += 997) EXPECT_EQ(t.row(i)[0].asInt(), int64_t(i + 1) * 3);
    ChildResult px = runChild({PXLIB_DUMP, db, "", dir / "Many.PX"});
    EXPECT_EQ(px.exitCode, 0) << "pxlib refused the primary index";
    EXPECT_EQ(px.output.substr(0, 10), "N 30000 2\n");
}

TEST(ParadoxWriter, BadInputIsRefusedAndOldFilesStay) {
    ScratchDir dir;
    const std::string db = dir / "pSign.db";
    std::vector<FieldDef> fields{{"SIGN_ID", FieldType::Alpha, 12}, {"SIGN_DATE", FieldType::Timestamp, 8}};
    writeTable(db, fields, 1, {{Value::bytes("one"), Value::null()}});
    auto before = std::filesystem::file_size(db);

    struct Case { std::vector<FieldDef> fields; int keys; std::vector<Row> rows; const char* problem; };
    const Case cases[] = {
        {fields, 1, {{Value::bytes("a"), Value::null()}, {Value::bytes("a"), Value::null()}}, "key violation"},
        {fields, 1, {{Value::bytes("thirteen long"), Value::null()}}, "holds 12"},
        {fields, 1, {{Value::integer(1), Value::null()}}, "cannot hold"},
        {fields, 1, {{Value::bytes("a")}}, "values for 2 fields"},
        {fields, 3, {}, "key field count"},
        {{{"X", FieldType::Short, 2}}, 0, {{Value::integer(-32768)}}, "out of range"},
        {{{"X", FieldType::Bcd, 17}}, 0, {}, "not written"},
        {{{"X", FieldType::Alpha, 256}}, 0, {}, "invalid size"},
        {{{"X", FieldType::Memo, 10}}, 0, {}, "invalid size"},
        {{{"X", FieldType::Memo, 20}}, 1, {}, "cannot be a key"},
        {{{"X", FieldType::Long, 4}, {"x", FieldType::Long, 4}}, 0, {}, "used twice"},
        {{{"X", FieldType::Number, 8}}, 0, {{Value::number(1.0 / 0.0)}}, "finite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem);
        try {
            writeTable(db, c.fields, c.keys, c.rows);
            ADD_FAILURE() << "written";
        } catch (const ParadoxError& e) {
            EXPECT_NE(std::string(e.what()).find(c.problem), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(std::filesystem::file_size(db), before);
    EXPECT_EQ(ParadoxTable::open(db).row(0)[0].asBytes(), "one");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2);  // no temporary left
}

TEST(ParadoxWriter, RewriteDropsCompanionsOfTheOldLayout) {
    ScratchDir dir;
    const std::string db = dir / "pNode.db";
    writeTable(db, {{"Id", FieldType::Long, 4}, {"Note", FieldType::Memo, 11}}, 1,
               {{Value::integer(1), Value::bytes(pattern(100, 1))}});
    std::ofstream(dir / "PNODE.PX") << "stale";
    writeTable(db, {{"Id", FieldType::Long, 4}}, 0, {{Value::integer(1)}});
    EXPECT_FALSE(std::filesystem::exists(dir / "pNode.mb"));
    EXPECT_FALSE(std::filesystem::exists(dir / "pNode.px"));
    EXPECT_FALSE(std::filesystem::exists(dir / "PNODE.PX"));
    EXPECT_EQ(ParadoxTable::open(db).rowCount(), 1u);
}

TEST(ParadoxWriter, FilesAreFoundWithoutRegardToCase) {
    ScratchDir dir;
    std::ofstream(dir / "Node.DB") << "x";
    std::ofstream(dir / "rschool.px") << "x";
    EXPECT_EQ(findFileNoCase(dir.path.string(), "node.db"), dir / "Node.DB");
    EXPECT_EQ(findFileNoCase(dir.path.string(), "RSCHOOL.PX"), dir / "rschool.px");
    EXPECT_EQ(findFileNoCase(dir.path.string(), "Node.DB"), dir / "Node.DB");
    EXPECT_FALSE(findFileNoCase(dir.path.string(), "AGENT.DB"));
    EXPECT_FALSE(findFileNoCase(dir.path.string(), "../x"));
    // The memo file of a table is found in another spelling.
    writeTable(dir / "AGENT.DB", {{"K", FieldType::Memo, 11}}, 0, {{Value::bytes(pattern(50, 9))}});
    std::filesystem::rename(dir / "AGENT.MB", dir / "agent.mb");
    EXPECT_EQ(ParadoxTable::open(dir / "AGENT.DB").row(0)[0].asBytes(), pattern(50, 9));
}

// pxlib reads raw bytes (its UTF-8 conversion overflows on valid Cyrillic). Its known faults are
// allowed for where they show: NULL long, date and time come back as -2147483648, a NULL number
// or timestamp as 0, graphic blobs come back wrong, an empty string as NULL; and it aborts on a .MB whose size
// is a multiple of 4096, so it reads a copy with one byte appended.
TEST(ParadoxWriter, PxlibReadsWhatWeWrite) {
    ScratchDir dir;
    const std::string db = dir / "pAnketa.db";
    writeTable(db, allTypes(), 2, allTypeRows());
    copyFile(dir / "pAnketa.mb", dir / "pxlib.mb", std::filesystem::file_size(dir / "pAnketa.mb") % 4096 == 0);
    ChildResult px = runChild({PXLIB_DUMP, db, dir / "pxlib.mb", dir / "pAnketa.px"});
    ASSERT_EQ(px.exitCode, 0) << px.output;
    auto recs = pxlibRecords(px.output);
    auto want = sortedAllTypeRows();
    ASSERT_EQ(recs.size(), want.size());
    const auto fields = allTypes();
    for (size_t r = 0; r < want.size(); ++r) {
        ASSERT_EQ(recs[r].size(), fields.size());
        for (size_t f = 0; f < fields.size(); ++f) {
            SCOPED_TRACE("row " + std::to_string(r) + " field " + fields[f].name);
            const Value& v = want[r][f];
            const std::string& got = recs[r][f];
            switch (fields[f].type) {
            case FieldType::Graphic: break;  // pxlib fault
            case FieldType::Alpha: case FieldType::Memo: case FieldType::Blob:
                EXPECT_EQ(got, v.isNull() ? "-" : "S " + hexOf(v.asBytes()));
                break;
            case FieldType::Number:
                if (v.isNull()) EXPECT_TRUE(got == "-" || got == "D 0");
                else EXPECT_EQ(got, "D " + [&] { char b[64]; snprintf(b, sizeof b, "%.17g", v.asDouble()); return std::string(b); }());
                break;
            case FieldType::Timestamp:
                if (v.isNull()) EXPECT_TRUE(got == "-" || got == "D 0");
                else EXPECT_EQ(got, "D " + std::to_string(v.asTimestampMs()));
                break;
            case FieldType::Long: case FieldType::Date:
                if (v.isNull()) EXPECT_TRUE(got == "-" || got == "I -2147483648");
                else EXPECT_EQ(got, "I " + std::to_string(fields[f].type == FieldType::Date ? v.asDays() : v.asInt()));
                break;
            case FieldType::Short: case FieldType::Logical:
                EXPECT_EQ(got, v.isNull() ? "-" : "I " + std::to_string(v.asInt()));
                break;
            case FieldType::Time:
                if (v.isNull()) EXPECT_TRUE(got == "-" || got == "I -2147483648");
                else EXPECT_EQ(got, "I " + std::to_string(v.asTimeMs()));
                break;
            default: ADD_FAILURE();
            }
        }
    }
}

// The row-at-a-time writer of a table without a key gives what the whole-table writer gives, over
// many blocks and a memo file moved out in parts, and pxlib reads it.
TEST(ParadoxWriter, AppenderMatchesWholeTableWriter) {
    ScratchDir dir;
    auto fields = allTypes();
    std::vector<Row> rows;
    for (unsigned i = 0; i < 400; ++i)
        for (Row r : allTypeRows()) {
            r[1] = Value::integer(int64_t(i));
            if (i % 3 == 0) r[10] = Value::bytes(pattern(i % 2 ? 100 : 20000, i));
            rows.push_back(std::move(r));
        }
    writeTable(dir / "whole.db", fields, 0, rows);
    {
        TableAppender dropped(dir / "appended.db", fields);
        dropped.append(rows[0]);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "appended.db"));  // dropped before finish: nothing
    TableAppender appender(dir / "appended.db", fields);
    for (const auto& r : rows) appender.append(r);
    EXPECT_THROW(appender.append(Row(3)), ParadoxError);
    appender.finish();
    EXPECT_EQ(appender.rowCount(), rows.size());
    const ParadoxTable whole = ParadoxTable::open(dir / "whole.db");
    const ParadoxTable appended = ParadoxTable::open(dir / "appended.db");
    EXPECT_EQ(appended.keyFieldCount(), 0);
    ASSERT_EQ(appended.rowCount(), rows.size());
    EXPECT_EQ(appended.rows(), whole.rows());
    EXPECT_EQ(std::filesystem::file_size(dir / "appended.db"), std::filesystem::file_size(dir / "whole.db"));
    copyFile(dir / "appended.mb", dir / "pxlib.mb", std::filesystem::file_size(dir / "appended.mb") % 4096 == 0);
    ChildResult px = runChild({PXLIB_DUMP, dir / "appended.db", dir / "pxlib.mb"});
    ASSERT_EQ(px.exitCode, 0) << px.output.substr(0, 200);
    EXPECT_EQ(pxlibRecords(px.output).size(), rows.size());
}
