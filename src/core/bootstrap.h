#pragma once
// What the data module does when the start-up creates it: DATA, the database, the dictionary
// archive, reindexing after an unclean end, the institution sync, the tables and their layouts,
// the clean-up passes, and the current node or the first start of an installation. Also the small
// node services other windows call.

#include "core/bootstrap_upgrades.h"
#include "platform/db/table.h"
#include "platform/system/error.h"

#include <QString>

#include <functional>

namespace kv::core {

class TdmData;

// A failure that ends the program at once with exit code 1; the start-up shows the message.
class FatalStartupError : public KvError {
public:
    explicit FatalStartupError(const QString& message) : KvError(message) {}
    ~FatalStartupError() override;
};

inline const QString kArchiveMissingFormat = QStringLiteral("Відсутній файл %1!");
inline const QString kOkrOutdated = QStringLiteral("Необхідно поновити довідник Okr.db!");
inline const QString kSpecialityMissing = QStringLiteral("Не знайдено довідник спеціальностей!");
inline const QString kAnketaUpgradeFailed = QStringLiteral("Не вдалося поновити таблицю \"Anketa.db\"");
inline const QString kReIndexCaption = QStringLiteral("ReIndex");

// The windows of an installation's first start, filled by the subsystem that owns them.
struct FirstStartHooks {
    // Gets the node row built in memory (Node_Id = CurrentNodeId, Sign_id "Null", Node_status "0",
    // History "0") and writes it when the operator finishes; false when the operator cancelled
    // (nothing written). May set NodeAdmin.
    std::function<bool(TdmData&, kv::db::FieldValues& nodeRow)> runNodeWizard;
    // The institution import, shown when the institution table is empty; `databaseName` is the
    // alias it works on ("kvelor").
    std::function<void(TdmData&, const QString& databaseName)> runSchoolImport;
};
FirstStartHooks& firstStartHooks();
// Made between the package tables and the node table: the institution filter dialog, once, so
// that it exists before the first-start wizard.
std::function<void(TdmData&)>& schoolFilterDialogHook();

// The operator cancelled the first-start wizard: the tables are closed, DATA is gone when it held
// nothing of the program's own, and the start-up ends with exit code 0 and no message.
class FirstStartCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "first start cancelled"; }
};

struct BootstrapContext {
    QString appDir;                                       // the program folder
    std::function<void(const QString&)> setProgressCaption;  // the progress window's caption
    std::function<void(const QString&)> showError;        // error box; kv::sys::showError when empty
    std::function<void(const QString&)> showPlain;        // plain box; kv::sys::showMessage when empty
};

struct BootstrapResult {
    bool completed = false;     // every step ran; false when an error ended the bootstrap early
    bool reindexed = false;
    bool firstStart = false;
    bool endRequested = false;  // the application is told to end (speciality table missing)
    QStringList loadedDictionaries;
};

// The bootstrap in its order. Fatal failures throw FatalStartupError; any other error is shown,
// ends the bootstrap at its step and is not thrown.
BootstrapResult RunBootstrap(TdmData& dm, const BootstrapContext& ctx);

// "Наш вузол: " + CurrentNodeName, or the placeholder alone while the node has no name.
QString GetNodeCaption();
// The node fields the first-start wizard empties in the row being edited, in this order.
void ClearNodeFields(kv::db::FieldValues& row);
// The tables share one connection: closing it lets the DATA files go (the wizard deletes them
// when it is cancelled).
void CloseAllTables(TdmData& dm);

// The data module of the run, created by the start-up (nullptr before and after).
TdmData* DataModule();
// Makes the start-up create the data module and run the bootstrap as its step 6.
void RegisterDataModule();

} // namespace kv::core
