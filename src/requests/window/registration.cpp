#include "core/mainwindow.h"
#include "core/startup.h"
#include "requests/gates.h"
#include "requests/window/frmAnketa.h"
#include "requests/window/frmRequest.h"


namespace kv::requests {

void RegisterRequestWindowUi() {
    SetRequestWindowFactory([](const QString& requestId) -> RequestWindowView* {
        auto* w = new TfmRequest(requestId);
        kv::core::ShowChildWindow(w);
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
