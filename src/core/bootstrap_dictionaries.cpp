#include "core/bootstrap_dictionaries.h"

#include "core/bootstrap_paradox.h"
#include "core/dmudata.h"
#include "core/mytypes.h"
#include "core/schema.h"
#include "platform/db/transaction.h"
#include "platform/paradox/paradox.h"
#include "platform/system/error.h"
#include "platform/system/files.h"
#include "platform/zip/dos_time.h"
#include "platform/zip/zip_reader.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>

namespace kv::core {

using kv::db::FieldDef;
using kv::db::TableDef;

namespace {

std::filesystem::path fsPath(const QString& p) { return std::filesystem::path(p.toStdString()); }

QString stemOf(const QString& fileName) { return QFileInfo(fileName).completeBaseName(); }

QString baseName(const std::string& entryName) {
    QString n = QString::fromStdString(entryName);
    n.replace('\\', '/');
    return n.mid(n.lastIndexOf('/') + 1);
}

kv::zip::ZipReader openArchive(const QString& archive) {
    try {
        return kv::zip::ZipReader::open(fsPath(archive));
    } catch (const std::exception& e) {
        throw KvError(QStringLiteral("Неможливо відкрити архів %1: %2").arg(archive, QString::fromUtf8(e.what())));
    }
}

void ensureCatalogue(kv::db::Database& db) {
    db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (table_name TEXT NOT NULL PRIMARY KEY COLLATE NOCASE, "
                           "file_name TEXT NOT NULL, file_time INTEGER NOT NULL, file_size INTEGER NOT NULL, "
                           "changed INTEGER NOT NULL DEFAULT 0)")
                .arg(kDictionaryCatalogue));
}

struct Loaded {
    qint64 time = 0;
    qint64 size = -1;
    bool changed = false;
};

std::optional<Loaded> catalogueRow(kv::db::Database& db, const QString& table) {
    ensureCatalogue(db);
    QSqlQuery q = db.execArgs(
        QStringLiteral("select file_time, file_size, changed from %1 where table_name=?").arg(kDictionaryCatalogue), {table});
    if (!q.next()) return std::nullopt;
    return Loaded{q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toInt() != 0};
}

// The layout a dictionary is loaded with: the program's own when the program knows the table,
// else the file's. Nothing for a table the program creates itself.
std::optional<TableDef> dictionaryLayout(const QString& table, const kv::paradox::ParadoxTable& px, const QString& path) {
    if (const auto* entry = schema::FindTable(table)) {
        if (entry->origin == schema::Origin::Created) return std::nullopt;
        return entry->def;
    }
    if (!kv::db::isPlainIdentifier(table))
        throw KvError(QStringLiteral("Неприпустима назва таблиці довідника \"%1\"").arg(path));
    TableDef def{table, QFileInfo(path).fileName(), {}, {}};
    for (const auto& f : px.fields()) {
        const auto lf = LayerField(f, px.codePage());
        if (!lf)
            throw KvError(QStringLiteral("Поле \"%1\" довідника %2 має тип %3, якого база даних не має")
                              .arg(ParadoxFieldName(f, px.codePage()), path, QString::fromLatin1(kv::paradox::fieldTypeName(f.type))));
        def.fields << *lf;
    }
    if (px.keyFieldCount() > 0) {
        kv::db::IndexDef pk{QStringLiteral("Primary"), {}, true};
        for (int i = 0; i < px.keyFieldCount() && i < def.fields.size(); ++i) pk.fields << def.fields.at(i).name;
        def.indexes << pk;
    }
    return def;
}

bool sameFields(const QList<FieldDef>& a, const QList<FieldDef>& b) {
    if (a.size() != b.size()) return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].name.compare(b[i].name, Qt::CaseInsensitive) != 0 || a[i].type != b[i].type || a[i].size != b[i].size)
            return false;
    return true;
}

// Every change of the rows after the load marks the table, whoever makes it.
void addChangeTriggers(kv::db::Database& db, const QString& table) {
    static const char* events[] = {"INSERT", "UPDATE", "DELETE"};
    for (const char* ev : events) {
        const QString trigger = QStringLiteral("kv_dict_%1_%2").arg(table, QString::fromLatin1(ev).toLower());
        db.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER %2 ON %3 BEGIN UPDATE %4 SET changed=1 "
                               "WHERE table_name='%5'; END")
                    .arg(kv::db::quoteId(trigger), QString::fromLatin1(ev), kv::db::quoteId(table), kDictionaryCatalogue, table));
    }
}

bool inDictTables(const QString& fileName) {
    for (const QString& t : DictTables())
        if (t.compare(fileName, Qt::CaseInsensitive) == 0) return true;
    return false;
}

} // namespace

QString FindDictionaryArchive(const QString& appDir) { return kv::sys::findFileNoCase(appDir, kDictionaryArchive); }

void UnpackDictionaryArchive(const QString& archive, const QString& dataDir) {
    auto zip = openArchive(archive);
    try {
        zip.extractAll(fsPath(dataDir));
    } catch (const std::exception& e) {
        throw KvError(QStringLiteral("Неможливо розпакувати архів %1: %2").arg(archive, QString::fromUtf8(e.what())));
    }
}

bool DictionaryRowsChanged(TdmData& dm, const QString& table) {
    const auto row = catalogueRow(dm.dbKVELOR, table);
    return row && row->changed;
}

