#pragma once
// The registry import's operations: a registry (the database's own RSchool, or the rschool.db of
// an unpacked folder read into a work table of its own), the marks "4" (chosen) and "0" (taken
// back) written per institution, and the import of the chosen rows into School. Each operation is
// one transaction.

#include "core/filters.h"
#include "platform/db/database.h"
#include "platform/db/listquery.h"

#include <QString>

#include <memory>

namespace kv::hierarchy {

inline const QString kMsgRegistryOpenFailed = QStringLiteral("Неможливо відкрити таблиці з реєстром навчальних закладів!");
inline const QString kMsgImportDone = QStringLiteral("Імпорт навчальних закладів завершено!");
inline const QString kMarkChosen = QStringLiteral("4");
inline const QString kMarkNotChosen = QStringLiteral("0");

// Whether a DatabaseName names the program's own database ("KVELOR" in any case).
bool IsOwnDatabase(const QString& databaseName);

class Registry {
public:
    // The own RSchool, or the folder's rschool.db (any letter case) copied into a temporary
    // attached database; KvError kMsgRegistryOpenFailed when the table cannot be read or lacks a
    // field of School.
    Registry(kv::db::Database& db, const QString& databaseName);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    bool IsOwn() const { return own_; }
    // The table name as the queries write it.
    const QString& Table() const { return table_; }
    // The list queries' first lines: not chosen (History other than "4", NULL included; the
    // filter goes into line 1) and chosen; both end with " order by nname".
    QStringList PresentLines() const;
    QStringList SelectedLines() const;

    // Every version of the institution gets the mark.
    void Mark(qint64 schoolId, const QString& value);
    // Every institution the list shows (its text and parameters) gets the mark.
    void MarkAll(const kv::db::ListQuery& list, const QString& value);
    // The chosen rows into School (a version already there is not copied again), then the
    // current-version marks of each institution recomputed. Returns the rows copied.
    int Import();

private:
    kv::db::Database& db_;
    QString table_;
    bool own_ = false;
    bool attached_ = false;
};

} // namespace kv::hierarchy
