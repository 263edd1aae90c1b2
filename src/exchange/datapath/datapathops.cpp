/*
 * Builds the SQL behind the school, request and package lists and runs the commands that move
 * requests in and out of the new package, unsign them and check their signatures. Queries are kept
 * as numbered lines with blank slots, so a caller can put a filter into one slot without touching
 * the rest. Membership of the new package is recorded twice, in Request.Pack_out and in Pkcont
 * rows, and the commands have to keep both in step. NewPackNumber and CurrentNodeId are read as
 * shared state and must be set beforehand. The commands that change packages or unsign work inside
 * a Transaction, and where they announce the change they do so after the commit.
 */
#include "exchange/datapath/datapathops.h"

#include "core/dmudata.h"
#include "core/listqueries.h"
#include "core/util.h"
#include "crypto/records/record_checks.h"
#include "crypto/records/resign_version.h"
#include "crypto/records/sql_sign_source.h"
#include "exchange/packnumber.h"
#include "platform/db/transaction.h"
#include "platform/db/values.h"
#include "requests/broadcasts.h"
#include "requests/requestops.h"
#include "requests/requeststatus.h"

#include <QSqlQuery>

namespace kv::exchange::datapath {

using kv::db::ListQuery;
using kv::db::Params;
namespace rq = kv::requests;

namespace {

// QSqlRecord finds fields without regard to case, so "School_ID" and "School_id" reach the same
// column. A null or absent field gives an empty text here and 0 from integer().
QString text(const QSqlRecord& r, const char* f) { return r.value(QLatin1String(f)).toString(); }
int integer(const QSqlRecord& r, const char* f) { return r.value(QLatin1String(f)).toInt(); }
QDateTime stamp(const QSqlRecord& r, const char* f) { return rq::AsDateTime(r.value(QLatin1String(f))); }

// A version is identified by all three columns together, so the row must come from a query that
// selects them.
rq::VersionKey keyOfRow(const QSqlRecord& r) { return {text(r, "Request_id"), integer(r, "Update_id"), stamp(r, "Update_time")}; }

kv::db::Database& mainDb() { return kv::core::RequireDataModule().dbKVELOR; }

// The list's position comes back and its controls are enabled again, also when a step throws.
class KeepPosition {
public:
    // Controls go off before the index is read: the members are initialised in the order they are
    // declared, off_ before at_.
    explicit KeepPosition(ListQuery& q) : q_(q), off_(q), at_(q.currentIndex()) {}
    ~KeepPosition() {
        // Runs while off_ is still alive, so the row is set back before the controls come on. The
        // bounds test covers a list that had no current row or has become shorter in the meantime.
        if (at_ >= 0 && at_ < q_.rowCount()) q_.setCurrentIndex(at_);
    }

private:
    ListQuery& q_;
    kv::db::ControlsDisabled off_;
    int at_;
};

// Must match the :NewPackNumber placeholder written in the SQL lines.
const QString kNewPackParam = QStringLiteral("NewPackNumber");

} // namespace

// ---- lists

QStringList SchoolListLines(int page) {
    // Lines count from 0 and the blank entries are slots for conditions added later.
    // SchoolFilterLine names the slot for each page, so adding or removing a line here means
    // changing the index there too.
    switch (page) {
    case pgNotSigned:
        return {QStringLiteral("select distinct s.* from school s, request r where s.school_id=r.school_id"),
                QStringLiteral("and r.history='0' and r.sign_id is null and s.history='0'"), QString(), QString(),
                QStringLiteral("order by s.nname collate CP1251")};
    case pgSigned:
        return {QStringLiteral("select distinct s.* from school s, request r where s.school_id=r.school_id"),
                QStringLiteral("and not r.sign_id is null and r.pack_out is null"),
                QStringLiteral("and r.history='0' and s.history='0'"), QString(), QStringLiteral("order by s.nname collate CP1251")};
    case pgNewPack:
        return {QStringLiteral("select distinct s.* from school s, request r where s.school_id=r.school_id"),
                QStringLiteral("and s.history='0' and r.pack_out="), QStringLiteral(":NewPackNumber"), QString(),
                QStringLiteral("order by s.nname collate CP1251")};
    default:
        return {QStringLiteral("select distinct s.* from school s, request r, pkcont p"),
                QStringLiteral("where p.request_id=r.request_id and p.update_id=r.update_id and p.update_time=r.update_time"),
                QStringLiteral("and r.school_id=s.school_id"), QString(), QString(), QStringLiteral("and s.history='0'"),
                QStringLiteral("order by s.nname collate CP1251")};
    }
}

int SchoolFilterLine(int page) { return page == pgNotSigned ? 2 : page == pgSentPack ? 4 : 3; }

QStringList RequestListLines() { return {QStringLiteral("select distinct r.* from request r")}; }

// The text starts with "and", so it can only follow a where clause that is already there. The
// default case needs the NewPackNumber parameter set before the query opens.
QString RequestListLine5(int page, int) {
    switch (page) {
    case pgNotSigned: return QStringLiteral("and r.sign_id is null");
    case pgSigned: return QStringLiteral("and not r.sign_id is null and r.pack_out is null");
    default: return QStringLiteral("and r.pack_out=:NewPackNumber AND r.History='0'");
    }
}

bool RequestListCurrentOnly(int page) { return page == pgSigned; }

QStringList SentPackRequestLines() {
    return {QStringLiteral("select distinct r.* from request r"),
            // Content rows of that number, of whichever node's package it is (their key leads with the node).
            QStringLiteral("where exists (select 1 from pkcont c where c.node_id in (select n.node_out from pack n where n.pack_num=:Pack_num)"),
            QStringLiteral("and c.pack_num=:Pack_num and c.request_id=r.request_id and c.update_id=r.update_id and c.update_time=r.update_time)"),
            QStringLiteral("and r.school_id=:School_ID"), QString(), QString(),
            QStringLiteral("order by r.certificated, r.request_id, r.update_id, r.update_time")};
}

QStringList SentPackLines() {
    return {QStringLiteral("select p.* from pack p"), QString(), QStringLiteral("where not p.sent is null"), QString(), QString(),
            QString(), QStringLiteral("order by p.pack_num")};
}

void SetSentPackNodeLine(ListQuery& sentPack, int line) {
    sentPack.setLine(line, QStringLiteral("and p.node_out=:SentPackNode"));
    sentPack.setParam(QStringLiteral("SentPackNode"), kv::core::CurrentNodeId);
}

// Removes content rows whose request version exists but has no Pack_out. Rows whose version is not
// found in Request stay, because the exists test fails for them.
void CleanUpPackContents(kv::db::Database& db, int newPackNumber) {
    db.exec(QStringLiteral("delete from Pkcont where Node_id=:Node and Pack_num=:Pack and exists (select 1 from Request r "
                           "where r.Request_id=Pkcont.Request_id and r.Update_id=Pkcont.Update_id "
                           "and r.Update_time=Pkcont.Update_time and r.Pack_out is null)"),
            {{QStringLiteral("Node"), kv::core::CurrentNodeId}, {QStringLiteral("Pack"), newPackNumber}});
}

// ---- the sent-package filter

QString PackOutFilter::FilterText() const {
    // Each condition here needs its parameter in FilterParams under the same test. A number of 0
    // or less and an invalid date mean that the bound is not set.
    QString t;
    if (numberFrom > 0) t += QStringLiteral(" and p.pack_num>=:PackFrom");
    if (numberTo > 0) t += QStringLiteral(" and p.pack_num<=:PackTo");
    if (dateFrom.isValid()) t += QStringLiteral(" and p.sent>=:SentFrom");
    // Strictly before the following midnight, so the whole last day counts: with dateTo 10 March
    // the bound is 11 March 00:00, and a package sent on the 10th at 17:30 is included.
    if (dateTo.isValid()) t += QStringLiteral(" and p.sent<:SentBefore");
    // Relies on the alias s, which ApplyPackOutFilter adds to the "from" list under the same
    // ByAgent() test.
    if (ByAgent()) t += QStringLiteral(" and p.sign_out=s.sign_id and s.agent_id=:SentAgent");
    return t;
}

Params PackOutFilter::FilterParams() const {
    Params p;
    if (numberFrom > 0) p.append({QStringLiteral("PackFrom"), numberFrom});
    if (numberTo > 0) p.append({QStringLiteral("PackTo"), numberTo});
    if (dateFrom.isValid()) p.append({QStringLiteral("SentFrom"), kv::db::isoDateTime(dateFrom.startOfDay())});
    if (dateTo.isValid()) p.append({QStringLiteral("SentBefore"), kv::db::isoDateTime(dateTo.addDays(1).startOfDay())});
    if (ByAgent()) p.append({QStringLiteral("SentAgent"), agentId});
    return p;
}

void ApplyPackOutFilter(ListQuery& sentPack, const PackOutFilter* filter) {
    kv::db::ControlsDisabled off(sentPack);
    sentPack.close();
    // Parameters of an earlier filter are dropped first, since the new text may no longer contain
    // their placeholders.
    for (const char* n : {"PackFrom", "PackTo", "SentFrom", "SentBefore", "SentAgent"}) sentPack.removeParam(QLatin1String(n));
    // A null filter blanks both slots, which brings back the full list of sent packages.
    sentPack.setLine(4, filter ? filter->FilterText() : QString());
    sentPack.setLine(1, filter && filter->ByAgent() ? QStringLiteral(", sign s") : QString());
    if (filter)
        for (const auto& [name, value] : filter->FilterParams()) sentPack.setParam(name, value);
    sentPack.open();
}

// ---- commands

QString ClearQuestion(int newPackNumber) {
    return QStringLiteral("Ви дійсно бажаєте очистити пакет №") + QString::number(newPackNumber) + QStringLiteral("?");
}

bool PutRequestIntoNewPack(kv::db::Database& db, const QString& requestId) {
    const rq::RequestStatus st = rq::GetRequestStatus(requestId);
    // Only a signed request that is neither in a package nor sent goes further; false tells the
    // caller that nothing was added.
    if (!rq::HasFlag(st, rq::rsSigned) || rq::HasFlag(st, rq::rsInPack) || rq::HasFlag(st, rq::rsSent)) return false;
    struct Version {
        int updateId;
        QDateTime time;
        bool packed;
    };
    QList<Version> versions;
    QSqlQuery q = db.exec(QStringLiteral("select Request_ID, Update_ID, Update_Time, Pack_Out from Request where Request_ID=:Request_ID "
                                         "order by Update_ID, Update_Time"),
                          {{QStringLiteral("Request_ID"), requestId}});
    while (q.next()) versions.append({q.value(1).toInt(), rq::AsDateTime(q.value(2)), !q.value(3).isNull()});
    q.finish();
    // Walks back from the newest version to the last one already packed and adds those after it.
    // With versions packed, unpacked, unpacked, `from` ends at 1 and the versions at 1 and 2 are
    // added. If none was ever packed, all go in, oldest first; an unpacked version older than a
    // packed one is left alone.
    qsizetype from = versions.size();
    while (from > 0 && !versions.at(from - 1).packed) --from;
    for (qsizetype i = from; i < versions.size(); ++i) AddRequestIntoNewPack(db, requestId, versions.at(i).updateId, versions.at(i).time);
    return true;
}

void AddRequestsIntoNewPack(ListQuery& list, const QList<int>& selected) {
    auto& db = mainDb();
    {
        // Declared before the transaction, so it is destroyed after it. The inner block ends
        // before list.current() is read below, which therefore sees the restored row.
        KeepPosition keep(list);
        kv::db::Transaction tx(db);
        // The result is ignored on purpose of the loop: requests that do not qualify are passed
        // over and the rest still go in.
        for (int i : selected) PutRequestIntoNewPack(db, text(list.row(i), "Request_id"));
        tx.commit();
    }
    const auto cur = list.current();
    // Without a current row the school is given as -1.
    rq::NotifyRequestStatus(cur ? integer(*cur, "School_ID") : -1, QString(), 0, QDateTime(), rq::dpSigned | rq::dpNewPack, true);
}

void AddSchoolsIntoNewPack(ListQuery& schools, const QList<int>& selected, CommandProgress* progress) {
    auto& db = mainDb();
    ProgressScope scope(progress, kAddSchoolsCaption, QStringLiteral("НЗ"), true, true);
    {
        KeepPosition keep(schools);
        // One query object serves all the schools; BuildRequestSQL sets it up anew for each school
        // in the loop.
        ListQuery requests(db, RequestListLines(), QStringLiteral("querySignedSchoolRequest"));
        kv::db::Transaction tx(db);
        int done = 0;
        for (int i : selected) {
            if (progress) progress->Requests(0, 0);
            kv::core::BuildRequestSQL(QString(), integer(schools.row(i), "School_ID"), requests, nullptr, true, QString(),
                                      RequestListLine5(pgSigned, 0));
            for (int r = 0; r < requests.rowCount(); ++r) {
                const QSqlRecord& row = requests.row(r);
                // The version is looked up again by its key, and the request is skipped if it is
                // not found.
                if (rq::FindRequestVersion(keyOfRow(row))) PutRequestIntoNewPack(db, text(row, "Request_id"));
                if (progress) progress->Requests(r + 1, requests.rowCount());
            }
            if (progress) progress->Schools(++done, schools.rowCount());
        }
        tx.commit();
    }
    const auto cur = schools.current();
    rq::NotifyRequestStatus(cur ? integer(*cur, "School_ID") : -1, QString(), 0, QDateTime(), rq::dpSigned | rq::dpNewPack, true);
}

// Works on exactly the versions selected, without the status test and the search for earlier
// versions in PutRequestIntoNewPack. It sends no notification, so refreshing is left to the
// caller.
void AddVersionsIntoNewPack(ListQuery& list, const QList<int>& selected) {
    auto& db = mainDb();
    kv::db::ControlsDisabled off(list);
    kv::db::Transaction tx(db);
    for (int i : selected) {
        const rq::VersionKey k = keyOfRow(list.row(i));
        AddRequestIntoNewPack(db, k.requestId, k.updateId, k.updateTime);
    }
    tx.commit();
}

// Goes by Request_id alone, so every version of the request held in the new package comes out, not
// just the selected row. Sends no notification itself.
void RemoveRequestListFromPack(ListQuery& list, const QList<int>& selected) {
    auto& db = mainDb();
    kv::db::ControlsDisabled off(list);
    kv::db::Transaction tx(db);
    for (int i : selected) {
        const Params p = {{QStringLiteral("Request_id"), text(list.row(i), "Request_id")},
                          {QStringLiteral("Pack"), NewPackNumber},
                          {QStringLiteral("Node"), kv::core::CurrentNodeId}};
        // This statement has no :Node placeholder, so only the first two parameters are passed.
        db.exec(QStringLiteral("update Request set Pack_out=null where Request_id=:Request_id and Pack_out=:Pack"), {p.at(0), p.at(1)});
        db.exec(QStringLiteral("delete from Pkcont where Node_id=:Node and Pack_num=:Pack and Request_id=:Request_id"), p);
    }
    tx.commit();
}

void UnsignRequestList(ListQuery& list, const QList<int>& selected) {
    auto& db = mainDb();
    int lastSchool = -1;
    {
        kv::db::ControlsDisabled off(list);
        kv::db::Transaction tx(db);
        const QString open = kv::db::isoDateTime(kv::core::OpenUpdateTime());
        for (int i : selected) {
            // Reads the version afresh instead of trusting the list row; one that is no longer
            // found is skipped.
            const auto row = rq::FindRequestVersion(keyOfRow(list.row(i)));
            if (!row) continue;
            const Params key = {{QStringLiteral("Request_id"), text(*row, "Request_id")},
                                {QStringLiteral("Update_id"), integer(*row, "Update_id")},
                                {QStringLiteral("Update_time"), kv::db::isoDateTime(stamp(*row, "Update_time"))}};
            if (!row->isNull(QStringLiteral("Sign_id")))
                db.exec(QStringLiteral("delete from Sign where SIGN_ID=:Id"), {{QStringLiteral("Id"), text(*row, "Sign_id")}});
            // Both updates search by the old Update_time and write the open one. As that time is
            // part of the version key, the Anketa rows must move together with their Request row
            // or they would no longer match it.
            Params set = key;
            set.append({QStringLiteral("Open"), open});
            db.exec(QStringLiteral("update Anketa set Update_time=:Open where Request_id=:Request_id and Update_id=:Update_id "
                                   "and Update_time=:Update_time"),
                    set);
            db.exec(QStringLiteral("update Request set Update_time=:Open, Sign_id=null where Request_id=:Request_id "
                                   "and Update_id=:Update_id and Update_time=:Update_time"),
                    set);
            // Holds the school of the last version actually unsigned, and stays -1 when there was
            // none.
            lastSchool = integer(*row, "School_id");
        }
        tx.commit();
    }
    const auto cur = list.current();
    const rq::VersionKey k = cur ? keyOfRow(*cur) : rq::VersionKey{};
    rq::NotifyRequestStatus(lastSchool, k.requestId, k.updateId, k.updateTime, rq::dpNotSigned | rq::dpSigned, true);
}

void ClearNewPack(ListQuery& schools, ListQuery& requestList, const kv::core::TRequestFilter* filter, CommandProgress* progress) {
    auto& db = mainDb();
    ProgressScope scope(progress, kClearCaption, QStringLiteral("НЗ"), true, false);
    {
        kv::db::ControlsDisabled offSchools(schools);
        kv::db::ControlsDisabled offRequests(requestList);
        kv::db::Transaction tx(db);
        // Set before the loop because the condition passed to BuildRequestSQL refers to it.
        requestList.setParam(kNewPackParam, NewPackNumber);
        for (int i = 0; i < schools.rowCount(); ++i) {
            kv::core::BuildRequestSQL(QString(), integer(schools.row(i), "School_id"), requestList, filter, false, QString(),
                                      QStringLiteral("and r.pack_out=:NewPackNumber and R.History='0'"));
            QList<int> all;
            for (int r = 0; r < requestList.rowCount(); ++r) all << r;
            // The list shows only rows with History '0', but removal goes by request id, so older
            // versions in the same package leave with them. The call opens its own Transaction
            // inside this one.
            RemoveRequestListFromPack(requestList, all);
            if (progress) progress->Schools(i + 1, schools.rowCount());
        }
        tx.commit();
    }
    const auto cur = schools.current();
    rq::NotifyRequestStatus(cur ? integer(*cur, "School_id") : -1, QString(), 0, QDateTime(), rq::dpSigned | rq::dpNewPack, true);
}

// Takes every version in the package, not only those with History '0'; that test applies to the
// school. The request must also have a Pkcont row under the given node and number.
QStringList PackVersionsLines() {
    return {QStringLiteral("select r.* from request r where r.Pack_Out=:PackOut"),
            QStringLiteral("and r.School_id in (select s.School_id from School s, Request r2 where s.History='0'"),
            QStringLiteral("and r2.School_id=s.School_id and r2.pack_out=:PackOutOfSchool)"),
            QStringLiteral("and r.Request_id in (select c.Request_id from Pkcont c where c.Pack_Num=:Pack_Num and c.Node_ID=:Node_ID)"),
            QStringLiteral("order by r.Request_id, r.Update_id, r.Update_time")};
}

void OpenPackVersions(ListQuery& q, int newPackNumber) {
    q.close();
    q.setLines(PackVersionsLines());
    // The same number is bound under three names, one for each place where the query uses it.
    for (const char* n : {"PackOut", "PackOutOfSchool", "Pack_Num"}) q.setParam(QLatin1String(n), newPackNumber);
    q.setParam(QStringLiteral("Node_ID"), kv::core::CurrentNodeId);
    q.open();
}

// Works on its own copy of the row and turns the stored dates into date values for the caption.
// Absent or null fields are left as they are.
QSqlRecord TypedRequestRow(QSqlRecord row) {
    for (const char* f : {"Certificated", "Termin", "Graduated"}) {
        const int i = row.indexOf(QLatin1String(f));
        if (i >= 0 && !row.isNull(i)) row.setValue(i, kv::db::dateFromStored(row.value(i)));
    }
    return row;
}

QString BadSignText(const QSqlRecord& row) {
    return QStringLiteral("Підпис заявки \"") + rq::GetRequestCaption(TypedRequestRow(row), false) + QStringLiteral("\" недостовірний! Перепідписати заявку?");
}

// Returns how many versions were signed again. There is no transaction around the loop, and Abort
// only ends it, without undoing what was already re-signed.
int CheckRequestSigns(ListQuery& rows, const CheckAnswers& answers, CommandProgress* progress) {
    namespace rec = kv::crypto::records;
    auto& dm = kv::core::RequireDataModule();
    kv::db::ControlsDisabled off(rows);
    if (progress) progress->Requests(0, rows.rowCount());
    bool yesToAll = false;
    int resigned = 0;
    rec::SqlSignSource source(dm.dbKVELOR);
    for (int i = 0; i < rows.rowCount(); ++i) {
        const QSqlRecord& row = rows.row(i);
        const rq::VersionKey k = keyOfRow(row);
        rec::TSignedRequest r;
        r.Key = {k.requestId, k.updateId, k.updateTime};
        r.SignId = text(row, "Sign_id");
        r.Caption = rq::GetRequestCaption(TypedRequestRow(row), false);
        if (!rec::CheckRequestSign(r, source, source, false)) {
            // After YesToAll the question is no longer asked, but chooseSigner() is still called
            // for each bad signature, and a false answer from it leaves that version as it is.
            QMessageBox::StandardButton a = yesToAll ? QMessageBox::YesToAll : answers.ask(BadSignText(row));
            if (a == QMessageBox::Abort) break;
            if (a == QMessageBox::YesToAll) yesToAll = true;
            if ((a == QMessageBox::Yes || a == QMessageBox::YesToAll) && answers.chooseSigner())
                if (rec::ResignVersion(k, r.SignId, rec::KeptProgramVersion(r.SignId))) ++resigned;
        }
        if (progress) progress->Requests(i + 1, rows.rowCount());
    }
    return resigned;
}

} // namespace kv::exchange::datapath
