#include "platform/db/fielddef.h"

#include <QRegularExpression>

namespace kv::db {

const FieldDef* TableDef::field(const QString& fieldName) const {
    const int i = fieldIndex(fieldName);
    return i < 0 ? nullptr : &fields.at(i);
}

int TableDef::fieldIndex(const QString& fieldName) const {
    for (int i = 0; i < fields.size(); ++i)
        if (fields.at(i).name.compare(fieldName, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

const IndexDef* TableDef::primaryIndex() const {
    for (const auto& ix : indexes)
        if (ix.primary) return &ix;
    return nullptr;
}

const IndexDef* TableDef::index(const QString& indexName) const {
    for (const auto& ix : indexes)
        if (ix.name.compare(indexName, Qt::CaseInsensitive) == 0) return &ix;
    return nullptr;
}

QStringList parseFieldList(const QString& list) {
    QStringList out;
    for (const QString& part : list.split(';')) {
        const QString f = part.trimmed();
        if (!f.isEmpty()) out << f;
    }
    return out;
}

FieldDef alpha(const QString& name, int size) { return {name, FieldType::Alpha, size}; }
FieldDef longInt(const QString& name) { return {name, FieldType::LongInt, 0}; }
FieldDef shortInt(const QString& name) { return {name, FieldType::ShortInt, 0}; }
FieldDef date(const QString& name) { return {name, FieldType::Date, 0}; }
FieldDef timestamp(const QString& name) { return {name, FieldType::Timestamp, 0}; }
FieldDef memo(const QString& name, int size) { return {name, FieldType::Memo, size}; }
FieldDef blob(const QString& name) { return {name, FieldType::Blob, 0}; }

QString declaredType(const FieldDef& f) {
    switch (f.type) {
    case FieldType::Alpha: return QStringLiteral("VARCHAR(%1)").arg(f.size);
    case FieldType::LongInt: return QStringLiteral("INTEGER");
    case FieldType::ShortInt: return QStringLiteral("SMALLINT");
    case FieldType::Date: return QStringLiteral("DATE");
    case FieldType::Timestamp: return QStringLiteral("TIMESTAMP");
    case FieldType::Memo: return QStringLiteral("CLOB(%1)").arg(f.size);
    case FieldType::Blob: return QStringLiteral("BLOB");
    }
    return {};
}

std::optional<FieldDef> fieldFromDeclared(const QString& name, const QString& declared) {
    static const QRegularExpression sized(QStringLiteral("^\\s*(VARCHAR|CHAR|CLOB)\\s*\\(\\s*(\\d{1,9})\\s*\\)\\s*$"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QString d = declared.trimmed().toUpper();
    if (const auto m = sized.match(declared); m.hasMatch()) {
        const int size = m.captured(2).toInt();
        return FieldDef{name, m.captured(1).toUpper() == QLatin1String("CLOB") ? FieldType::Memo : FieldType::Alpha, size};
    }
    if (d == QLatin1String("INTEGER")) return longInt(name);
    if (d == QLatin1String("SMALLINT")) return shortInt(name);
    if (d == QLatin1String("DATE")) return date(name);
    if (d == QLatin1String("TIMESTAMP")) return timestamp(name);
    if (d == QLatin1String("BLOB")) return blob(name);
    return std::nullopt;
}

QString quoteId(const QString& id) {
    QString q = id;
    q.replace('"', QStringLiteral("\"\""));
    return '"' + q + '"';
}

bool isPlainIdentifier(const QString& id, bool allowQualified) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    static const QRegularExpression qualified(QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*\\.)?[A-Za-z_][A-Za-z0-9_]*$"));
    return (allowQualified ? qualified : plain).match(id).hasMatch();
}

} // namespace kv::db
