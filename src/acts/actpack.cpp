#include "acts/actpack.h"

#include "core/util.h"
#include "crypto/Rnd32.h"
#include "crypto/component/Cryptography.h"
#include "crypto/component/package_files.h"
#include "crypto/component/package_header.h"
#include "crypto/records/record_signs.h"
#include "crypto/signing/frmMakeSign.h"
#include "exchange/packforming.h"
#include "exchange/ptablefile.h"
#include "exchange/ptables.h"
#include "platform/db/table.h"
#include "platform/db/transaction.h"
#include "platform/db/values.h"
#include "platform/paradox/table_writer.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"
#include "platform/system/versioninfo.h"
#include "platform/zip/zip_writer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace kv::acts {

using namespace kv::db;

const QStringList& ActPackEntries() {
    static const QStringList e = {"RetOrder.DB", "RetOrder.PX", "Returns.DB", "Returns.PX", "pAgent.db", "pAgent.mb",
                                  "pAgent.px",   "pNode.db",    "pNode.px",   "pSign.db",   "pSign.px"};
    return e;
}

QString MakeActPackName() {
    const QString prefix = kv::core::CurrentNodeId.left(4);
    for (int n = 1;; ++n) {
        QString counter = QString::number(n);
        if (counter.size() < 4) counter = QString(4 - counter.size(), QLatin1Char('_')) + counter;
        const QString name = prefix + counter + QStringLiteral(".akv");
        if (kv::crypto::ExistingFile(QDir(kv::core::ExportDir).filePath(name)).isEmpty()) return name;
    }
}

bool EncryptActPack(const kv::crypto::TCrypto& crypto, const QString& file, const QString& password) {
    kv::crypto::FillPackageTag(kv::crypto::PackageHeader, kv::sys::ProgramVersionTag());
    return crypto.EncodeArchive(file, password);
}

QString ProgressSchoolName(const QString& name) { return name.size() >= 70 ? name.left(67) + QStringLiteral("...") : name; }

namespace {

QString packedOnly() { return QStringLiteral("Request_ID in (select Request_ID from RetOrderForPack)"); }

// A Paradox table of the package from rows read by field name.
void writePackTable(const QString& folder, TableDef def, const QString& fileName, const QList<QSqlRecord>& rows) {
    def.fileName = fileName;
    const std::vector<kv::paradox::FieldDef> fields = kv::exchange::ParadoxFields(def);
    std::vector<std::vector<kv::paradox::Value>> out;
    for (const QSqlRecord& r : rows) {
        std::vector<kv::paradox::Value> row;
        for (const FieldDef& f : def.fields) {
            QVariant v = r.value(f.name);
            if (f.type == FieldType::Timestamp && !v.isNull()) v = dateTimeFromStored(v);
            row.push_back(kv::exchange::ParadoxValue(f, v));
        }
        out.push_back(std::move(row));
    }
    kv::paradox::writeTable(QDir(folder).filePath(fileName).toStdString(), fields, int(def.primaryIndex()->fields.size()), out);
}

} // namespace

TdmActsDataPath::TdmActsDataPath(Database& db) : PackID(QString::fromStdString(kv::crypto::GenerateRandomId(12))), db_(db) {
    if (!db_.hasTable(QStringLiteral("RetOrder"))) db_.createTable(RetOrderDef());
    if (!db_.hasTable(QStringLiteral("Returns"))) db_.createTable(ReturnsDef());
    if (!db_.hasTable(QStringLiteral("RetOrderForPack"))) db_.createTable(RetOrderForPackDef());
    else UpgradeRetOrder(db_, QStringLiteral("RetOrderForPack"));
}

void TdmActsDataPath::SetUnsentFilter(int kind) { filter_ = (kind == kFilterUnsent || kind == kFilterSent) ? kind : kFilterAll; }

std::vector<TdmActsDataPath::SchoolRow> TdmActsDataPath::UnsentSchools() const {
    std::vector<SchoolRow> out;
    QSqlQuery q = db_.exec(QStringLiteral("select distinct s.School_id, s.Nname from School s where s.History='0' and exists ("
                                          "select 1 from RetOrder where School_ID=s.School_id ") +
                           ActFilterCondition(filter_) + QStringLiteral(" and not ") + packedOnly() +
                           QStringLiteral(") order by s.Nname collate CP1251"));
    while (q.next()) out.push_back({q.value(0).toInt(), q.value(1).toString()});
    return out;
}

