// Info-ZIP as the independent judge: it tests what we write, and we read what it writes.

#include "platform/zip/dos_time.h"
#include "platform/zip/zip_reader.h"
#include "platform/zip/zip_writer.h"
#include "zip_test_util.h"

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

using namespace kv::zip;
using namespace kv::zip::test;

namespace {

void fillSample(const fs::path& dir, const char* textName) {
    writeBytes(dir / "empty.db", "");
    writeBytes(dir / "Pack.ini", "[PACK]\r\nnum=7\r\nnode=AB12CD34EF56\r\n");
    writeBytes(dir / textName, std::string(70000, 'a'));
    writeBytes(dir / "sub" / "photo.jpg", randomBytes(300000, 11));
}

} // namespace

TEST(InfoZip, UnzipTestsOurArchiveAndOurJoinedVolumes) {
    if (!haveInfoZip()) GTEST_SKIP() << "Info-ZIP zip/unzip not installed";
    Scratch s;
    const fs::path src = s.dir("src");
    fillSample(src, "Анкета.db");
    ZipWriter w;
    w.addFolder(src, "");
    w.write(s.root() / "one.zip");
    EXPECT_EQ(run("unzip -t " + quoted(s.root() / "one.zip")), 0);

    const auto vols = w.writeVolumes(s.root() / "P.rkv", 100000);
    ASSERT_EQ(vols.size(), 4u);
    writeBytes(s.root() / "joined.zip", concat(vols));
    EXPECT_EQ(run("unzip -t " + quoted(s.root() / "joined.zip")), 0);

    const fs::path out = s.dir("out");
    EXPECT_EQ(run("unzip -q " + quoted(s.root() / "joined.zip") + " -d " + quoted(out)), 0);
    EXPECT_EQ(readBytes(out / "sub" / "photo.jpg"), readBytes(src / "sub" / "photo.jpg"));
}

TEST(InfoZip, WeReadWhatZipWrites) {
    if (!haveInfoZip()) GTEST_SKIP() << "Info-ZIP zip/unzip not installed";
    Scratch s;
    const fs::path src = s.dir("src");
    // Info-ZIP on Linux stores names as the bytes of the file system without marking them UTF-8,
    // so only ASCII names mean the same to both sides.
    fillSample(src, "pAnketa.db");
    // Info-ZIP rounds odd seconds up, libzip and we round down: an even second means the same to both.
    const std::time_t even = std::time(nullptr) / 2 * 2 - 3600;
    const struct timespec times[2] = {{even, 0}, {even, 0}};
    for (const char* f : {"empty.db", "Pack.ini", "pAnketa.db", "sub/photo.jpg"})
        ASSERT_EQ(::utimensat(AT_FDCWD, (src / f).c_str(), times, 0), 0);
    ASSERT_EQ(run("cd " + quoted(src) + " && zip -q -r ../theirs.zip ."), 0);

    ZipReader r = ZipReader::open(s.root() / "theirs.zip");
    for (const ZipEntry& e : r.list()) {
        if (e.isDir) continue;
        struct stat st {};
        ASSERT_EQ(::stat((src / e.utf8Name()).c_str(), &st), 0) << e.utf8Name();
        EXPECT_EQ(e.size, uint64_t(st.st_size)) << e.utf8Name();
        EXPECT_EQ((DosStamp{e.dosTime, e.dosDate}), toDosStamp(st.st_mtime)) << e.utf8Name();
    }
    const fs::path out = s.dir("out");
    r.extractAll(out);
    EXPECT_EQ(tree(out), tree(src));
    for (const char* f : {"empty.db", "Pack.ini", "pAnketa.db", "sub/photo.jpg"})
        EXPECT_EQ(readBytes(out / f), readBytes(src / f)) << f;
}

TEST(InfoZip, ALinkStoredByZipIsRefused) {
    if (!haveInfoZip()) GTEST_SKIP() << "Info-ZIP zip/unzip not installed";
    Scratch s;
    const fs::path src = s.dir("src");
    const fs::path outside = s.dir("outside");
    writeBytes(src / "a.txt", "a");
    fs::create_directory_symlink(outside, src / "link");
    ASSERT_EQ(run("cd " + quoted(src) + " && zip -q -y ../links.zip a.txt link"), 0);

    const fs::path out = s.dir("out");
    try {
        ZipReader::open(s.root() / "links.zip").extractAll(out);
        ADD_FAILURE() << "link extracted";
    } catch (const ZipError& e) {
        EXPECT_EQ(e.code, ZipErrorCode::UnsafeName);
        EXPECT_NE(std::string(e.what()).find("link"), std::string::npos);
    }
    EXPECT_TRUE(tree(out).empty());
    EXPECT_TRUE(tree(outside).empty());
}
