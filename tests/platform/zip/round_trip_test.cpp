#include "platform/zip/dos_time.h"
#include "platform/zip/zip_reader.h"
#include "platform/zip/zip_writer.h"
#include "zip_test_util.h"

#include <fcntl.h>
#include <sys/stat.h>

using namespace kv::zip;
using namespace kv::zip::test;

namespace {

// 5 March 2004 09:05:07 local time: odd seconds show the two-second resolution.
std::time_t sampleTime() {
    std::tm tm{};
    tm.tm_year = 104; tm.tm_mon = 2; tm.tm_mday = 5; tm.tm_hour = 9; tm.tm_min = 5; tm.tm_sec = 7;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

void setMtime(const fs::path& p, std::time_t t) {
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

std::time_t mtimeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mtime;
}

const ZipEntry* find(const ZipReader& r, const std::string& utf8Name) {
    for (const ZipEntry& e : r.list())
        if (e.utf8Name() == utf8Name) return &e;
    return nullptr;
}

} // namespace

TEST(ZipRoundTrip, EmptySmallAndCyrillicFilesKeepBytesNamesAndTimes) {
    Scratch s;
    const fs::path src = s.dir("src");
    writeBytes(src / "empty.db", "");
    writeBytes(src / "Pack.ini", "[PACK]\r\nnum=7\r\n");
    writeBytes(src / "Анкета.db", "cyrillic name");
    for (const char* f : {"empty.db", "Pack.ini", "Анкета.db"}) setMtime(src / f, sampleTime());

    ZipWriter w;
    w.addFile(src / "empty.db", "empty.db");
    w.addFile(src / "Pack.ini", "Pack.ini");
    w.addFile(src / "Анкета.db", "Анкета.db");
    w.write(s.root() / "a.zip");

    ZipReader r = ZipReader::open(s.root() / "a.zip");
    ASSERT_EQ(r.list().size(), 3u);
    const ZipEntry* cyr = find(r, "Анкета.db");
    ASSERT_NE(cyr, nullptr);
    EXPECT_EQ(cyr->name, "\xC0\xED\xEA\xE5\xF2\xE0.db");  // stored as cp1251 bytes, not marked UTF-8
    EXPECT_FALSE(cyr->utf8);
    EXPECT_EQ(find(r, "empty.db")->size, 0u);
    const ZipEntry* ini = find(r, "Pack.ini");
    EXPECT_EQ(ini->size, 15u);
    EXPECT_FALSE(ini->isDir);
    EXPECT_EQ((DosStamp{ini->dosTime, ini->dosDate}), toDosStamp(sampleTime()));
    EXPECT_EQ(ini->dosTime, (9 << 11) | (5 << 5) | 3);

    const fs::path out = s.dir("out");
    const ExtractReport rep = r.extractAll(out);
    EXPECT_EQ(rep.written.size(), 3u);
    EXPECT_EQ(tree(out), (std::vector<std::string>{"Pack.ini", "empty.db", "Анкета.db"}));
    for (const char* f : {"empty.db", "Pack.ini", "Анкета.db"}) {
        EXPECT_EQ(readBytes(out / f), readBytes(src / f)) << f;
        // The start-up comparison of dictionaries sees the extracted file as unchanged.
        EXPECT_EQ(toDosStamp(mtimeOf(out / f)), (DosStamp{ini->dosTime, ini->dosDate})) << f;
        EXPECT_EQ(mtimeOf(out / f), find(r, f)->mtime) << f;
    }
}

TEST(ZipRoundTrip, BackupOfFoldersRestoresIntoExistingFoldersOfAnyCase) {
    Scratch s;
    const fs::path app = s.dir("app");
    writeBytes(app / "DATA" / "kvelor.sqlite", "database");
    writeBytes(app / "DATA" / "sub" / "Region.DB", "regions");
    writeBytes(app / "KEY" / "AB12CD34.KEY", "key file");
    ZipWriter w;
    w.addFolder(app / "DATA", "data", '\\');
    w.addFolder(app / "KEY", "key", '\\');
    w.write(s.root() / "rescopy.zip");

    ZipReader r = ZipReader::open(s.root() / "rescopy.zip");
    std::vector<std::string> names;
    for (const ZipEntry& e : r.list()) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"data\\kvelor.sqlite", "data\\sub\\Region.DB", "key\\AB12CD34.KEY"}));

    // The data changed since the copy; the restore brings the copy back over it.
    writeBytes(app / "DATA" / "kvelor.sqlite", "changed database");
    r.extractAll(app);
    EXPECT_EQ(tree(app), (std::vector<std::string>{"DATA/", "DATA/kvelor.sqlite", "DATA/sub/", "DATA/sub/Region.DB",
                                                   "KEY/", "KEY/AB12CD34.KEY"}));
    EXPECT_EQ(readBytes(app / "DATA" / "kvelor.sqlite"), "database");
}

TEST(ZipRoundTrip, MasksAndFixedListsExtractOnlyTheirEntries) {
    Scratch s;
    const fs::path src = s.dir("src");
    ZipWriter w;
    for (const char* f : {"Speciality.DB", "Speciality.PX", "Spec_Dir.DB", "Region.DB", "Fn1.DB", "Fn12.DB"}) {
        writeBytes(src / f, f);
        w.addFile(src / f, f);
    }
    w.write(s.root() / "dovidnyk.zip");
    ZipReader r = ZipReader::open(s.root() / "dovidnyk.zip");

    const fs::path a = s.dir("a");
    r.extractMatching(a, {"speciality.*", "Fn?.*"});
    EXPECT_EQ(tree(a), (std::vector<std::string>{"Fn1.DB", "Speciality.DB", "Speciality.PX"}));

    const fs::path b = s.dir("b");
    r.extractNames(b, {"REGION.db", "Spec_Dir.DB"});
    EXPECT_EQ(tree(b), (std::vector<std::string>{"Region.DB", "Spec_Dir.DB"}));

    const fs::path c = s.dir("c");
    try {
        r.extractNames(c, {"Region.DB", "Ministry.DB"});
        ADD_FAILURE() << "missing entry accepted";
    } catch (const ZipError& e) {
        EXPECT_EQ(e.code, ZipErrorCode::NotFound);
    }
    EXPECT_TRUE(tree(c).empty());
}

TEST(ZipRoundTrip, AFailedWriteLeavesTheOldArchive) {
    Scratch s;
    const fs::path src = s.dir("src");
    writeBytes(src / "a.txt", "first");
    ZipWriter first;
    first.addFile(src / "a.txt", "a.txt");
    first.write(s.root() / "x.zip");
    const std::string before = readBytes(s.root() / "x.zip");

    writeBytes(src / "b.txt", "second");
    ZipWriter second;
    second.addFile(src / "a.txt", "a.txt");
    second.addFile(src / "b.txt", "b.txt");
    fs::remove(src / "b.txt");  // gone by the time the archive is written
    EXPECT_THROW(second.write(s.root() / "x.zip"), ZipError);
    EXPECT_EQ(readBytes(s.root() / "x.zip"), before);
    EXPECT_EQ(tree(s.root()), (std::vector<std::string>{"src/", "src/a.txt", "x.zip"}));

    EXPECT_THROW(ZipWriter().write(s.root() / "empty.zip"), ZipError);
    EXPECT_FALSE(fs::exists(s.root() / "empty.zip"));
}