QSet<QString> UpdateDictionaries(TdmData& dm, const QString& archive, const QString& dataDir) {
    QSet<QString> extracted;
    if (archive.isEmpty() || !QFileInfo(archive).isFile()) return extracted;
    auto zip = openArchive(archive);
    const QStringList& tables = DictTables();
    const QStringList& masks = DictMasks();
    for (const kv::zip::ZipEntry& entry : zip.list()) {
        if (entry.isDir) continue;
        const QString name = QString::fromStdString(entry.utf8Name()).toUpper();
        const int i = int(std::find_if(tables.begin(), tables.end(), [&](const QString& t) { return t.toUpper() == name; }) -
                          tables.begin());
        if (i >= tables.size()) continue;
        const QString file = kv::sys::findFileNoCase(dataDir, tables.at(i));
        bool differs = file.isEmpty();
        if (!differs) {
            const QFileInfo fi(file);
            const kv::zip::DosStamp fileStamp = kv::zip::toDosStamp(std::time_t(fi.lastModified().toSecsSinceEpoch()));
            differs = fileStamp != kv::zip::DosStamp{entry.dosTime, entry.dosDate} || quint64(fi.size()) != entry.size ||
                      DictionaryRowsChanged(dm, stemOf(tables.at(i)));
        }
        if (!differs) continue;
        try {
            zip.extractMatching(fsPath(dataDir), {masks.at(i).toStdString()});
        } catch (const std::exception& e) {
            throw KvError(QStringLiteral("Неможливо розпакувати %1 з архіву %2: %3").arg(masks.at(i), archive, QString::fromUtf8(e.what())));
        }
        extracted.insert(tables.at(i).toUpper());
    }
    return extracted;
}

void LoadDictionaryTable(TdmData& dm, const QString& paradoxPath) {
    auto& db = dm.dbKVELOR;
    const QString table = stemOf(paradoxPath);
    kv::paradox::ParadoxTable px = [&] {
        try {
            return kv::paradox::ParadoxTable::open(paradoxPath.toStdString());
        } catch (const std::exception& e) {
            throw KvError(QStringLiteral("Неможливо прочитати довідник %1: %2").arg(paradoxPath, QString::fromUtf8(e.what())));
        }
    }();
    const auto layout = dictionaryLayout(table, px, paradoxPath);
    if (!layout) return;
    const QFileInfo fi(paradoxPath);

    // The file's fields by the layout's fields; a field the file lacks stays empty.
    QList<int> source;
    QStringList names;
    for (const FieldDef& f : layout->fields) {
        source << ParadoxFieldIndex(px, f.name);
        names << f.name;
    }

    ensureCatalogue(db);
    kv::db::Transaction tx(db);
    if (db.hasTable(layout->name) && !sameFields(db.tableDef(layout->name).fields, layout->fields)) db.dropTable(layout->name);
    if (db.hasTable(layout->name)) db.exec(QStringLiteral("delete from %1").arg(kv::db::quoteId(db.tableDef(layout->name).name)));
    else db.createTable(*layout);
    {
        kv::db::RowWriter writer(db, layout->name, names);
        for (size_t r = 0; r < px.rowCount(); ++r) {
            const auto& row = px.row(r);
            QVariantList values;
            for (int c = 0; c < source.size(); ++c) {
                const int s = source.at(c);
                const QString where = QStringLiteral("%1, запис %2, поле %3").arg(paradoxPath).arg(r + 1).arg(names.at(c));
                values << (s < 0 || size_t(s) >= row.size() ? QVariant()
                                                            : ParadoxToVariant(row[s], layout->fields.at(c), px.codePage(), where));
            }
            writer.write(values);
        }
    }
    addChangeTriggers(db, db.tableDef(layout->name).name);
    db.execArgs(QStringLiteral("insert or replace into %1 (table_name, file_name, file_time, file_size, changed) values (?,?,?,?,0)")
                    .arg(kDictionaryCatalogue),
                {layout->name, fi.fileName(), fi.lastModified().toSecsSinceEpoch(), fi.size()});
    tx.commit();
}

QStringList LoadDictionaries(TdmData& dm, const QString& archive, const QString& dataDir, const QSet<QString>& extracted) {
    auto& db = dm.dbKVELOR;
    ensureCatalogue(db);
    QStringList files;
    auto add = [&](const QString& f) {
        if (f.endsWith(QLatin1String(".DB"), Qt::CaseInsensitive) &&
            std::none_of(files.begin(), files.end(), [&](const QString& x) { return x.compare(f, Qt::CaseInsensitive) == 0; }))
            files << f;
    };
    if (!archive.isEmpty() && QFileInfo(archive).isFile()) {
        const auto zip = openArchive(archive);
        for (const auto& e : zip.list())
            if (!e.isDir) add(baseName(e.utf8Name()));
    }
    add(QStringLiteral("Region.DB"));
    for (const QString& t : DictTables()) add(t);
    {
        QSqlQuery q = db.exec(QStringLiteral("select file_name from %1").arg(kDictionaryCatalogue));
        while (q.next()) add(q.value(0).toString());
    }

    QStringList loaded;
    for (const QString& f : files) {
        const QString path = kv::sys::findFileNoCase(dataDir, f);
        if (path.isEmpty()) continue;
        const QString table = stemOf(f);
        const auto* entry = schema::FindTable(table);
        if (entry && entry->origin == schema::Origin::Created) continue;
        const QFileInfo fi(path);
        const auto row = catalogueRow(db, table);
        const bool load = extracted.contains(f.toUpper()) || !row || !db.hasTable(table) ||
                          row->time != fi.lastModified().toSecsSinceEpoch() || row->size != fi.size() ||
                          (row->changed && inDictTables(f));
        if (!load) continue;
        LoadDictionaryTable(dm, path);
        loaded << table;
    }
    return loaded;
}

} // namespace kv::core
