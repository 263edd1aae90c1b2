#include "core/bootstrap_upgrades.h"

#include "core/bootstrap_paradox.h"
#include "core/dmudata.h"
#include "core/schema.h"
#include "platform/db/transaction.h"
#include "platform/paradox/paradox.h"
#include "platform/system/error.h"
#include "platform/system/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <map>

namespace kv::core {

namespace px = kv::paradox;
using kv::db::FieldDef;
using kv::db::FieldType;
using kv::db::TableDef;

namespace {

// ---------------------------------------------------------------- the program's database

const TableDef& liveLayout(TdmData& dm, const QString& table) {
    if (!dm.dbKVELOR.hasTable(table)) throw KvError(QStringLiteral("Таблиця \"%1\" не існує").arg(table));
    return dm.dbKVELOR.tableDef(table);
}

// Rebuilds `table` with the program's layout of `component`: a new table under a temporary name
// takes every column both layouts have with one INSERT ... SELECT, `fills` are set in every row,
// the old table goes, and the new one takes its name and indexes. All in one transaction, so a
// failure leaves the old table as it was.
void rebuildOwn(TdmData& dm, const QString& table, const QString& component, const QString& tempName,
                const QList<std::pair<QString, QString>>& fills) {
    auto& db = dm.dbKVELOR;
    const auto* entry = schema::FindTable(component);
    if (!entry) throw KvError(QStringLiteral("Невідома таблиця %1").arg(component));
    const TableDef old = liveLayout(dm, table);  // a copy: the cache is cleared below

    TableDef temp = entry->def;
    temp.name = tempName;
    temp.indexes.clear();
    if (const auto* pk = entry->def.primaryIndex()) temp.indexes << *pk;

    QStringList common;
    for (const FieldDef& f : entry->def.fields)
        if (old.field(f.name)) common << kv::db::quoteId(f.name);

    kv::db::Transaction tx(db);
    if (db.hasTable(tempName)) db.dropTable(tempName);
    db.createTable(temp);
    db.exec(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3")
                .arg(kv::db::quoteId(tempName), common.join(','), kv::db::quoteId(old.name)));
    for (const auto& [field, value] : fills)
        db.execArgs(QStringLiteral("UPDATE %1 SET %2=?").arg(kv::db::quoteId(tempName), kv::db::quoteId(field)), {value});
    db.dropTable(old.name);
    db.exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(kv::db::quoteId(tempName), kv::db::quoteId(old.name)));
    db.dropTable(tempName);  // the table is gone by now; this drops the temporary name's catalogue rows
    for (const auto& ix : entry->def.indexes) db.addIndex(old.name, ix);
    db.layoutChanged();
    tx.commit();
}

const FieldDef& requiredField(const TableDef& def, const QString& field) {
    const FieldDef* f = def.field(field);
    if (!f) throw KvError(QStringLiteral("Таблиця \"%1\" не має поля \"%2\"").arg(def.name, field));
    return *f;
}

// ---------------------------------------------------------------- a folder of Paradox tables

struct NewField {
    const char* name;
    px::FieldType type;
    int size;
    bool copied = true;  // taken from the old table (else filled or left empty)
};

px::FieldDef pxField(const NewField& f) { return {f.name, f.type, f.size, 0}; }

QString paradoxPath(const QString& folder, const QString& table) {
    QString file = table;
    if (!file.endsWith(QLatin1String(".DB"), Qt::CaseInsensitive)) file += QStringLiteral(".DB");
    const QString path = kv::sys::findFileNoCase(folder, file);
    if (path.isEmpty()) throw KvError(QStringLiteral("Таблицю \"%1\" не знайдено у %2").arg(table, folder));
    return path;
}

px::ParadoxTable readParadox(const QString& path, bool layoutOnly = false) {
    try {
        return layoutOnly ? px::ParadoxTable::openLayout(path.toStdString()) : px::ParadoxTable::open(path.toStdString());
    } catch (const std::exception& e) {
        throw KvError(QStringLiteral("Неможливо прочитати таблицю %1: %2").arg(path, QString::fromUtf8(e.what())));
    }
}

// Secondary indexes of the old layout (.Xnn, .Ynn) would no longer match the rebuilt table.
void removeSecondaryIndexes(const QString& dbPath) {
    const QFileInfo fi(dbPath);
    static const QRegularExpression secondary(QStringLiteral("^[XY][0-9A-F]{2}$"), QRegularExpression::CaseInsensitiveOption);
    const QDir dir = fi.absoluteDir();
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files))
        if (f.completeBaseName().compare(fi.completeBaseName(), Qt::CaseInsensitive) == 0 && secondary.match(f.suffix()).hasMatch())
            QFile::remove(f.absoluteFilePath());
}

