// The hierarchy tree's request list of every institution on a database of the size of a large
// installation (10,000 institutions, 100,000 requests, 1,000,000 questionnaires): the bare list
// query beside the same list with its calculated columns as a grid shows them.

#include "core/dmudata.h"
#include "core/listqueries.h"
#include "core/schema.h"
#include "core/util.h"
#include "hierarchy/tree/requestlist.h"
#include "platform/db/transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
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
constexpr int kShownRows = 40;  // one screen of the grid

std::unique_ptr<QTemporaryDir> g_home;
std::unique_ptr<TdmData> g_dm;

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
    for (int okr = 1; okr <= 15; ++okr)
        g_dm->tblOkr.insert({{"Okr_id", okr}, {"Okr_name", QStringLiteral("Документ %1").arg(okr)}, {"Short_name", QStringLiteral("д%1").arg(okr)}});
    kv::db::RowWriter school(db, "School", {"School_id", "School_date", "Nname", "Type", "Region_id", "History"});
    kv::db::RowWriter faculty(db, "Faculty", {"School_id", "Faculty_id", "Faculty_date", "Fname", "History"});
    for (int s = 1; s <= kSchools; ++s) {
        school.write({s, QDate(2020, 1, 1), QStringLiteral("Ліцей № %1").arg(s), s % 7, QStringLiteral("%1").arg(s % 27, 2, 10, QChar('0')), "0"});
        for (int f = 0; f < 4; ++f) faculty.write({s, QStringLiteral("F%1").arg(f), QDate(2020, 1, 1), QStringLiteral("Факультет %1").arg(f), "0"});
    }
    kv::db::RowWriter request(db, "Request", {"Request_id", "Update_id", "Update_time", "School_id", "Oper", "Okr", "Certificated",
                                              "Group_name", "Faculty_id", "Forma", "Spec_name", "History"});
    kv::db::RowWriter anketa(db, "Anketa", {"Request_id", "Update_id", "Update_time", "Anketa_id", "Oper", "Pib", "History"});
    int anketaNo = 0;
    for (int r = 0; r < kRequests; ++r) {
        const QString rid = QStringLiteral("R%1").arg(r, 11, 10, QChar('0'));
        request.write({rid, 0, OpenUpdateTime(), 1 + r % kSchools, "0", 1 + r % 12, QDate(2024, 6, 28), QStringLiteral("Група %1").arg(r % 30),
                       QStringLiteral("F%1").arg(r % 4), QString::number(r % 2), QStringLiteral("Спеціальність %1").arg(r % 9), "0"});
        for (int a = 0; a < kAnketasPerRequest; ++a, ++anketaNo)
            anketa.write({rid, 0, OpenUpdateTime(), QStringLiteral("A%1").arg(anketaNo, 11, 10, QChar('0')), "0",
                          QStringLiteral("Особа %1").arg(anketaNo), "0"});
    }
    tx.commit();
    std::fprintf(stderr, "generated %d institutions, %d requests, %d questionnaires in %lld ms\n", kSchools, kRequests, anketaNo,
                 static_cast<long long>(timer.elapsed()));
}

ListQuery treeList() {
    QStringList lines(8);
    lines[0] = QStringLiteral("Select R.* from Request r");
    return ListQuery(g_dm->dbKVELOR, lines, "qryGetRequest");
}

void BM_TreeRequestList_Bare(benchmark::State& state) {
    ListQuery q = treeList();
    for (auto _ : state) {
        BuildRequestSQL("", -1, q, nullptr, true, "", "");
        benchmark::DoNotOptimize(q.rowCount());
    }
    state.counters["rows"] = q.rowCount();
}
BENCHMARK(BM_TreeRequestList_Bare)->Unit(benchmark::kMillisecond);

// A rebuild of the tree's list, then every column of its first `shown` rows (counts by one grouped
// query per block of rows, names looked up once).
void rebuildAndShow(benchmark::State& state, int shown) {
    ListQuery q = treeList();
    kv::hierarchy::RequestListModel model(q);
    qsizetype chars = 0;
    for (auto _ : state) {
        BuildRequestSQL("", -1, q, nullptr, true, "", "");
        model.rebuilt();
        for (int r = 0; r < std::min(shown, q.rowCount()); ++r)
            for (int c = 0; c < model.columnCount(); ++c) chars += model.data(model.index(r, c)).toString().size();
        benchmark::DoNotOptimize(chars);
    }
    state.counters["rows"] = q.rowCount();
}

// What the window does: the grid shows one screen.
void BM_TreeRequestList_WithCalculatedColumns(benchmark::State& state) { rebuildAndShow(state, kShownRows); }
BENCHMARK(BM_TreeRequestList_WithCalculatedColumns)->Unit(benchmark::kMillisecond);

// Scrolling the whole list once: every row's calculated columns.
void BM_TreeRequestList_EveryRowComputed(benchmark::State& state) { rebuildAndShow(state, kRequests); }
BENCHMARK(BM_TreeRequestList_EveryRowComputed)->Unit(benchmark::kMillisecond)->Iterations(2);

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
