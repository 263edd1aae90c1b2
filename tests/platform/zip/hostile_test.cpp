// Archives made to hurt: each gives its error or event, and nothing lands outside the target.

#include "platform/zip/zip_reader.h"
#include "platform/zip/zip_writer.h"
#include "zip_test_util.h"

#include <functional>
#include <sys/stat.h>
#include <zip.h>

using namespace kv::zip;
using namespace kv::zip::test;

namespace {

struct RawEntry {
    std::string name;
    std::string data;
    bool link = false;
    bool deflate = false;
    bool utf8 = false;
};

// Written by libzip itself, which stores any name it is given.
void makeZip(const fs::path& path, const std::vector<RawEntry>& entries) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    for (const RawEntry& e : entries) {
        zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
        const zip_int64_t idx = zip_file_add(za, e.name.c_str(), src, e.utf8 ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_CP437);
        ASSERT_GE(idx, 0) << e.name;
        zip_set_file_compression(za, zip_uint64_t(idx), e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        if (e.link) zip_file_set_external_attributes(za, zip_uint64_t(idx), 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
    }
    ASSERT_EQ(zip_close(za), 0);
}

// Flips one byte of the only occurrence of `marker` in the file.
void damage(const fs::path& path, const std::string& marker) {
    std::string bytes = readBytes(path);
    const size_t at = bytes.find(marker);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(bytes.find(marker, at + 1), std::string::npos);
    bytes[at + marker.size() / 2] ^= 0x55;
    writeBytes(path, bytes);
}

struct Recorder : ZipListener {
    bool goOn = false;
    std::vector<std::string> badCrc, incomplete;
    bool onBadCrc(const ZipEntry& e) override { badCrc.push_back(e.utf8Name()); return goOn; }
    void onIncomplete(const std::string& v) override { incomplete.push_back(v); }
};

template <class F>
ZipErrorCode errorOf(F&& f) {
    try {
        f();
    } catch (const ZipError& e) {
        return e.code;
    }
    ADD_FAILURE() << "no ZipError";
    return ZipErrorCode::Io;
}

} // namespace

TEST(HostileZip, UnsafeNamesAndLinksWriteNothingAnywhere) {
    Scratch s;
    const fs::path outside = s.dir("outside");
    const std::string abs = (outside / "evil.txt").string();
    const std::vector<RawEntry> hostile = {
        {"../outside/evil.txt", "x"},    {"a/../../outside/evil.txt", "x"}, {"..\\outside\\evil.txt", "x"},
        {"sub\\..\\..\\evil.txt", "x"},  {abs, "x"},                        {"\\evil.txt", "x"},
        {"C:\\evil.txt", "x"},           {"c:evil.txt", "x"},               {"link", "../outside", true},
    };
    for (const RawEntry& h : hostile) {
        const fs::path zipFile = s.root() / "h.zip";
        makeZip(zipFile, {{"good.txt", "good"}, {"dir/also.txt", "good"}, h});
        const fs::path target = s.dir("target");
        EXPECT_EQ(errorOf([&] { ZipReader::open(zipFile).extractAll(target); }), ZipErrorCode::UnsafeName) << h.name;
        EXPECT_TRUE(tree(target).empty()) << h.name;
        EXPECT_TRUE(tree(outside).empty()) << h.name;
        EXPECT_EQ(tree(s.root()), (std::vector<std::string>{"h.zip", "outside/", "target/"})) << h.name;
        // A mask that leaves the hostile entry out extracts the rest.
        ZipReader::open(zipFile).extractMatching(target, {"good.txt"});
        EXPECT_EQ(tree(target), std::vector<std::string>{"good.txt"}) << h.name;
        fs::remove_all(target);
    }
}

TEST(HostileZip, AFileThatIsAlsoAFolderWritesNothing) {
    Scratch s;
    const std::pair<std::vector<RawEntry>, ZipErrorCode> cases[] = {
        {{{"a", "file"}, {"a/b", "x"}}, ZipErrorCode::Damaged},
        {{{"a/b", "x"}, {"a", "file"}}, ZipErrorCode::Io},  // a folder stands where the file goes
    };
    for (const auto& [entries, code] : cases) {
        makeZip(s.root() / "c.zip", entries);
        const fs::path target = s.dir("target");
        EXPECT_EQ(errorOf([&] { ZipReader::open(s.root() / "c.zip").extractAll(target); }), code);
        EXPECT_TRUE(tree(target).empty());
        fs::remove_all(target);
    }
}

TEST(HostileZip, PasswordProtectedEntriesAreRefused) {
    Scratch s;
    int err = 0;
    zip_t* za = zip_open((s.root() / "e.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    static const char data[] = "secret";
    const zip_int64_t idx = zip_file_add(za, "e.txt", zip_source_buffer(za, data, 6, 0), 0);
    if (zip_file_set_encryption(za, zip_uint64_t(idx), ZIP_EM_AES_256, "pw") != 0) {
        zip_discard(za);
        GTEST_SKIP() << "libzip without AES";
    }
    ASSERT_EQ(zip_close(za), 0);
    const fs::path target = s.dir("target");
    EXPECT_EQ(errorOf([&] { ZipReader::open(s.root() / "e.zip").extractAll(target); }), ZipErrorCode::Encrypted);
    EXPECT_TRUE(tree(target).empty());
}

TEST(HostileZip, TruncatedCentralDirectoryIsDamaged) {
    Scratch s;
    makeZip(s.root() / "ok.zip", {{"a.txt", "aaaa"}, {"b.txt", "bbbb"}, {"c.txt", "cccc"}});
    const std::string whole = readBytes(s.root() / "ok.zip");
    for (size_t cut : {size_t(10), size_t(30), size_t(60)}) {
        writeBytes(s.root() / "cut.zip", whole.substr(0, whole.size() - cut));
        EXPECT_EQ(errorOf([&] { ZipReader::open(s.root() / "cut.zip"); }), ZipErrorCode::Damaged) << cut;
    }
    // A central directory that claims more than the file holds.
    std::string lying = whole;
    const size_t end = lying.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(end, std::string::npos);
    lying[end + 10] = 9;  // nine entries in all
    writeBytes(s.root() / "lying.zip", lying);
    EXPECT_EQ(errorOf([&] { ZipReader::open(s.root() / "lying.zip"); }), ZipErrorCode::Damaged);
    writeBytes(s.root() / "nothing.zip", "");
    EXPECT_EQ(errorOf([&] { ZipReader::open(s.root() / "nothing.zip"); }), ZipErrorCode::Damaged);
    EXPECT_EQ(errorOf([&] { ZipReader::open(s.root() / "missing.zip"); }), ZipErrorCode::NotFound);
}

TEST(HostileZip, BadCrcAsksTheListenerAndNeverKeepsTheDamagedFile) {
    Scratch s;
    const std::string marker = "DAMAGED-ENTRY-CONTENT-0123456789";
    makeZip(s.root() / "p.zip", {{"first.db", "first"}, {"bad.db", marker}, {"last.db", "last"}});
    damage(s.root() / "p.zip", marker);
    const fs::path target = s.dir("target");
    writeBytes(target / "first.db", "old first");

    // Stopping keeps the target as it was.
    Recorder stop;
    EXPECT_EQ(errorOf([&] { ZipReader::open(s.root() / "p.zip", &stop).extractAll(target); }), ZipErrorCode::BadCrc);
    EXPECT_EQ(stop.badCrc, std::vector<std::string>{"bad.db"});
    EXPECT_EQ(tree(target), std::vector<std::string>{"first.db"});
    EXPECT_EQ(readBytes(target / "first.db"), "old first");
    // So does having nobody to ask.
    EXPECT_EQ(errorOf([&] { ZipReader::open(s.root() / "p.zip").extractAll(target); }), ZipErrorCode::BadCrc);
    EXPECT_EQ(tree(target), std::vector<std::string>{"first.db"});

    // Going on writes the sound entries only.
    Recorder goOn;
    goOn.goOn = true;
    const ExtractReport rep = ZipReader::open(s.root() / "p.zip", &goOn).extractAll(target);
    EXPECT_EQ(rep.damaged, std::vector<std::string>{"bad.db"});
    EXPECT_EQ(tree(target), (std::vector<std::string>{"first.db", "last.db"}));
    EXPECT_EQ(readBytes(target / "first.db"), "first");
}

TEST(HostileZip, BrokenCompressedDataLeavesNoHalfWrittenFile) {
    Scratch s;
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
    makeZip(s.root() / "d.zip", {{"ok.txt", "ok"}, {"big.txt", text, false, true}});
    std::string bytes = readBytes(s.root() / "d.zip");
    const size_t data = bytes.find("big.txt") + 7;  // deflated data follows the local header's name
    for (size_t i = data + 100; i < data + 400; ++i) bytes[i] = char(0xFF);
    writeBytes(s.root() / "d.zip", bytes);
    const fs::path target = s.dir("target");
    const ZipErrorCode code = errorOf([&] { ZipReader::open(s.root() / "d.zip").extractAll(target); });
    EXPECT_TRUE(code == ZipErrorCode::Damaged || code == ZipErrorCode::BadCrc);
    EXPECT_TRUE(tree(target).empty());
}

TEST(HostileZip, MissingMiddleOrLastVolumeIsAnIncompleteArchive) {
    Scratch s;
    writeBytes(s.root() / "src" / "pAnketa.mb", randomBytes(250000, 5));
    ZipWriter w;
    w.addFile(s.root() / "src" / "pAnketa.mb", "pAnketa.mb");
    for (int missing : {2, 3}) {
        const auto vols = w.writeVolumes(s.root() / "P.rkv", 100000);
        ASSERT_EQ(vols.size(), 3u);
        fs::remove(vols[size_t(missing - 1)]);
        Recorder rec;
        int asked = 0;
        EXPECT_EQ(errorOf([&] {
                      ZipReader::openVolumes(vols[0], [&](int, const std::string&) {
                          ++asked;
                          return std::optional<std::string>{};
                      }, &rec);
                  }),
                  ZipErrorCode::Incomplete);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(rec.incomplete, std::vector<std::string>{vols[size_t(missing - 1)].string()});
        // The first volume alone is no archive either.
        EXPECT_EQ(errorOf([&] { ZipReader::open(vols[0]); }), ZipErrorCode::Damaged);
    }
}

namespace {

void put16(std::string& s, uint32_t v) { s += char(v & 0xFF); s += char((v >> 8) & 0xFF); }
void put32(std::string& s, uint32_t v) { put16(s, v & 0xFFFF); put16(s, v >> 16); }
void put64(std::string& s, uint64_t v) { put32(s, uint32_t(v)); put32(s, uint32_t(v >> 32)); }

// One deflated entry whose zip64 sizes claim `declared` bytes; its data is an empty deflate stream.
std::string zip64Claiming(const std::string& name, uint64_t declared) {
    const std::string data("\x03\x00", 2);
    std::string extra;
    put16(extra, 1);
    put16(extra, 16);
    put64(extra, declared);
    put64(extra, data.size());
    std::string z;
    put32(z, 0x04034b50); put16(z, 45); put16(z, 0); put16(z, 8); put16(z, 0); put16(z, 0x21);
    put32(z, 0); put32(z, 0xFFFFFFFF); put32(z, 0xFFFFFFFF);
    put16(z, uint32_t(name.size())); put16(z, uint32_t(extra.size()));
    z += name + extra + data;
    const size_t cd = z.size();
    put32(z, 0x02014b50); put16(z, 45); put16(z, 45); put16(z, 0); put16(z, 8); put16(z, 0); put16(z, 0x21);
    put32(z, 0); put32(z, 0xFFFFFFFF); put32(z, 0xFFFFFFFF);
    put16(z, uint32_t(name.size())); put16(z, uint32_t(extra.size())); put16(z, 0); put16(z, 0); put16(z, 0);
    put32(z, 0); put32(z, 0);
    z += name + extra;
    const size_t cdSize = z.size() - cd;
    put32(z, 0x06054b50); put16(z, 0); put16(z, 0); put16(z, 1); put16(z, 1);
    put32(z, uint32_t(cdSize)); put32(z, uint32_t(cd)); put16(z, 0);
    return z;
}

} // namespace

// Each hostile archive is refused, and the target holds exactly what it held before.
TEST(HostileZip, RefusedExtractionsLeaveTheTargetAsItWas) {
    Scratch s;
    std::string cyrillic;
    for (int i = 0; i < 130; ++i) cyrillic += "ж";  // 260 bytes of UTF-8
    std::string inflating(1 << 20, 'z');

    struct Case {
        std::string what;
        std::function<void(const fs::path& zip)> make;
        ZipErrorCode code;
    };
    const std::vector<Case> cases = {
        {"a name too long for the file system", [&](const fs::path& z) {
             makeZip(z, {{"a.txt", "new"}, {"b.txt", "new"}, {std::string(5000, 'n'), "x"}});
         }, ZipErrorCode::Io},
        {"a Cyrillic name of 260 bytes", [&](const fs::path& z) {
             makeZip(z, {{"a.txt", "new"}, {"dir/" + cyrillic + ".txt", "x", false, false, true}});
         }, ZipErrorCode::Io},
        {"a path longer than the system takes", [&](const fs::path& z) {
             std::string deep;
             for (int i = 0; i < 40; ++i) deep += std::string(200, char('a' + i % 26)) + "/";
             makeZip(z, {{"a.txt", "new"}, {deep + "f.txt", "x"}});
         }, ZipErrorCode::Io},
        {"a declared size beyond the free space", [&](const fs::path& z) {
             writeBytes(z, zip64Claiming("bomb.bin", uint64_t(1) << 50));
         }, ZipErrorCode::Io},
        {"an entry that inflates beyond its declared size", [&](const fs::path& z) {
             makeZip(z, {{"a.txt", "new"}, {"big.bin", inflating, false, true}});
             std::string bytes = readBytes(z);
             // The sizes of big.bin in its local header and in the central directory: 1000 bytes.
             const size_t local = bytes.rfind("PK\x03\x04");
             const size_t central = bytes.rfind("PK\x01\x02");
             for (size_t at : {local + 22, central + 24}) {
                 ASSERT_EQ(uint8_t(bytes[at + 2]), 0x10u);  // 1 MiB as stored
                 bytes.replace(at, 4, std::string("\xE8\x03\x00\x00", 4));
             }
             writeBytes(z, bytes);
         }, ZipErrorCode::Damaged},
    };
    for (const Case& c : cases) {
        const fs::path zipFile = s.root() / "h.zip";
        c.make(zipFile);
        const fs::path target = s.dir("target");
        writeBytes(target / "a.txt", "old");
        EXPECT_EQ(errorOf([&] { ZipReader::open(zipFile).extractAll(target); }), c.code) << c.what;
        EXPECT_EQ(tree(target), std::vector<std::string>{"a.txt"}) << c.what;
        EXPECT_EQ(readBytes(target / "a.txt"), "old") << c.what;
        fs::remove_all(target);
    }
}

TEST(HostileZip, AFolderLinkInTheTargetIsNeverFollowed) {
    Scratch s;
    const fs::path outside = s.dir("outside");
    for (const std::string name : {"sub/evil.txt", "SUB/evil.txt", "sub/deeper/evil.txt"}) {
        const fs::path target = s.dir("target");
        fs::create_directory_symlink("../outside", target / "sub");
        makeZip(s.root() / "l.zip", {{"good.txt", "good"}, {name, "evil"}});
        EXPECT_EQ(errorOf([&] { ZipReader::open(s.root() / "l.zip").extractAll(target); }), ZipErrorCode::UnsafeName)
            << name;
        EXPECT_TRUE(tree(outside).empty()) << name;
        EXPECT_EQ(tree(target), std::vector<std::string>{"sub/"}) << name;  // the link itself
        fs::remove_all(target);
    }
}

TEST(HostileZip, AVolumeThatIsNoRegularFileIsRefusedAtOnce) {
    Scratch s;
    writeBytes(s.root() / "src" / "pAnketa.mb", randomBytes(250000, 7));
    ZipWriter w;
    w.addFile(s.root() / "src" / "pAnketa.mb", "pAnketa.mb");
    const auto vols = w.writeVolumes(s.root() / "P.rkv", 100000);
    ASSERT_EQ(vols.size(), 3u);
    fs::remove(vols[1]);
    ASSERT_EQ(::mkfifo(vols[1].c_str(), 0600), 0);
    // Nobody writes to the FIFO: opening it as a volume would wait for ever.
    EXPECT_EQ(errorOf([&] {
                  ZipReader::openVolumes(vols[0], [](int, const std::string&) { return std::optional<std::string>{}; });
              }),
              ZipErrorCode::Incomplete);
    EXPECT_EQ(errorOf([&] { ZipReader::open(vols[1]); }), ZipErrorCode::Io);
    // Nor is a FIFO the asker names taken for the missing volume.
    fs::remove(vols[2]);
    ASSERT_EQ(::mkfifo(vols[2].c_str(), 0600), 0);
    fs::rename(vols[1], s.root() / "elsewhere");
    EXPECT_EQ(errorOf([&] {
                  ZipReader::openVolumes(vols[0], [&](int, const std::string&) {
                      return std::optional<std::string>{(s.root() / "elsewhere").string()};
                  });
              }),
              ZipErrorCode::Incomplete);
}

// A rename that fails half-way through the commit puts back every file it already replaced.
TEST(HostileZip, AFailedCommitPutsReplacedFilesBack) {
    Scratch s;
    makeZip(s.root() / "r.zip", {{"a.txt", "new a"}, {"ro/b.txt", "new b"}});
    const fs::path target = s.dir("target");
    writeBytes(target / "a.txt", "old a");
    fs::create_directory(target / "ro");
    const std::string lock = "chattr +i " + quoted(target / "ro"), unlock = "chattr -i " + quoted(target / "ro");
    if (run(lock) != 0 || run(unlock) != 0) GTEST_SKIP() << "no chattr here";
    // Once every byte is written, the folder of the second file stops taking renames.
    struct Locker : ZipListener {
        std::string command;
        void onProgress(uint64_t done, uint64_t total) override {
            if (done == total) run(command);
        }
    } locker;
    locker.command = lock;
    EXPECT_EQ(errorOf([&] { ZipReader::open(s.root() / "r.zip", &locker).extractAll(target); }), ZipErrorCode::Io);
    run(unlock);
    EXPECT_EQ(readBytes(target / "a.txt"), "old a");
    // The folder may keep the temporary file it refused to let go of while it was locked.
    std::vector<std::string> left = tree(target);
    left.erase(std::remove_if(left.begin(), left.end(), [](const std::string& n) { return n.size() > 3 && n.rfind("ro/", 0) == 0; }),
               left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a.txt", "ro/"}));
    EXPECT_FALSE(fs::exists(target / "ro" / "b.txt"));
}