std::vector<TdmActsDataPath::SchoolRow> TdmActsDataPath::PackSchools() const {
    std::vector<SchoolRow> out;
    QSqlQuery q = db_.exec(QStringLiteral("select s.School_id, s.Nname from School s where s.History='0' and s.School_id in "
                                          "(select School_id from RetOrderForPack) order by s.Nname collate CP1251"));
    while (q.next()) out.push_back({q.value(0).toInt(), q.value(1).toString()});
    return out;
}

std::vector<TdmActsDataPath::ActRow> TdmActsDataPath::acts(const QString& sql, const Params& p) const {
    std::vector<ActRow> out;
    QSqlQuery q = db_.exec(sql, p);
    while (q.next()) {
        ActRow a;
        a.id = q.value(0).toString();
        a.created = dateTimeFromStored(q.value(1));
        a.okr = q.value(2).isNull() ? kNoActType : q.value(2).toInt();
        a.signId = q.value(3).toString();
        a.actType = ActTypeText(a.okr);
        out.push_back(a);
    }
    for (ActRow& a : out) a.cnt = CountReturns(db_, a.id);
    return out;
}

std::vector<TdmActsDataPath::ActRow> TdmActsDataPath::UnsentActs(int schoolId) const {
    return acts(QStringLiteral("select Request_ID, Created, Okr, Sign_ID from RetOrder where School_ID=:School_ID ") +
                    ActFilterCondition(filter_) + QStringLiteral(" and not ") + packedOnly() +
                    QStringLiteral(" order by Created, Request_ID"),
                {{QStringLiteral("School_ID"), schoolId}});
}

std::vector<TdmActsDataPath::ActRow> TdmActsDataPath::PackActs(int schoolId) const {
    return acts(QStringLiteral("select Request_ID, Created, Okr, Sign_ID from RetOrder where School_ID=:School_ID and ") + packedOnly() +
                    QStringLiteral(" order by Created, Request_ID"),
                {{QStringLiteral("School_ID"), schoolId}});
}

int TdmActsDataPath::PackActCount() const { return db_.scalar(QStringLiteral("select count(*) from RetOrderForPack")).toInt(); }

bool TdmActsDataPath::AddActToPack(const QString& actId) {
    if (CountReturns(db_, actId) < 1) return false;
    QSqlQuery q = db_.exec(QStringLiteral("select * from RetOrder where Request_ID=:r"), {{QStringLiteral("r"), actId}});
    if (!q.next()) return false;
    if (db_.scalar(QStringLiteral("select count(*) from RetOrderForPack where Request_ID=:r"), {{QStringLiteral("r"), actId}}).toInt() > 0)
        return false;
    FieldValues values;
    for (const FieldDef& f : RetOrderForPackDef().fields) values.push_back({f.name, q.value(f.name)});
    Table(db_, QStringLiteral("RetOrderForPack")).insert(values);
    return true;
}

void TdmActsDataPath::RemoveActFromPack(const QString& actId) {
    const Params p{{QStringLiteral("r"), actId}};
    if (db_.scalar(QStringLiteral("select count(*) from RetOrder where Request_ID=:r"), p).toInt() == 0) return;
    Transaction t(db_);
    db_.exec(QStringLiteral("update RetOrder set Pack_ID=null where Request_ID=:r"), p);
    db_.exec(QStringLiteral("delete from RetOrderForPack where Request_ID=:r"), p);
    t.commit();
}

void TdmActsDataPath::ClearPack() { db_.exec(QStringLiteral("delete from RetOrderForPack")); }

