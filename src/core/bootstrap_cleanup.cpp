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
    // Of several registry rows of one institution the latest is taken.
    const QString pick = QStringLiteral("(select %1 from RSchool r where r.School_id = School.School_id "
                                        "order by r.School_date desc, r.rowid limit 1)");
    QStringList sets;
    for (const QString& f : copiedSchoolFields()) {
        const QString value = pick.arg(QStringLiteral("r.") + f);
        // The registry may hold an empty History; that must not make a current institution
        // non-current.
        sets << (f == QLatin1String("History") ? QStringLiteral("History = coalesce(%1, History)").arg(value)
                                               : QStringLiteral("%1 = %2").arg(f, value));
    }
    db.exec(QStringLiteral("update School set %1 where History = '0' and "
                           "exists (select 1 from RSchool r where r.School_id = School.School_id)")
                .arg(sets.join(QStringLiteral(", "))));
    tx.commit();
}

void CleanOrphans(TdmData& dm) {
    auto& db = dm.dbKVELOR;
    kv::db::Transaction tx(db);
    db.exec(QStringLiteral("update Request set Faculty_id = null where Faculty_id is not null "
                           "and not exists (select 1 from Faculty f where f.Faculty_id = Request.Faculty_id) "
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
