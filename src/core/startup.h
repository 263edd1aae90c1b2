#pragma once
// The program's start-up in its fixed order and its shut-down.

#include <QString>
#include <functional>
#include <vector>

class QObject;

namespace kv::core {

class TfrmProgressBars;
class TfmMainKVELOR;

// What the subsystems add to the start-up as they exist.
struct StartupHooks {
    // Step 6, after the main window: the signing dialog and the data module. Either may throw.
    std::function<void()> createSigningDialog;
    std::function<void()> createDataModule;
    // Run right after the data module exists (connections of other subsystems to its database).
    std::vector<std::function<void()>> afterDataModule;
    // Step 7: the long-lived windows, each registered under the window class named in the table.
    // The factory makes the window and returns its caption.
    std::vector<std::pair<QString, std::function<QString()>>> longLivedWindows;
    // Freed at shut-down, in reverse order of creation.
    std::vector<std::function<void()>> shutdown;
};
StartupHooks& startupHooks();

// One row of the table of long-lived windows: the bar's position, the windows created in order and
// the window whose caption the label shows.
struct LongLivedRow {
    int position;
    std::vector<const char*> windows;
    const char* labelWindow;
};
const std::vector<LongLivedRow>& LongLivedTable();

// Seen by tests: every value the progress bar takes and the label beside it.
using StartupObserver = std::function<void(int barValue, const QString& label)>;

struct StartupResult {
    TfmMainKVELOR* mainWindow = nullptr;  // owned by the caller
    bool dataModuleReady = false;
    int exitCode = 0;                      // 1 when the guarded step failed
    bool cancelled = false;                // the first start was cancelled: end with 0, no message
};

inline const QString kDatabaseInitFailed =
    QStringLiteral("Неможливо ініціалізувати базу даних! Перевірте наявність Borland Database Engine");

// Steps 4 to 8 (the single-instance check comes before, the message loop after): settings, the
// progress window, the ini file, the application title, the main window, the signing dialog, the
// data module, the long-lived windows and the crash marker.
StartupResult RunStartup(const StartupObserver& observer = {});
// Frees what start-up made, in reverse order; the main window is the caller's.
void RunShutdown();

} // namespace kv::core
