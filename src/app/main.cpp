// The program's entry: one copy at a time, the start-up, the message loop, the shut-down.

#include "core/mainwindow.h"
#include "core/startup.h"
#include "crypto/signing/frmMakeSign.h"

#include "platform/system/files.h"
#include "platform/system/messages.h"
#include "platform/system/singleinstance.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KVELOR"));

    kv::sys::SingleInstance instance;
    if (!instance.acquire()) return 0;  // the running copy has been raised

    kv::sys::installUkrainianTranslation();
    kv::crypto::RegisterSigningDialog();
    int rc = 0;
    {
        kv::core::StartupResult started;
        try {
            started = kv::core::RunStartup();
        } catch (const std::exception& e) {
            kv::sys::showError(nullptr, QString::fromUtf8(e.what()));
            started.exitCode = 1;
        }
        std::unique_ptr<kv::core::TfmMainKVELOR> main(started.mainWindow);
        if (started.exitCode == 0 && main) {
            QObject::connect(&instance, &kv::sys::SingleInstance::maximizeRequested, main.get(),
                             &kv::core::TfmMainKVELOR::restoreAndRaise);
            main->showMaximized();
            rc = QApplication::exec();
        } else {
            rc = started.exitCode ? started.exitCode : 1;
        }
        main.reset();  // a normal end clears the crash marker
        kv::core::RunShutdown();
    }
    kv::sys::removeRunTempDir();
    return rc;
}
