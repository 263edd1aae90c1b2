#include "reports/stats/statistics.h"

#include <QSqlQuery>

namespace kv::reports::stats {

namespace {

bool forDistricts(StatKind k) { return k == StatKind::RegionDistr; }

QString institutionCondition(StatKind k) {
    switch (k) {
    case StatKind::District: return QStringLiteral("S.District_ID=:District_ID AND S.Type<=2");
    case StatKind::RegionRegion: return QStringLiteral("(S.District_ID IS NULL OR S.District_ID='') AND S.Type<=2");
    case StatKind::RegionDistr: return QStringLiteral("S.District_ID<>'' AND S.Type<=2");
    case StatKind::Ptu: return QStringLiteral("S.Type=4");
    }
    return {};
}

QString documentTypes(StatKind k) {
    return k == StatKind::Ptu ? QStringLiteral("R.Okr IN (2,3,4,13,14)") : QStringLiteral("R.Okr IN (1,2)");
}

// The distinction classes a row counts; the districts and the vocational schools count all.
bool classCounted(StatKind k, const QString& dp) {
    if (k == StatKind::RegionDistr || k == StatKind::Ptu) return true;
    return dp == QLatin1String("0") || dp == QLatin1String("1") || dp == QLatin1String("2");
}

void count(StatKind k, StatRow& row, int okr, const QString& dp, int n) {
    const bool zag = dp == QLatin1String("0"), one = dp == QLatin1String("1"), two = dp == QLatin1String("2");
    const bool base = k == StatKind::Ptu ? (okr == 3 || okr == 4) : okr == 1;
    if (base && classCounted(k, dp)) {
        row.baseCount += n;
        if (zag) row.baseZagalni += n;
        if (one) row.baseVidznaka += n;
    } else if (okr == 2 && classCounted(k, dp)) {
        row.fullCount += n;
        if (zag) row.fullZagalni += n;
        if (two) row.fullSilver += n;
        if (one) row.fullGold += n;
    } else if (k == StatKind::Ptu && (okr == 13 || okr == 14)) {
        row.krCount += n;
    }
}

void addTo(StatRow& sum, const StatRow& r) {
    sum.baseCount += r.baseCount;
    sum.baseZagalni += r.baseZagalni;
    sum.baseVidznaka += r.baseVidznaka;
    sum.fullCount += r.fullCount;
    sum.fullZagalni += r.fullZagalni;
    sum.fullSilver += r.fullSilver;
    sum.fullGold += r.fullGold;
    sum.krCount += r.krCount;
}

} // namespace

StatSql statisticsSql(const StatQuery& q) {
    // A questionnaire joins its request's current row by Request_ID, so a current questionnaire
    // left in an older change block still counts. The joins run from the institutions down their
    // indexes (CROSS JOIN keeps that order): a whole region would otherwise scan every
    // questionnaire and look its request up.
    const QString key = forDistricts(q.kind) ? QStringLiteral("S.District_ID") : QStringLiteral("S.School_ID");
    const QString name = forDistricts(q.kind) ? QStringLiteral("NULL") : QStringLiteral("S.Nname");
    const QString grouped =
        QStringLiteral("SELECT %1 AS RowKey, %2 AS RowName, R.Okr AS Okr, A.Dp_Class AS Dp_Class, A.Payment AS Payment, "
                       "COUNT(*) AS Cnt "
                       "FROM School S "
                       "CROSS JOIN Request R ON R.School_ID=S.School_ID AND R.History='0' AND R.Oper<>'2' "
                       "CROSS JOIN Anketa A ON A.Request_ID=R.Request_ID AND A.History='0' AND A.Oper<>'2' "
                       "WHERE S.History='0' AND S.Region_ID=:Region_ID AND %3 "
                       "AND %4 AND R.Certificated BETWEEN :DateFrom AND :DateTo "
                       "GROUP BY %1, R.Okr, A.Dp_Class, A.Payment")
            .arg(key, name, institutionCondition(q.kind), documentTypes(q.kind));
    StatSql out;
    if (forDistricts(q.kind))
        out.text = QStringLiteral("SELECT g.RowKey, D.District_Name AS RowName, g.Okr, g.Dp_Class, g.Payment, g.Cnt, "
                                  "D.District_ID IS NOT NULL AS Known "
                                  "FROM (%1) g LEFT JOIN (SELECT District_ID, MIN(District_Name) AS District_Name "
                                  "FROM District GROUP BY District_ID) D ON D.District_ID=g.RowKey "
                                  "ORDER BY D.District_Name COLLATE CP1251, g.RowKey")
                       .arg(grouped);
    else
        out.text = QStringLiteral("SELECT * FROM (%1) g ORDER BY upper(g.RowName) COLLATE CP1251, g.RowKey").arg(grouped);
    out.params = {{QStringLiteral("Region_ID"), q.regionId},
                  {QStringLiteral("DateFrom"), q.dateFrom},
                  {QStringLiteral("DateTo"), q.dateTo}};
    if (q.kind == StatKind::District) out.params.append({QStringLiteral("District_ID"), q.districtId});
    return out;
}

StatData collectStatistics(kv::db::Database& db, const StatQuery& q) {
    const StatSql sql = statisticsSql(q);
    QSqlQuery rows = db.exec(sql.text, sql.params);
    StatData out;
    const bool districts = forDistricts(q.kind);
    while (rows.next()) {
        const int n = rows.value(5).toInt();
        out.docCount += n;
        const QString payment = rows.value(4).toString();
        if (payment == QLatin1String("0")) out.budget += n;
        if (payment == QLatin1String("1")) out.contract += n;
        // Only the districts of the District table make rows; the header counts every institution.
        if (districts && !rows.value(6).toBool()) continue;
        const QString key = rows.value(0).toString();
        if (out.rows.empty() || out.rows.back().key != key) {
            out.rows.push_back({});
            out.rows.back().key = key;
            out.rows.back().name = rows.value(1).toString();
        }
        count(q.kind, out.rows.back(), rows.value(2).toInt(), rows.value(3).toString().trimmed(), n);
    }
    for (const StatRow& r : out.rows) addTo(out.totals, r);
    return out;
}

} // namespace kv::reports::stats
