// The zip fuzz entry point over damaged archives: fixed-seed mutations and cut copies of archives
// written by this layer and by libzip. It must neither crash nor hang, and a refused extraction
// leaves nothing behind; the sanitizer build checks the reads.

#include "platform/zip/zip_writer.h"
#include "zip_test_util.h"

#include <zip.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

using namespace kv::zip;
using namespace kv::zip::test;

namespace {

void feed(const std::string& bytes) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Offsets of the zip signatures ("PK" and two bytes), where the sizes and offsets follow.
std::vector<size_t> headers(const std::string& z) {
    std::vector<size_t> at;
    for (size_t p = z.find("PK"); p != std::string::npos; p = z.find("PK", p + 1)) at.push_back(p);
    return at;
}

void mutate(const std::string& original, uint32_t seed, int rounds) {
    const std::vector<size_t> heads = headers(original);
    std::mt19937 rng(seed);
    for (int round = 0; round < rounds; ++round) {
        std::string z = original;
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            // Mostly the 46 bytes after a signature, where the lengths, sizes and offsets are.
            size_t at = (rng() % 4 != 0 && !heads.empty()) ? heads[rng() % heads.size()] + rng() % 46 : rng() % z.size();
            at = std::min(at, z.size() - 1);
            switch (rng() % 4) {
            case 0: z[at] = char(rng()); break;
            case 1: z[at] ^= char(1u << (rng() % 8)); break;
            case 2: z[at] = char((rng() % 2) ? 0xff : 0x00); break;
            default: z.insert(at, 1, char(rng())); break;
            }
        }
        if (round % 40 == 0) z.resize(rng() % z.size());
        feed(z);
    }
}

} // namespace

TEST(ZipFuzzRegression, MutatedArchivesOfThisLayer) {
    Scratch s;
    writeBytes(s.root() / "src" / "pAnketa.db", randomBytes(3000, 1));
    std::string text;
    for (int i = 0; i < 400; ++i) text += "рядок " + std::to_string(i) + "\n";
    writeBytes(s.root() / "src" / "Pack.ini", text);
    ZipWriter w;
    w.addFile(s.root() / "src" / "pAnketa.db", "pAnketa.db");
    w.addFile(s.root() / "src" / "Pack.ini", "Папка/Pack.ini");
    w.write(s.root() / "p.zip");
    const std::string archive = readBytes(s.root() / "p.zip");
    feed(archive);
    mutate(archive, 20240611, 1500);
    for (size_t cut = 0; cut < archive.size(); cut += 41) feed(archive.substr(0, cut));
}

TEST(ZipFuzzRegression, MutatedArchivesOfLibzip) {
    Scratch s;
    int err = 0;
    zip_t* za = zip_open((s.root() / "l.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    const std::string big(20000, 'b'), small = "small";
    zip_dir_add(za, "dir", 0);
    zip_file_add(za, "dir/big.txt", zip_source_buffer(za, big.data(), big.size(), 0), 0);
    const zip_int64_t idx = zip_file_add(za, "small.txt", zip_source_buffer(za, small.data(), small.size(), 0), 0);
    zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_STORE, 0);
    zip_set_archive_comment(za, "comment", 7);
    ASSERT_EQ(zip_close(za), 0);
    const std::string archive = readBytes(s.root() / "l.zip");
    feed(archive);
    mutate(archive, 77, 1500);
}
