#include "platform/system/error.h"
#include "platform/system/inifile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using kv::sys::IniFile;

namespace {
QByteArray readAll(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}
} // namespace

TEST(IniFile, ReadsWithWindowsRules) {
    QTemporaryDir dir;
    const QString path = dir.filePath("kvelor.ini");
    // cp1251 bytes, CR LF, names in another case, spaces, quotes and comments.
    writeAll(path, "; comment\r\n[Path]\r\n  LastImport = \"/media/\xCF\xE0\xEA\xE5\xF2\" \r\nlastphotodir=\r\n"
                   "[PARAM]\r\ndbver=1\r\nTitleHeight= 0x20\r\nbad=12abc\r\n");
    IniFile ini(path);
    EXPECT_EQ(ini.readString("PATH", "lastimport"), QStringLiteral("/media/Пакет"));
    EXPECT_EQ(ini.readString("path", "LASTPHOTODIR", "def"), QString());
    EXPECT_EQ(ini.readString("PATH", "missing", "def"), QStringLiteral("def"));
    EXPECT_EQ(ini.readString("Nope", "dbver", "def"), QStringLiteral("def"));
    EXPECT_EQ(ini.readInteger("param", "dbver", 0), 1);
    EXPECT_EQ(ini.readInteger("PARAM", "TitleHeight", 50), 32);
    EXPECT_EQ(ini.readInteger("PARAM", "bad", 50), 50);
    EXPECT_TRUE(ini.readBool("PARAM", "dbver", false));
    EXPECT_TRUE(ini.readBool("Acts", "StartApp", true));
    EXPECT_TRUE(ini.valueExists("path", "LASTIMPORT"));
    EXPECT_EQ(ini.sectionKeys("param"), (QStringList{"dbver", "TitleHeight", "bad"}));
}

TEST(IniFile, WritesInPlaceInCp1251AndKeepsOtherLines) {
    QTemporaryDir dir;
    const QString path = dir.filePath("kvelor.ini");
    writeAll(path, "; keep me\r\n[PATH]\r\nlastimport=/old\r\n\r\n[PARAM]\r\ndbver=1\r\n");
    IniFile ini(path);
    ini.writeString("path", "LastImport", QStringLiteral("/нове"));
    ini.writeString("PATH", "lastphotodir", QStringLiteral("/фото"));
    ini.writeBool("Acts", "StartApp", false);
    ini.writeInteger("PARAM", "TitleHeight", 45);
    EXPECT_EQ(readAll(path), QByteArray("; keep me\r\n[PATH]\r\nlastimport=/\xED\xEE\xE2\xE5\r\nlastphotodir=/\xF4\xEE\xF2\xEE\r\n\r\n"
                                        "[PARAM]\r\ndbver=1\r\nTitleHeight=45\r\n\r\n[Acts]\r\nStartApp=0\r\n"));
    EXPECT_FALSE(IniFile(path).readBool("Acts", "StartApp", true));
    ini.deleteKey("PATH", "lastphotodir");
    ini.eraseSection("acts");
    EXPECT_FALSE(ini.valueExists("PATH", "lastphotodir"));
    EXPECT_FALSE(ini.sectionExists("Acts"));
}

TEST(IniFile, SeesChangesMadeByAnotherWriter) {
    QTemporaryDir dir;
    const QString path = dir.filePath("kvelor.ini");
    IniFile a(path), b(path);
    a.writeString("PATH", "lastimport", "/one");
    EXPECT_EQ(b.readString("PATH", "lastimport"), QStringLiteral("/one"));
    b.writeString("PATH", "lastimport", "/two-longer");
    EXPECT_EQ(a.readString("PATH", "lastimport"), QStringLiteral("/two-longer"));
}

TEST(IniFile, AFailedWriteThrowsAndLeavesTheFileAsItWas) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    QTemporaryDir dir;
    const QString sub = dir.filePath("ro");
    QDir().mkpath(sub);
    const QString path = sub + "/kvelor.ini";
    writeAll(path, "[PATH]\r\nlastimport=/old\r\n");
    chmod(QFile::encodeName(sub).constData(), 0500);
    IniFile ini(path);
    EXPECT_THROW(ini.writeString("PATH", "lastimport", "/new"), kv::KvError);
    EXPECT_EQ(ini.readString("PATH", "lastimport"), QStringLiteral("/old"));
    chmod(QFile::encodeName(sub).constData(), 0700);
    EXPECT_EQ(readAll(path), QByteArray("[PATH]\r\nlastimport=/old\r\n"));
}

TEST(IniFile, AWriteThatCannotReachTheDiskIsReportedAndForgotten) {
    QTemporaryDir dir;
    IniFile ini(dir.filePath("no-such-folder/kvelor.ini"));
    EXPECT_THROW(ini.writeString("PATH", "lastimport", "/new"), kv::KvError);
    EXPECT_EQ(ini.readString("PATH", "lastimport", "def"), QStringLiteral("def"));
}
