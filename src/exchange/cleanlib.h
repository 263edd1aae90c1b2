#pragma once
// Archiving of outdated requests: the tables archived, the texts and messages, and the operations
// the wizard runs. The selection lives in work tables of the database connection (temp.pRequest,
// temp.pAnketa, temp.pSign, temp.pAgent) until the archive is written; the archive holds Paradox
// copies with every field of their main tables. Nothing is deleted before the archive has been
// read back and found whole.

#include "platform/db/database.h"
#include "platform/db/fielddef.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

namespace kv::exchange {

// The six table files archived, in order, and the prefix that names a copy ("pAgent.db").
const QStringList& ArchiveTables();
inline const QString ArchivePrefix = QStringLiteral("p");

// ---- texts
QString MsgNoFolder(const QString& folder);
QString MsgTempTables();
QString MsgCopyFailed(const QString& what);  // "замовлення" or "анкети"
QString MsgRemoveFailed();
QString MsgArchiveNumbersUsed();
QString MsgCantCopyPkcont();
QString MsgCantCopyPack();
QString MsgArchiveCheckFailed(const QString& archive);

// The institutions of the selection, ordered by name.
QString SqlArchiveSchools();
// The Pkcont rows of the selected requests.
QString SqlArchivePkcont();
// The sent packages of the node (:Node_Out) left without any Pkcont row once the selected
// requests' rows are gone.
QString SqlArchivePacks();
// "Delete From <table> Where <key> in ( Select <key> From <work table> )".
QString SqlDeleteArchived(const QString& table, const QString& key, const QString& workTable);
QString SqlDeleteEmptyPacks();

// ---- work tables
// Creates the four work tables with the fields of their main tables (no index); false after the
// first one that fails, the others not tried.
bool CreateTempTables(kv::db::Database& db);
// Drops the work tables that exist; true when it ran to the end.
bool DropTempTables(kv::db::Database& db);
bool TempTablesExist(kv::db::Database& db);
// Creates the work table `dest` with the fields of the main table `source`.
bool CopyTableStructure(kv::db::Database& db, const kv::db::TableDef& source, const QString& dest);
// Appends the rows `where` selects from the main table to the work table of the same kind, field
// by field name; false (nothing raised) when it fails.
bool CopyRecord(kv::db::Database& db, const QString& mainTable, const QString& dest, const QString& where,
                const kv::db::Params& params);
// Writes the answer set of `sql` as the Paradox table `dbPath` with the fields of `layout`, values
// taken by field name; the number of rows written, or -1 when it fails (the files that were there
// stay as they were).
qint64 SaveQueryAsTable(kv::db::Database& db, const QString& sql, const kv::db::Params& params,
                        const kv::db::TableDef& layout, const QString& dbPath);

QString TwoDigits(quint16 n);
// The archive path for `day` in `folder`: ddmmyy + the first free number 01..99 + ".zip"; an
// empty text when 01 to 99 all exist.
QString MakeArchiveName(const QString& folder, const QDate& day = QDate::currentDate());

// ---- the wizard's operations
// What the operations tell the progress window and the operator.
struct CleanerEvents {
    std::function<void(const QString& action)> action;
    std::function<void(int max)> gaugeMax;
    std::function<void()> step;
    std::function<void(const QString& message)> error;  // ShowCleanerError
};

// The request ids of the date selection.
QStringList SelectOutdated(kv::db::Database& db, const QDate& before, bool withSign, bool withSended);

// Copies every version and questionnaire row of the request into the work tables; false with
// `msg` when a copy failed (its partial copies are removed again).
bool ArchiveRequest(kv::db::Database& db, const QString& requestId, QString& msg);

// Creates the work tables and copies the requests; false when the work tables could not be made
// (MsgTempTables reported).
bool CopySelection(kv::db::Database& db, const QStringList& requestIds, const CleanerEvents& events);

// Drops every row of the request from the selection.
bool RemoveFromSelection(kv::db::Database& db, const QString& requestId);

// Copies the signature and then its operator, the operator's own signature and so on, until an
// operator already copied or a signature that does not exist.
void ArchiveSignChain(kv::db::Database& db, const QString& signId);

// Test seams around the writing of an archive.
struct ArchiveHooks {
    std::function<void(const QString& tempFolder)> beforeZip;
    std::function<void(const QString& archive)> afterZip;
};
ArchiveHooks& archiveHooks();

// Completes the copies, writes them into a new archive in `backupFolder`, checks it and deletes the
// archived rows in one transaction. Returns the archive path; throws KvError with the message shown
// to the operator, the database as it was.
QString ArchiveAndDelete(kv::db::Database& db, const QString& tempFolder, const QString& backupFolder,
                         const QString& nodeId, const CleanerEvents& events, const QDate& day = QDate::currentDate());

// The six copies with their memo files, by name.
QStringList ArchiveFileNames();

} // namespace kv::exchange
