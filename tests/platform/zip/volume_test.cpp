#include "platform/zip/volume_names.h"
#include "platform/zip/zip_reader.h"
#include "platform/zip/zip_writer.h"
#include "zip_test_util.h"

using namespace kv::zip;
using namespace kv::zip::test;

namespace {

uint64_t sizeOf(const fs::path& p) { return fs::file_size(p); }

// A zip of exactly `target` bytes: random (stored-like under deflate) content, resized until it fits.
uint64_t contentForZipOf(const Scratch& s, uint64_t target) {
    uint64_t n = target - 200;
    for (int i = 0; i < 20; ++i) {
        writeBytes(s.root() / "src" / "pAnketa.mb", randomBytes(n, 42));
        ZipWriter w;
        w.addFile(s.root() / "src" / "pAnketa.mb", "pAnketa.mb");
        w.write(s.root() / "probe.zip");
        const uint64_t got = sizeOf(s.root() / "probe.zip");
        if (got == target) return n;
        n = n + target - got;
    }
    return 0;
}

} // namespace

TEST(ZipVolumes, NamesReplaceTheExtension) {
    EXPECT_EQ(volumePath("/x/AB12___7.rkv", 1), fs::path("/x/AB12___7.001"));
    EXPECT_EQ(volumePath("AB12___7", 12), fs::path("AB12___7.012"));
    EXPECT_EQ(volumePath("AB12___7.rkv", 1000), fs::path("AB12___7.1000"));
}

TEST(ZipVolumes, ThreeMillionByteZipCutsInto1457600_1457600_84800) {
    Scratch s;
    s.dir("src");
    ASSERT_GT(contentForZipOf(s, 3000000), 0u);
    const fs::path pack = s.dir("EXPORT") / "AB12___7.rkv";
    ZipWriter w;
    w.addFile(s.root() / "src" / "pAnketa.mb", "pAnketa.mb");
    const auto vols = w.writeVolumes(pack);
    ASSERT_EQ(vols.size(), 3u);
    EXPECT_EQ(vols[0], volumePath(pack, 1));
    EXPECT_EQ(vols[2].filename(), "AB12___7.003");
    EXPECT_EQ(sizeOf(vols[0]), 1457600u);
    EXPECT_EQ(sizeOf(vols[1]), 1457600u);
    EXPECT_EQ(sizeOf(vols[2]), 84800u);
    // The volumes are the single archive cut bytewise, nothing more.
    EXPECT_EQ(concat(vols), readBytes(s.root() / "probe.zip"));

    ZipReader r = ZipReader::openVolumes(vols[0]);
    ASSERT_EQ(r.list().size(), 1u);
    const fs::path out = s.dir("WORK");
    r.extractAll(out);
    EXPECT_EQ(readBytes(out / "pAnketa.mb"), readBytes(s.root() / "src" / "pAnketa.mb"));
}

TEST(ZipVolumes, IncompressibleThreeMillionBytesPutTheRestInTheThirdVolume) {
    Scratch s;
    const std::string photo = randomBytes(3000000, 7);
    writeBytes(s.root() / "src" / "pAnketa.mb", photo);
    ZipWriter w;
    w.addFile(s.root() / "src" / "pAnketa.mb", "pAnketa.mb");
    const auto vols = w.writeVolumes(s.root() / "P.rkv");
    ASSERT_EQ(vols.size(), 3u);
    const uint64_t total = sizeOf(vols[0]) + sizeOf(vols[1]) + sizeOf(vols[2]);
    EXPECT_GT(total, 3000000u);
    EXPECT_EQ(sizeOf(vols[0]), 1457600u);
    EXPECT_EQ(sizeOf(vols[1]), 1457600u);
    EXPECT_EQ(sizeOf(vols[2]), total - 2 * 1457600u);

    const fs::path out = s.dir("out");
    ZipReader::openVolumes(vols[0]).extractAll(out);
    EXPECT_EQ(readBytes(out / "pAnketa.mb"), photo);
}

TEST(ZipVolumes, OneVolumeIsAnOrdinaryZipAndStaleVolumesGo) {
    Scratch s;
    writeBytes(s.root() / "src" / "Pack.ini", "[PACK]\r\n");
    // An older, larger package of the same name left three volumes.
    writeBytes(s.root() / "P.001", "old");
    writeBytes(s.root() / "P.002", "old");
    writeBytes(s.root() / "P.003", "old");
    ZipWriter w;
    w.addFile(s.root() / "src" / "Pack.ini", "Pack.ini");
    const auto vols = w.writeVolumes(s.root() / "P.rkv");
    ASSERT_EQ(vols, std::vector<fs::path>{s.root() / "P.001"});
    EXPECT_FALSE(fs::exists(s.root() / "P.002"));
    EXPECT_FALSE(fs::exists(s.root() / "P.003"));
    EXPECT_EQ(ZipReader::open(s.root() / "P.001").list().at(0).name, "Pack.ini");
}

TEST(ZipVolumes, AVolumeElsewhereIsAskedForByNumberAndName) {
    Scratch s;
    const std::string data = randomBytes(250000, 3);
    writeBytes(s.root() / "src" / "pAnketa.mb", data);
    ZipWriter w;
    w.addFile(s.root() / "src" / "pAnketa.mb", "pAnketa.mb");
    const auto vols = w.writeVolumes(s.root() / "P.rkv", 100000);
    ASSERT_EQ(vols.size(), 3u);
    const fs::path moved = s.dir("diskette") / "second";
    fs::rename(vols[1], moved);

    struct Progress : ZipListener {
        std::vector<std::pair<uint64_t, uint64_t>> seen;
        void onProgress(uint64_t done, uint64_t total) override { seen.emplace_back(done, total); }
    } progress;
    std::vector<std::pair<int, std::string>> asked;
    ZipReader r = ZipReader::openVolumes(vols[0], [&](int no, const std::string& expected) -> std::optional<std::string> {
        asked.emplace_back(no, expected);
        return moved.string();
    }, &progress);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_pair(2, vols[1].string()));
    const fs::path out = s.dir("out");
    r.extractAll(out);
    EXPECT_EQ(readBytes(out / "pAnketa.mb"), data);
    ASSERT_FALSE(progress.seen.empty());
    EXPECT_EQ(progress.seen.back(), std::make_pair(uint64_t(250000), uint64_t(250000)));
    for (size_t i = 1; i < progress.seen.size(); ++i) EXPECT_GT(progress.seen[i].first, progress.seen[i - 1].first);
}