// Writes the table anew with `fields`: copied fields from the old table by name, `fill` into
// the fields that are not copied.
void rebuildParadox(const QString& path, const px::ParadoxTable& old, const std::vector<NewField>& fields, int keyCount,
                    const std::map<std::string, px::Value>& fill) {
    std::vector<px::FieldDef> defs;
    std::vector<int> source;
    for (const NewField& f : fields) {
        defs.push_back(pxField(f));
        int s = -1;
        if (f.copied) {
            s = ParadoxFieldIndex(old, QString::fromLatin1(f.name));
            if (s < 0) throw KvError(QStringLiteral("Таблиця %1 не має поля \"%2\"").arg(path, QString::fromLatin1(f.name)));
        }
        source.push_back(s);
    }
    std::vector<std::vector<px::Value>> rows;
    rows.reserve(old.rowCount());
    for (size_t r = 0; r < old.rowCount(); ++r) {
        const auto& in = old.row(r);
        std::vector<px::Value> out;
        out.reserve(fields.size());
        for (size_t c = 0; c < fields.size(); ++c) {
            if (source[c] >= 0 && size_t(source[c]) < in.size()) {
                const QString where = QStringLiteral("%1, запис %2, поле %3").arg(path).arg(r + 1).arg(QString::fromLatin1(fields[c].name));
                out.push_back(ConvertParadoxValue(in[source[c]], fields[c].type, where));
            } else if (auto it = fill.find(fields[c].name); it != fill.end()) {
                out.push_back(it->second);
            } else {
                out.push_back(px::Value::null());
            }
        }
        rows.push_back(std::move(out));
    }
    try {
        px::writeTable(path.toStdString(), defs, keyCount, rows);
    } catch (const std::exception& e) {
        throw KvError(QStringLiteral("Неможливо поновити таблицю %1: %2").arg(path, QString::fromUtf8(e.what())));
    }
    removeSecondaryIndexes(path);
}

int alphaSize(const px::ParadoxTable& t, const QString& field) {
    const int i = ParadoxFieldIndex(t, field);
    if (i < 0) return -1;
    return t.fields()[size_t(i)].type == px::FieldType::Alpha ? t.fields()[size_t(i)].size : -1;
}

constexpr int kTs = 8, kDate = 4, kLong = 4;

} // namespace

bool IsProgramDatabase(const QString& databaseName) {
    return databaseName.compare(kDatabaseAlias, Qt::CaseInsensitive) == 0;
}

bool UpgradeAgentTable(TdmData& dm, const QString& databaseName, const QString& tableName) {
    if (IsProgramDatabase(databaseName)) {
        const TableDef& def = liveLayout(dm, tableName);
        if (requiredField(def, QStringLiteral("PUBLIC_KEY")).type == FieldType::Memo) return false;
        QList<std::pair<QString, QString>> fills;
        if (!def.field(QStringLiteral("HISTORY"))) fills.append({QStringLiteral("HISTORY"), QStringLiteral("0")});
        rebuildOwn(dm, tableName, QStringLiteral("tblAgent"), QStringLiteral("TempAgent"), fills);
        return true;
    }
    const QString path = paradoxPath(databaseName, tableName);
    const px::ParadoxTable layout = readParadox(path, true);
    const int key = ParadoxFieldIndex(layout, QStringLiteral("PUBLIC_KEY"));
    if (key >= 0 && layout.fields()[size_t(key)].type == px::FieldType::Memo) return false;
    const px::ParadoxTable old = readParadox(path);
    const bool hasHistory = ParadoxFieldIndex(old, QStringLiteral("HISTORY")) >= 0;
    const std::vector<NewField> fields = {
        {"Agent_ID", px::FieldType::Alpha, 12},       {"SIGN_ID", px::FieldType::Alpha, 12},
        {"NODE_ID", px::FieldType::Alpha, 12},        {"PERS_DOC_TYPE", px::FieldType::Alpha, 1},
        {"PERS_DOC_SERIA", px::FieldType::Alpha, 10}, {"PERS_DOC_NUM", px::FieldType::Alpha, 10},
        {"BIRTHDAY", px::FieldType::Timestamp, kTs},  {"IPN", px::FieldType::Alpha, 10},
        {"SEX", px::FieldType::Alpha, 1},             {"PIB", px::FieldType::Alpha, 80},
        {"POST", px::FieldType::Alpha, 1},            {"PUBLIC_KEY", px::FieldType::Memo, 240 + px::kBlobPointerSize},
        {"CREATED", px::FieldType::Timestamp, kTs},   {"EXPIRED", px::FieldType::Timestamp, kTs},
        {"HISTORY", px::FieldType::Alpha, 1, hasHistory}};
    rebuildParadox(path, old, fields, 2, {{"HISTORY", px::Value::bytes("0")}});
    return true;
}

