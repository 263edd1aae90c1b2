#pragma once
// Connects the main window's questionnaire check and version-history repair commands.

namespace kv::requests::texts {

// Fills mainServices().checkAnketa (mode 0 photos, 1 deleted versions and payment) and
// mainServices().showFixForm.
void RegisterRequestTextsCommands();

} // namespace kv::requests::texts
