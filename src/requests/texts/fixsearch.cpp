#include "requests/texts/fixreport.h"

#include "core/dialogs.h"
#include "core/dmudata.h"
#include "platform/db/transaction.h"
#include "platform/db/values.h"
#include "platform/system/error.h"

#include <QLabel>
#include <QProgressBar>

namespace kv::requests::texts {

using kv::KvError;
using namespace kv::db;

namespace {

kv::core::TdmData& dm() { return kv::core::RequireDataModule(); }

// The institution's district condition on alias S; an institution without a district matches "".
QString districtCondition(const FixDistrict& d, Params& p) {
    if (d.id.isEmpty()) return QStringLiteral("S.District_ID is null");
    p << std::pair<QString, QVariant>("district", d.id);
    return QStringLiteral("S.District_ID=:district");
}

QList<QSqlRecord> records(QSqlQuery q, const QString& typedBy = {}) {
    QList<QSqlRecord> out;
    const TableDef* def = typedBy.isEmpty() ? nullptr : &dm().dbKVELOR.tableDef(typedBy);
    while (q.next()) {
        QSqlRecord r = q.record();
        if (def)
            for (int i = 0; i < r.count(); ++i)
                if (const auto* f = def->field(r.fieldName(i))) r.setValue(i, fromStored(*f, q.value(i)));
        out << r;
    }
    return out;
}

bool sameValue(const QVariant& a, const QVariant& b) {
    const QString x = a.isNull() ? QString() : a.toString();
    const QString y = b.isNull() ? QString() : b.toString();
    return x == y;
}

} // namespace

TableDef FixReportDef() {
    return {kFixTable, QStringLiteral("FixReport.db"),
            {alpha("Request_id", 12), longInt("Update_id"), timestamp("Update_time"), alpha("Anketa_id", 12),
             alpha("Oper", 1), alpha("Pib", 80), alpha("Sex", 1), date("Birthday"), alpha("Dp_class", 2),
             alpha("Pers_doc_type", 1), alpha("Pers_doc_seria", 10), alpha("Pers_doc_num", 10), alpha("Ipn", 10),
             blob("Photo"), date("Study_begin"), date("Study_end"), alpha("Payment", 1), alpha("HostelNumber", 50),
             alpha("History", 1), longInt("School_ID"), alpha("District_ID", 8)},
            {}};
}

QString DistrictCaption(const FixDistrict& d) { return d.name.isEmpty() ? kRegionalSchools : d.name; }

QList<FixDistrict> FixDistricts() {
    QSqlQuery q = dm().dbKVELOR.exec(QStringLiteral(
        "select distinct S.District_ID, D.DISTRICT_NAME from School S left join District D on D.DISTRICT_ID=S.District_ID "
        "where S.History='0' and (select count(*) from Request R where R.School_ID=S.School_ID)>2 "
        "order by D.DISTRICT_NAME collate CP1251, S.District_ID"));
    QList<FixDistrict> out;
    while (q.next()) out << FixDistrict{q.value(0).toString(), q.value(1).toString()};
    return out;
}

void RecreateFixReport() {
    Database& db = dm().dbKVELOR;
    if (db.hasTable(kFixTable)) db.dropTable(kFixTable);
    db.createTable(FixReportDef());
}

int SearchDistrict(const FixDistrict& district, kv::core::TfrmSplash* progress) {
    Database& db = dm().dbKVELOR;
    if (progress) {
        progress->labelAction->setText(DistrictCaption(district));
        progress->repaint();
    }
    Params p;
    const QString cond = districtCondition(district, p);
    QList<std::pair<QString, int>> requests;
    {
        QSqlQuery q = db.exec(QStringLiteral("select R.Request_ID, R.School_ID from Request R where exists (select 1 "
                                             "from School S where S.School_ID=R.School_ID and ") +
                                  cond + QStringLiteral(") group by R.Request_ID, R.School_ID having count(*)>2"),
                              p);
        while (q.next()) requests.append({q.value(0).toString(), q.value(1).toInt()});
    }
    if (progress) {
        progress->progresRequest->setRange(0, int(requests.size()));
        progress->progresRequest->setValue(0);
        progress->progresAnketa->setValue(0);
    }
    QStringList copied;
    for (const FieldDef& f : FixReportDef().fields)
        if (f.name != QLatin1String("School_ID") && f.name != QLatin1String("District_ID")) copied << f.name;
    const QString columns = copied.join(QLatin1Char(','));
    const QStringList compared = {"pib", "sex", "dp_class"};
    int found = 0;
    Transaction tx(db);
    for (const auto& [requestId, schoolId] : requests) {
        if (progress) progress->progresAnketa->setValue(0);
        QStringList anketas;
        QSqlQuery a = db.exec(QStringLiteral("select Anketa_ID from Anketa where Request_ID=:r group by Anketa_ID "
                                             "having count(*)>2"),
                              {{"r", requestId}});
        while (a.next()) anketas << a.value(0).toString();
        if (progress) progress->progresAnketa->setRange(0, int(anketas.size()));
        for (const QString& anketaId : anketas) {
            const QList<QSqlRecord> v = records(db.exec(
                QStringLiteral("select * from Anketa where Request_ID=:r and Anketa_ID=:a order by Update_ID, Update_Time"),
                {{"r", requestId}, {"a", anketaId}}));
            bool differs = false;
            for (int i = int(v.size()) - 1; i >= 1 && !differs; --i)
                for (int c = 0; c < v[i].count() && !differs; ++c)
                    if (compared.contains(v[i].fieldName(c).toLower()) && !sameValue(v[i].value(c), v[0].value(c)))
                        differs = true;
            if (differs) {
                const QSqlRecord& last = v.last();
                db.exec(QStringLiteral("insert into FixReport (") + columns +
                            QStringLiteral(",School_ID,District_ID) select ") + columns +
                            QStringLiteral(",:school,:district from Anketa where Request_id=:r and Update_id=:u and "
                                           "Update_time=:t and Anketa_id=:a"),
                        {{"school", schoolId},
                         {"district", district.id.isEmpty() ? QVariant() : QVariant(district.id)},
                         {"r", requestId},
                         {"u", last.value("Update_id")},
                         {"t", last.value("Update_time")},
                         {"a", anketaId}});
                ++found;
            }
            if (progress) progress->progresAnketa->setValue(progress->progresAnketa->value() + 1);
        }
        if (progress) {
            progress->progresRequest->setValue(progress->progresRequest->value() + 1);
            progress->repaint();
        }
    }
    tx.commit();
    return found;
}

QList<QSqlRecord> FixSchools(const FixDistrict& district) {
    Params p;
    const QString cond = districtCondition(district, p);
    return records(dm().dbKVELOR.exec(QStringLiteral("select S.School_ID, S.NName from School S where ") + cond +
                                          QStringLiteral(" and S.History='0' and S.School_ID in (select School_ID from "
                                                         "FixReport) order by S.NName collate CP1251, S.School_ID"),
                                      p));
}

QList<QSqlRecord> FixAnketas(int schoolId) {
    return records(dm().dbKVELOR.exec(
                       QStringLiteral("select F.*, O.Short_name, R.Okr from FixReport F join Request R on "
                                      "R.Request_ID=F.Request_ID and R.History='0' and R.School_ID=:s join Okr O on "
                                      "O.Okr_ID=R.Okr order by F.Request_ID, F.Pib collate CP1251"),
                       {{"s", schoolId}}),
                   kFixTable);
}

QList<QSqlRecord> AnketaHistory(const QString& requestId, const QString& anketaId) {
    return records(dm().dbKVELOR.exec(
                       QStringLiteral("select A.* from Anketa A where A.Request_ID=:r and A.Anketa_ID=:a and exists "
                                      "(select 1 from Request R where R.Request_ID=A.Request_ID and "
                                      "R.Update_ID=A.Update_ID and R.Update_Time=A.Update_Time) "
                                      "order by A.Update_ID desc, A.Update_Time desc, A.History"),
                       {{"r", requestId}, {"a", anketaId}}),
                   QStringLiteral("Anketa"));
}

} // namespace kv::requests::texts
