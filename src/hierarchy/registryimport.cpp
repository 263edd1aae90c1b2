#include "hierarchy/registryimport.h"

#include "core/schema.h"
#include "exchange/recordcopy.h"
#include "platform/db/fielddef.h"
#include "platform/db/table.h"
#include "platform/db/transaction.h"
#include "platform/paradox/paradox_table.h"
#include "platform/system/error.h"
#include "platform/system/files.h"

#include <QSet>
#include <QSqlError>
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
                QVariant v = at < 0 ? QVariant() : rec.value(at);
                const auto& f = layout.fields.at(i);
                if (f.type == kv::db::FieldType::Alpha && v.typeId() == QMetaType::QString && v.toString().size() > f.size)
                    v = v.toString().left(f.size);
                insert.bindValue(i, v);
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

namespace {

// School as the import appends to it: the keys there read once, one prepared insert for all rows.
class SchoolBatch : public kv::exchange::RecordDest {
public:
    explicit SchoolBatch(kv::db::Database& db) : def_(kv::db::Table(db, QStringLiteral("School")).def()), insert_(db.connection()) {
        QSqlQuery keys = db.exec(QStringLiteral("select School_id, School_date from School"));
        while (keys.next()) keys_.insert(key(keys.value(0), keys.value(1)));
        QStringList names, marks;
        for (const auto& f : def_.fields) {
            names << f.name;
            marks << QStringLiteral("?");
        }
        if (!insert_.prepare(QStringLiteral("insert into School (%1) values (%2)").arg(names.join(','), marks.join(','))))
            throw KvError(insert_.lastError().text());
    }
    const kv::db::TableDef& Layout() const override { return def_; }
    bool HasKey(const QVariantList& k) const override { return keys_.contains(key(k.value(0), k.value(1))); }
    void Append(const QVariantList& values) override {
        for (int i = 0; i < def_.fields.size(); ++i) insert_.bindValue(i, i < values.size() ? values.at(i) : QVariant());
        if (!insert_.exec()) throw KvError(insert_.lastError().text());
        keys_.insert(key(values.value(0), values.value(1)));
    }

private:
    static QString key(const QVariant& id, const QVariant& date) {
        const QString d = date.typeId() == QMetaType::QDate ? date.toDate().toString(Qt::ISODate) : date.toString();
        return id.toString() + '|' + d;
    }
    kv::db::TableDef def_;
    QSqlQuery insert_;
    QSet<QString> keys_;
};

} // namespace

int Registry::Import() {
    // The rows are copied in the database itself, as CopySchoolRec copies one: the 21 leading
    // fields of School taken by name; History is the marks' own. The registry's texts already fit
    // (its layout is no wider than School's, and a folder's rows are cut to it when they are read).
    // A whole registry goes in at the speed of one INSERT ... SELECT instead of a round trip per row.
    const auto& school = kv::core::schema::FindTable(QStringLiteral("School"))->def;
    QStringList into, from;
    for (const auto& f : school.fields) {
        if (f.name.compare(QStringLiteral("History"), Qt::CaseInsensitive) == 0) continue;
        into << QStringLiteral("\"%1\"").arg(f.name);
        from << QStringLiteral("r.\"%1\"").arg(f.name);
    }
    kv::db::Transaction tx(db_);
    // A version already in School is not copied again, and of two chosen rows of one version only
    // the first: the key keeps them out.
    QSqlQuery copied = db_.exec(
        QStringLiteral("insert or ignore into School (%1) select %2 from %3 r where r.history='4' order by r.rowid")
            .arg(into.join(',') + QStringLiteral(",History"), from.join(',') + QStringLiteral(",'0'"), table_));
    const int rows = copied.numRowsAffected();
    // "0" on the latest version of every chosen institution, "1" on its others, as
    // MarkLastVersionActual sets them one institution at a time. New rows come in as "0", so only
    // institutions with several versions, or a version not marked "0", are looked at again.
    const QString current = QStringLiteral("case when School_date = (select max(v.School_date) from School v "
                                           "where v.School_id = School.School_id) then '0' else '1' end");
    db_.exec(QStringLiteral("update School set History = %1 where School_id in (select School_id from %2 where history='4') "
                            "and (History is not '0' or School_id in (select School_id from School group by School_id "
                            "having count(*) > 1)) and History is not %1")
                 .arg(current, table_));
    tx.commit();
    return rows;
}

} // namespace kv::hierarchy
