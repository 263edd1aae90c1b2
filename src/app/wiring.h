#pragma once
// Connects the windows of the subsystems that call each other through hooks.

#include <QString>

#include <functional>

class QWidget;

namespace kv::app {

void ConnectWindows();

// The main window's archiving command: runs the wizard with the program's Backup folder and the
// import work folder, then reloads the request list of the open tree window.
using CleanerRunner = std::function<void(const QString& backupDir, const QString& tempDir, QWidget* parent)>;
void ClearBase(QWidget* mainWindow, const CleanerRunner& run);

} // namespace kv::app
