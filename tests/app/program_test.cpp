// Starts the real program twice: the second start must end at once and leave the first running.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {
QProcessEnvironment programEnv(const QString& home, const QString& tmp) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KVELOR_HOME", home);
    env.insert("HOME", home);  // keeps the settings store of the test apart from the user's
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("TMPDIR", tmp);
    return env;
}
} // namespace

TEST(Program, ASecondStartEndsAndTheFirstRunsOn) {
    QTemporaryDir home, tmp;
    const QString exe = QStringLiteral(KV_BUILD_DIR "/bin/kvelor");
    ASSERT_TRUE(QFile::exists(exe));

    // A program folder as an installation has it: the program's dictionary archive beside it.
    ASSERT_TRUE(QFile::copy(QStringLiteral(KV_BUILD_DIR "/bin/dovidnyk.zip"), home.filePath("dovidnyk.zip")));
    QProcess first;
    first.setProcessEnvironment(programEnv(home.path(), tmp.path()));
    first.start(exe, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    // The first copy makes its folders once it is up.
    for (int i = 0; i < 200 && !QDir(home.filePath("EXPORT")).exists(); ++i) QThread::msleep(50);
    ASSERT_TRUE(QDir(home.filePath("IMPORT")).exists());
    // The data module made the database and unpacked the dictionaries.
    for (int i = 0; i < 200 && !(QFile::exists(home.filePath("DATA/kvelor.sqlite")) && QFile::exists(home.filePath("DATA/Region.DB")));
         ++i)
        QThread::msleep(50);
    EXPECT_TRUE(QFile::exists(home.filePath("DATA/kvelor.sqlite")));
    EXPECT_TRUE(QFile::exists(home.filePath("DATA/Region.DB")));
    QThread::msleep(300);

    QProcess second;
    second.setProcessEnvironment(programEnv(home.path(), tmp.path()));
    second.start(exe, {});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(first.state(), QProcess::Running)
        << "first copy ended with " << first.exitCode() << ": " << first.readAllStandardError().toStdString();

    first.terminate();
    if (!first.waitForFinished(10000)) first.kill();
    first.waitForFinished(5000);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
