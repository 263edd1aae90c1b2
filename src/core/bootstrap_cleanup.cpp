#include "core/bootstrap_cleanup.h"

#include "core/dmudata.h"
#include "platform/db/transaction.h"

#include <QStringList>

namespace kv::core {

namespace {

// The copied fields, in the order of the registry's layout.
const QStringList& copiedSchoolFields() {
    static const QStringList fields = {"School_date", "Parent_id",  "Nname",      "Zname",      "Rname",       "Local_name",
                                       "Rectorat",    "Dir_post",   "Dir_pib",    "Type",       "Address",     "Resp_pib",
                                       "Resp_phone",  "Resp_fax",   "Resp_email", "Www",        "Region_id",   "District_id",
                                       "Ministry_id", "Stamp_id",   "History"};
    return fields;
}

// The request row `alias` is a signed version.
QString signedRequest(const QString& alias) {
    return QStringLiteral("(%1.Sign_id is not null and exists (select 1 from Sign s where s.SIGN_ID = %1.Sign_id))").arg(alias);
}

} // namespace

void SyncSchools(TdmData& dm) {
    auto& db = dm.dbKVELOR;
    if (!db.hasTable(QStringLiteral("School"))) return;
    kv::db::Transaction tx(db);
    // "<> '0'" is not true for an empty History, so those rows stay, as the registry intends.
    db.exec(QStringLiteral("delete from School where History <> '0'"));
    db.exec(QStringLiteral("delete from RSchool where History <> '0'"));
    // The registry row of each institution once (of several, the latest), so the update is one
    // join and not a search of the registry per field and row.
    db.exec(QStringLiteral("drop table if exists temp.kv_registry"));
    db.exec(QStringLiteral("create temp table kv_registry as select * from (select r.*, row_number() over "
                           "(partition by r.School_id order by r.School_date desc, r.rowid) as kv_n from RSchool r "
                           "where r.School_id in (select School_id from School)) where kv_n = 1"));
    db.exec(QStringLiteral("create unique index temp.kv_registry_id on kv_registry (School_id)"));
    QStringList sets;
    for (const QString& f : copiedSchoolFields()) {
        // The registry may hold an empty History; that must not make a current institution
        // non-current.
        sets << (f == QLatin1String("History") ? QStringLiteral("History = coalesce(g.History, School.History)")
                                               : QStringLiteral("%1 = g.%1").arg(f));
    }
    // An institution pasted into another district has a second current row of its number: the
    // registry's date and district would make the two rows one key, or undo the paste.
    db.exec(QStringLiteral("update School set %1 from kv_registry g where g.School_id = School.School_id and School.History = '0' "
                           "and (select count(*) from School x where x.School_id = School.School_id and x.History = '0') = 1")
                .arg(sets.join(QStringLiteral(", "))));
    db.exec(QStringLiteral("drop table temp.kv_registry"));
    tx.commit();
}

void CleanOrphans(TdmData& dm) {
    auto& db = dm.dbKVELOR;
    kv::db::Transaction tx(db);
    db.exec(QStringLiteral("update Request set Faculty_id = null where Faculty_id is not null "
                           "and Faculty_id not in (select Faculty_id from Faculty where Faculty_id is not null) "
                           "and not %1")
                .arg(signedRequest(QStringLiteral("Request"))));
    db.exec(QStringLiteral("delete from Pkcont where not exists (select 1 from Request r where r.Request_id = Pkcont.Request_id "
                           "and r.Update_id = Pkcont.Update_id and r.Update_time = Pkcont.Update_time)"));
    tx.commit();
}

void FillNullDefaults(TdmData& dm) {
    auto& db = dm.dbKVELOR;
    const QString unsignedBlock =
        QStringLiteral("not exists (select 1 from Request r where r.Request_id = Anketa.Request_id and r.Update_id = Anketa.Update_id "
                       "and r.Update_time = Anketa.Update_time and %1)")
            .arg(signedRequest(QStringLiteral("r")));
    kv::db::Transaction tx(db);
    db.exec(QStringLiteral("update Anketa set Payment = '0' where Payment is null and %1").arg(unsignedBlock));
    db.exec(QStringLiteral("update Anketa set Dp_class = '0' where Dp_class is null and %1").arg(unsignedBlock));
    tx.commit();
}

} // namespace kv::core
