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
    QString package;  // the package's first volume at the institution
    QString volume;   // its copy at the district
    double receiveSeconds = 0, bareSeconds = 0;

    explicit World(int questionnaires) {
        sys::setMessageHook([](sys::MsgKind, const QString&) { return QMessageBox::Ok; });
        child = std::make_unique<ProgramFolder>();
        child->BuildHierarchy();
        child->AddInstitution();
        child->SentPackages(4);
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
        package = QDir(core::ExportDir).filePath(core::MakePackFileName(core::CurrentNodeId, 5));
    }

    // A district installation that has not received the package yet, with the package's volumes
    // in its inbox; it is the active one.
    void NewDistrict() {
        parent.reset();
        parent = DistrictAbove(*child);
        parent->Activate();
        const QString inbox = QDir(parent->Path()).filePath("inbox");
        QDir().mkpath(inbox);
        for (const QString& v : PackVolumes(QFileInfo(package).absolutePath(), package))
            QFile::copy(v, QDir(inbox).filePath(QFileInfo(v).fileName()));
        volume = PackVolumes(inbox, package).value(0);
    }
};

double since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

bool g_steps = false;

// The whole receipt of the package, as the window and the merge run it; seconds.
double Receive(World& w) {
    const auto start = std::chrono::steady_clock::now();
    QString folder = QFileInfo(w.volume).absolutePath();
    if (!core::DecryptPackage(w.volume, kPassword, folder)) throw KvError(QStringLiteral("decryption failed"));
    QDir().mkpath(core::ImportWorkDir);
    if (crypto::UnZipArchive(QDir(folder).filePath(QFileInfo(w.volume).fileName()), core::ImportWorkDir) != 0)
        throw KvError(QStringLiteral("unpacking failed"));
    for (const QString& f : QDir(core::TempDir).entryList(QDir::Files)) QFile::remove(QDir(core::TempDir).filePath(f));
    const auto unpacked = std::chrono::steady_clock::now();
    ReceivedPackage pack(w.parent->Dm(), core::ImportWorkDir);
    const auto read = std::chrono::steady_clock::now();
    w.parent->UseOperator(ProgramFolder::kDistrictAdmin);
    pack.Authorise(w.parent->Dialog());
    TestMergeUi ui(*w.parent, ProgramFolder::kDistrictAdmin);
    if (!MergePackage(pack, ui, true)) throw KvError(ui.boxes.join('|'));
    pack.Close();
    EmptyImportFolder(core::ImportWorkDir);
    const double seconds = since(start);
    if (g_steps)
        fprintf(stderr, "receiving: decryption and unpacking %.0f ms, tables %.0f ms, check and merge %.0f ms\n",
                1000 * std::chrono::duration<double>(unpacked - start).count(),
                1000 * std::chrono::duration<double>(read - unpacked).count(), 1000 * since(read));
    return seconds;
}

