#include "requests/texts/fixreport.h"

#include "core/dmudata.h"
#include "core/rowversions.h"
#include "core/util.h"
#include "platform/db/transaction.h"
#include "platform/system/error.h"
#include "requests/broadcasts.h"
#include "requests/changeblocks.h"
#include "requests/gates.h"
#include "requests/requestops.h"
#include "requests/requeststatus.h"

namespace kv::requests::texts {

using kv::KvError;

namespace {

kv::core::TdmData& dm() { return kv::core::RequireDataModule(); }

// Unsigning is confirmed in the signing dialog, as everywhere else; a cancelled dialog leaves the
// block signed.
bool unsignThroughDialog(const VersionKey& key) {
    SignerGate* gate = GetSignerGate();
    if (!gate) throw KvError(QStringLiteral("Діалог підпису не створено"));
    if (!gate->Execute(QStringLiteral("Підтвердити"))) return false;
    return UnsignRequest(key, false);
}

// The request's last block when it is open (not signed).
std::optional<QSqlRecord> openBlock(const QString& requestId) {
    QSqlRecord last;
    const RequestStatus s = GetRequestStatus(requestId, &last);
    // A cancelled block is a block like any other here: the repair writes into it while it is open.
    if (s < 0 || HasFlag(s, rsSigned)) return std::nullopt;
    if (AsDateTime(last.value("Update_time")) != kv::core::OpenUpdateTime()) return std::nullopt;
    return last;
}

} // namespace

bool PrepareFixBlock(const QString& requestId) {
    QSqlRecord last;
    const RequestStatus s = GetRequestStatus(requestId, &last);
    if (s < 0) return false;
    // Every decision is taken on and carried out on the last block: it is the only one a block
    // can be opened after or a signature taken from.
    const VersionKey key = KeyOf(last);
    switch (DecideRequestChange(s)) {
    case ChangeDecision::NewBlock:
        if (!OpenNewBlock(key, true, false)) return false;
        NotifyRequestStatus(last.value("School_id").toInt(), requestId, key.updateId + 1, kv::core::OpenUpdateTime(),
                            dpNotSigned, false);
        break;
    case ChangeDecision::TakeOutAndUnsign:
        RemoveRequestFromPack(key, 0, false);
        unsignThroughDialog(key);
        break;
    case ChangeDecision::UnsignOnly: unsignThroughDialog(key); break;
    case ChangeDecision::None: break;
    }
    return openBlock(requestId).has_value();
}

void MakeVersionCurrent(const QSqlRecord& fix, const QSqlRecord& version) {
    auto& d = dm();
    const QString requestId = fix.value("Request_id").toString();
    const QString anketaId = fix.value("Anketa_id").toString();
    PrepareFixBlock(requestId);
    const auto block = openBlock(requestId);
    // No row may leave or enter a signed block.
    if (!block)
        throw KvError(QStringLiteral("Заявка не має відкритого блоку змін.\rВерсію анкети не зроблено актуальною."));
    const auto source = d.tblAnketa.locate({"Request_id", "Update_id", "Update_time", "Anketa_id"},
                                           {version.value("Request_id"), version.value("Update_id"),
                                            version.value("Update_time"), version.value("Anketa_id")});
    if (!source) throw KvError(QStringLiteral("Версію анкети не знайдено"));
    kv::db::FieldValues values;
    for (const auto& [field, value] : RowValues(*source, "Anketa")) {
        const QString f = field.toLower();
        if (f == "update_id" || f == "update_time" || f == "history" || f == "oper" || f == "anketa_id") continue;
        values.append({field, value});
    }
    values.append({"Anketa_id", anketaId});
    values.append({"Update_id", block->value("Update_id")});
    values.append({"Update_time", block->value("Update_time")});
    values.append({QStringLiteral("Oper"), QVariant("1")});
    values.append({QStringLiteral("History"), QVariant("0")});
    const QStringList key = {"Request_id", "Update_id", "Update_time", "Anketa_id"};
    const QVariantList keyValues = {requestId, block->value("Update_id"), block->value("Update_time"), anketaId};
    kv::db::Transaction tx(d.dbKVELOR);
    if (d.tblAnketa.locate(key, keyValues))
        d.tblAnketa.update(values, key, keyValues);
    else
        d.tblAnketa.insert(values);
    kv::core::MarkLastVersionActual(anketaId, d.tblA_id);
    tx.commit();
    RefreshAllRequestCont(requestId, nullptr);
}

} // namespace kv::requests::texts
