// The regional general order on a regional centre's database: 10,000 institutions of one region
// in 20 districts, 100,000 requests, 1,000,000 questionnaires. Filling a form (its one grouped
// query, the rows, the texts and the laid-out pages) beside the bare grouped query.

#include "core/dmudata.h"
#include "core/schema.h"
#include "core/util.h"
#include "platform/db/transaction.h"
#include "platform/report/layout.h"
#include "reports/stats/frmStatistic.h"
#include "reports/stats/statistics.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace kv::core;
using namespace kv::reports::stats;

namespace {

constexpr int kSchools = 10'000;
constexpr int kRequests = 100'000;
constexpr int kAnketasPerRequest = 10;
constexpr int kDistricts = 20;

const QDate kFrom(2003, 9, 1), kTo(2004, 9, 1);

std::unique_ptr<QTemporaryDir> g_home;
std::unique_ptr<TdmData> g_dm;

QString districtId(int d) { return QStringLiteral("01%1").arg(d, 2, 10, QChar('0')); }
int schoolType(int s) { return s % 10 == 9 ? 4 : 1 + s % 2; }

void generate() {
    g_home = std::make_unique<QTemporaryDir>();
    const QString data = QDir(g_home->path()).filePath("DATA");
    QDir().mkpath(data);
    g_dm = std::make_unique<TdmData>();
    g_dm->Open(data);
    for (const auto& t : schema::Tables()) g_dm->CreateTableIfMissing(t.component);

    QElapsedTimer timer;
    timer.start();
    auto& db = g_dm->dbKVELOR;
    kv::db::Transaction tx(db);
    kv::db::RowWriter district(db, "District", {"DISTRICT_ID", "REGION_ID", "DISTRICT_NAME"});
    for (int d = 1; d <= kDistricts; ++d) district.write({districtId(d), "01", QStringLiteral("Район %1").arg(d)});
    kv::db::RowWriter school(db, "School", {"School_id", "School_date", "Nname", "Type", "Region_id", "District_id", "History"});
    for (int s = 1; s <= kSchools; ++s)
        school.write({s, QDate(2020, 1, 1), QStringLiteral("Заклад № %1").arg(s), schoolType(s), "01",
                      s % 21 == 0 ? QVariant() : QVariant(districtId(1 + s % kDistricts)), "0"});
    kv::db::RowWriter request(db, "Request", {"Request_id", "Update_id", "Update_time", "School_id", "Oper", "Okr",
                                              "Certificated", "History"});
    kv::db::RowWriter anketa(db, "Anketa", {"Request_id", "Update_id", "Update_time", "Anketa_id", "Oper", "Pib", "Sex",
                                            "Dp_class", "Payment", "History"});
    const QDateTime signedAt(QDate(2004, 6, 1), QTime(12, 0));
    int anketaNo = 0;
    for (int r = 0; r < kRequests; ++r) {
        const QString rid = QStringLiteral("R%1").arg(r, 7, 10, QChar('0'));
        const int s = 1 + r % kSchools;
        const int okr = schoolType(s) == 4 ? (r / kSchools % 3 == 0 ? 3 : r / kSchools % 3 == 1 ? 2 : 13) : 1 + r / kSchools % 2;
        request.write({rid, 0, signedAt, s, r % 50 == 0 ? "2" : "0", okr, QDate(2003, 1, 1).addDays(r % 900), "0"});
        for (int a = 0; a < kAnketasPerRequest; ++a, ++anketaNo)
            anketa.write({rid, 0, signedAt, QStringLiteral("A%1").arg(anketaNo, 9, 10, QChar('0')), "0",
                          QStringLiteral("Особа %1").arg(anketaNo), "0", QString::number(anketaNo % 7 == 0 ? 1 : anketaNo % 11 == 0 ? 2 : 0),
                          anketaNo % 5 == 0 ? "1" : "0", "0"});
    }
    tx.commit();
    std::fprintf(stderr, "generated %d institutions, %d requests, %d questionnaires in %lld ms\n", kSchools, kRequests, anketaNo,
                 static_cast<long long>(timer.elapsed()));

    for (StatKind kind : {StatKind::RegionDistr, StatKind::RegionRegion}) {
        const StatSql sql = statisticsSql({kind, "01", {}, kFrom, kTo});
        QSqlQuery plan = db.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + sql.text, sql.params);
        std::fprintf(stderr, "plan of the %s query:\n", kind == StatKind::RegionDistr ? "districts" : "region");
        while (plan.next()) std::fprintf(stderr, "  %s\n", qPrintable(plan.value(3).toString()));
    }
}

// The grouped query alone, its rows read.
void bareQuery(benchmark::State& state, StatKind kind) {
    const StatSql sql = statisticsSql({kind, "01", {}, kFrom, kTo});
    for (auto _ : state) {
        QSqlQuery q = g_dm->dbKVELOR.exec(sql.text, sql.params);
        qint64 n = 0;
        while (q.next()) n += q.value(5).toLongLong();
        benchmark::DoNotOptimize(n);
    }
}

// The form: query, rows, texts and the laid-out pages the preview shows.
void fillForm(benchmark::State& state, StatKind kind) {
    const PreStatisticValues pre{"Управління освіти", "Начальник", "Бухгалтер", "Відповідальний", "123", kFrom, kTo};
    int rows = 0, pages = 0;
    for (auto _ : state) {
        TStatisticForm form(kind);
        form.Fill(g_dm->dbKVELOR, "01", {}, pre);
        const kv::report::LaidOutReport laid = kv::report::layoutReport(form.report());
        rows = int(form.data().rows.size());
        pages = laid.pageCount();
        benchmark::DoNotOptimize(form.data().docCount);
    }
    state.counters["rows"] = rows;
    state.counters["pages"] = pages;
}

void BM_RegionDistr_BareQuery(benchmark::State& s) { bareQuery(s, StatKind::RegionDistr); }
void BM_RegionDistr_FillAndLayout(benchmark::State& s) { fillForm(s, StatKind::RegionDistr); }
void BM_RegionRegion_BareQuery(benchmark::State& s) { bareQuery(s, StatKind::RegionRegion); }
void BM_RegionRegion_FillAndLayout(benchmark::State& s) { fillForm(s, StatKind::RegionRegion); }
void BM_Ptu_BareQuery(benchmark::State& s) { bareQuery(s, StatKind::Ptu); }
void BM_Ptu_FillAndLayout(benchmark::State& s) { fillForm(s, StatKind::Ptu); }
BENCHMARK(BM_RegionDistr_BareQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionDistr_FillAndLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionRegion_BareQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionRegion_FillAndLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ptu_BareQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ptu_FillAndLayout)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);   // layout measures texts with the GUI's fonts
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    generate();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_dm.reset();
    g_home.reset();
    return 0;
}
