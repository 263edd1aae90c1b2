#include "core/mainwindow.h"
#include "core/startup.h"
#include "requests/gates.h"
#include "requests/window/frmAnketa.h"
#include "requests/window/frmRequest.h"

#include <QApplication>

namespace kv::requests {

namespace {

kv::core::TfmMainKVELOR* mainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<kv::core::TfmMainKVELOR*>(w)) return m;
    return nullptr;
}

} // namespace

void RegisterRequestWindowUi() {
    SetRequestWindowFactory([](const QString& requestId) -> RequestWindowView* {
        auto* w = new TfmRequest(requestId);
        if (auto* m = mainWindow()) {
            m->addChild(w);
        } else {
            w->setAttribute(Qt::WA_DeleteOnClose);
            w->show();
        }
        return w;
    });
    auto& hooks = kv::core::startupHooks();
    hooks.longLivedWindows.push_back({QStringLiteral("TfmAnketa"), [] {
                                          if (!fmAnketa) fmAnketa = new TfmAnketa;
                                          SetAnketaEditor(fmAnketa);
                                          return fmAnketa->windowTitle();
                                      }});
    hooks.shutdown.push_back([] {
        if (GetAnketaEditor() == fmAnketa) SetAnketaEditor(nullptr);
        delete fmAnketa;
        fmAnketa = nullptr;
        SetRequestWindowFactory({});
    });
}

} // namespace kv::requests
