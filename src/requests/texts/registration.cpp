#include "requests/texts/registration.h"

#include "requests/texts/chkanketa.h"
#include "requests/texts/fixforms.h"

#include "core/mainservices.h"

namespace kv::requests::texts {

void RegisterRequestTextsCommands() {
    auto& s = kv::core::mainServices();
    s.checkAnketa = [](QWidget* mainWindow, int mode) { ShowCheckAnketa(mainWindow, mode); };
    s.showFixForm = [](QWidget* mainWindow) { ShowFixForm(mainWindow); };
}

} // namespace kv::requests::texts
