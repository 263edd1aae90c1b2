// The registry import of a whole state registry: 20,000 institutions chosen at once and copied
// into School, beside the plain INSERT ... SELECT of the same rows on the same database.

#include "core/dmudata.h"
#include "core/schema.h"
#include "hierarchy/registryimport.h"
#include "platform/db/listquery.h"
#include "platform/db/table.h"
#include "platform/db/transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

using namespace kv::core;

namespace {

constexpr int kInstitutions = 20'000;

std::unique_ptr<QTemporaryDir> g_home;
std::unique_ptr<TdmData> g_dm;

void generate() {
    if (g_dm) return;
    g_home = std::make_unique<QTemporaryDir>();
    const QString data = QDir(g_home->path()).filePath("DATA");
    QDir().mkpath(data);
    g_dm = std::make_unique<TdmData>();
    g_dm->Open(data);
    for (const auto& t : schema::Tables())
        if (!g_dm->dbKVELOR.hasTable(t.def.name)) g_dm->dbKVELOR.createTable(t.def);
    auto& db = g_dm->dbKVELOR;
    kv::db::Transaction tx(db);
    QStringList fields;
    for (const auto& f : schema::FindTable("RSchool")->def.fields) fields << f.name;
    kv::db::RowWriter rows(db, "RSchool", fields);
    for (int i = 1; i <= kInstitutions; ++i)
        rows.write({i, QDate(2020, 1, 1), 0, QStringLiteral("Ліцей № %1").arg(i), QStringLiteral("Ліцей № %1").arg(i),
                    QStringLiteral("Ліцею № %1").arg(i), QStringLiteral("Л%1").arg(i), "Міністерство", "Директор",
                    QStringLiteral("Іваненко Іван %1").arg(i), i % 7, QStringLiteral("вул. Шкільна, %1").arg(i), "Петренко",
                    "0441234567", "0441234568", "school@example.ua", "www.school.ua",
                    QStringLiteral("%1").arg(i % 27, 2, 10, QChar('0')), "0100", "11", "ST", "0", "SEAL", 0});
    tx.commit();
}

void resetMarks() {
    g_dm->dbKVELOR.exec("delete from School");
    g_dm->dbKVELOR.exec("update RSchool set History='0'");
}

// Times `step` on a registry whose marks are reset (and `prepare` run) before each iteration.
template <class Step>
void timed(benchmark::State& state, const char* prepare, Step step) {
    generate();
    for (auto _ : state) {
        state.PauseTiming();
        resetMarks();
        if (prepare) g_dm->dbKVELOR.exec(QString::fromLatin1(prepare));
        state.ResumeTiming();
        step();
    }
    state.SetItemsProcessed(state.iterations() * kInstitutions);
}

void chooseAll(kv::hierarchy::Registry& reg) {
    kv::db::ListQuery present(g_dm->dbKVELOR, reg.PresentLines());
    reg.MarkAll(present, kv::hierarchy::kMarkChosen);
}

void BM_ChooseAllAndImport(benchmark::State& state) {
    timed(state, nullptr, [] {
        kv::hierarchy::Registry reg(g_dm->dbKVELOR, "KVELOR");
        chooseAll(reg);
        benchmark::DoNotOptimize(reg.Import());
    });
}

// The two halves apart: the marks alone, and the import of a registry chosen beforehand.
void BM_ChooseAll(benchmark::State& state) {
    timed(state, nullptr, [] {
        kv::hierarchy::Registry reg(g_dm->dbKVELOR, "KVELOR");
        chooseAll(reg);
    });
}

void BM_ImportChosen(benchmark::State& state) {
    timed(state, "update RSchool set History='4'", [] {
        kv::hierarchy::Registry reg(g_dm->dbKVELOR, "KVELOR");
        benchmark::DoNotOptimize(reg.Import());
    });
}

void BM_InsertSelect(benchmark::State& state) {
    QStringList fields;
    for (const auto& f : schema::FindTable("School")->def.fields) fields << f.name;
    const QString sql = QStringLiteral("insert into School (%1) select %1 from RSchool").arg(fields.join(','));
    timed(state, nullptr, [&] {
        kv::db::Transaction tx(g_dm->dbKVELOR);
        g_dm->dbKVELOR.exec(sql);
        tx.commit();
    });
}

BENCHMARK(BM_ChooseAllAndImport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChooseAll)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportChosen)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InsertSelect)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    g_dm.reset();
    benchmark::Shutdown();
    return 0;
}
