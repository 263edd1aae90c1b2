/*
 * Builds a request package and places its encrypted volumes in the export folder, either under a
 * new number or again for a package already sent. FormNewPack and FormSentPack get the signer and
 * password, then run CreatePack and, if it succeeds, FinishPack on one PackForming. CreatePack
 * copies rows into package tables in the work folder, signs a new package and zips the files;
 * FinishPack checks, encrypts and moves the volumes. The transaction in State stays open across
 * both calls and is committed after the move, so a failure in either undoes the database changes.
 */
#include "exchange/packforming.h"

#include "core/dmudata.h"
#include "core/util.h"
#include "crypto/records/record_checks.h"
#include "crypto/records/record_signs.h"
#include "crypto/records/sql_sign_source.h"
#include "crypto/signing/frmMakeSign.h"
#include "exchange/packformat.h"
#include "exchange/packnumber.h"
#include "exchange/ptablefile.h"
#include "exchange/recordcopy.h"
#include "exchange/trustchain.h"
#include "platform/db/table.h"
#include "platform/db/transaction.h"
#include "platform/db/values.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"
#include "platform/text/qt_text.h"
#include "requests/requeststatus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlRecord>

#include <array>
#include <memory>
#include <optional>

namespace kv::exchange {

using kv::sys::showError;

// One shared set for the program. Hooks may be left unset, as they are tested before being called.
FormingHooks& formingHooks() {
    static FormingHooks hooks;
    return hooks;
}

namespace {

const QString kPackRow = QStringLiteral("select * from Pack where Node_out=:node and Pack_num=:n");

kv::db::Params packKey(int n) { return {{QStringLiteral("node"), kv::core::CurrentNodeId}, {QStringLiteral("n"), n}}; }

// Returns nothing when this node has no package with that number, which callers treat as a failure
// to form it.
std::optional<QSqlRecord> packRow(kv::db::Database& db, int n) {
    QSqlQuery q = db.exec(kPackRow, packKey(n));
    if (!q.next()) return std::nullopt;
    return q.record();
}

// A version is identified by these three values together. Update_time is bound as ISO text made
// from a QDateTime, so the row should have been through readForm first.
kv::db::Params versionKey(const QSqlRecord& r) {
    return {{QStringLiteral("r"), r.value(QStringLiteral("Request_id"))},
            {QStringLiteral("u"), r.value(QStringLiteral("Update_id"))},
            {QStringLiteral("t"), kv::db::isoDateTime(r.value(QStringLiteral("Update_time")).toDateTime())}};
}

const QString kVersionWhere = QStringLiteral("Request_id=:r and Update_id=:u and Update_time=:t");

// A row of a main table as the layer reads it (dates as QDate, times as QDateTime), which the
// captions expect.
QSqlRecord readForm(kv::db::Database& db, const QString& table, QSqlRecord row) {
    const kv::db::TableDef& def = db.tableDef(table);
    for (int i = 0; i < row.count(); ++i)
        if (const auto* f = def.field(row.fieldName(i))) row.setValue(i, kv::db::fromStored(*f, row.value(i)));
    return row;
}

void setEnabled(bool enabled) {
    if (formingHooks().setWindowEnabled) formingHooks().setWindowEnabled(enabled);
}

QString exportPackName(int n) { return QDir(kv::core::ExportDir).filePath(kv::core::MakePackFileName(kv::core::CurrentNodeId, n)); }

} // namespace

struct PackForming::State {
    // Opened by createPack and still open when CreatePack returns; FinishPack commits it.
    // Resetting it without a commit rolls back.
    std::optional<kv::db::Transaction> transaction;
    std::unique_ptr<PTableFile> node, agent, sign, pkcont, request, anketa, school, faculty, pack;
    QStringList volumes;  // the new volumes in ExportWorkDir

