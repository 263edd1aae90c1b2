#include "exchange/cleanlib.h"

#include "core/schema.h"
#include "exchange/ptablefile.h"
#include "exchange/ptables.h"
#include "platform/db/transaction.h"
#include "platform/paradox/paradox_table.h"
#include "platform/paradox/table_writer.h"
#include "platform/system/error.h"
#include "platform/zip/zip_reader.h"
#include "platform/zip/zip_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>

#include <exception>

namespace kv::exchange {

using kv::db::Database;
using kv::db::Params;
using kv::db::TableDef;

namespace {

const QString kKeepSelect = QStringLiteral("temp.pRequest");

// The main tables of the four work tables, in the order of ArchiveTables.
const QStringList& workMainTables() {
    static const QStringList tables{QStringLiteral("AGENT"), QStringLiteral("Sign"), QStringLiteral("Request"),
                                    QStringLiteral("Anketa")};
    return tables;
}

const TableDef& mainDef(const QString& table) {
    const auto* t = kv::core::schema::FindTable(table);
    if (!t) throw KvError(QStringLiteral("Невідома таблиця %1").arg(table));
    return t->def;
}

QString columnList(const TableDef& def) {
    QStringList cols;
    for (const auto& f : def.fields) cols << kv::db::quoteId(f.name);
    return cols.join(QStringLiteral(", "));
}

QString workName(const QString& mainTable) {
    // "AGENT" -> "pAgent", as the copies are named after the table files.
    for (const QString& file : ArchiveTables()) {
        const QString base = QFileInfo(file).completeBaseName();
        if (base.compare(mainTable, Qt::CaseInsensitive) == 0) return ArchivePrefix + base;
    }
    return ArchivePrefix + mainTable;
}

bool hasBlobs(const TableDef& def) {
    for (const auto& f : def.fields)
        if (f.type == kv::db::FieldType::Memo || f.type == kv::db::FieldType::Blob) return true;
    return false;
}

// The layouts of the six copies, in the order of ArchiveTables.
QList<const TableDef*> copyLayouts() {
    return {&mainDef(QStringLiteral("AGENT")), &mainDef(QStringLiteral("Sign")), &mainDef(QStringLiteral("Request")),
            &mainDef(QStringLiteral("Anketa")), &mainDef(QStringLiteral("Pkcont")), &mainDef(QStringLiteral("Pack"))};
}

void removeCopies(const QString& folder) {
    for (const QString& name : ArchiveFileNames()) QFile::remove(QDir(folder).filePath(name));
}

// The archive reopened: every entry's CRC tested by unpacking it into a folder of its own, every
// copy present and read back with as many rows as were written.
void checkArchive(const QString& archive, const QString& tempFolder, const QList<qint64>& counts) {
    const QString checkDir = QDir(tempFolder).filePath(QStringLiteral("check"));
    QDir(checkDir).removeRecursively();
    if (!QDir().mkpath(checkDir)) throw KvError(MsgNoFolder(checkDir));
    struct Cleanup {
        QString dir;
        ~Cleanup() { QDir(dir).removeRecursively(); }
    } cleanup{checkDir};
    try {
        auto reader = kv::zip::ZipReader::open(archive.toStdString());
        QStringList names;
        for (const auto& e : reader.list()) names << QString::fromStdString(e.utf8Name());
        QStringList expected = ArchiveFileNames();
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        if (names != expected) throw KvError(MsgArchiveCheckFailed(archive));
        reader.extractAll(checkDir.toStdString());
        const QStringList& tables = ArchiveTables();
        for (int i = 0; i < tables.size(); ++i) {
            const auto t = kv::paradox::ParadoxTable::open(QDir(checkDir).filePath(ArchivePrefix + tables.at(i)).toStdString());
            if (qint64(t.rowCount()) != counts.at(i)) throw KvError(MsgArchiveCheckFailed(archive));
        }
    } catch (const KvError&) {
        throw;
    } catch (const std::exception& e) {
        throw KvError(MsgArchiveCheckFailed(archive) + QStringLiteral("\r\n") + QString::fromLocal8Bit(e.what()));
    }
}

} // namespace

const QStringList& ArchiveTables() {
    static const QStringList tables{QStringLiteral("Agent.db"), QStringLiteral("Sign.db"), QStringLiteral("Request.db"),
                                    QStringLiteral("Anketa.db"), QStringLiteral("PkCont.db"), QStringLiteral("Pack.db")};
    return tables;
}

QStringList ArchiveFileNames() {
    QStringList out;
    const auto layouts = copyLayouts();
    for (int i = 0; i < ArchiveTables().size(); ++i) {
        const QString file = ArchivePrefix + ArchiveTables().at(i);
        out << file;
        if (hasBlobs(*layouts.at(i))) out << QFileInfo(file).completeBaseName() + QStringLiteral(".mb");
    }
    return out;
}

// ---- texts

QString MsgNoFolder(const QString& folder) {
    return QStringLiteral("Невдалося створити папку \"%1\"\r\nОперацію видалення перервано. Спробуйте повторити ще раз.").arg(folder);
}
QString MsgTempTables() {
    return QStringLiteral("Помилка при створенні тимчасових таблиць.Спробуйте \"перезапустити\" программу і повторити операцію ще раз .");
}
QString MsgCopyFailed(const QString& what) {
    return QStringLiteral("Невдалося скопіювати %1. \n\rВарто повторити дану операцію для помилкового замовлення ще раз.").arg(what);
}
QString MsgRemoveFailed() { return QStringLiteral("Невдалося видалити замовлення"); }
QString MsgArchiveNumbersUsed() {
    return QStringLiteral("Усі номери архіву за цю дату (01-99) вже використано. Операцію видалення перервано.");
}
QString MsgCantCopyPkcont() { return QStringLiteral("Can\"t copy PkCont.db"); }
QString MsgCantCopyPack() { return QStringLiteral("Can\"t copy Pack.db"); }
QString MsgArchiveCheckFailed(const QString& archive) {
    return QStringLiteral("Архів \"%1\" пошкоджено. Операцію видалення перервано.").arg(archive);
}

QString SqlArchiveSchools() {
    return QStringLiteral("Select School_ID, NName From SCHOOL Where History = '0' and School_ID in "
                          "( Select School_ID From temp.pRequest Where History = '0' ) Order By NName collate CP1251");
}
QString SqlArchivePkcont() {
    return QStringLiteral("Select * From Pkcont Where Request_ID in ( Select Request_ID From temp.pRequest )");
}
QString SqlArchivePacks() {
    return QStringLiteral("Select * From Pack Where Node_Out = :Node_Out and Sent is not null and Pack_Num not in "
                          "( Select Pack_Num From PkCont Where Request_ID not in ( Select Request_ID From temp.pRequest ) )");
}
QString SqlDeleteArchived(const QString& table, const QString& key, const QString& workTable) {
    return QStringLiteral("Delete From %1 Where %2 in ( Select %2 From %3 )").arg(table, key, workTable);
}
QString SqlDeleteEmptyPacks() {
    return QStringLiteral("Delete From Pack Where Node_Out = :Node_Out and Sent is not null and Pack_Num not in "
                          "( Select Pack_Num From PkCont )");
}

// ---- work tables

bool CopyTableStructure(Database& db, const TableDef& source, const QString& dest) {
    try {
        QStringList cols;
        for (const auto& f : source.fields) cols << kv::db::quoteId(f.name) + ' ' + kv::db::declaredType(f);
        db.exec(QStringLiteral("create temp table %1 (%2)").arg(kv::db::quoteId(dest), cols.join(QStringLiteral(", "))));
        return true;
    } catch (...) {
        return false;
    }
}

bool CreateTempTables(Database& db) {
    DropTempTables(db);
    for (const QString& table : workMainTables())
        if (!CopyTableStructure(db, mainDef(table), workName(table))) return false;
    return true;
}

bool DropTempTables(Database& db) {
    try {
        for (const QString& table : workMainTables())
            db.exec(QStringLiteral("drop table if exists temp.%1").arg(kv::db::quoteId(workName(table))));
        return true;
    } catch (...) {
        return false;
    }
}

bool TempTablesExist(Database& db) {
    try {
        return db.scalar(QStringLiteral("select count(*) from temp.sqlite_master where type = 'table' and name = 'pRequest'"))
                   .toInt() > 0;
    } catch (...) {
        return false;
    }
}

bool CopyRecord(Database& db, const QString& mainTable, const QString& dest, const QString& where, const Params& params) {
    try {
        const QString cols = columnList(mainDef(mainTable));
        db.exec(QStringLiteral("insert into temp.%1 (%2) select %2 from %3 where %4")
                    .arg(kv::db::quoteId(dest), cols, kv::db::quoteId(mainTable), where),
                params);
        return true;
    } catch (...) {
        return false;
    }
}

qint64 SaveQueryAsTable(Database& db, const QString& sql, const Params& params, const TableDef& layout,
                        const QString& dbPath) {
    try {
        const auto fields = ParadoxFields(layout);
        kv::paradox::TableAppender out(dbPath.toStdString(), fields);
        QSqlQuery q = db.exec(sql, params);
        QList<int> positions;
        const QSqlRecord rec = q.record();
        for (const auto& f : layout.fields) positions << rec.indexOf(f.name);
        kv::paradox::Row row(size_t(layout.fields.size()));
        while (q.next()) {
            for (int i = 0; i < layout.fields.size(); ++i)
                row[size_t(i)] = positions.at(i) < 0 ? kv::paradox::Value::null()
                                                     : ParadoxValue(layout.fields.at(i), q.value(positions.at(i)));
            out.append(row);
        }
        out.finish();
        return qint64(out.rowCount());
    } catch (...) {
        return -1;
    }
}

QString TwoDigits(quint16 n) { return n < 10 ? QStringLiteral("0%1").arg(n) : QString::number(n); }

QString MakeArchiveName(const QString& folder, const QDate& day) {
    const QString base = QDir(folder).filePath(TwoDigits(quint16(day.day())) + TwoDigits(quint16(day.month())) +
                                               TwoDigits(quint16(std::abs(day.year() - 2000))));
    for (int n = 1; n <= 99; ++n) {
        const QString name = base + TwoDigits(quint16(n)) + QStringLiteral(".zip");
        if (!QFileInfo::exists(name)) return name;
    }
    return QString();
}

// ---- the wizard's operations

QStringList SelectOutdated(Database& db, const QDate& before, bool withSign, bool withSended) {
    QStringList lines{QStringLiteral("Select Request_ID from Request"), QStringLiteral("Where Certificated <= :Certificated"),
                      QStringLiteral(" and History = '0'"), withSign ? QStringLiteral(" and Sign_ID is not null") : QString(),
                      withSended ? QStringLiteral(" and Pack_out is not null ") : QString()};
    QSqlQuery q = db.exec(lines.join('\n'), {{QStringLiteral("Certificated"), before.toString(QStringLiteral("yyyy-MM-dd"))}});
    QStringList out;
    while (q.next()) out << q.value(0).toString();
    return out;
}

bool ArchiveRequest(Database& db, const QString& requestId, QString& msg) {
    const Params id{{QStringLiteral("Request_ID"), requestId}};
    if (!CopyRecord(db, QStringLiteral("Request"), QStringLiteral("pRequest"), QStringLiteral("Request_ID = :Request_ID"), id)) {
        msg = MsgCopyFailed(QStringLiteral("замовлення"));
        RemoveFromSelection(db, requestId);
        return false;
    }
    if (!CopyRecord(db, QStringLiteral("Anketa"), QStringLiteral("pAnketa"), QStringLiteral("Request_ID = :Request_ID"), id)) {
        msg = MsgCopyFailed(QStringLiteral("анкети"));
        RemoveFromSelection(db, requestId);
        return false;
    }
    return true;
}

bool CopySelection(Database& db, const QStringList& requestIds, const CleanerEvents& events) {
    if (events.action) events.action(QStringLiteral("Створення тимчасових таблиць"));
    if (!CreateTempTables(db)) {
        if (events.error) events.error(MsgTempTables());
        return false;
    }
    if (events.action) events.action(QStringLiteral("Ініціалізація таблиць"));
    if (events.gaugeMax) events.gaugeMax(int(requestIds.size()));
    if (events.action) events.action(QStringLiteral("Копіювання вибраних замовлень"));
    for (const QString& id : requestIds) {
        QString msg;
        if (!ArchiveRequest(db, id, msg) && events.error) events.error(msg);
        if (events.step) events.step();
    }
    return true;
}

bool RemoveFromSelection(Database& db, const QString& requestId) {
    try {
        kv::db::Transaction t(db);
        const Params id{{QStringLiteral("Request_ID"), requestId}};
        db.exec(QStringLiteral("delete from temp.pRequest where Request_ID = :Request_ID"), id);
        db.exec(QStringLiteral("delete from temp.pAnketa where Request_ID = :Request_ID"), id);
        t.commit();
        return true;
    } catch (...) {
        return false;
    }
}

void ArchiveSignChain(Database& db, const QString& firstSignId) {
    QString signId = firstSignId;
    for (;;) {
        QSqlQuery sign = db.exec(QStringLiteral("select AGENT_ID from Sign where SIGN_ID = :Sign_ID"),
                                 {{QStringLiteral("Sign_ID"), signId}});
        if (!sign.next()) return;
        const QString agentId = sign.value(0).toString();
        if (!CopyRecord(db, QStringLiteral("Sign"), QStringLiteral("pSign"), QStringLiteral("SIGN_ID = :Sign_ID"),
                        {{QStringLiteral("Sign_ID"), signId}}))
            return;
        const Params agent{{QStringLiteral("Agent_ID"), agentId}};
        if (db.scalar(QStringLiteral("select count(*) from temp.pAgent where AGENT_ID = :Agent_ID"), agent).toInt() > 0) return;
        QSqlQuery current = db.exec(QStringLiteral("select SIGN_ID from AGENT where AGENT_ID = :Agent_ID and HISTORY = '0'"), agent);
        if (!current.next()) return;
        const QString next = current.value(0).toString();
        if (!CopyRecord(db, QStringLiteral("AGENT"), QStringLiteral("pAgent"), QStringLiteral("AGENT_ID = :Agent_ID and HISTORY = '0'"),
                        agent))
            return;
        signId = next;
    }
}

ArchiveHooks& archiveHooks() {
    static ArchiveHooks hooks;
    return hooks;
}

QString ArchiveAndDelete(Database& db, const QString& tempFolder, const QString& backupFolder, const QString& nodeId,
                         const CleanerEvents& events, const QDate& day) {
    if (events.action) events.action(QStringLiteral("Збереження додаткової інформації"));
    QStringList signIds;
    {
        QSqlQuery q = db.exec(QStringLiteral("select Request_ID, Sign_ID from temp.pRequest"));
        while (q.next()) signIds << q.value(1).toString();
    }
    if (events.gaugeMax) events.gaugeMax(int(signIds.size()));
    for (const QString& signId : signIds) {
        if (!signId.isEmpty()) ArchiveSignChain(db, signId);
        if (events.step) events.step();
    }

    if (!QDir().mkpath(tempFolder)) throw KvError(MsgNoFolder(tempFolder));
    removeCopies(tempFolder);
    struct CopiesGuard {
        QString folder;
        ~CopiesGuard() { removeCopies(folder); }
    } copiesGuard{tempFolder};

    const auto layouts = copyLayouts();
    const QStringList& tables = ArchiveTables();
    QList<qint64> counts;
    auto copyPath = [&](int i) { return QDir(tempFolder).filePath(ArchivePrefix + tables.at(i)); };
    for (int i = 0; i < 4; ++i) {
        const qint64 n = SaveQueryAsTable(db, QStringLiteral("select * from temp.%1").arg(workName(workMainTables().at(i))), {},
                                          *layouts.at(i), copyPath(i));
        if (n < 0) throw KvError(MsgTempTables());
        counts << n;
    }
    const qint64 pkcont = SaveQueryAsTable(db, SqlArchivePkcont(), {}, *layouts.at(4), copyPath(4));
    if (pkcont < 0) throw KvError(MsgCantCopyPkcont());
    counts << pkcont;
    const Params node{{QStringLiteral("Node_Out"), nodeId}};
    const qint64 packs = SaveQueryAsTable(db, SqlArchivePacks(), node, *layouts.at(5), copyPath(5));
    if (packs < 0) throw KvError(MsgCantCopyPack());
    counts << packs;

    if (events.action) events.action(QStringLiteral("Процес архівації даних..."));
    if (!QDir().mkpath(backupFolder)) throw KvError(MsgNoFolder(backupFolder));
    const QString archive = MakeArchiveName(backupFolder, day);
    if (archive.isEmpty()) throw KvError(MsgArchiveNumbersUsed());
    if (archiveHooks().beforeZip) archiveHooks().beforeZip(tempFolder);
    try {
        kv::zip::ZipWriter zip;
        for (const QString& name : ArchiveFileNames()) zip.addFile(QDir(tempFolder).filePath(name).toStdString(), name.toStdString());
        zip.write(archive.toStdString());
    } catch (const std::exception& e) {
        QFile::remove(archive);
        throw KvError(QString::fromLocal8Bit(e.what()));
    }
    try {
        if (archiveHooks().afterZip) archiveHooks().afterZip(archive);
        checkArchive(archive, tempFolder, counts);
    } catch (...) {
        QFile::remove(archive);
        throw;
    }

    if (events.action) events.action(QStringLiteral("Видалення інформації з баз KVELOR"));
    kv::db::Transaction t(db);
    db.exec(SqlDeleteArchived(QStringLiteral("Anketa"), QStringLiteral("Request_ID"), kKeepSelect));
    db.exec(SqlDeleteArchived(QStringLiteral("Sign"), QStringLiteral("Sign_ID"), kKeepSelect));
    db.exec(SqlDeleteArchived(QStringLiteral("Request"), QStringLiteral("Request_ID"), kKeepSelect));
    db.exec(SqlDeleteArchived(QStringLiteral("Pkcont"), QStringLiteral("Request_ID"), kKeepSelect));
    db.exec(SqlDeleteEmptyPacks(), node);
    t.commit();
    return archive;
}

} // namespace kv::exchange
