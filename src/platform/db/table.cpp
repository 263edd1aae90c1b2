#include "platform/db/table.h"

#include "platform/db/values.h"
#include "platform/system/error.h"

#include <QSqlError>
#include <QSqlField>

namespace kv::db {

namespace {

// A look-up value for a field: converted like a write, but a text longer than its field or
// outside the code page simply matches nothing.
QVariant lookupValue(const QString& table, const FieldDef& f, const QVariant& v) {
    if ((f.type == FieldType::Alpha || f.type == FieldType::Memo) && v.typeId() == QMetaType::QString)
        return v.toString().isEmpty() ? QVariant(QMetaType::fromType<QString>()) : v;
    return toStored(table, f, v);
}

} // namespace

Table::Table(Database& db, QString tableName, QString indexName)
    : db_(&db), name_(std::move(tableName)), indexName_(std::move(indexName)) {}

bool Table::exists() const { return db_->hasTable(name_); }

const TableDef& Table::def() const { return db_->tableDef(name_); }

QStringList Table::indexFields() const {
    const TableDef& d = def();
    const IndexDef* ix = indexName_.isEmpty() ? d.primaryIndex() : d.index(indexName_);
    if (!ix && !indexName_.isEmpty())
        throw KvError(QStringLiteral("Таблиця \"%1\" не має індексу \"%2\"").arg(name_, indexName_));
    if (ix) return ix->fields;
    // A table without a key keeps the order it was written in.
    return {};
}

QString Table::whereEqual(const QStringList& fields, const QVariantList& values, Params& params, const QString& prefix) const {
    if (fields.size() != values.size() || fields.size() > def().fields.size())
        throw KvError(QStringLiteral("Неправильна кількість значень ключа таблиці \"%1\"").arg(name_));
    QStringList parts;
    for (int i = 0; i < fields.size(); ++i) {
        const FieldDef* f = def().field(fields.at(i));
        if (!f) throw KvError(QStringLiteral("Таблиця \"%1\" не має поля \"%2\"").arg(name_, fields.at(i)));
        const QVariant v = lookupValue(name_, *f, values.at(i));
        if (v.isNull()) {
            parts << quoteId(f->name) + QStringLiteral(" is null");
        } else {
            const QString p = prefix + QString::number(i);
            parts << quoteId(f->name) + QStringLiteral("=:") + p;
            params.append({p, v});
        }
    }
    return parts.join(QStringLiteral(" and "));
}

QString Table::orderBy(const QString& suffix) const {
    QStringList parts;
    for (const QString& f : indexFields()) parts << quoteId(f) + suffix;
    if (parts.isEmpty()) parts << QStringLiteral("rowid") + suffix;
    return parts.join(',');
}

QString Table::columns() const {
    if (Fields.isEmpty()) return QStringLiteral("*");
    QStringList cols;
    for (const QString& f : Fields) {
        const FieldDef* fd = def().field(f);
        if (!fd) throw KvError(QStringLiteral("Таблиця \"%1\" не має поля \"%2\"").arg(name_, f));
        cols << quoteId(fd->name);
    }
    return cols.join(',');
}

QList<const FieldDef*> Table::columnFields(const QSqlRecord& raw) const {
    const TableDef& d = def();
    QList<const FieldDef*> out(raw.count(), nullptr);
    for (int i = 0; i < raw.count(); ++i) out[i] = d.field(raw.fieldName(i));
    return out;
}

QSqlRecord Table::readRow(const QSqlRecord& raw, const QList<const FieldDef*>& columns) const {
    QSqlRecord rec = raw;
    for (int i = 0; i < rec.count() && i < columns.size(); ++i)
        if (const FieldDef* f = columns.at(i)) rec.setValue(i, fromStored(*f, raw.value(i)));
    for (const FieldDef& c : CalcFields) rec.append(QSqlField(c.name));
    if (OnCalcFields && !CalcFields.isEmpty()) OnCalcFields(rec);
    return rec;
}

QList<QSqlRecord> Table::select(const QVariantList& prefix, const QString& suffix, int limit) const {
    const QStringList keys = indexFields();
    if (prefix.size() > std::max<qsizetype>(keys.size(), 0) || (keys.isEmpty() && !prefix.isEmpty()))
        throw KvError(QStringLiteral("Діапазон довший за індекс таблиці \"%1\"").arg(name_));
    Params params;
    QStringList conds;
    if (!prefix.isEmpty()) conds << whereEqual(keys.mid(0, prefix.size()), prefix, params);
    if (Filtered && !Filter.trimmed().isEmpty()) conds << '(' + Filter + ')';
    QString sql = QStringLiteral("select %1 from %2").arg(columns(), quoteId(name_));
    if (!conds.isEmpty()) sql += QStringLiteral(" where ") + conds.join(QStringLiteral(" and "));
    sql += QStringLiteral(" order by ") + orderBy(suffix);
    if (limit > 0) sql += QStringLiteral(" limit %1").arg(limit);
    QSqlQuery q = db_->exec(sql, params);
    QList<QSqlRecord> rows;
    QList<const FieldDef*> fields;  // the columns are the same for every row of the query
    while (q.next()) {
        const QSqlRecord raw = q.record();
        if (rows.isEmpty()) fields = columnFields(raw);
        rows << readRow(raw, fields);
    }
    return rows;
}

QList<QSqlRecord> Table::range(const QVariantList& prefix) const { return select(prefix, {}, 0); }

std::optional<QSqlRecord> Table::firstInRange(const QVariantList& prefix) const {
    const auto rows = select(prefix, {}, 1);
    if (rows.isEmpty()) return std::nullopt;
    return rows.first();
}

std::optional<QSqlRecord> Table::lastInRange(const QVariantList& prefix) const {
    const auto rows = select(prefix, QStringLiteral(" desc"), 1);
    if (rows.isEmpty()) return std::nullopt;
    return rows.first();
}

qint64 Table::count(const QVariantList& prefix) const {
    Params params;
    QStringList conds;
    if (!prefix.isEmpty()) conds << whereEqual(indexFields().mid(0, prefix.size()), prefix, params);
    if (Filtered && !Filter.trimmed().isEmpty()) conds << '(' + Filter + ')';
    QString sql = QStringLiteral("select count(*) from %1").arg(quoteId(name_));
    if (!conds.isEmpty()) sql += QStringLiteral(" where ") + conds.join(QStringLiteral(" and "));
    return db_->scalar(sql, params).toLongLong();
}

std::optional<QSqlRecord> Table::locate(const QStringList& fields, const QVariantList& values) const {
    Params params;
    QString sql = QStringLiteral("select %1 from %2 where %3").arg(columns(), quoteId(name_), whereEqual(fields, values, params));
    if (Filtered && !Filter.trimmed().isEmpty()) sql += QStringLiteral(" and (") + Filter + ')';
    sql += QStringLiteral(" order by ") + orderBy() + QStringLiteral(" limit 1");
    QSqlQuery q = db_->exec(sql, params);
    if (!q.next()) return std::nullopt;
    const QSqlRecord raw = q.record();
    return readRow(raw, columnFields(raw));
}

void Table::insert(const FieldValues& values) const {
    const TableDef& d = def();
    QStringList cols, marks;
    QVariantList args;
    for (const auto& [name, value] : values) {
        const FieldDef* f = d.field(name);
        if (!f) throw KvError(QStringLiteral("Таблиця \"%1\" не має поля \"%2\"").arg(name_, name));
        cols << quoteId(f->name);
        marks << QStringLiteral("?");
        args << toStored(name_, *f, value);
    }
    if (cols.isEmpty()) throw KvError(QStringLiteral("Порожній запис таблиці \"%1\"").arg(name_));
    db_->execArgs(QStringLiteral("insert into %1 (%2) values (%3)").arg(quoteId(name_), cols.join(','), marks.join(',')), args);
}

int Table::update(const FieldValues& values, const QStringList& whereFields, const QVariantList& whereValues) const {
    const TableDef& d = def();
    Params params;
    QStringList sets;
    for (int i = 0; i < values.size(); ++i) {
        const FieldDef* f = d.field(values.at(i).first);
        if (!f) throw KvError(QStringLiteral("Таблиця \"%1\" не має поля \"%2\"").arg(name_, values.at(i).first));
        const QString p = QStringLiteral("v%1").arg(i);
        sets << quoteId(f->name) + QStringLiteral("=:") + p;
        params.append({p, toStored(name_, *f, values.at(i).second)});
    }
    if (sets.isEmpty()) return 0;
    QString sql = QStringLiteral("update %1 set %2").arg(quoteId(name_), sets.join(','));
    if (!whereFields.isEmpty()) sql += QStringLiteral(" where ") + whereEqual(whereFields, whereValues, params);
    return db_->exec(sql, params).numRowsAffected();
}

int Table::remove(const QStringList& whereFields, const QVariantList& whereValues) const {
    Params params;
    QString sql = QStringLiteral("delete from %1").arg(quoteId(name_));
    if (!whereFields.isEmpty()) sql += QStringLiteral(" where ") + whereEqual(whereFields, whereValues, params);
    return db_->exec(sql, params).numRowsAffected();
}

RowWriter::RowWriter(Database& db, const QString& table, const QStringList& fields) : table_(table), query_(db.connection()) {
    const TableDef& d = db.tableDef(table);
    QStringList cols, marks;
    for (const QString& name : fields) {
        const FieldDef* f = d.field(name);
        if (!f) throw KvError(QStringLiteral("Таблиця \"%1\" не має поля \"%2\"").arg(table, name));
        fields_ << *f;
        cols << quoteId(f->name);
        marks << QStringLiteral("?");
    }
    if (!query_.prepare(QStringLiteral("insert into %1 (%2) values (%3)").arg(quoteId(d.name), cols.join(','), marks.join(','))))
        throw KvError(query_.lastError().text());
}

void RowWriter::write(const QVariantList& values) {
    if (values.size() != fields_.size()) throw KvError(QStringLiteral("Неправильна кількість значень запису таблиці \"%1\"").arg(table_));
    for (int i = 0; i < values.size(); ++i) query_.bindValue(i, toStored(table_, fields_.at(i), values.at(i)));
    if (!query_.exec()) throw KvError(query_.lastError().databaseText());
}

} // namespace kv::db
