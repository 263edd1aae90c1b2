// Receiving a package of 1,000 and of 10,000 questionnaires (requests of 25) with 20 KB photos at
// the district above an institution: decryption, unpacking into IMPORT/WORK, reading the tables,
// authorisation, the receipt, every signature check and the merge. Beside it, in the same run on
// the same bytes, the bare cost: GOST decryption of the volumes, inflating the archive, and
// hashing and verifying every signed text of the package (requests, operators, nodes).

#include "../../tests/exchange/receiving_folders.h"

#include "crypto/component/Cryptography.h"
#include "crypto/component/libUnZip.h"
#include "crypto/records/record_checks.h"
#include "crypto/records/record_signs.h"
#include "crypto/records/sql_sign_source.h"
#include "exchange/packformat.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>

using namespace kv;
using namespace kv::exchange;
using namespace kv::exchange::test;

namespace {

constexpr int kAnketas = 25, kPhotoBytes = 20 * 1024;
const QString kPassword = QStringLiteral("пароль пакета");

struct World {
    std::unique_ptr<ProgramFolder> child, parent;
    QString volume;  // the package's first volume at the district
    double receiveSeconds = 0, bareSeconds = 0;

    explicit World(int questionnaires) {
        sys::setMessageHook([](sys::MsgKind, const QString&) { return QMessageBox::Ok; });
        child = std::make_unique<ProgramFolder>();
        child->BuildHierarchy();
        child->AddInstitution();
        child->SentPackages(4);
        parent = DistrictAbove(*child);
        for (int r = 0; r < questionnaires / kAnketas; ++r) {
            const QString id = QStringLiteral("R%1").arg(r, 11, 10, QChar('0'));
            QList<ProgramFolder::AnketaSpec> mine;
            for (int a = 0; a < kAnketas; ++a)
                mine << ProgramFolder::AnketaSpec{QStringLiteral("A%1%2").arg(a, 2, 10, QChar('0')).arg(r, 9, 10, QChar('0')),
                                                  QStringLiteral("Петренко\bПетро\bІванович"), QStringLiteral("0"), kPhotoBytes};
            db::Transaction tr(child->Db());
            child->AddBlock(id, 0, 11, mine);
            tr.commit();
            child->PutIntoPack(id, 0, child->SignBlock(id, 0));
        }
        TestFormingUi ui(*child);
        ui.password = kPassword;
        ui.checkResult = 0;
        if (!FormNewPack(child->Dm(), ui)) throw KvError(QStringLiteral("forming failed"));
        const QString name = QDir(core::ExportDir).filePath(core::MakePackFileName(core::CurrentNodeId, 5));
        parent->Activate();
        const QString inbox = QDir(parent->Path()).filePath("inbox");
        QDir().mkpath(inbox);
        for (const QString& v : PackVolumes(QFileInfo(name).absolutePath(), name))
            QFile::copy(v, QDir(inbox).filePath(QFileInfo(v).fileName()));
        volume = PackVolumes(inbox, name).value(0);
    }
};

std::map<int, std::unique_ptr<World>> g_worlds;
World& TheWorld(int n) {
    auto& w = g_worlds[n];
    if (!w) w = std::make_unique<World>(n);
    return *w;
}

double since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void BM_ReceivePackage(benchmark::State& state) {
    World& w = TheWorld(int(state.range(0)));
    w.parent->Activate();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QString folder = QFileInfo(w.volume).absolutePath();
        if (!core::DecryptPackage(w.volume, kPassword, folder)) state.SkipWithError("decryption failed");
        QDir().mkpath(core::ImportWorkDir);
        if (crypto::UnZipArchive(QDir(folder).filePath(QFileInfo(w.volume).fileName()), core::ImportWorkDir) != 0)
            state.SkipWithError("unpacking failed");
        for (const QString& f : QDir(core::TempDir).entryList(QDir::Files)) QFile::remove(QDir(core::TempDir).filePath(f));
        const auto unpacked = std::chrono::steady_clock::now();
        ReceivedPackage pack(w.parent->Dm(), core::ImportWorkDir);
        const auto read = std::chrono::steady_clock::now();
        w.parent->UseOperator(ProgramFolder::kDistrictAdmin);
        pack.Authorise(w.parent->Dialog());
        TestMergeUi ui(*w.parent, ProgramFolder::kDistrictAdmin);
        if (!MergePackage(pack, ui, true)) state.SkipWithError(qPrintable(ui.boxes.join('|')));
        pack.Close();
        EmptyImportFolder(core::ImportWorkDir);
        w.receiveSeconds = since(start);
        if (qEnvironmentVariableIsSet("KV_BENCH_STEPS"))
            fprintf(stderr, "receiving: decryption and unpacking %.0f ms, tables %.0f ms, check and merge %.0f ms\n",
                    1000 * std::chrono::duration<double>(unpacked - start).count(),
                    1000 * std::chrono::duration<double>(read - unpacked).count(), 1000 * since(read));
    }
    state.counters["questionnaires"] = double(state.range(0));
    state.counters["ms_per_questionnaire"] = 1000 * w.receiveSeconds / double(state.range(0));
}

