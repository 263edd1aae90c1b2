#pragma once
// Connects the windows of the subsystems that call each other through hooks.

namespace kv::app {

void ConnectWindows();

} // namespace kv::app
