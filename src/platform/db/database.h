#pragma once
// The program's database: one SQLite file opened through Qt Sql, with the code page 1251 case
// rules registered on its connection, tables created from their layouts, the layer's catalogue of
// documented index names, reindexing and a consistent backup copy.
//
// Journal mode is WAL with synchronous=FULL: a committed change is on disk when the commit
// returns. A copy of the file for a backup is made with backupTo() (SQLite's backup API, which
// reads one consistent snapshot) or after close(), which checkpoints the log into the file.

#include "platform/db/fielddef.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <memory>

struct sqlite3;

namespace kv::db {

class Statement;

// Named values of ":Name" placeholders; names compare without regard to case.
using Params = QList<std::pair<QString, QVariant>>;

class Database {
public:
    static inline const QString kFileName = QStringLiteral("kvelor.sqlite");
    // The layer's own table of documented index names.
    static inline const QString kCatalogue = QStringLiteral("kv_catalogue");

    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens `dataDir`/kvelor.sqlite, creating the file when needed. Throws KvError.
    void open(const QString& dataDir);
    void openFile(const QString& path);
    void close();
    bool isOpen() const;
    // Makes a new, empty database a scratch file, kept only until it is deleted with the files it
    // was made from: no syncs, pages of 64 KB (a photo in a page), and its log never copied into
    // the file, neither by a commit nor at close.
    void makeScratch();
    QString filePath() const { return path_; }
    QSqlDatabase connection() const;
    sqlite3* handle() const;

    // Runs `sql` with its ":Name" placeholders bound from `params` (each one the text uses must be
    // given); the query is positioned before its first row. Throws KvError with the engine's text.
    QSqlQuery exec(const QString& sql, const Params& params = {});
    // Runs `sql` with "?" placeholders bound in order.
    QSqlQuery execArgs(const QString& sql, const QVariantList& args);
    // The first column of the first row, or an invalid QVariant when there is no row.
    QVariant scalar(const QString& sql, const Params& params = {});

    // ---- layouts
    bool hasTable(const QString& name);
    // Creates the table with its primary key and its secondary indexes, in one transaction, and
    // records every index of the layout in the catalogue. Throws when the table exists.
    void createTable(const TableDef& def);
    void dropTable(const QString& name);
    // Adds one index of `table` under its documented name. A secondary index is created when it is
    // missing (SQLite name "Table.name"); a primary index must be the table's PRIMARY KEY already.
    void addIndex(const QString& table, const IndexDef& index);
    // The live layout: fields from the table's declared types, indexes from the catalogue.
    // Throws when the table does not exist.
    const TableDef& tableDef(const QString& name);
    // The SQLite name of a secondary index.
    static QString sqliteIndexName(const QString& table, const QString& index);
    // Forgets the cached layouts after a change of layout made with plain SQL.
    void layoutChanged() { layouts_.clear(); }

    // ---- upkeep
    // REINDEX, then PRAGMA integrity_check; throws KvError listing what the check found.
    void reindex();
    QStringList integrityCheck();
    // Writes a consistent copy of the whole database to `path` (replaced when present).
    void backupTo(const QString& path);

    // ---- transactions (use Transaction): nested levels are savepoints
    void begin();
    void commit();
    void rollback();
    int transactionDepth() const { return depth_; }

private:
    friend class Statement;
    void configure();
    void ensureCatalogue();
    QSqlQuery prepared(const QString& sql);

    QString connName_;
    QString path_;
    int depth_ = 0;
    QHash<QString, std::shared_ptr<const TableDef>> layouts_;  // by lower-cased name; entries never move
};

// A statement prepared once and run many times (a loop over rows), its "?" placeholders bound in
// order as Database::execArgs binds them. Each run's query is positioned before its first row and
// is valid until the next run. Used while the database stays open.
class Statement {
public:
    Statement(Database& db, const QString& sql);
    QSqlQuery& exec(const QVariantList& args);

private:
    QSqlQuery query_;
};

} // namespace kv::db
