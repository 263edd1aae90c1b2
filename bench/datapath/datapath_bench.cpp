// The data path window on a database of the size of a large installation (10,000 institutions,
// 100,000 requests, a third of them unsigned, signed, and in the package being composed): opening
// the window, then stepping through 200 institutions on the not-signed and the new-package pages
// (the clean-up of package contents included), beside the bare statements of the same steps. The
// query plan of every list is printed; a list whose plan uses no index is reported.

#include "core/dmudata.h"
#include "core/listqueries.h"
#include "core/schema.h"
#include "core/util.h"
#include "exchange/datapath/datapathops.h"
#include "exchange/datapath/frmDataPath.h"
#include "exchange/packnumber.h"
#include "platform/db/table.h"
#include "platform/db/transaction.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace kv::core;
using namespace kv::exchange::datapath;
using kv::db::ListQuery;

namespace {

constexpr int kSchools = 10'000;
constexpr int kRequests = 100'000;
constexpr int kAnketasPerRequest = 3;
constexpr int kSteps = 200;
const QString kNode = QStringLiteral("NODE00000001");

std::unique_ptr<QTemporaryDir> g_home;
std::unique_ptr<TdmData> g_dm;

void generate() {
    g_home = std::make_unique<QTemporaryDir>();
    const QString data = QDir(g_home->path()).filePath("DATA");
    QDir().mkpath(data);
    g_dm = std::make_unique<TdmData>();
    g_dm->Open(data);
    dmData = g_dm.get();
    CurrentNodeId = kNode;
    for (const auto& t : schema::Tables()) g_dm->CreateTableIfMissing(t.component);
    QElapsedTimer timer;
    timer.start();
    auto& db = g_dm->dbKVELOR;
    kv::db::Transaction tx(db);
    kv::db::RowWriter school(db, "School", {"School_id", "School_date", "Nname", "Type", "Region_id", "History"});
    for (int s = 1; s <= kSchools; ++s)
        school.write({s, QDate(2020, 1, 1), QStringLiteral("Ліцей № %1").arg(s, 5, 10, QChar('0')), s % 7,
                      QStringLiteral("%1").arg(s % 27, 2, 10, QChar('0')), "0"});
    kv::db::RowWriter pack(db, "Pack", {"Node_out", "Pack_num", "Sent", "Sign_out"});
    pack.write({kNode, 1, QDateTime(QDate(2024, 5, 1), QTime(10, 0)), "PACKSIGN0001"});
    pack.write({kNode, 2, QVariant(), QVariant()});
    kv::db::RowWriter request(db, "Request", {"Request_id", "Update_id", "Update_time", "School_id", "Sign_id", "Oper", "Okr",
                                              "Certificated", "Group_name", "Forma", "Pack_out", "History"});
    kv::db::RowWriter anketa(db, "Anketa", {"Request_id", "Update_id", "Update_time", "Anketa_id", "Oper", "Pib", "History"});
    kv::db::RowWriter pkcont(db, "Pkcont", {"Node_id", "Pack_num", "Request_id", "Update_id", "Update_time"});
    int anketaNo = 0;
    const QDateTime signedAt(QDate(2024, 6, 1), QTime(12, 0));
    for (int r = 0; r < kRequests; ++r) {
        const QString rid = QStringLiteral("R%1").arg(r, 11, 10, QChar('0'));
        const int state = r % 3;  // 0 unsigned, 1 signed, 2 in package 2
        const QDateTime t = state == 0 ? OpenUpdateTime() : signedAt.addSecs(r);
        request.write({rid, 0, t, 1 + (r / 3) % kSchools, state ? QVariant(QStringLiteral("S%1").arg(r, 11, 10, QChar('0'))) : QVariant(),
                       "0", 1 + r % 12, QDate(2024, 6, 28), QStringLiteral("Група %1").arg(r % 30), QString::number(r % 2),
                       state == 2 ? QVariant(2) : QVariant(), "0"});
        if (state == 2) pkcont.write({kNode, 2, rid, 0, t});
        for (int a = 0; a < kAnketasPerRequest; ++a, ++anketaNo)
            anketa.write({rid, 0, t, QStringLiteral("A%1").arg(anketaNo, 11, 10, QChar('0')), "0", QStringLiteral("Особа %1").arg(anketaNo), "0"});
    }
    tx.commit();
    std::fprintf(stderr, "generated %d institutions, %d requests, %d questionnaires in %lld ms\n", kSchools, kRequests, anketaNo,
                 static_cast<long long>(timer.elapsed()));
}

// The plan of a list's text with its parameters; true when it searches through an index.
bool usesIndex(const ListQuery& q, const char* name) {
    QString text = q.text();
    QSqlQuery plan = g_dm->dbKVELOR.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + text, q.params());
    bool index = false;
    std::fprintf(stderr, "plan of %s:\n", name);
    while (plan.next()) {
        const QString detail = plan.value(3).toString();
        std::fprintf(stderr, "  %s\n", detail.toUtf8().constData());
        if (detail.contains(QLatin1String("INDEX")) || detail.contains(QLatin1String("PRIMARY KEY"))) index = true;
    }
    if (!index) std::fprintf(stderr, "  ** %s uses no index\n", name);
    return index;
}

