// Cancelling the first-start wizard in a process of its own, started the way the program starts:
// the start-up, the wizard closed with Esc, the shut-down. The child is this program again,
// told by KV_CANCEL_CHILD to play the program.

#include "bootstrap_fixture.h"
#include "hierarchy_support.h"

#include "core/mainwindow.h"
#include "core/startup.h"
#include "crypto/signing/frmMakeSign.h"
#include "hierarchy/firststart.h"
#include "hierarchy/frmInitNode.h"
#include "platform/system/files.h"
#include "platform/system/singleinstance.h"

#include <QApplication>
#include <QProcess>
#include <QSqlDatabase>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace boot_test;

namespace {

QMessageBox::StandardButton printMessage(kv::sys::MsgKind, const QString& text) {
    std::fprintf(stderr, "MESSAGE: %s\n", text.toUtf8().constData());
    return QMessageBox::Ok;
}


QProcessEnvironment childEnv(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KV_CANCEL_CHILD", "1");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KVELOR_HOME", home);
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    QDir().mkpath(home + "/tmp");
    env.insert("TMPDIR", home + "/tmp");  // its own lock and socket, apart from other tests
    return env;
}

} // namespace

// The program's own run, as its entry point goes through it.
TEST(CancelChild, PlaysTheProgram) {
    if (qEnvironmentVariableIsEmpty("KV_CANCEL_CHILD")) GTEST_SKIP() << "run by CancelledFirstStart only";
    kv::sys::setMessageHook(printMessage);
    int rc = 0;
    {
        kv::sys::SingleInstance instance;
        if (!instance.acquire()) std::_Exit(9);
        kv::crypto::RegisterSigningDialog();
        kv::core::RegisterDataModule();
        kv::hierarchy::RegisterFirstStart();
        auto* poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, [poll] {
            if (auto* w = qobject_cast<kv::hierarchy::TfmInitNode*>(QApplication::activeModalWidget())) {
                poll->stop();
                std::fprintf(stderr, "NODE ROWS: %d\n", nodeRowsFromOutside());
                QTest::keyClick(w, Qt::Key_Escape);
            }
        });
        poll->start(20);
        const kv::core::StartupResult started = kv::core::RunStartup();
        std::unique_ptr<kv::core::TfmMainKVELOR> main(started.mainWindow);
        rc = started.cancelled ? 0 : 7;
        main.reset();
        kv::core::RunShutdown();
    }
    kv::sys::removeRunTempDir();
    std::fflush(stderr);
    std::_Exit(rc);
}

class CancelledFirstStart : public BootstrapTest {
protected:
    // Runs the child on the folder; its exit code and what it wrote.
    std::pair<int, QString> runChild() {
        QProcess child;
        child.setProcessEnvironment(childEnv(appDir));
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=CancelChild.*"});
        EXPECT_TRUE(child.waitForFinished(60000));
        return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1, QString::fromUtf8(child.readAllStandardError())};
    }
};

TEST_F(CancelledFirstStart, FreshFolderLosesDataAndEndsWithZero) {
    writeArchive();
    const auto [rc, err] = runChild();
    EXPECT_EQ(rc, 0) << err.toStdString();
    EXPECT_TRUE(err.contains("NODE ROWS: 0")) << err.toStdString();
    EXPECT_FALSE(err.contains("MESSAGE:")) << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(appDir).filePath("DATA")));
    // the lock is released: this process can take it now
    const QByteArray tmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", (appDir + "/tmp").toUtf8());
    {
        kv::sys::SingleInstance again;
        EXPECT_TRUE(again.acquire());
    }
    if (tmp.isEmpty()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", tmp);
}

TEST_F(CancelledFirstStart, DatabaseWithRequestsKeepsEverythingAndAsksAgain) {
    writeArchive();
    ASSERT_TRUE(start().completed);
    dm->dbKVELOR.exec("delete from Node");
    dm->dbKVELOR.exec("insert into Request (Request_id, Update_id, History) values ('R1', 0, '0')");
    dm.reset();
    for (int run = 0; run < 2; ++run) {
        const auto [rc, err] = runChild();
        EXPECT_EQ(rc, 0) << err.toStdString();
        EXPECT_TRUE(err.contains("NODE ROWS: 0")) << err.toStdString();  // the wizard came again
    }
    openPlain();
    EXPECT_EQ(column("select Request_id from Request"), QStringList{"R1"});
}
