// The program's entry: one copy at a time, the start-up, the message loop, the shut-down.

#include "wiring.h"

#include "core/bootstrap.h"
#include "core/mainformservices.h"
#include "core/mainservices.h"
#include "core/mainwindow.h"
#include "core/startup.h"
#include "crypto/records/check_old_sign.h"
#include "requests/changeblocks.h"
#include "requests/filters/SerchRes.h"
#include "requests/filters/filterwindows.h"
#include "requests/frmEditRequest.h"
#include "requests/photos/photos.h"
#include "requests/window/frmRequest.h"
#include "requests/texts/registration.h"
#include "requests/signergate_dialog.h"
#include "crypto/signing/agent_source_db.h"
#include "crypto/signing/frmMakeSign.h"

#include "core/dmudata.h"

#include "crypto/Rnd32.h"

#include "platform/system/commands.h"
#include "platform/system/files.h"
#include "platform/system/messages.h"
#include "platform/system/singleinstance.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTimer>

#include <memory>

int main(int argc, char** argv) {
    kv::sys::GuardedApplication app(argc, argv);  // an error a window let out is shown, never fatal
    QApplication::setApplicationName(QStringLiteral("KVELOR"));

    kv::sys::SingleInstance instance;
    if (!instance.acquire()) return 0;  // the running copy has been raised

    kv::sys::installUkrainianTranslation();
    // The application's idle event: the entropy pool takes clock readings whenever the loop has
    // nothing to do; a handler that wants more is called again at once.
    kv::crypto::RandomInstance();
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &app, [&app] {
            auto& idle = kv::crypto::ApplicationIdleHandler();
            if (!idle) return;
            bool done = true;
            idle(done);
            if (!done) QTimer::singleShot(0, &app, [] {});
        });
    }
    kv::crypto::RegisterSigningDialog();
    kv::core::RegisterDataModule();
    kv::core::mainServices().nodeCaption = kv::core::GetNodeCaption;
    // The signing dialog reads its operators from the data module's database.
    kv::core::startupHooks().afterDataModule.push_back([] {
        if (kv::core::dmData && kv::core::dmData->IsOpen()) kv::crypto::ConnectAgentSourceToDatabase(kv::core::dmData->dbKVELOR);
    });
    kv::core::startupHooks().shutdown.push_back([] { kv::crypto::DisconnectAgentSource(); });
    int rc = 0;
    {
        kv::core::RegisterMainFormServices();
        kv::requests::RegisterRequestWindows();
        kv::requests::UseSigningDialogAsSigner();
        kv::crypto::records::RegisterCheckOldSign();
        kv::requests::texts::RegisterRequestTextsCommands();
        kv::requests::filters::RegisterFilterWindows();
        kv::requests::RegisterRequestWindowUi();
        kv::requests::RegisterPhotoWindows();
        kv::app::ConnectWindows();
        // The search results change questionnaires through the editor's own operation.
        kv::requests::filters::searchResultHooks().changeAnketa =
            [](const QString& id, const kv::requests::VersionKey& block, const QSqlRecord& source, const QVariant& photo,
               bool editable) { return kv::requests::ZminAnketa(id, block, source, photo, editable, nullptr, nullptr); };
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
