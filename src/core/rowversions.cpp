#include "core/rowversions.h"

#include "platform/db/transaction.h"
#include "platform/system/error.h"

#include <QSqlQuery>

namespace kv::core {

using kv::db::quoteId;

namespace {

QString firstIndexField(const kv::db::Table& table) {
    const QStringList keys = table.indexFields();
    if (keys.isEmpty()) throw KvError(QStringLiteral("Таблиця \"%1\" не має ключа").arg(table.name()));
    return keys.first();
}

QString historyField(const kv::db::Table& table) {
    const auto* f = table.def().field(QStringLiteral("History"));
    if (!f) throw KvError(QStringLiteral("Таблиця \"%1\" не має поля History").arg(table.name()));
    return quoteId(f->name);
}

} // namespace

void MarkLastVersionActual(const QString& key, const kv::db::Table& table) {
    kv::db::Database& db = table.database();
    const QString t = quoteId(table.name());
    const QString history = historyField(table);
    kv::db::Params params;
    const QString inRange = table.whereEqual({firstIndexField(table)}, {key}, params);
    kv::db::Transaction tx(db);
    db.exec(QStringLiteral("update %1 set %2='1' where %3").arg(t, history, inRange), params);
    db.exec(QStringLiteral("update %1 set %2='0' where rowid=(select rowid from %1 where %3 order by %4 limit 1)")
                .arg(t, history, inRange, table.orderBy(QStringLiteral(" desc"))),
            params);
    tx.commit();
}

LastVersionMarker::LastVersionMarker(const kv::db::Table& table) : table_(table), field_(firstIndexField(table)) {
    const QString t = quoteId(table.name());
    const QString history = historyField(table);
    const QString key = quoteId(table.def().field(field_)->name);
    const QString current = QStringLiteral("case when rowid = (select rowid from %1 where %2 is ? order by %3 limit 1) then '0' else '1' end")
                                .arg(t, key, table.orderBy(QStringLiteral(" desc")));
    update_ = std::make_unique<kv::db::Statement>(
        table.database(), QStringLiteral("update %1 set %2 = %3 where %4 is ? and %2 is not %3").arg(t, history, current, key));
    several_ = std::make_unique<kv::db::Statement>(table.database(),
                                                   QStringLiteral("select count(*) from (select 1 from %1 where %2 is ? limit 2)").arg(t, key));
}

LastVersionMarker::~LastVersionMarker() = default;

QVariant LastVersionMarker::lookup(const QString& key) const {
    // The key as MarkLastVersionActual looks it up: an empty text matches NULL.
    kv::db::Params params;
    table_.whereEqual({field_}, {key}, params);
    return params.isEmpty() ? QVariant() : params.first().second;
}

void LastVersionMarker::Mark(const QString& key) {
    const QVariant value = lookup(key);
    update_->exec({value, value, value});
}

void LastVersionMarker::MarkWritten(const QString& key) {
    const QVariant value = lookup(key);
    QSqlQuery& count = several_->exec({value});
    if (count.next() && count.value(0).toInt() < 2) return;
    update_->exec({value, value, value});
}

bool HasActualRecord(const QString& key, const kv::db::Table& table) {
    kv::db::Params params;
    const QString inRange = table.whereEqual({firstIndexField(table)}, {key}, params);
    return table.database()
        .scalar(QStringLiteral("select exists(select 1 from %1 where %2 and %3='0')")
                    .arg(quoteId(table.name()), inRange, historyField(table)),
                params)
        .toInt() == 1;
}

bool IsActualValue(const QString& fieldName, const QString& value, const kv::db::Table& table) {
    const auto* f = table.def().field(fieldName);
    if (!f) throw KvError(QStringLiteral("Таблиця \"%1\" не має поля \"%2\"").arg(table.name(), fieldName));
    kv::db::Params params;
    const QString inRange = table.whereEqual({firstIndexField(table)}, {value}, params);
    QSqlQuery q = table.database().exec(QStringLiteral("select %1 from %2 where %3 and %4='0' order by %5 limit 1")
                                            .arg(quoteId(f->name), quoteId(table.name()), inRange, historyField(table),
                                                 table.orderBy(QStringLiteral(" desc"))),
                                        params);
    return q.next() && !q.isNull(0) && q.value(0).toString() == value;
}

} // namespace kv::core
