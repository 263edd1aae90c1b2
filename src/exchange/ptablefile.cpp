/*
 * Collects the rows of one package table in memory as Paradox values and writes the table's files
 * in a single step. The constructor picks the layout and clears old files, Append converts a row,
 * refuses a repeated key and keeps the row, and Close hands the collection to the Paradox writer.
 * Lookups are answered from the collected rows and keys, so nothing is read back from disk.
 */
#include "exchange/ptablefile.h"

#include "platform/db/values.h"
#include "platform/paradox/table_writer.h"
#include "platform/system/error.h"
#include "platform/text/qt_text.h"

#include <QDir>
#include <QFileInfo>

namespace kv::exchange {

using kv::db::FieldType;
using kv::paradox::Value;

namespace {

kv::paradox::Date pdate(const QDate& d) { return {d.year(), d.month(), d.day()}; }

QDate asDate(const QVariant& v) {
    if (v.typeId() == QMetaType::QDate) return v.toDate();
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().date();
    return kv::db::dateFromStored(v);
}

// A bare date becomes the start of that day; a value that is neither a date nor a date-time is
// parsed from its stored form.
QDateTime asDateTime(const QVariant& v) {
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime();
    if (v.typeId() == QMetaType::QDate) return v.toDate().startOfDay();
    return kv::db::dateTimeFromStored(v);
}

bool hasBlob(const kv::db::TableDef& def) {
    for (const auto& f : def.fields)
        if (f.type == FieldType::Memo || f.type == FieldType::Blob) return true;
    return false;
}

// One key value as comparable bytes: its kind, then its bytes or number.
std::string keyPart(const Value& v) {
    // The kind goes first so that equal digits of different kinds stay apart: day 5 and integer 5
    // differ in the first character.
    std::string out(1, char('0' + int(v.kind())));
    switch (v.kind()) {
    case Value::Kind::Null: break;
    case Value::Kind::Bytes: out += v.asBytes(); break;
    case Value::Kind::Date: out += std::to_string(v.asDays()); break;
    case Value::Kind::Timestamp: out += std::to_string(v.asTimestampMs()); break;
    default: out += std::to_string(v.asInt()); break;
    }
    return out;
}

} // namespace

Value ParadoxValue(const kv::db::FieldDef& field, const QVariant& v) {
    if (v.isNull() || !v.isValid()) return Value::null();
    switch (field.type) {
    case FieldType::Alpha:
    case FieldType::Memo: {
        const QString text = v.toString();
        if (text.isEmpty()) return Value::null();
        return Value::bytes(kv::text::toCp1251(text).toStdString());
    }
    case FieldType::LongInt:
    case FieldType::ShortInt: {
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        // Text such as "12a", or an empty string, stops the copy here instead of turning into 0.
        if (!ok) throw KvError(QStringLiteral("Поле \"%1\": \"%2\" не є числом").arg(field.name, v.toString()));
        return Value::integer(n);
    }
    case FieldType::Date: {
        const QDate d = asDate(v);
        if (!d.isValid()) return Value::null();
        return Value::date(pdate(d));
    }
    case FieldType::Timestamp: {
        const QDateTime t = asDateTime(v);
        if (!t.isValid()) return Value::null();
        return Value::timestamp(pdate(t.date()), t.time().msecsSinceStartOfDay());
    }
    case FieldType::Blob: {
        const QByteArray b = v.toByteArray();
        if (b.isEmpty()) return Value::null();
        return Value::bytes(b.toStdString());
    }
    }
    return Value::null();
}

struct PTableFile::Impl {
    const PTableLayout* layout = nullptr;
    std::vector<kv::paradox::FieldDef> fields;
    QString path;
    // keyOf reads the first keyCount values of a row, so a layout's key fields must lead its field
    // list.
    int keyCount = 0;
    std::vector<kv::paradox::Row> rows;
    std::set<std::vector<std::string>> keys;
    bool closed = false;

    std::vector<std::string> keyOf(const kv::paradox::Row& row) const {
        std::vector<std::string> k;
        for (int i = 0; i < keyCount; ++i) k.push_back(keyPart(row[size_t(i)]));
        return k;
    }
};

PTableFile::PTableFile(const QString& folder, PTable table) : d_(std::make_unique<Impl>()) {
    d_->layout = &PTableOf(table);
    d_->fields = ParadoxFields(d_->layout->def);
    d_->keyCount = d_->layout->keyFieldCount();
    d_->path = QDir(folder).filePath(d_->layout->def.fileName);
    // Removed before any row is appended, so an earlier table cannot be taken for this one; a name
    // that is not there is passed over.
    for (const QString& name : PTableFileNames(table)) QFile::remove(QDir(folder).filePath(name));
}

PTableFile::~PTableFile() {
    // An exception must not leave a destructor, so a failed write goes unreported here; call Close
    // directly to learn of it.
    if (!d_->closed) {
        try {
            Close();
        } catch (...) {
        }
    }
}

const kv::db::TableDef& PTableFile::Layout() const { return d_->layout->def; }

bool PTableFile::HasKey(const QVariantList& key) const {
    if (d_->keyCount == 0) return false;
    kv::paradox::Row row(size_t(d_->keyCount));
    for (int i = 0; i < d_->keyCount && i < key.size(); ++i)
        row[size_t(i)] = ParadoxValue(d_->layout->def.fields.at(i), key.at(i));
    return d_->keys.count(d_->keyOf(row)) > 0;
}

bool PTableFile::HasFirst(const QVariant& value) const {
    const Value v = ParadoxValue(d_->layout->def.fields.at(0), value);
    for (const auto& r : d_->rows)
        if (r[0] == v) return true;
    return false;
}

void PTableFile::Append(const QVariantList& values) {
    if (d_->closed) throw KvError(QStringLiteral("Таблицю \"%1\" вже закрито").arg(d_->layout->def.name));
    const auto& def = d_->layout->def;
    kv::paradox::Row row(def.fields.size());
    for (int i = 0; i < values.size() && i < def.fields.size(); ++i) row[size_t(i)] = ParadoxValue(def.fields.at(i), values.at(i));
    // The row is fully converted by now, so a value that ParadoxValue refuses leaves no stray key
    // behind. Null key parts count as equal to each other.
    if (d_->keyCount > 0 && !d_->keys.insert(d_->keyOf(row)).second) throw KvError(KeyViolationText());
    d_->rows.push_back(std::move(row));
}

qint64 PTableFile::RowCount() const { return qint64(d_->rows.size()); }

void PTableFile::Close() {
    if (d_->closed) return;
    // Set before the write, so that if writeTable throws the destructor does not try it again.
    d_->closed = true;
    kv::paradox::writeTable(d_->path.toStdString(), d_->fields, d_->keyCount, d_->rows);
    // From here on RowCount gives 0 and HasFirst false, while HasKey still answers from the keys.
    d_->rows.clear();
}

QString PTableFile::FilePath() const { return d_->path; }

QStringList PTableFileNames(PTable table) {
    const PTableLayout& l = PTableOf(table);
    const QString base = QFileInfo(l.def.fileName).completeBaseName();
    QStringList out{l.def.fileName};
    if (hasBlob(l.def)) out << base + QStringLiteral(".mb");
    // pAgent has a memo and a key and gives .db, .mb and .px; pAnketa has a blob but no key and
    // gives .db and .mb; pRequest gives the .db alone.
    if (l.keyFieldCount() > 0) out << base + QStringLiteral(".px");
    return out;
}

} // namespace kv::exchange
