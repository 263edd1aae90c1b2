// Damaged tables: each gives a ParadoxError naming what is wrong, never a crash or a hang.

#include "test_files.h"

#include "platform/paradox/paradox.h"
#include "platform/paradox/file_io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace kv::paradox;

namespace {

struct Table { std::string db, mb; };

// A keyed table with small memos of different lengths in suballocated blocks and a large one in its
// own block, spread over several 2 KB data blocks.
Table sample() {
    ScratchDir dir;
    std::vector<Row> rows;
    for (int i = 1; i <= 40; ++i)
        rows.push_back({Value::integer(i), Value::bytes(std::string(size_t(i == 1 ? 9000 : 300 + i), char('a' + i % 26)))});
    writeTable(dir / "t.db", {{"Id", FieldType::Long, 4}, {"Note", FieldType::Memo, 210}}, 1, rows, WriteOptions{2});
    return {readWholeFile(dir / "t.db"), readWholeFile(dir / "t.mb")};
}

void put16(std::string& s, size_t at, unsigned v) { s[at] = char(v); s[at + 1] = char(v >> 8); }
void put32(std::string& s, size_t at, uint32_t v) { put16(s, at, v & 0xffff); put16(s, at + 2, v >> 16); }
constexpr size_t kHeader = 2048, kBlock = 2048, kRecord = 214;
size_t record(int block, int r) { return kHeader + size_t(block - 1) * kBlock + 6 + size_t(r) * kRecord; }

} // namespace

TEST(ParadoxDamagedFiles, EachDamageGivesAClearError) {
    const Table good = sample();
    ASSERT_EQ(ParadoxTable::parse("t.db", good.db, good.mb).rowCount(), 40u);

    struct Case { const char* name; std::function<void(Table&)> damage; const char* problem; };
    const Case cases[] = {
        {"empty file", [](Table& t) { t.db.clear(); }, "too short"},
        {"cut before the field list", [](Table& t) { t.db.resize(0x70); put16(t.db, 2, 0); }, "too short"},
        {"cut in the header", [](Table& t) { t.db.resize(300); }, "header size is larger"},
        {"cut in the data", [](Table& t) { t.db.resize(kHeader + 4 * kBlock + 100); }, "cut short"},
        {"header size past the end", [](Table& t) { put16(t.db, 2, 0xf000); }, "header size"},
        {"record size zero", [](Table& t) { put16(t.db, 0, 0); }, "record size"},
        {"record size past the block", [](Table& t) { put16(t.db, 0, 4000); }, "record size"},
        {"field larger than the record", [](Table& t) { t.db[0x78 + 3] = char(250); }, "field sizes add up"},
        {"unknown field type", [](Table& t) { t.db[0x78] = char(0x42); }, "unknown type"},
        {"huge field count", [](Table& t) { put16(t.db, 0x21, 0x7fff); }, "field count"},
        {"key count over fields", [](Table& t) { put16(t.db, 0x23, 9); }, "key field count"},
        {"huge record count", [](Table& t) { put32(t.db, 6, 0xffffffffu); }, "more than the file can hold"},
        {"fewer records than counted", [](Table& t) { put32(t.db, 6, 39); }, "more records than the header"},
        {"block chain loops", [](Table& t) { put16(t.db, kHeader + kBlock, 1); }, "loop"},
        {"block past the end", [](Table& t) { put16(t.db, kHeader, 0x4000); }, "past the end"},
        {"first block past the end", [](Table& t) { put16(t.db, 0x0e, 999); }, "past the end"},
        {"bad record area", [](Table& t) { put16(t.db, kHeader + 4, 5000); }, "record area"},
        {"invalid block size", [](Table& t) { t.db[5] = 5; }, "block size"},
        {"names run past the header", [](Table& t) { std::memset(&t.db[0x78 + 4 + 4 + 8 + 261], 'x', kHeader - 0x78 - 277); }, "field names"},
        {"blob offset past the end", [](Table& t) { put32(t.db, record(1, 0) + 4 + 200, 0x7fff00ff); }, "past the end"},
        {"blob longer than its block", [](Table& t) { put32(t.db, record(1, 0) + 4 + 204, 900000); }, "differs"},
        {"large blob block lies", [](Table& t) { put32(t.mb, 4096 + 3, 900000); put32(t.db, record(1, 0) + 4 + 204, 900000); }, "longer than its block"},
        {"small-blob slot past the table", [](Table& t) { t.db[record(1, 1) + 4 + 200] = char(70); }, "slot"},
        {"small blob outside its block", [](Table& t) { t.mb[4 * 4096 + 12] = char(0xff); }, "outside its block"},
        {"slot names the wrong block type", [](Table& t) { t.mb[4 * 4096] = 2; }, "small-blob block"},
        {"block chunk count runs past the end", [](Table& t) { put16(t.mb, 4096 + 1, 0xffff); }, "runs past the end"},
        {"leader holds less than claimed", [](Table& t) { put32(t.db, record(1, 1) + 4 + 200, 0); }, "leader"},
        {"memo file missing", [](Table& t) { t.mb.clear(); }, "memo file"},
        // A small blob's record must agree with its slot to the byte.
        {"small blob one byte longer than its slot", [](Table& t) { put32(t.db, record(1, 1) + 4 + 204, 303); }, "differs from slot"},
        {"small blob cut to 2 bytes", [](Table& t) { put32(t.db, record(1, 1) + 4 + 204, 2); }, "differs from slot"},
        {"pointer at the next slot", [](Table& t) { t.db[record(1, 1) + 4 + 200] = char(t.db[record(1, 1) + 4 + 200] + 1); }, "differs from slot"},
        {"length 0 with an offset set", [](Table& t) { put32(t.db, record(1, 0) + 4 + 204, 0); }, "length of 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Table t = good;
        c.damage(t);
        try {
            ParadoxTable::parse("t.db", t.db, t.mb);
            ADD_FAILURE() << "accepted";
        } catch (const ParadoxError& e) {
            EXPECT_NE(std::string(e.what()).find(c.problem), std::string::npos) << e.what();
            EXPECT_FALSE(e.fileName.empty());
        }
    }
}
