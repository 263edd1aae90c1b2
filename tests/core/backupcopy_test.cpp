// The backup copy and its restore against a process killed at any moment: the copy is written in a
// child process that is killed at the two dangerous steps and at random moments; afterwards the
// next start or backup must find a complete copy and a DATA folder with every signed request.

#include "core/backupcopy.h"

#include "platform/system/error.h"
#include "platform/zip/zip_reader.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

using namespace kv::core;

namespace {

const QByteArray kSigned = "signed requests: R1 R2 R3\n";

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
std::filesystem::path fs(const QString& p) { return QFile::encodeName(p).toStdString(); }

// A database big enough that writing its copy takes a while, every version holding the signed requests.
QByteArray database(const QByteArray& version) {
    QByteArray out = kSigned + version;
    std::mt19937 gen(42);
    out.reserve(1 << 20);
    while (out.size() < (1 << 20)) out += QByteArray::number(uint32_t(gen()), 36);
    return out;
}

// The database file inside a backup archive, or nothing when the archive is not complete.
std::optional<QByteArray> databaseInCopy(const QString& zip) {
    if (!QFileInfo(zip).isFile()) return std::nullopt;
    QTemporaryDir out;
    try {
        auto reader = kv::zip::ZipReader::open(fs(zip));
        reader.extractAll(fs(out.path()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const QString db = out.filePath("DATA/kvelor.sqlite");
    if (!QFileInfo::exists(db)) return std::nullopt;
    return readFile(db);
}

// Runs `work` in a child process that the hook or a timer kills; returns once the child is dead.
// `delayUs` < 0: only the hook kills; otherwise the child kills itself after that many
// microseconds while `work` runs again and again.
void runKilled(const std::function<void()>& work, const char* killAt, int delayUs) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (killAt)
            backupStepHook() = [killAt](const char* step) {
                if (std::strcmp(step, killAt) == 0) ::kill(::getpid(), SIGKILL);
            };
        if (delayUs >= 0) {
            std::thread([delayUs] {
                std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
                ::kill(::getpid(), SIGKILL);
            }).detach();
            for (;;) {
                try { work(); } catch (...) {}
            }
        }
        try { work(); } catch (...) {}
        ::_exit(0);  // not reached when the hook's step came
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
}

QStringList leftovers(const QString& dir) {
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).fileName();
        if (name != "rescopy.zip") out << name;
    }
    return out;
}

class BackupCopy : public ::testing::Test {
protected:
    void SetUp() override {
        app = home.path();
        resCopy = home.filePath("RESCOPY/rescopy.zip");
        v1 = database("v1: as copied\n");
        v2 = database("v2: changed since, signed requests kept\n");
        writeFile(home.filePath("DATA/kvelor.sqlite"), v1);
        writeFile(home.filePath("KEY/ALICE000.KEY"), "AGENT_ID=ALICE0000001\r\n");
        QElapsedTimer t;
        t.start();
        WriteBackupCopy(app, resCopy);
        oneBackupUs = int(t.nsecsElapsed() / 1000);
        writeFile(home.filePath("DATA/kvelor.sqlite"), v2);
    }
    QTemporaryDir home;
    QString app, resCopy;
    QByteArray v1, v2;
    int oneBackupUs = 0;
};

TEST_F(BackupCopy, ACompleteCopyOutlivesAKillAtAnyMoment) {
    std::mt19937 gen(7);
    struct Kill { const char* step; int delayUs; };
    std::vector<Kill> kills = {{"backup-written", -1}, {"backup-rotating", -1}};
    for (int i = 0; i < 8; ++i) kills.push_back({nullptr, int(gen() % uint32_t(2 * oneBackupUs + 1))});
    for (const Kill& k : kills) {
        SCOPED_TRACE(k.step ? k.step : ("after " + std::to_string(k.delayUs) + " us").c_str());
        runKilled([&] { WriteBackupCopy(app, resCopy); }, k.step, k.delayUs);
        // Whatever the moment, one complete copy is there, the old or the new.
        const auto current = databaseInCopy(resCopy);
        const auto previous = databaseInCopy(home.filePath("RESCOPY/resprev.zip"));
        ASSERT_TRUE(current || previous);
        for (const auto& copy : {current, previous})
            if (copy) {
                EXPECT_TRUE(*copy == v1 || *copy == v2);
            }
        if (k.step) {
            EXPECT_EQ(current, v1) << "the new copy is not in place yet";
        }

        // The next backup leaves one complete new copy and nothing else.
        WriteBackupCopy(app, resCopy);
        EXPECT_EQ(databaseInCopy(resCopy), v2);
        EXPECT_EQ(leftovers(home.filePath("RESCOPY")), QStringList());
        writeFile(home.filePath("DATA/kvelor.sqlite"), v1);
        WriteBackupCopy(app, resCopy);
        writeFile(home.filePath("DATA/kvelor.sqlite"), v2);
    }
}

TEST_F(BackupCopy, TheCopyIsTheOwnersAlone) {
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(resCopy).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A restored KEY folder is private too.
    RestoreBackupCopy(app, resCopy, "kvelor.sqlite");
    ASSERT_EQ(::stat(QFile::encodeName(home.filePath("KEY")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(home.filePath("KEY/ALICE000.KEY")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(BackupCopy, ARestoreCutShortIsEndedAtTheNextStart) {
    std::mt19937 gen(11);
    struct Kill { const char* step; int delayUs; RestoreRecovery expected; };
    std::vector<Kill> kills = {{"restore-staged", -1, RestoreRecovery::None},
                               {"restore-moved-aside", -1, RestoreRecovery::Completed}};
    for (int i = 0; i < 8; ++i) kills.push_back({nullptr, int(gen() % uint32_t(oneBackupUs + 1)), RestoreRecovery::None});
    for (const Kill& k : kills) {
        SCOPED_TRACE(k.step ? k.step : ("after " + std::to_string(k.delayUs) + " us").c_str());
        writeFile(home.filePath("DATA/kvelor.sqlite"), v2);
        runKilled([&] { RestoreBackupCopy(app, resCopy, "kvelor.sqlite"); }, k.step, k.delayUs);
        const RestoreRecovery r = RecoverUnfinishedRestore(app, resCopy);
        if (k.step) {
            EXPECT_EQ(r, k.expected);
        }
        const QByteArray db = readFile(home.filePath("DATA/kvelor.sqlite"));
        ASSERT_TRUE(db.startsWith(kSigned)) << "DATA lost its signed requests";
        EXPECT_TRUE(db == v1 || db == v2);
        if (r == RestoreRecovery::Completed) {
            EXPECT_EQ(db, v1);
        }
        EXPECT_EQ(readFile(home.filePath("KEY/ALICE000.KEY")), "AGENT_ID=ALICE0000001\r\n");
        EXPECT_EQ(databaseInCopy(resCopy), v1);
        QStringList names = QDir(app).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.sort();
        EXPECT_EQ(names, (QStringList{"DATA", "KEY", "RESCOPY"}));
        EXPECT_EQ(leftovers(home.filePath("RESCOPY")), QStringList());
    }
}

TEST_F(BackupCopy, ARestoreThatCannotBeEndedIsRolledBack) {
    // Stopped between moving DATA aside and moving the restored one in (as a crash would), then the
    // staged copy is lost: the folders as they were come back.
    backupStepHook() = [](const char* step) {
        if (std::strcmp(step, "restore-moved-aside") == 0) throw std::runtime_error("stopped");
    };
    EXPECT_THROW(RestoreBackupCopy(app, resCopy, "kvelor.sqlite"), std::runtime_error);
    backupStepHook() = nullptr;
    EXPECT_FALSE(QFileInfo::exists(home.filePath("DATA")));
    QDir(home.filePath("RESCOPY/restore.tmp")).removeRecursively();
    EXPECT_EQ(RecoverUnfinishedRestore(app, resCopy), RestoreRecovery::RolledBack);
    EXPECT_EQ(readFile(home.filePath("DATA/kvelor.sqlite")), v2);
    EXPECT_EQ(RecoverUnfinishedRestore(app, resCopy), RestoreRecovery::None);
}

TEST_F(BackupCopy, AFailedBackupLeavesTheOldCopy) {
    QDir(home.filePath("DATA")).removeRecursively();
    QDir(home.filePath("KEY")).removeRecursively();
    EXPECT_THROW(WriteBackupCopy(app, resCopy), kv::KvError);
    EXPECT_EQ(databaseInCopy(resCopy), v1);
    EXPECT_EQ(leftovers(home.filePath("RESCOPY")), QStringList());
}

} // namespace
