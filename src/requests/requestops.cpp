#include "requests/requestops.h"

#include "core/dmudata.h"
#include "core/listqueries.h"
#include "core/rowversions.h"
#include "core/util.h"
#include "crypto/Rnd32.h"
#include "platform/db/transaction.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"
#include "requests/broadcasts.h"
#include "requests/gates.h"
#include "requests/requeststatus.h"

#include <QSqlField>

namespace kv::requests {

using kv::core::dmData;
using kv::core::BuildAnketaSQL;
using kv::core::BuildRequestSQL;

namespace {

kv::core::TdmData& dm() { return kv::core::RequireDataModule(); }

const QStringList kKey = {"Request_id", "Update_id", "Update_time"};
QVariantList keyValues(const VersionKey& k) { return {k.requestId, k.updateId, k.updateTime}; }

// The request fields the requisites dialog edits, written back after OK.
const QStringList kRequisites = {"Okr",       "Certificated", "Termin",     "Forma", "Faculty_id",
                                 "Spec_id",   "Spec_name",    "Qual_Name",  "Group_name", "Note"};

kv::db::FieldValues pick(const QSqlRecord& row, const QStringList& fields) {
    kv::db::FieldValues out;
    for (const QString& f : fields) out.append({f, row.value(f)});
    return out;
}

QString caption(const QSqlRecord& row) { return GetRequestCaption(row, false); }

int schoolOf(const QSqlRecord& row) { return row.value("School_id").toInt(); }

} // namespace

VersionKey KeyOf(const QSqlRecord& row) {
    return {row.value("Request_id").toString(), row.value("Update_id").toInt(), AsDateTime(row.value("Update_time"))};
}

std::optional<QSqlRecord> FindRequestVersion(const VersionKey& key) { return dm().tblRequest.locate(kKey, keyValues(key)); }

QList<std::pair<QString, QVariant>> RowValues(const QSqlRecord& row, const QString& table) {
    kv::db::FieldValues out;
    for (const auto& f : dm().dbKVELOR.tableDef(table).fields)
        if (row.indexOf(f.name) >= 0) out.append({f.name, row.value(f.name)});
    return out;
}

QSqlRecord EmptyRow(const QString& table) {
    QSqlRecord r;
    for (const auto& f : dm().dbKVELOR.tableDef(table).fields) r.append(QSqlField(f.name));
    return r;
}

QString AddRequest(int schoolId, kv::db::ListQuery* list, const TRequestFilter* filter, bool askToOpen,
                   const QString& extraText, const std::optional<QString>& sortField) {
    auto& d = dm();
    RequisitesEditor* editor = GetRequisitesEditor();
    if (!editor) throw KvError(QStringLiteral("Діалог реквізитів заявки не створено"));
    const auto school = d.tblSchool.lastInRange({schoolId});
    QSqlRecord row = EmptyRow("Request");
    const QString id = QString::fromStdString(kv::crypto::GenerateRandomId(12));
    row.setValue("School_id", schoolId);
    row.setValue("Request_id", id);
    row.setValue("Update_id", 0);
    row.setValue("Update_time", kv::core::OpenUpdateTime());
    row.setValue("History", "0");
    row.setValue("Oper", "0");
    const QString heading = QStringLiteral("Навчальний заклад: ") + (school ? school->value("Nname").toString() : QString());
    if (!editor->EditRequisites(row, true, true, heading)) return {};
    {
        kv::db::Transaction tx(d.dbKVELOR);
        d.tblRequest.insert(RowValues(row, "Request"));
        tx.commit();
    }
    RefreshAllRequestCount(schoolId, list);
    if (list) BuildRequestSQL(id, schoolId, *list, filter, true, QString(), extraText, sortField);
    if (askToOpen && kv::sys::askYesNo(nullptr, QStringLiteral("Відкрити заявку?")))
        OpenRequest(id, 0, kv::core::OpenUpdateTime());
    return id;
}

bool ZminRequest(const VersionKey& key, kv::db::ListQuery* list) {
    auto& d = dm();
    RequisitesEditor* editor = GetRequisitesEditor();
    if (!editor) throw KvError(QStringLiteral("Діалог реквізитів заявки не створено"));
    QSqlRecord last;
    const RequestStatus status = GetRequestStatus(key.requestId, &last);
    if (status < 0 || HasFlag(status, rsCancelled)) return false;
    QSqlRecord row = last;
    if (HasFlag(status, rsSigned)) {
        // Intended: the signed version itself is edited, so its stored signature no longer verifies.
        const auto version = FindRequestVersion(key);
        if (!version) return false;
        const QString q = QStringLiteral("Зміна реквізитів стосуватиметься усіх анкет у заявці, навіть якщо вони уже "
                                         "відіслані. Ви дійсно бажаєте змінити реквізити заявки \r'") +
                          caption(*version) + QStringLiteral("'?");
        if (!kv::sys::askYesNo(nullptr, q)) return false;
        row = *version;
    }
    const VersionKey target = KeyOf(row);
    bool broadcastStatus = false;
    if (key.updateId > 0 && row.value("Oper").toString() != QLatin1String("1")) {
        row.setValue("Oper", "1");
        broadcastStatus = true;
    }
    const bool canChangeOkr = !HasFlag(status, rsChanged) && !HasFlag(status, rsCancelled) &&
                              d.tblAnketa.count(keyValues(key)) == 0;
    if (!editor->EditRequisites(row, false, canChangeOkr, QString())) return true;
    {
        kv::db::Transaction tx(d.dbKVELOR);
        d.tblRequest.update(pick(row, kRequisites + QStringList{"Oper"}), kKey, keyValues(target));
        tx.commit();
    }
    if (broadcastStatus) NotifyRequestStatus(schoolOf(row), key.requestId, key.updateId, key.updateTime, dpNotSigned, false);
    UpdateAllRequestRekv(schoolOf(row), key.requestId, list);
    return true;
}

int DeleteRequest(const VersionKey& key) {
    auto& d = dm();
    QSqlRecord last;
    const RequestStatus status = GetRequestStatus(key.requestId, &last);
    // Only the last block, neither signed nor cancelled, can be deleted or cancelled.
    if (status < 0 || HasFlag(status, rsSigned) || HasFlag(status, rsCancelled)) return 0;
    const auto version = FindRequestVersion(key);
    if (!version || !SameVersion(*version, last)) return 0;
    if (!kv::sys::askYesNo(nullptr, QStringLiteral("Ви дійсно бажаєте вилучити заявку \r'") + caption(*version) +
                                        QStringLiteral("'?")))
        return 0;
    const int school = schoolOf(*version);
    kv::db::Transaction tx(d.dbKVELOR);
    if (key.updateId == 0) {
        d.tblAnketa.remove({"Request_id"}, {key.requestId});
        d.tblRequest.remove(kKey, keyValues(key));
        tx.commit();
        RefreshAllRequestCount(school, nullptr);
        return 2;
    }
    d.tblRequest.update({{"Oper", "2"}}, kKey, keyValues(key));
    tx.commit();
    NotifyRequestStatus(school, key.requestId, key.updateId, key.updateTime, dpNotSigned, false);
    return 1;
}

void RemoveRequestFromPack(const VersionKey& key, unsigned char dataPathTabs, bool reposition) {
    auto& d = dm();
    const int pack = NewPackNumber();
    const auto last = d.tblRequest.lastInRange({key.requestId});
    {
        kv::db::Transaction tx(d.dbKVELOR);
        // Every version of the request in that package leaves it; earlier packages keep theirs.
        for (const QSqlRecord& row : d.tblRequest.range({key.requestId})) {
            if (row.isNull("Pack_out") || row.value("Pack_out").toInt() != pack) continue;
            const VersionKey v = KeyOf(row);
            d.tblRequest.update({{"Pack_out", QVariant()}}, kKey, keyValues(v));
            d.tblPackContent.remove({"Node_id", "Pack_num", "Request_id", "Update_id", "Update_time"},
                                    {kv::core::CurrentNodeId, pack, v.requestId, v.updateId, v.updateTime});
        }
        tx.commit();
    }
    NotifyRequestStatus(last ? schoolOf(*last) : 0, key.requestId, key.updateId, key.updateTime,
                        dataPathTabs | dpSigned | dpNewPack, reposition);
}

bool UnsignRequest(const VersionKey& key, bool reposition) {
    auto& d = dm();
    const auto version = FindRequestVersion(key);
    if (!version) return false;
    const auto last = d.tblRequest.lastInRange({key.requestId});
    // Only the signed last block, out of every package: unsigning changes the block's key.
    if (!last || !SameVersion(*version, *last) || version->isNull("Sign_id") || !version->isNull("Pack_out")) return false;
    const QDateTime open = kv::core::OpenUpdateTime();
    {
        kv::db::Transaction tx(d.dbKVELOR);
        d.tblSign.remove({"SIGN_ID"}, {version->value("Sign_id")});
        d.tblAnketa.update({{"Update_time", open}}, kKey, keyValues(key));
        d.tblRequest.update({{"Update_time", open}, {"Sign_id", QVariant()}}, kKey, keyValues(key));
        tx.commit();
    }
    NotifyRequestStatus(schoolOf(*version), key.requestId, key.updateId, key.updateTime, dpNotSigned | dpSigned, reposition);
    return true;
}

bool CancelAnketaOper(const QSqlRecord& version, kv::db::ListQuery* list, const TAnketaFilter* filter,
                      const std::optional<QString>& sortField) {
    auto& d = dm();
    const QString anketaId = version.value("anketa_id").toString().left(12);
    const QString requestId = version.value("request_id").toString().left(12);
    const int updateId = version.value("update_id").toInt();
    const QDateTime updateTime = AsDateTime(version.value("update_time"));
    const QString pib = kv::core::PibToText(version.value("Pib").toString());
    const auto row = d.tblA_id.locate({"Anketa_id", "Request_id", "Update_id", "Update_time"},
                                      {anketaId, requestId, updateId, updateTime});
    if (!row) {
        kv::sys::showError(nullptr, QStringLiteral("Не знайдено анкету \"") + pib + QStringLiteral("\"!"));
        return false;
    }
    // Only an operation of the request's last block, while that block is open, can be undone.
    QSqlRecord last;
    const RequestStatus status = GetRequestStatus(requestId, &last);
    if (status < 0 || HasFlag(status, rsSigned) || last.value("Update_id").toInt() != updateId ||
        AsDateTime(last.value("Update_time")) != updateTime)
        return false;
    if (!kv::sys::askYesNo(nullptr, QStringLiteral("Ви дійсно бажаєте відмінити ") +
                                        kv::core::OperNoun(row->value("Oper").toInt()) + QStringLiteral(" анкети \"") + pib +
                                        QStringLiteral("\"?")))
        return false;
    {
        kv::db::Transaction tx(d.dbKVELOR);
        d.tblAnketa.remove({"Request_id", "Update_id", "Update_time", "Anketa_id"}, {requestId, updateId, updateTime, anketaId});
        kv::core::MarkLastVersionActual(anketaId, d.tblA_id);
        tx.commit();
    }
    RefreshAllRequestCont(requestId, list);
    if (list) BuildAnketaSQL(requestId, anketaId, *list, filter, sortField);
    return true;
}

bool CancelRequestBlock(const VersionKey& key) {
    auto& d = dm();
    const auto version = FindRequestVersion(key);
    if (!version) {
        kv::sys::showError(nullptr, QStringLiteral("Не знайдено блок змін до заявки!"));
        return false;
    }
    QSqlRecord last;
    const RequestStatus status = GetRequestStatus(key.requestId, &last);
    if (HasFlag(status, rsSigned) || !SameVersion(*version, last)) return false;
    if (!kv::sys::askYesNo(nullptr, QStringLiteral("Ви дійсно бажаєте відмінити даний блок змін до заявки?"))) return false;
    const int school = schoolOf(*version);
    {
        kv::db::Transaction tx(d.dbKVELOR);
        for (const QSqlRecord& a : d.tblAnketa.range(keyValues(key))) {
            const QString anketaId = a.value("Anketa_id").toString();
            d.tblAnketa.remove({"Request_id", "Update_id", "Update_time", "Anketa_id"},
                               {key.requestId, key.updateId, key.updateTime, anketaId});
            kv::core::MarkLastVersionActual(anketaId, d.tblA_id);
        }
        d.tblRequest.remove(kKey, keyValues(key));
        kv::core::MarkLastVersionActual(key.requestId, d.tblRequest);
        tx.commit();
    }
    NotifyRequestStatus(school, key.requestId, 0, QDateTime(), dpNotSigned, false);
    return true;
}

} // namespace kv::requests