void BM_BareCost(benchmark::State& state) {
    World& w = TheWorld(int(state.range(0)));
    w.parent->Activate();
    const QString plain = QDir(w.parent->Path()).filePath("bare");
    const QString tables = QDir(plain).filePath("tables");
    for (auto _ : state) {
        QDir(plain).removeRecursively();
        QDir().mkpath(tables);
        const auto start = std::chrono::steady_clock::now();
        crypto::TCrypto crypto;
        if (!crypto.DecodeArchive(w.volume, plain, kPassword)) state.SkipWithError("decryption failed");
        const auto decrypted = std::chrono::steady_clock::now();
        if (crypto::UnZipArchive(QDir(plain).filePath(QFileInfo(w.volume).fileName()), tables) != 0) state.SkipWithError("unpacking failed");
        const auto inflated = std::chrono::steady_clock::now();
        // Every signed text and its signature, read beforehand from the package's tables.
        state.PauseTiming();
        std::vector<std::tuple<QByteArray, QString, QString>> signed_;
        {
            ReceivedPackage pack(w.parent->Dm(), tables);
            crypto::records::SqlSignSource source(pack.Work(), QStringLiteral("p"));
            const auto keyOf = [&](const QString& signId) {
                const auto row = source.SignRow(signId);
                const QVariant key = pack.Work().scalar(QStringLiteral("select PUBLIC_KEY from pAgent where AGENT_ID=:a"), {{"a", row->AgentId}});
                return std::pair<QString, QString>(key.toString(), row->SignValue);
            };
            QSqlQuery r = pack.Work().exec(QStringLiteral("select Request_id, Update_id, Update_time, Sign_id from pRequest"));
            while (r.next()) {
                QByteArray text;
                crypto::records::GetRequestSignText(source, {r.value(0).toString(), r.value(1).toInt(), db::dateTimeFromStored(r.value(2))}, text);
                const auto [key, sig] = keyOf(r.value(3).toString());
                signed_.emplace_back(text, key, sig);
            }
            QSqlQuery a = pack.Work().exec(QStringLiteral("select AGENT_ID, SIGN_ID from pAgent"));
            while (a.next()) {
                QByteArray text;
                crypto::records::AgentSignText(source, a.value(0).toString(), a.value(1).toString(), text);
                const auto [key, sig] = keyOf(a.value(1).toString());
                signed_.emplace_back(text, key, sig);
            }
            pack.Close();
        }
        state.ResumeTiming();
        const auto verifyStart = std::chrono::steady_clock::now();
        int valid = 0;
        for (const auto& [text, key, sig] : signed_) valid += crypto.VerifySign(text, key, sig);
        benchmark::DoNotOptimize(valid);
        const double verify = since(verifyStart);
        w.bareSeconds = std::chrono::duration<double>(inflated - start).count() + verify;
        if (qEnvironmentVariableIsSet("KV_BENCH_STEPS"))
            fprintf(stderr, "bare: decryption %.0f ms, inflation %.0f ms, verification %.0f ms\n",
                    std::chrono::duration<double, std::milli>(decrypted - start).count(),
                    std::chrono::duration<double, std::milli>(inflated - decrypted).count(), 1000 * verify);
    }
    state.counters["receiving_over_bare"] = w.receiveSeconds / w.bareSeconds;
}

BENCHMARK(BM_ReceivePackage)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BareCost)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_worlds.clear();
    return 0;
}
