// The program's entry: one copy at a time, settings, the main window, the message loop.

#include "core/appsettings.h"
#include "core/mainwindow.h"
#include "core/mytypes.h"
#include "core/options.h"
#include "core/util.h"

#include "platform/system/error.h"
#include "platform/system/files.h"
#include "platform/system/inifile.h"
#include "platform/system/messages.h"
#include "platform/system/singleinstance.h"

#include <QApplication>
#include <QDir>

#include <memory>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KVELOR"));

    kv::sys::SingleInstance instance;
    if (!instance.acquire()) return 0;  // the running copy has been raised

    int rc = 0;
    {
        kv::sys::installUkrainianTranslation();
        std::unique_ptr<kv::sys::IniFile> ini;
        std::unique_ptr<kv::core::TfmMainKVELOR> main;
        try {
            kv::core::InitAppSettings();
            kv::core::SetFolderGlobals(kv::core::AppDir);
            ini = std::make_unique<kv::sys::IniFile>(kv::sys::joinPath(kv::core::AppDir, QStringLiteral("kvelor.ini")));
            kv::core::IniFile = ini.get();
            QApplication::setApplicationDisplayName(QStringLiteral("АТР \"Солвар\""));
            kv::core::CreateOption();
            main = std::make_unique<kv::core::TfmMainKVELOR>();
            QDir().mkpath(kv::core::ImportDir);
            QDir().mkpath(kv::core::ExportDir);
            QObject::connect(&instance, &kv::sys::SingleInstance::maximizeRequested, main.get(),
                             &kv::core::TfmMainKVELOR::restoreAndRaise);
            kv::core::MarkRunStarted();
            main->showMaximized();
            rc = QApplication::exec();
        } catch (const kv::KvError& e) {
            kv::sys::showError(nullptr, e.message());
            rc = 1;
        }
        main.reset();
        kv::core::IniFile = nullptr;
    }
    kv::core::AnketaBuffer.clear();
    kv::core::FreeOption();
    kv::sys::removeRunTempDir();
    return rc;
}