// The bare cost on the same volume: decryption, inflation, and hashing and verifying every signed
// text of the package (requests, operators, nodes), the texts made beforehand, untimed; seconds.
double Bare(World& w) {
    const QString plain = QDir(w.parent->Path()).filePath("bare");
    const QString tables = QDir(plain).filePath("tables");
    QDir(plain).removeRecursively();
    QDir().mkpath(tables);
    const auto start = std::chrono::steady_clock::now();
    crypto::TCrypto crypto;
    if (!crypto.DecodeArchive(w.volume, plain, kPassword)) throw KvError(QStringLiteral("decryption failed"));
    const auto decrypted = std::chrono::steady_clock::now();
    if (crypto::UnZipArchive(QDir(plain).filePath(QFileInfo(w.volume).fileName()), tables) != 0)
        throw KvError(QStringLiteral("unpacking failed"));
    const auto inflated = std::chrono::steady_clock::now();
    std::vector<std::tuple<QByteArray, QString, QString>> signed_;
    {
        ReceivedPackage pack(w.parent->Dm(), tables);
        crypto::records::SqlSignSource source(pack.Work(), QStringLiteral("p"));
        const auto add = [&](const QByteArray& text, const QString& signId) {
            const auto row = source.SignRow(signId);
            const QVariant key = pack.Work().scalar(QStringLiteral("select PUBLIC_KEY from pAgent where AGENT_ID=:a"), {{"a", row->AgentId}});
            signed_.emplace_back(text, key.toString(), row->SignValue);
        };
        QSqlQuery r = pack.Work().exec(QStringLiteral("select Request_id, Update_id, Update_time, Sign_id from pRequest"));
        while (r.next()) {
            QByteArray text;
            crypto::records::GetRequestSignText(source, {r.value(0).toString(), r.value(1).toInt(), db::dateTimeFromStored(r.value(2))}, text);
            add(text, r.value(3).toString());
        }
        QSqlQuery a = pack.Work().exec(QStringLiteral("select AGENT_ID, SIGN_ID from pAgent"));
        while (a.next()) {
            QByteArray text;
            crypto::records::AgentSignText(source, a.value(0).toString(), a.value(1).toString(), text);
            add(text, a.value(1).toString());
        }
        QSqlQuery n = pack.Work().exec(QStringLiteral("select Node_Id, Sign_id from pNode where Node_Id <> :o"), {{"o", core::CurrentNodeId}});
        while (n.next()) {
            QByteArray text;
            crypto::records::NodeSignText(source, n.value(0).toString(), n.value(1).toString(), text);
            add(text, n.value(1).toString());
        }
        pack.Close();
    }
    const auto verifyStart = std::chrono::steady_clock::now();
    int valid = 0;
    for (const auto& [text, key, sig] : signed_) valid += crypto.VerifySign(text, key, sig);
    benchmark::DoNotOptimize(valid);
    const double verify = since(verifyStart);
    if (g_steps)
        fprintf(stderr, "bare: decryption %.0f ms, inflation %.0f ms, verification %.0f ms (%zu texts)\n",
                std::chrono::duration<double, std::milli>(decrypted - start).count(),
                std::chrono::duration<double, std::milli>(inflated - decrypted).count(), 1000 * verify, signed_.size());
    return std::chrono::duration<double>(inflated - start).count() + verify;
}

std::map<int, double> g_perQuestionnaire;  // ms, by the number of questionnaires

// Receiving and the bare cost, one after the other on the same volume, `rounds` times, each round
// at a district that has not received the package: the machine's other work slows either alike,
// and the quickest of each counts.
void BM_Receiving(benchmark::State& state) {
    const int n = int(state.range(0)), rounds = int(state.range(1));
    World w(n);
    for (auto _ : state) {
        double receive = 1e9, bare = 1e9;
        for (int r = 0; r < rounds; ++r) {
            try {
                w.NewDistrict();
                receive = std::min(receive, Receive(w));
                bare = std::min(bare, Bare(w));
            } catch (const KvError& e) {
                state.SkipWithError(qPrintable(e.message()));
                return;
            }
        }
        state.SetIterationTime(receive);
        w.receiveSeconds = receive;
        w.bareSeconds = bare;
    }
    g_perQuestionnaire[n] = 1000 * w.receiveSeconds / n;
    state.counters["questionnaires"] = n;
    state.counters["receiving_ms"] = 1000 * w.receiveSeconds;
    state.counters["bare_ms"] = 1000 * w.bareSeconds;
    state.counters["ms_per_questionnaire"] = g_perQuestionnaire[n];
    state.counters["receiving_over_bare"] = w.receiveSeconds / w.bareSeconds;
}

BENCHMARK(BM_Receiving)->Args({1000, 3})->Args({10000, 2})->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_steps = qEnvironmentVariableIsSet("KV_BENCH_STEPS");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_perQuestionnaire.count(1000) && g_perQuestionnaire.count(10000))
        printf("time per questionnaire at 10,000 over that at 1,000: %.2f\n", g_perQuestionnaire[10000] / g_perQuestionnaire[1000]);
    return 0;
}