bool CreateActPack(TdmActsDataPath& dp, kv::exchange::FormingUi& ui, QString* fileOut) {
    if (!ui.ChooseSigner(QStringLiteral("Підписати"))) return false;
    if (!ui.AskPassword()) return false;
    const QString password = ui.TakePassword();
    Database& db = dp.Db();
    auto fail = [&](const QString& message) {
        ui.ProgressShown(false);
        kv::sys::showError(nullptr, kMsgPackNotFormed.arg(message));
        ui.ProgressClose();
        return false;
    };
    ui.ProgressOpen(QStringLiteral("Формування пакета"));
    ui.ProgressAction(QStringLiteral("Занесення актів до пакету"), true);
    const int total = dp.PackActCount();
    ui.ProgressRequests(0, total);

    const QString base = kv::core::TempDir.isEmpty() ? QDir::tempPath() : kv::core::TempDir;
    QTemporaryDir work(QDir(base).filePath(QStringLiteral("actpack-XXXXXX")));
    if (!work.isValid()) return fail(QStringLiteral("Неможливо створити тимчасову теку"));
    QList<QSqlRecord> packActs, packReturns;
    QString file;
    try {
        kv::exchange::PTableFile sign(work.path(), kv::exchange::PTable::Sign);
        kv::exchange::PTableFile agent(work.path(), kv::exchange::PTable::Agent);
        kv::exchange::PTableFile node(work.path(), kv::exchange::PTable::Node);
        ActSignChain chain(db, sign, agent, node);
        kv::crypto::TfmMakeSign& signer = ui.Signer();
        ActPackForming forming{db, signer, dp.PackID, chain, packActs, packReturns, dp.saveSign};
        if (!forming.saveSign)
            forming.saveSign = [&db, &signer](const QByteArray& text, const QDateTime& date, const QString& signId) {
                kv::db::Table signTable(db, QStringLiteral("Sign"));
                kv::crypto::records::TableSignSink sink(signTable);
                return kv::crypto::records::SaveSign(signer, sink, text, date, QString(), signId);
            };
        int done = 0;
        for (const auto& school : dp.PackSchools())
            for (const auto& act : dp.PackActs(school.id)) {
                QString message;
                if (!SignAndPackAct(forming, act.id, message)) return fail(message);
                ui.ProgressRequests(++done, total);
                QApplication::processEvents();
            }
        writePackTable(work.path(), RetOrderForPackDef(), QStringLiteral("RetOrder.DB"), packActs);
        writePackTable(work.path(), ReturnsDef(), QStringLiteral("Returns.DB"), packReturns);
        sign.Close();
        agent.Close();
        node.Close();

        kv::zip::ZipWriter zip;
        for (const QString& entry : ActPackEntries()) {
            const QString path = kv::crypto::ExistingFile(QDir(work.path()).filePath(entry));
            if (path.isEmpty()) throw KvError(QStringLiteral("Не знайдено файл ") + entry);
            zip.addFile(path.toStdString(), entry.toStdString());
        }
        QDir().mkpath(kv::core::ExportDir);
        file = QDir(kv::core::ExportDir).filePath(MakeActPackName());
        zip.write(file.toStdString());
    } catch (const std::exception& e) {
        if (!file.isEmpty()) QFile::remove(file);
        return fail(QString::fromUtf8(e.what()));
    }
    if (!EncryptActPack(*ui.Signer().russMain, file, password)) {
        QFile::remove(file);
        const QString upper = kv::crypto::ExistingFile(file);
        if (!upper.isEmpty()) QFile::remove(upper);
        return fail(QStringLiteral("Неможливо зашифрувати файл ") + QFileInfo(file).fileName());
    }
    const QString onDisk = kv::crypto::ExistingFile(file);
    {
        Transaction t(db);
        for (const QSqlRecord& act : packActs)
            db.exec(QStringLiteral("update RetOrder set Pack_ID=:p where Request_ID=:r"),
                    {{QStringLiteral("p"), dp.PackID}, {QStringLiteral("r"), act.value(QStringLiteral("Request_id"))}});
        dp.ClearPack();
        t.commit();
    }
    if (fileOut) *fileOut = onDisk;
    ui.ProgressShown(false);
    ui.ShowNewPack(1, QFileInfo(onDisk).fileName(), kv::core::ExportDir);
    ui.ProgressClose();
    if (dmActs) dmActs->RefreshRetOrder();
    return true;
}

} // namespace kv::acts