bool UpgradeSignTable(TdmData& dm, const QString& databaseName, const QString& tableName) {
    if (IsProgramDatabase(databaseName)) {
        const TableDef& def = liveLayout(dm, tableName);
        if (requiredField(def, QStringLiteral("PROGRAM_VERSION")).size >= 6) return false;
        rebuildOwn(dm, tableName, QStringLiteral("tblSign"), QStringLiteral("TempSign"), {});
        return true;
    }
    const QString path = paradoxPath(databaseName, tableName);
    const px::ParadoxTable layout = readParadox(path, true);
    const int version = ParadoxFieldIndex(layout, QStringLiteral("PROGRAM_VERSION"));
    if (version < 0) throw KvError(QStringLiteral("Таблиця %1 не має поля \"PROGRAM_VERSION\"").arg(path));
    if (layout.fields()[size_t(version)].size >= 6) return false;
    const px::ParadoxTable old = readParadox(path);
    const std::vector<NewField> fields = {{"SIGN_ID", px::FieldType::Alpha, 12},
                                          {"AGENT_ID", px::FieldType::Alpha, 12},
                                          {"SIGN_DATE", px::FieldType::Timestamp, kTs},
                                          {"SIGN_VALUE", px::FieldType::Alpha, 128},
                                          {"PROGRAM_VERSION", px::FieldType::Alpha, 6}};
    rebuildParadox(path, old, fields, 1, {});
    return true;
}

bool UpgradeAnketaTable(TdmData& dm, const QString& databaseName, const QString& tableName) {
    if (IsProgramDatabase(databaseName)) {
        // The program's own table also gets History when it lacks it: without it the table
        // cannot be used at all.
        const TableDef& def = liveLayout(dm, tableName);
        const FieldDef* hostel = def.field(QStringLiteral("HostelNumber"));
        const bool hasHistory = def.field(QStringLiteral("History")) != nullptr;
        if (hostel && hostel->type == FieldType::Alpha && hostel->size >= 50 && hasHistory) return false;
        QList<std::pair<QString, QString>> fills;
        if (!hasHistory) fills.append({QStringLiteral("History"), QStringLiteral("0")});
        rebuildOwn(dm, tableName, QStringLiteral("tblAnketa"), QStringLiteral("TempAnketa"), fills);
        return true;
    }
    // A package's table keeps its layout otherwise: History only when it had it.
    const QString path = paradoxPath(databaseName, tableName);
    if (alphaSize(readParadox(path, true), QStringLiteral("HostelNumber")) >= 50) return false;
    const px::ParadoxTable old = readParadox(path);
    const bool hasHistory = ParadoxFieldIndex(old, QStringLiteral("History")) >= 0;
    std::vector<NewField> fields = {
        {"Request_id", px::FieldType::Alpha, 12},    {"Update_id", px::FieldType::Long, kLong},
        {"Update_time", px::FieldType::Timestamp, kTs}, {"Anketa_id", px::FieldType::Alpha, 12},
        {"Oper", px::FieldType::Alpha, 1},           {"Pib", px::FieldType::Alpha, 80},
        {"Sex", px::FieldType::Alpha, 1},            {"Birthday", px::FieldType::Date, kDate},
        {"Dp_class", px::FieldType::Alpha, 2},       {"Pers_doc_type", px::FieldType::Alpha, 1},
        {"Pers_doc_seria", px::FieldType::Alpha, 10}, {"Pers_doc_num", px::FieldType::Alpha, 10},
        {"Ipn", px::FieldType::Alpha, 10},           {"Photo", px::FieldType::Blob, 1 + px::kBlobPointerSize},
        {"Study_begin", px::FieldType::Date, kDate}, {"Study_end", px::FieldType::Date, kDate},
        {"Payment", px::FieldType::Alpha, 1}};
    if (hasHistory) fields.push_back({"History", px::FieldType::Alpha, 1});
    fields.push_back({"HostelNumber", px::FieldType::Alpha, 50, ParadoxFieldIndex(old, QStringLiteral("HostelNumber")) >= 0});
    rebuildParadox(path, old, fields, 4, {});
    return true;
}

bool UpgradeQualNameField(TdmData& dm, const QString& databaseName, const QString& tableName) {
    if (!IsProgramDatabase(databaseName))
        throw KvError(QStringLiteral("Поле \"Qual_Name\" поновлюється лише в базі даних програми"));
    const TableDef& def = liveLayout(dm, tableName);
    if (requiredField(def, QStringLiteral("Qual_Name")).size >= 250) return false;
    rebuildOwn(dm, tableName, QStringLiteral("tblRequest"), QStringLiteral("TempRequest"), {});
    return true;
}

} // namespace kv::core