    // Gives the addresses of the pointers, not the tables, so that dropTables can reset them and
    // createPack can close them in one loop. Entries may be null until createPack has reached
    // them.
    std::array<std::unique_ptr<PTableFile>*, 9> tables() {
        return {&node, &agent, &sign, &pkcont, &request, &anketa, &school, &faculty, &pack};
    }
    // Drops the tables: the files of those not closed are not written.
    void dropTables() {
        for (auto* t : tables()) t->reset();
    }
};

PackForming::PackForming(kv::core::TdmData& dm, FormingUi& ui, QString password)
    : dm_(dm), ui_(ui), password_(std::move(password)), state_(std::make_unique<State>()) {}

PackForming::~PackForming() {
    discard();
}

// Rolls back what is not committed and removes the work folder with everything in it.
void PackForming::discard() {
    // The tables go first, so their files are let go before the folder holding them is removed.
    // After a commit the reset has nothing left to undo, which lets FinishPack and the destructor
    // both call this.
    state_->dropTables();
    state_->transaction.reset();
    // QDir with an empty path means the current directory, so without this test an unset work
    // folder would have that directory deleted.
    if (!kv::core::ExportWorkDir.isEmpty()) QDir(kv::core::ExportWorkDir).removeRecursively();
}

// Wraps createPack: a standard exception is shown and becomes false, and the windows are enabled
// again on both outcomes. After a failure everything is discarded; after success the transaction
// and the zipped volumes remain.
bool PackForming::CreatePack(int packNum, const QString& signOut, const QString& sendAgent, const QString& created) {
    setEnabled(false);
    bool ok = false;
    try {
        ok = createPack(packNum, signOut, sendAgent, created);
    } catch (const std::exception& e) {
        kv::sys::showMessage(nullptr, kv::sys::MsgKind::Plain, QString::fromUtf8(e.what()));
        ok = false;
    }
    setEnabled(true);
    // The package tables and Pack.ini leave the work folder in every case; the volumes stay for
    // FinishPack.
    state_->dropTables();
    if (!ok) {
        discard();
        return false;
    }
    for (const QString& entry : PackEntries()) QFile::remove(QDir(kv::core::ExportWorkDir).filePath(entry));
    return true;
}

bool PackForming::createPack(int packNum, const QString& signOutIn, const QString& sendAgentIn, const QString& createdIn) {
    kv::db::Database& db = dm_.dbKVELOR;
    State& s = *state_;
    // An empty signature id is what marks a new package. A package formed again keeps the
    // signature, sender and creation time passed in.
    isNewPack_ = signOutIn.isEmpty();
    packNum_ = packNum;
    QString signOut = signOutIn, sendAgent = sendAgentIn, created = createdIn;
    s.transaction.emplace(db);
    // The Pack row must already exist for a new number as well: the code below updates it and does
    // not insert it.
    if (!packRow(db, packNum)) return false;

    const QString work = kv::core::ExportWorkDir;
    // Files left in the work folder by an earlier run are removed, so they cannot get into this
    // package.
    QDir(work).removeRecursively();
    if (!QDir().mkpath(work)) throw KvError(QStringLiteral("Неможливо створити каталог ") + work);
    s.node = std::make_unique<PTableFile>(work, PTable::Node);
    s.agent = std::make_unique<PTableFile>(work, PTable::Agent);
    s.sign = std::make_unique<PTableFile>(work, PTable::Sign);
    s.pkcont = std::make_unique<PTableFile>(work, PTable::Pkcont);
    // Shared by the chain copies below, which add to the same sign, node and agent tables. The
    // callback lets them hide and show the progress window.
    ChainTables chain{db, *s.sign, *s.node, *s.agent, [this](bool shown) { ui_.ProgressShown(shown); }};
    if (!CopyNodeChain(chain, kv::core::CurrentNodeId)) return false;

    s.request = std::make_unique<PTableFile>(work, PTable::Request);
    s.anketa = std::make_unique<PTableFile>(work, PTable::Anketa);
    s.school = std::make_unique<PTableFile>(work, PTable::School);
    s.faculty = std::make_unique<PTableFile>(work, PTable::Faculty);
    s.pack = std::make_unique<PTableFile>(work, PTable::Pack);

    const kv::db::Params versionsOf{{QStringLiteral("node"), kv::core::CurrentNodeId}, {QStringLiteral("n"), packNum}};
    // Joins on the full version key, so just the versions listed for this node and package number
    // are taken, not other versions of the same request.
    const QString from = QStringLiteral(
        " from Request r join Pkcont p on p.Request_id=r.Request_id and p.Update_id=r.Update_id and p.Update_time=r.Update_time"
        " where p.Node_id=:node and p.Pack_num=:n");
    const int total = db.scalar(QStringLiteral("select count(*)") + from, versionsOf).toInt();
    ui_.ProgressAction(QStringLiteral("Занесення заявок і анкет до пакету"), true);
    ui_.ProgressRequests(0, total);
    // The order is fixed because texts is filled in it and becomes part of the signed text.
    QSqlQuery versions = db.exec(QStringLiteral("select r.*") + from + QStringLiteral(" order by r.Request_id, r.Update_id, r.Update_time"),
                                 versionsOf);
    kv::crypto::records::SqlSignSource source(db);
    QList<PackVersion> texts;
    int done = 0;
    while (versions.next()) {
        const QSqlRecord row = readForm(db, QStringLiteral("Request"), versions.record());
        CopyRequestRec(*s.request, row);
        texts << PackVersion{row.value(QStringLiteral("Request_id")).toString(), row.value(QStringLiteral("Update_id")).toInt(),
                             row.value(QStringLiteral("Update_time")).toDateTime()};
        const QString signId = row.value(QStringLiteral("Sign_id")).toString();
        // A Sign_id whose row is absent from Sign counts as unsigned, just like an empty one.
        const bool signed_ =
            !signId.isEmpty() &&
            db.scalar(QStringLiteral("select count(*) from Sign where SIGN_ID=:s"), {{QStringLiteral("s"), signId}}).toInt() > 0;
        if (!signed_) {
            showError(nullptr, QStringLiteral("Заявка \"") + kv::requests::GetRequestCaption(row, false) +
                                   QStringLiteral("\" не підписана!"));
            return false;
        }
        if (!CopySignChain(chain, signId)) {
            showError(nullptr, QStringLiteral("Перепідпишіть заявку: ") + kv::requests::GetRequestCaption(row, true));
            return false;
        }
        // Takes the Pkcont rows of this version for whatever node and package they name, so the
        // package also carries its earlier passage. The chain of each node is copied before the
        // row that refers to it.
        QSqlQuery content = db.exec(QStringLiteral("select * from Pkcont where ") + kVersionWhere, versionKey(row));
        while (content.next()) {
            const QSqlRecord c = content.record();
            if (!CopyNodeChain(chain, c.value(QStringLiteral("Node_id")).toString())) return false;
            CopyPkcontRec(*s.pkcont, c);
        }
        const QVariant schoolId = row.value(QStringLiteral("School_id"));
        // Several requests may belong to one school, so the school and its faculties are copied on
        // its first appearance only. Of the school just the rows with History '0' go in, of the
        // faculties all rows.
        if (!s.school->HasFirst(schoolId)) {
            const kv::db::Params sp{{QStringLiteral("s"), schoolId}};
            QSqlQuery schools = db.exec(QStringLiteral("select * from School where School_id=:s and History='0' order by School_date"), sp);
            while (schools.next()) CopySchoolRec(*s.school, schools.record());
            QSqlQuery faculties =
                db.exec(QStringLiteral("select * from Faculty where School_id=:s order by Faculty_id, Faculty_date"), sp);
            while (faculties.next()) CopyFacultyRec(*s.faculty, faculties.record());
        }
        const int anketas = db.scalar(QStringLiteral("select count(*) from Anketa where ") + kVersionWhere, versionKey(row)).toInt();
        ui_.ProgressAnketas(0, anketas);

        // The request's signature is verified before its questionnaires are copied, and one failed
        // check ends the whole package. The same source object serves as both source arguments.
        kv::crypto::records::TSignedRequest check{
            {texts.last().requestId, texts.last().updateId, texts.last().updateTime}, signId,
            kv::requests::GetRequestCaption(row, false)};
        if (!kv::crypto::records::CheckRequestSign(check, source, source, true)) {
            ui_.ProgressShown(false);
            const QString name =
                db.scalar(QStringLiteral("select NName from School where School_id=:s order by School_id, School_date limit 1"),
                          {{QStringLiteral("s"), schoolId}})
                    .toString();
            showError(nullptr, QStringLiteral("Підпис заявки \"НЗ: ") + name + QStringLiteral("\n\r") +
                                   kv::requests::GetRequestCaption(row, true) + QStringLiteral("\" не відповідає дійсності"));
            return false;
        }
        QSqlQuery anketaRows = db.exec(QStringLiteral("select * from Anketa where ") + kVersionWhere +
                                           QStringLiteral(" order by Request_id, Update_id, Update_time, Anketa_id"),
                                       versionKey(row));
        int a = 0;
        while (anketaRows.next()) {
            CopyAnketaRec(*s.anketa, anketaRows.record());
            ui_.ProgressAnketas(++a, anketas);
        }
        // Lets the window repaint between requests. CreatePack has called the hook to disable the
        // windows, so the operator should not start other work meanwhile.
        QCoreApplication::processEvents();
        ui_.ProgressRequests(++done, total);
    }
    // Ends the select before the Pack row is updated below.
    versions.finish();
    ui_.ProgressAction(QStringLiteral("Підписується вміст пакету"), false);

    if (isNewPack_) {
        // One stamp is used for Pack.Sent, the "created" key and the signed text, so the three
        // agree. The order matters: the signature covers the stamp, and the signature's id can be
        // written to Pack only after SaveSign has returned it.
        const QDateTime sent = PackStampNow();
        created = PackTimeText(sent);
        kv::db::Table(db, QStringLiteral("Pack"))
            .update({{QStringLiteral("Sent"), sent}}, {QStringLiteral("Node_out"), QStringLiteral("Pack_num")},
                    {kv::core::CurrentNodeId, packNum});
        const QString text = PackageText(kv::core::CurrentNodeId, packNum, sent, texts);
        kv::db::Table signTable(db, QStringLiteral("Sign"));
        kv::crypto::records::TableSignSink sink(signTable);
        signOut = kv::crypto::records::SaveSign(ui_.Signer(), sink, kv::text::toCp1251(text), QDateTime::currentDateTime(),
                                                QString(), QString());
        packSignOut_ = signOut;
        kv::db::Table(db, QStringLiteral("Pack"))
            .update({{QStringLiteral("Sign_out"), signOut}}, {QStringLiteral("Node_out"), QStringLiteral("Pack_num")},
                    {kv::core::CurrentNodeId, packNum});
        sendAgent = ui_.Signer().SignAgentId;
    }
    // Read again here so that the copied row holds the Sent and Sign_out just written for a new
    // package.
    const auto own = packRow(db, packNum);
    if (!own) return false;
    CopyPackRec(*s.pack, *own);
    // The package's own signature joins the tables together with its chain, so this has to come
    // before they are closed.
    if (!CopySignChain(chain, signOut)) return false;

    ui_.ProgressAction(QStringLiteral("Створення архіву"), false);
    const QString name = kv::core::MakePackFileName(kv::core::CurrentNodeId, packNum);
    // Closing is what writes the tables out, as one dropped unclosed leaves no file; it must come
    // before the zipping.
    for (auto* t : s.tables()) (*t)->Close();

    QFile ini(QDir(work).filePath(QStringLiteral("Pack.ini")));
    const QByteArray iniBytes = PackIniBytes({packNum, created, kv::core::CurrentNodeId, sendAgent, name, signOut});
    // Writing is buffered, so the flush is checked as well: a full disk may show up only there.
    if (!ini.open(QIODevice::WriteOnly) || ini.write(iniBytes) != iniBytes.size() || !ini.flush())
        throw KvError(QStringLiteral("Неможливо записати файл ") + ini.fileName());
    ini.close();

    packFileName_ = QDir(work).filePath(name);
    state_->volumes = WritePackVolumes(work, packFileName_);
    return true;
}

bool PackForming::FinishPack() {
    kv::db::Database& db = dm_.dbKVELOR;
    State& s = *state_;
    const QString name = QFileInfo(packFileName_).fileName();
    const QString work = kv::core::ExportWorkDir;
    // The common way out for failures: it closes the progress window, tells the operator and
    // discards, which rolls back and empties the work folder. It returns false so that callers can
    // return its result directly.
    auto destroyed = [&] {
        ui_.ProgressClose();
        kv::sys::showInfo(nullptr, kMsgPackDestroyed);
        discard();
        return false;
    };
    // The check is made while the volumes are still unencrypted; a result above 0 means the
    // archive is faulty.
    if (ui_.CheckArchive(packFileName_) > 0) return destroyed();
    // The new number is worked out inside the transaction but reaches the global NewPackNumber
    // only after the commit, so a failed package leaves the current number in use.
    int next = NewPackNumber;
    try {
        if (isNewPack_) {
            // This second stamp is later than the Sent the signature covers and the package carries.
            kv::db::Table(db, QStringLiteral("Pack"))
                .update({{QStringLiteral("Sign_out"), packSignOut_}, {QStringLiteral("Sent"), PackStampNow()}},
                        {QStringLiteral("Node_out"), QStringLiteral("Pack_num")}, {kv::core::CurrentNodeId, packNum_});
            next = GetNewPackNumber(db);
        }
        if (!EncryptPackFile(*ui_.Signer().russMain, packFileName_, password_)) return destroyed();
        // Into EXPORT: this package's volumes there give way to the new series.
        const QStringList encrypted = PackVolumes(work, name);
        if (encrypted.isEmpty()) return destroyed();
        // A new series can have fewer volumes than the old one. If three were replaced by two, a
        // leftover third would be listed as part of the new package.
        for (const QString& old : PackVolumes(kv::core::ExportDir, name))
            if (!QFile::remove(old)) throw KvError(QStringLiteral("Неможливо вилучити файл ") + old);
        QDir().mkpath(kv::core::ExportDir);
        for (const QString& v : encrypted) {
            const QString target = QDir(kv::core::ExportDir).filePath(QFileInfo(v).fileName());
            if (!QFile::rename(v, target)) throw KvError(QStringLiteral("Неможливо перенести файл ") + target);
        }
        // Comes after the last move, so the database does not record a package whose volumes
        // failed to reach the export folder.
        s.transaction->commit();
    } catch (const std::exception& e) {
        kv::sys::showMessage(nullptr, kv::sys::MsgKind::Plain, QString::fromUtf8(e.what()));
        return destroyed();
    }
    s.transaction.reset();
    discard();
    // A package formed again leaves the next number and the lists as they are.
    if (isNewPack_) {
        NewPackNumber = next;
        if (formingHooks().refreshSentPack) formingHooks().refreshSentPack(packNum_);
        if (formingHooks().refreshNewPack) formingHooks().refreshNewPack(next);
    }
    ui_.ProgressClose();
    ui_.ShowNewPack(packNum_, QDir(kv::core::ExportDir).filePath(name), kv::core::ExportDir);
    return true;
}

bool FormNewPack(kv::core::TdmData& dm, FormingUi& ui) {
    // Both questions come before PackForming exists, so cancelling either one changes nothing.
    if (!ui.ChooseSigner(QStringLiteral("Підписати"))) return false;
    if (!ui.AskPassword()) return false;
    PackForming forming(dm, ui, ui.TakePassword());
    ui.ProgressOpen(QStringLiteral("Формування пакета"));
    ui.ProgressAction(QString(), false);
    // The empty signature id makes this a new package, for which createPack replaces the time
    // passed here with its own stamp.
    bool ok = forming.CreatePack(NewPackNumber, QString(), QString(), PackTimeText(PackStampNow()));
    if (ok) ok = forming.FinishPack();
    ui.ProgressClose();
    return ok;
}

bool FormSentPack(kv::core::TdmData& dm, FormingUi& ui, int packNum) {
    // The package's stored signature is reused, yet a signer is still needed: FinishPack encrypts
    // with the signer's crypto object.
    if (!ui.ChooseSigner(QStringLiteral("Підписати"))) return false;
    if (!ui.AskPassword()) return false;
    const QString password = ui.TakePassword();
    const QString fileName = exportPackName(packNum);
    const auto pack = packRow(dm.dbKVELOR, packNum);
    const QString signOut = pack ? pack->value(QStringLiteral("Sign_out")).toString() : QString();
    QString sendAgent;
    if (!signOut.isEmpty())
        sendAgent = dm.dbKVELOR.scalar(QStringLiteral("select AGENT_ID from Sign where SIGN_ID=:s"), {{QStringLiteral("s"), signOut}})
                        .toString();
    // Covers a missing Pack row, an empty Sign_out and a signature without an agent alike. Past
    // this point pack is known to hold a row, which the reading of Sent below depends on.
    if (signOut.isEmpty() || sendAgent.isEmpty()) {
        showError(nullptr, QStringLiteral("Не знайдено підпис пакета №") + QString::number(packNum));
        return false;
    }
    // Asked only when volumes of this package are already in the export folder; declining leaves
    // them untouched.
    if (!PackVolumes(kv::core::ExportDir, fileName).isEmpty() &&
        !kv::sys::askYesNo(nullptr, QStringLiteral("Пакет №") + QString::number(packNum) + QStringLiteral(" уже існує в каталозі \"") +
                                        kv::core::ExportDir + QStringLiteral("\" у вигляді файлу \"") + fileName +
                                        QStringLiteral("\". Створити заново?")))
        return false;
    ui.ProgressOpen(QString());
    PackForming forming(dm, ui, password);
    // Taken from the stored Sent, not from the clock, so Pack.ini names the time recorded for the
    // package.
    const QString created = PackTimeText(kv::db::dateTimeFromStored(pack->value(QStringLiteral("Sent"))));
    bool ok = forming.CreatePack(packNum, signOut, sendAgent, created);
    if (ok) ok = forming.FinishPack();
    ui.ProgressClose();
    return ok;
}

void CheckSentPack(FormingUi& ui, int packNum) {
    // Checks the volumes in the export folder; only a result of 0 is reported as a correct
    // package.
    if (ui.CheckArchive(exportPackName(packNum)) == 0) kv::sys::showInfo(nullptr, QStringLiteral("Пакет коректний"));
    else showError(nullptr, QStringLiteral("Пакет пошкоджено"));
}

} // namespace kv::exchange
