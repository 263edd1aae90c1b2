#include "hierarchy/registryimport.h"

#include "core/rowversions.h"
#include "core/schema.h"
#include "exchange/recordcopy.h"
#include "platform/db/table.h"
#include "platform/db/transaction.h"
#include "platform/paradox/paradox_table.h"
#include "platform/system/error.h"
#include "platform/system/files.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace kv::hierarchy {

namespace {

const QString kWorkSchema = QStringLiteral("kv_registry");

// The row text of the not-chosen list without its ORDER BY: what MarkAll marks.
QString withoutOrder(const QString& text) {
    const int at = text.lastIndexOf(QStringLiteral(" order by "), -1, Qt::CaseInsensitive);
    return at < 0 ? text : text.left(at);
}

} // namespace

bool IsOwnDatabase(const QString& databaseName) { return databaseName.compare(QStringLiteral("KVELOR"), Qt::CaseInsensitive) == 0; }

Registry::Registry(kv::db::Database& db, const QString& databaseName) : db_(db), own_(IsOwnDatabase(databaseName)) {
    const auto& layout = kv::core::schema::FindTable(QStringLiteral("RSchool"))->def;
    if (own_) {
        table_ = QStringLiteral("RSchool");
        if (!db_.hasTable(table_)) throw KvError(kMsgRegistryOpenFailed);
        return;
    }
    const QString file = kv::sys::findFileNoCase(databaseName, QStringLiteral("rschool.db"));
    if (file.isEmpty()) throw KvError(kMsgRegistryOpenFailed);
    std::optional<kv::paradox::ParadoxTable> px;
    try {
        px = kv::paradox::ParadoxTable::open(file.toStdString());
    } catch (const std::exception&) {
        throw KvError(kMsgRegistryOpenFailed);
    }
    // Every field of School must be there; the registry's own two may be missing.
    const auto& school = kv::core::schema::FindTable(QStringLiteral("School"))->def;
    QStringList names;
    for (const auto& f : px->fields()) names << QString::fromStdString(f.name).toLower();
    for (const auto& f : school.fields)
        if (!names.contains(f.name.toLower())) throw KvError(kMsgRegistryOpenFailed);

    db_.exec(QStringLiteral("attach database '' as ") + kWorkSchema);
    attached_ = true;
    table_ = kWorkSchema + QStringLiteral(".RSchool");
    try {
        QStringList columns, marks;
        for (const auto& f : layout.fields) {
            columns << QStringLiteral("\"%1\"").arg(f.name);
            marks << QStringLiteral("?");
        }
        db_.exec(QStringLiteral("create table %1 (%2)").arg(table_, columns.join(',')));
        kv::db::Transaction tx(db_);
        QSqlQuery insert(db_.connection());
        insert.prepare(QStringLiteral("insert into %1 values (%2)").arg(table_, marks.join(',')));
        for (size_t r = 0; r < px->rowCount(); ++r) {
            const QSqlRecord rec = kv::exchange::RecordOf(*px, r);
            for (int i = 0; i < layout.fields.size(); ++i) {
                const int at = rec.indexOf(layout.fields.at(i).name);
                insert.bindValue(i, at < 0 ? QVariant() : rec.value(at));
            }
            if (!insert.exec()) throw KvError(kMsgRegistryOpenFailed);
        }
        tx.commit();
    } catch (...) {
        db_.exec(QStringLiteral("detach database ") + kWorkSchema);
        attached_ = false;
        throw KvError(kMsgRegistryOpenFailed);
    }
}

Registry::~Registry() {
    if (!attached_) return;
    try {
        db_.exec(QStringLiteral("detach database ") + kWorkSchema);
    } catch (const std::exception&) {
    }
}

QStringList Registry::PresentLines() const {
    return {QStringLiteral("select * from %1 where coalesce(history,'')<>'4'").arg(table_), QString(), QString(),
            QStringLiteral(" order by nname collate CP1251")};
}

QStringList Registry::SelectedLines() const {
    return {QStringLiteral("select * from %1 where history='4'").arg(table_), QString(), QString(),
            QStringLiteral(" order by nname collate CP1251")};
}

void Registry::Mark(qint64 schoolId, const QString& value) {
    kv::db::Transaction tx(db_);
    db_.exec(QStringLiteral("update %1 set History=:V where School_id=:Id").arg(table_),
             {{QStringLiteral("V"), value}, {QStringLiteral("Id"), schoolId}});
    tx.commit();
}

void Registry::MarkAll(const kv::db::ListQuery& list, const QString& value) {
    kv::db::Params params = list.params();
    params.append({QStringLiteral("MarkValue"), value});
    const QString rows = withoutOrder(list.text()).replace(QStringLiteral("select * from"), QStringLiteral("select School_id from"));
    kv::db::Transaction tx(db_);
    db_.exec(QStringLiteral("update %1 set History=:MarkValue where School_id in (%2)").arg(table_, rows), params);
    tx.commit();
}

int Registry::Import() {
    kv::db::Transaction tx(db_);
    kv::exchange::MainTableDest school(db_, QStringLiteral("School"));
    kv::db::Table versions(db_, QStringLiteral("School"));
    QSqlQuery chosen = db_.exec(QStringLiteral("select * from %1 where history='4' order by nname collate CP1251").arg(table_));
    QList<qint64> touched;
    int copied = 0;
    while (chosen.next()) {
        const QSqlRecord row = chosen.record();
        const QVariant id = row.value(QStringLiteral("School_id")), date = row.value(QStringLiteral("School_date"));
        if (!school.HasKey({id, date})) {
            kv::exchange::CopySchoolRec(school, row);
            ++copied;
        }
        if (!touched.contains(id.toLongLong())) touched << id.toLongLong();
    }
    for (qint64 id : touched) kv::core::MarkLastVersionActual(QString::number(id), versions);
    tx.commit();
    return copied;
}

} // namespace kv::hierarchy
