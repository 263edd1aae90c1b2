// Archiving 1,000 outdated requests with 10,000 questionnaires with 20 KB photos, end to end:
// the selection copied into the work tables, the signature chains, the six Paradox copies, the
// zip, the archive read back and checked, the deletions. Beside it, in the same run on the same
// rows, the bare work: writing those rows with the Paradox writer, zipping them, one DELETE per
// table (rolled back, so that the archiving finds the rows).

#include "qt_bench_main.h"
#include "../../tests/exchange/exchange_fixture.h"

#include "exchange/cleanlib.h"
#include "platform/zip/zip_writer.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <chrono>

using namespace kv;
using namespace kv::exchange;
using namespace kv::exchange::test;

namespace {

constexpr int kRequests = 1000, kAnketas = 10, kPhotoBytes = 20 * 1024;

struct World {
    std::unique_ptr<ProgramFolder> folder;
    QStringList ids;
    double bareSeconds = 0;

    World() {
        sys::setMessageHook([](sys::MsgKind, const QString&) { return QMessageBox::Ok; });
        folder = std::make_unique<ProgramFolder>();
        auto& db = folder->Db();
        db::Transaction tr(db);
        db.exec("insert into AGENT (AGENT_ID, SIGN_ID, NODE_ID, PIB, HISTORY) values ('AGENT0000001', 'SAGENT000001', :n, 'Оператор', '0')",
                {{"n", folder->CurrentNode()}});
        db.exec("insert into Sign (SIGN_ID, AGENT_ID, SIGN_DATE) values ('SAGENT000001', 'AGENT0000001', '2004-01-01 10:00:00')");
        for (int p = 1; p <= 10; ++p)
            db.exec("insert into Pack (Node_out, Pack_num, Sent) values (:n, :p, '2004-02-01 10:00:00')",
                    {{"n", folder->CurrentNode()}, {"p", p}});
        for (int r = 0; r < kRequests; ++r) {
            const QString id = QStringLiteral("R%1").arg(r, 11, 10, QChar('0'));
            const QString sign = QStringLiteral("S%1").arg(r, 11, 10, QChar('0'));
            ids << id;
            db.exec("insert into Request (Request_id, Update_id, Update_time, School_id, Sign_id, Oper, Okr, Certificated, "
                    "Pack_out, History) values (:r, 1, '2004-01-01 10:00:00', 7, :s, '0', 1, '2004-06-20', :p, '0')",
                    {{"r", id}, {"s", sign}, {"p", r % 10 + 1}});
            db.exec("insert into Sign (SIGN_ID, AGENT_ID, SIGN_DATE) values (:s, 'AGENT0000001', '2004-01-01 10:00:00')",
                    {{"s", sign}});
            db.exec("insert into Pkcont (Node_id, Pack_num, Request_id, Update_id, Update_time) values "
                    "(:n, :p, :r, 1, '2004-01-01 10:00:00')",
                    {{"n", folder->CurrentNode()}, {"p", r % 10 + 1}, {"r", id}});
            for (int a = 0; a < kAnketas; ++a) {
                const QString anketa = QStringLiteral("A%1%2").arg(a, 2, 10, QChar('0')).arg(r, 9, 10, QChar('0'));
                db.exec("insert into Anketa (Request_id, Update_id, Update_time, Anketa_id, Oper, Pib, Sex, Birthday, Photo, History) "
                        "values (:r, 1, '2004-01-01 10:00:00', :a, '0', 'Петренко\bПетро\bІванович', '1', '1988-03-04', :f, '0')",
                        {{"r", id}, {"a", anketa}, {"f", Photo(int(qHash(anketa)), kPhotoBytes)}});
            }
        }
        tr.commit();
    }
    QString work() const { return QDir(folder->Path()).filePath("IMPORT/WORK/"); }
    QString backup() const { return QDir(folder->Path()).filePath("Backup"); }
};

std::unique_ptr<World> g_world;
World& TheWorld() {
    if (!g_world) g_world = std::make_unique<World>();
    return *g_world;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_BareWork(benchmark::State& state) {
    World& w = TheWorld();
    auto& db = w.folder->Db();
    const QString dir = QDir(w.folder->Path()).filePath("bare");
    QDir().mkpath(dir);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        kv::zip::ZipWriter zip;
        for (const char* t : {"AGENT", "Sign", "Request", "Anketa", "Pkcont", "Pack"}) {
            const QString path = QDir(dir).filePath(QStringLiteral("b%1.db").arg(t));
            SaveQueryAsTable(db, QStringLiteral("select * from %1").arg(t), {}, kv::core::schema::FindTable(t)->def, path);
            for (const QString& f : QDir(dir).entryList({QStringLiteral("b%1.*").arg(t)}, QDir::Files))
                zip.addFile(QDir(dir).filePath(f).toStdString(), f.toStdString());
        }
        zip.write(QDir(dir).filePath("bare.zip").toStdString());
        {
            db::Transaction tr(db);
            for (const char* t : {"Anketa", "Sign", "Request", "Pkcont", "Pack"}) db.exec(QStringLiteral("delete from %1").arg(t));
        }  // rolled back
        w.bareSeconds = seconds(start);
    }
    QDir(dir).removeRecursively();
}
BENCHMARK(BM_BareWork)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ArchiveAndDelete(benchmark::State& state) {
    World& w = TheWorld();
    auto& db = w.folder->Db();
    double archive = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CopySelection(db, SelectOutdated(db, QDate(2024, 3, 5), true, true), {});
        ArchiveAndDelete(db, w.work(), w.backup(), w.folder->CurrentNode(), {});
        archive = seconds(start);
    }
    state.counters["questionnaires"] = kRequests * kAnketas;
    if (w.bareSeconds > 0) state.counters["archive_over_bare"] = archive / w.bareSeconds;
    if (db.scalar("select count(*) from Anketa").toInt() != 0) state.SkipWithError("rows left");
}
BENCHMARK(BM_ArchiveAndDelete)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) { return kv::bench::RunQtBenchmarks(argc, argv, [] { g_world.reset(); }); }
