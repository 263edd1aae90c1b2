// Lists, row versions and counts on a database of the size of a large installation:
// 10,000 institutions, 100,000 requests, 1,000,000 questionnaires (no photos).

#include "core/bootstrap.h"
#include "core/dmudata.h"
#include "core/listqueries.h"
#include "core/rowversions.h"
#include "core/schema.h"
#include "core/util.h"
#include "platform/system/inifile.h"
#include "platform/db/transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace kv::core;
using kv::db::ListQuery;

namespace {

constexpr int kSchools = 10'000;
constexpr int kRequests = 100'000;
constexpr int kAnketasPerRequest = 10;

std::unique_ptr<QTemporaryDir> g_home;
std::unique_ptr<TdmData> g_dm;

QString requestId(int i) { return QStringLiteral("R%1").arg(i, 7, 10, QChar('0')); }

void generate() {
    g_home = std::make_unique<QTemporaryDir>();
    const QString data = QDir(g_home->path()).filePath("DATA");
    QDir().mkpath(data);
    g_dm = std::make_unique<TdmData>();
    g_dm->Open(data);
    for (const auto& t : schema::Tables())
        if (t.origin != schema::Origin::Dictionary) g_dm->CreateTableIfMissing(t.component);

    const QStringList surnames = {"Коваленко", "Бондар", "Шевченко", "О'Нілл", "Ткаченко", "Кравчук", "Мельник", "Савчук"};
    const QStringList names = {"Іван", "Ганна", "Петро", "Олена", "Юрій", "Марія", "Євген", "Ірина"};
    QElapsedTimer timer;
    timer.start();
    auto& db = g_dm->dbKVELOR;
    kv::db::Transaction tx(db);
    kv::db::RowWriter school(db, "School", {"School_id", "School_date", "Nname", "Local_name", "Type", "Region_id", "History"});
    for (int s = 1; s <= kSchools; ++s)
        school.write({s, QDate(2020, 1, 1), QStringLiteral("Ліцей № %1").arg(s), QStringLiteral("Л%1").arg(s), s % 7,
                      QStringLiteral("%1").arg(s % 27, 2, 10, QChar('0')), "0"});
    kv::db::RowWriter request(db, "Request", {"Request_id", "Update_id", "Update_time", "School_id", "Sign_id", "Oper", "Okr",
                                              "Group_name", "Faculty_id", "History"});
    kv::db::RowWriter anketa(db, "Anketa", {"Request_id", "Update_id", "Update_time", "Anketa_id", "Oper", "Pib", "Sex",
                                            "Birthday", "Dp_class", "Payment", "History"});
    const QDateTime signedAt(QDate(2024, 6, 1), QTime(12, 0));
    int anketaNo = 0;
    for (int r = 0; r < kRequests; ++r) {
        const QString rid = requestId(r);
        const QDateTime when = r % 5 == 0 ? OpenUpdateTime() : signedAt;
        request.write({rid, 0, when, 1 + r % kSchools, r % 5 == 0 ? QString() : QStringLiteral("S%1").arg(r), r % 50 == 0 ? "2" : "0",
                       2, QStringLiteral("Група %1").arg(r % 30), QStringLiteral("F%1").arg(r % 4), "0"});
        for (int a = 0; a < kAnketasPerRequest; ++a, ++anketaNo)
            anketa.write({rid, 0, when, QStringLiteral("A%1").arg(anketaNo, 9, 10, QChar('0')), "0",
                          surnames[anketaNo % 8] + PibSeparator + names[(anketaNo / 8) % 8] + PibSeparator + names[anketaNo % 7],
                          QString::number(anketaNo % 2), QDate(2000 + anketaNo % 10, 1 + anketaNo % 12, 1 + anketaNo % 28),
                          "0", "0", "0"});
    }
    tx.commit();
    std::fprintf(stderr, "generated %d institutions, %d requests, %d questionnaires in %lld ms\n", kSchools, kRequests, anketaNo,
                 static_cast<long long>(timer.elapsed()));
}

ListQuery requestList() { return ListQuery(g_dm->dbKVELOR, {"select distinct r.* from request r"}, "qryRequest"); }

TRequestFilter pibFilter(const QString& typed) {
    TRequestFilter f;
    f.ExtraTables = ", anketa a";
    f.JoinCondition = " and r.request_id = a.request_id";
    f.Condition = " and lower(a.pib) like :PibMask and r.Oper<>'2'";
    f.Params = {{"PibMask", MakeLikeMask(typed)}};
    return f;
}

void BM_RequestList_OneInstitution(benchmark::State& state) {
    ListQuery q = requestList();
    int s = 1;
    for (auto _ : state) {
        BuildRequestSQL("", s, q, nullptr, true, "", "", QString("Request_id"));
        benchmark::DoNotOptimize(q.rowCount());
        s = s % kSchools + 1;
    }
}
BENCHMARK(BM_RequestList_OneInstitution)->Unit(benchmark::kMillisecond);

void BM_RequestList_All(benchmark::State& state) {
    ListQuery q = requestList();
    for (auto _ : state) {
        BuildRequestSQL("", 0, q, nullptr, true, "", "", QString("Request_id"));
        benchmark::DoNotOptimize(q.rowCount());
    }
    state.counters["rows"] = q.rowCount();
}
BENCHMARK(BM_RequestList_All)->Unit(benchmark::kMillisecond);

void BM_RequestList_OneInstitutionByName(benchmark::State& state) {
    ListQuery q = requestList();
    const TRequestFilter f = pibFilter("о'нілл");
    int s = 1;
    for (auto _ : state) {
        BuildRequestSQL("", s, q, &f, true, "", "", QString("Request_id"));
        benchmark::DoNotOptimize(q.rowCount());
        s = s % kSchools + 1;
    }
}
BENCHMARK(BM_RequestList_OneInstitutionByName)->Unit(benchmark::kMillisecond);

void BM_RequestList_AllByName(benchmark::State& state) {
    ListQuery q = requestList();
    const TRequestFilter f = pibFilter("бондар ганна");
    for (auto _ : state) {
        BuildRequestSQL("", 0, q, &f, true, "", "", QString("Request_id"));
        benchmark::DoNotOptimize(q.rowCount());
    }
    state.counters["rows"] = q.rowCount();
}
BENCHMARK(BM_RequestList_AllByName)->Unit(benchmark::kMillisecond);

void BM_AnketaList(benchmark::State& state) {
    ListQuery q(g_dm->dbKVELOR,
                {"select Request_id, Update_id, Update_time, Anketa_id, Oper, Pib, Sex, Birthday, History from Anketa",
                 "where history='0' and oper<>'2' and request_id="},
                "qryAnketa");
    int r = 0;
    for (auto _ : state) {
        BuildAnketaSQL(requestId(r), "", q, nullptr);
        benchmark::DoNotOptimize(q.rowCount());
        r = (r + 7919) % kRequests;
    }
}
BENCHMARK(BM_AnketaList)->Unit(benchmark::kMicrosecond);

void BM_MarkLastVersionActual_Request(benchmark::State& state) {
    int r = 0;
    for (auto _ : state) {
        MarkLastVersionActual(requestId(r), g_dm->tblRequest);
        r = (r + 7919) % kRequests;
    }
}
BENCHMARK(BM_MarkLastVersionActual_Request)->Unit(benchmark::kMicrosecond);

void BM_MarkLastVersionActual_Anketa(benchmark::State& state) {
    int a = 0;
    for (auto _ : state) {
        MarkLastVersionActual(QStringLiteral("A%1").arg(a, 9, 10, QChar('0')), g_dm->tblA_id);
        a = (a + 104729) % (kRequests * kAnketasPerRequest);
    }
}
BENCHMARK(BM_MarkLastVersionActual_Anketa)->Unit(benchmark::kMicrosecond);

void BM_ShowAnketaCount_OneInstitution(benchmark::State& state) {
    ListQuery q = requestList();
    BuildRequestSQL("", 17, q, nullptr, true, "", "", QString("Request_id"));
    for (auto _ : state) benchmark::DoNotOptimize(AnketaTotalCaption(q));
}
BENCHMARK(BM_ShowAnketaCount_OneInstitution)->Unit(benchmark::kMicrosecond);

void BM_ShowAnketaCount_All(benchmark::State& state) {
    ListQuery q = requestList();
    BuildRequestSQL("", 0, q, nullptr, true, "", "", QString("Request_id"));
    QString caption;
    for (auto _ : state) benchmark::DoNotOptimize(caption = AnketaTotalCaption(q));
    state.SetLabel(caption.toStdString());
}
BENCHMARK(BM_ShowAnketaCount_All)->Unit(benchmark::kMillisecond);

// A start on this database: the data module's whole bootstrap (dictionaries compared, institutions
// synchronised with the registry, tables checked, orphans cleared, defaults filled, node loaded).
void BM_Bootstrap_Start(benchmark::State& state) {
    static const bool archived =
        QFile::copy(QStringLiteral(KV_BUILD_DIR "/bin/dovidnyk.zip"), QDir(g_home->path()).filePath("dovidnyk.zip"));
    if (!archived) {
        state.SkipWithError("no dovidnyk.zip in the build");
        return;
    }
    kv::sys::IniFile ini(QDir(g_home->path()).filePath("kvelor.ini"));
    IniFile = &ini;
    for (auto _ : state) {
        TdmData dm;
        BootstrapContext ctx;
        ctx.appDir = g_home->path();
        ctx.showError = [](const QString&) {};
        ctx.showPlain = [](const QString&) {};
        benchmark::DoNotOptimize(RunBootstrap(dm, ctx).completed);
        dm.Close();
    }
    IniFile = nullptr;
}
BENCHMARK(BM_Bootstrap_Start)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    generate();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_dm.reset();
    g_home.reset();
    return 0;
}
