// The fuzz entry point over damaged inputs: mutations of a written table (fixed seed) and cut
// copies of real tables. It must neither crash nor hang; the sanitizer build checks the reads.

#include "test_files.h"

#include "platform/paradox/file_io.h"
#include "platform/paradox/paradox_table.h"
#include "platform/paradox/table_writer.h"

#include <gtest/gtest.h>

#include <random>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

using namespace kv::paradox;

namespace {

void feed(const std::string& db, const std::string& mb) {
    std::string in(4, '\0');
    for (int i = 0; i < 4; ++i) in[size_t(i)] = char(db.size() >> (8 * i));
    in += db;
    in += mb;
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(in.data()), in.size());
}

} // namespace

TEST(ParadoxFuzzRegression, MutatedWrittenTable) {
    ScratchDir dir;
    std::vector<Row> rows;
    for (int i = 1; i <= 30; ++i)
        rows.push_back({Value::integer(i), Value::bytes(std::string(size_t(i * 97 % 5000), 'm')),
                        Value::bytes(std::string(size_t(i * 31 % 700), 'g'))});
    writeTable(dir / "t.db", {{"Id", FieldType::Long, 4}, {"Note", FieldType::Memo, 60}, {"Pic", FieldType::Graphic, 10}},
               1, rows, WriteOptions{2});
    const std::string db = readWholeFile(dir / "t.db"), mb = readWholeFile(dir / "t.mb");
    feed(db, mb);

    std::mt19937 rng(20240312);
    for (int round = 0; round < 3000; ++round) {
        std::string d = db, m = mb;
        std::string& target = round % 3 == 2 ? m : d;
        int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            // Mostly the header and block heads, where the lengths and numbers are.
            size_t limit = (rng() % 2) ? std::min<size_t>(target.size(), 0x200) : target.size();
            size_t at = rng() % limit;
            switch (rng() % 3) {
            case 0: target[at] = char(rng()); break;
            case 1: target[at] ^= char(1u << (rng() % 8)); break;
            default: target[at] = char((rng() % 2) ? 0xff : 0x00); break;
            }
        }
        if (round % 50 == 0) target.resize(rng() % target.size());
        feed(d, m);
    }
}

TEST(ParadoxFuzzRegression, CutRealTables) {
    const std::string base = std::string(KV_SHARED_DIR) + "/fixtures/paradox-real/";
    const std::pair<const char*, const char*> tables[] = {
        {"typsammlung/TypSammlung.DB", "typsammlung/TypSammlung.MB"},
        {"note1251/NOTE1251.DB", "note1251/NOTE1251.MB"},
        {"areas-v3/STATES.DB", nullptr},
        {"field-types/graphic240.db", "field-types/graphic240.mb"},
    };
    for (const auto& [dbName, mbName] : tables) {
        const std::string db = readWholeFile(base + dbName);
        const std::string mb = mbName ? readWholeFile(base + mbName) : std::string();
        for (size_t cut = 0; cut < db.size(); cut += 97) feed(db.substr(0, cut), mb);
        for (size_t cut = 0; cut < mb.size(); cut += 211) feed(db, mb.substr(0, cut));
    }
}