void BM_DataPath_WindowSteps(benchmark::State& state) {
    for (auto _ : state) {
        TfmDataPath w;
        for (int page : {pgNotSigned, pgNewPack}) {
            w.pgcDataPath->setCurrentIndex(page);
            const int steps = std::min(kSteps, w.SchoolList(page).rowCount());
            for (int i = 0; i < steps; ++i) w.SetCurrentSchool(page, i);
            benchmark::DoNotOptimize(w.RequestList(page).rowCount());
        }
    }
}
BENCHMARK(BM_DataPath_WindowSteps)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same steps as bare statements: the institution lists opened once, then per institution the
// request list, its questionnaire count and, on the new-package page, the clean-up.
void BM_DataPath_BareSteps(benchmark::State& state) {
    auto& db = g_dm->dbKVELOR;
    for (auto _ : state) {
        kv::exchange::NewPackNumber = kv::exchange::GetNewPackNumber(db);
        for (int page : {pgNotSigned, pgSigned, pgNewPack}) {
            ListQuery schools(db, SchoolListLines(page));
            schools.setParam("NewPackNumber", kv::exchange::NewPackNumber);
            schools.open();
            if (page == pgSigned) continue;
            ListQuery requests(db, RequestListLines());
            requests.setParam("NewPackNumber", kv::exchange::NewPackNumber);
            const int steps = std::min(kSteps, schools.rowCount());
            for (int i = 0; i < steps; ++i) {
                if (page == pgNewPack) CleanUpPackContents(db, kv::exchange::NewPackNumber);
                BuildRequestSQL(QString(), schools.row(i).value("School_id").toInt(), requests, nullptr, RequestListCurrentOnly(page),
                                QString(), RequestListLine5(page, kv::exchange::NewPackNumber), QStringLiteral("r.request_id"));
                benchmark::DoNotOptimize(AnketaTotalCaption(requests));
            }
        }
    }
}
BENCHMARK(BM_DataPath_BareSteps)->Unit(benchmark::kMillisecond)->Iterations(3);

void printPlans() {
    TfmDataPath w;
    bool all = true;
    const char* schools[] = {"qryGetNotSignedZaklad", "qryGetSignedZaklad", "qryNewPackZaklad", "qrySentPackZaklad"};
    const char* requests[] = {"qryGetNotSignedRequest", "qryGetSignedRequest", "qryNewPackRequest", "qrySentPackRequest"};
    for (int p = 0; p < 4; ++p) {
        all = usesIndex(w.SchoolList(p), schools[p]) && all;
        all = usesIndex(w.RequestList(p), requests[p]) && all;
    }
    all = usesIndex(w.SentPackList(), "qrySentPack") && all;
    ListQuery versions(g_dm->dbKVELOR, PackVersionsLines());
    OpenPackVersions(versions, 2);
    all = usesIndex(versions, "querySchoolList") && all;
    std::fprintf(stderr, all ? "every list uses an index\n" : "** some list uses no index\n");
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    generate();
    printPlans();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    dmData = nullptr;
    g_dm.reset();
    g_home.reset();
    return 0;
}
