#include "platform/system/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kv::sys;

namespace {
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("x");
}
} // namespace

TEST(Files, LookupIgnoresCase) {
    QTemporaryDir dir;
    touch(dir.filePath("Dovidnyk.zip"));
    touch(dir.filePath("DATA/Region.DB"));
    touch(dir.filePath("DATA/region.px"));
    EXPECT_EQ(findFileNoCase(dir.path(), "dovidnyk.ZIP"), dir.filePath("Dovidnyk.zip"));
    EXPECT_EQ(findFileNoCase(dir.path(), "nothing"), QString());
    EXPECT_EQ(resolvePathNoCase(dir.path(), "data\\REGION.db"), dir.filePath("DATA/Region.DB"));
    EXPECT_EQ(resolvePathNoCase(dir.path(), "data/new.db"), dir.filePath("DATA/new.db"));
    EXPECT_EQ(resolvePathNoCase(dir.path(), "../etc/passwd"), QString());
    EXPECT_EQ(resolvePathNoCase(dir.path(), "/etc/passwd"), QString());
    EXPECT_EQ(findFilesByMask(dir.filePath("DATA"), "REGION.*"), (QStringList{"Region.DB", "region.px"}));
    EXPECT_EQ(findFilesByMask(dir.filePath("DATA"), "DATA\\*.*").size(), 2);
}

TEST(Files, Masks) {
    struct Case { const char* name; const char* mask; bool match; };
    const Case cases[] = {
        {"Speciality.DB", "Speciality.*", true}, {"speciality.px", "SPECIALITY.*", true},
        {"Specialityx.DB", "Speciality.*", false}, {"README", "*.*", true}, {"a.db", "*.DB", true},
        {"a.dbx", "*.DB", false}, {"pAgent.db", "p?gent.db", true}, {"a+b.db", "a+b.*", true},
    };
    for (const auto& c : cases) EXPECT_EQ(matchesMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
}

TEST(Files, DeleteTreeNeverFollowsLinks) {
    QTemporaryDir dir;
    touch(dir.filePath("outside/keep.txt"));
    touch(dir.filePath("tree/a/b/file.txt"));
    touch(dir.filePath("tree/top.txt"));
    ASSERT_EQ(symlink(QFile::encodeName(dir.filePath("outside")).constData(),
                      QFile::encodeName(dir.filePath("tree/a/link")).constData()), 0);
    EXPECT_TRUE(deleteTree(dir.filePath("tree")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("tree")));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("outside/keep.txt")));
    touch(dir.filePath("single.txt"));
    EXPECT_TRUE(deleteTree(dir.filePath("single.txt")));
    EXPECT_TRUE(deleteTree(dir.filePath("never-was")));
}

TEST(Files, RunTempDirIsPrivateAndRemoved) {
    const QString t = runTempDir();
    ASSERT_FALSE(t.isEmpty());
    EXPECT_TRUE(t.endsWith('/'));
    EXPECT_EQ(runTempDir(), t);
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(t).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    touch(t + "x.001");
    removeRunTempDir();
    EXPECT_FALSE(QFileInfo::exists(t));
}

TEST(Files, StaleRunTempDirsOfGoneProcessesAreRemoved) {
    QTemporaryDir tmp;
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    removeRunTempDir();
    const QString own = runTempDir();  // this run's, under the new TMPDIR
    ASSERT_TRUE(own.startsWith(tmp.path()));
    // A process that has ended: its pid names no process now.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const QString dead = tmp.filePath(QStringLiteral("kvelor-%1-Ab3dE9").arg(gone));
    const QString alive = tmp.filePath(QStringLiteral("kvelor-%1-Zz9yX8").arg(getppid()));
    const QString other = tmp.filePath(QStringLiteral("kvelor-notes"));
    for (const QString& d : {dead, alive, other}) touch(d + "/x.001");
    EXPECT_EQ(removeStaleRunTempDirs(), 1);
    EXPECT_FALSE(QFileInfo::exists(dead));
    EXPECT_TRUE(QFileInfo::exists(alive + "/x.001"));
    EXPECT_TRUE(QFileInfo::exists(other + "/x.001"));
    EXPECT_TRUE(QFileInfo::exists(own));
    removeRunTempDir();
    if (oldTmp.isNull()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", oldTmp);
}

TEST(Files, ProgramDirFollowsKvelorHome) {
    qputenv("KVELOR_HOME", "/tmp/kv-home/");
    EXPECT_EQ(programDir(), QStringLiteral("/tmp/kv-home"));
    qunsetenv("KVELOR_HOME");
    EXPECT_EQ(joinPath("a\\b", "c\\d.db"), QStringLiteral("a/b/c/d.db"));
}
