// The second copy is a child process: this program run again with --second <name>.
#include "platform/system/singleinstance.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

#include <unistd.h>

using kv::sys::SingleInstance;

namespace { QString g_self; }

TEST(SingleInstance, SecondCopyRaisesTheFirstAndEnds) {
    const QString name = QStringLiteral("KVELOR-test-%1").arg(getpid());
    SingleInstance first(name);
    ASSERT_TRUE(first.acquire());
    QSignalSpy raised(&first, &SingleInstance::maximizeRequested);

    QProcess second;
    second.start(g_self, {"--second", name});
    ASSERT_TRUE(second.waitForStarted(5000));
    for (int i = 0; i < 100 && second.state() != QProcess::NotRunning; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        second.waitForFinished(50);
    }
    EXPECT_EQ(second.state(), QProcess::NotRunning);
    EXPECT_EQ(second.exitCode(), 3) << "the second copy must find the first";
    EXPECT_EQ(raised.count(), 1);
}

TEST(SingleInstance, ALockLeftByADeadCopyDoesNotBlock) {
    const QString name = QStringLiteral("KVELOR-stale-%1").arg(getpid());
    {
        QProcess crashed;
        crashed.start(g_self, {"--hold-and-die", name});
        ASSERT_TRUE(crashed.waitForFinished(10000));
    }
    SingleInstance again(name);
    EXPECT_TRUE(again.acquire());
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == "--second") {
        SingleInstance s(args[2]);
        return s.acquire() ? 4 : 3;
    }
    if (args.size() == 3 && args[1] == "--hold-and-die") {
        SingleInstance s(args[2]);
        s.acquire();
        _exit(0);  // no clean-up: the lock file stays behind
    }
    g_self = app.applicationFilePath();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
