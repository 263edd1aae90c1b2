// Forming a package of 10,000 questionnaires (400 requests of 25) with 20 KB photos at an
// institution under a district and a region, end to end: tables, chain, signature checks, zip,
// archive check, encryption. Beside it, measured in the same run on the same bytes, the bare cost
// of what cannot be avoided: GOST gamma encryption of the volumes, deflating the table files, and
// hashing and verifying every request's signed text (the texts built beforehand).

#include "qt_bench_main.h"
#include "../../tests/exchange/exchange_fixture.h"

#include "crypto/gost_cipher.h"
#include "crypto/records/record_signs.h"
#include "exchange/packformat.h"
#include "platform/db/table.h"
#include "platform/zip/zip_reader.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>

using namespace kv;
using namespace kv::exchange;
using namespace kv::exchange::test;

namespace {

// Builds one institution's folder with signed requests, forms a package from it, then repeats the
// unavoidable work on that package's own bytes. BM_FormPackage has to run first: it puts the
// package into the export directory and its time into formSeconds, and BM_BareCost needs both.
// TimedUi stands between the forming and the test dialogs to time the steps. The sizes give 10,000
// photos of 20,480 bytes, about 195 MB.
constexpr int kRequests = 400, kAnketas = 25, kPhotoBytes = 20 * 1024;

struct World {
    std::unique_ptr<ProgramFolder> folder;
    // Runs parallel to signatures: the same index means the same request.
    std::vector<QByteArray> texts;       // the requests' signed texts
    std::vector<QString> signatures;
    QString publicKey;
    // Written by BM_FormPackage and read by BM_BareCost for the ratio.
    double formSeconds = 0;

    World() {
        sys::setMessageHook([](sys::MsgKind, const QString&) { return QMessageBox::Ok; });
        folder = std::make_unique<ProgramFolder>();
        folder->BuildHierarchy();
        folder->AddInstitution();
        // Four packages count as sent already, so the one formed next is number 5, the number
        // BM_BareCost looks for.
        folder->SentPackages(4);
        for (int r = 0; r < kRequests; ++r) {
            const QString id = QStringLiteral("R%1").arg(r, 11, 10, QChar('0'));
            // Each questionnaire its own id, so each its own photo.
            QList<ProgramFolder::AnketaSpec> mine;
            // Two digits of a and nine of r make the id: questionnaire 3 of request 12 is
            // A03000000012.
            for (int a = 0; a < kAnketas; ++a)
                mine << ProgramFolder::AnketaSpec{QStringLiteral("A%1%2").arg(a, 2, 10, QChar('0')).arg(r, 9, 10, QChar('0')),
                                                  QStringLiteral("Петренко\bПетро\bІванович"), QStringLiteral("0"), kPhotoBytes};
            // The block is committed before it is signed. SignBlock returns the time that
            // PutIntoPack then needs to name the same version of the request.
            db::Transaction tr(folder->Db());
            folder->AddBlock(id, 0, 2, mine);
            tr.commit();
            const QDateTime t = folder->SignBlock(id, 0);
            folder->PutIntoPack(id, 0, t);
        }
        // Made here once, so that BM_BareCost times the hashing and verifying but not the queries
        // behind the texts.
        crypto::records::SqlSignSource source(folder->Db());
        for (const QSqlRecord& r : folder->Dm().tblRequest.range()) {
            QByteArray text;
            crypto::records::GetRequestSignText(source, {r.value("Request_id").toString(), 0, r.value("Update_time").toDateTime()}, text);
            texts.push_back(text);
            // The request row holds only the id of its signature; the value itself is in Sign.
            signatures.push_back(folder->Db().scalar("select SIGN_VALUE from Sign where SIGN_ID=:s", {{"s", r.value("Sign_id")}}).toString());
        }
        // One key serves for all the requests, so each must be signed by this operator; otherwise
        // the count in BM_BareCost falls short.
        publicKey = folder->KeyOf(ProgramFolder::kSchoolAdmin).publicKey;
    }
};

// Made at the first benchmark and gone before the application object: its dialogs are widgets.
std::unique_ptr<World> g_world;
World& TheWorld() {
    if (!g_world) g_world = std::make_unique<World>();
    return *g_world;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The stand-in dialogs, telling how long each step of the forming took.
struct TimedUi : TestFormingUi {
    using TestFormingUi::TestFormingUi;
    // Start of the current step. The first step, "start", runs from the construction of this
    // object to the first mark.
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    QString step = QStringLiteral("start");
    // Ends the current step and begins the next, so the argument names what comes after, while the
    // line printed names what has just finished. The clock moves on even when printing is off.
    void mark(const QString& next) {
        const auto now = std::chrono::steady_clock::now();
        if (qEnvironmentVariableIsSet("KV_BENCH_STEPS"))
            fprintf(stderr, "%8.0f ms  %s\n", std::chrono::duration<double, std::milli>(now - last).count(), qPrintable(step));
        last = now;
        step = next;
    }
    void ProgressAction(const QString& action, bool gauges) override {
        mark(action);
        TestFormingUi::ProgressAction(action, gauges);
    }
    // Marks on both sides keep the check apart from the work around it. The second one names what
    // the forming does once this returns.
    int CheckArchive(const QString& fileName) override {
        mark(QStringLiteral("archive check"));
        const int r = TestFormingUi::CheckArchive(fileName);
        mark(QStringLiteral("stamps, encryption, move"));
        return r;
    }
    // Closes the last step. The empty name would be printed only if another mark followed.
    void ShowNewPack(int n, const QString& f, const QString& l) override {
        mark({});
        TestFormingUi::ShowNewPack(n, f, l);
    }
};

void BM_FormPackage(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        // Made before the clock starts, so formSeconds leaves it out.
        TimedUi ui(*w.folder);
        const auto start = std::chrono::steady_clock::now();
        if (!FormNewPack(w.folder->Dm(), ui)) state.SkipWithError("forming failed");
        w.formSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["questionnaires"] = kRequests * kAnketas;
}
BENCHMARK(BM_FormPackage)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The same package's bytes: its encrypted volumes, and its table files unpacked from them.
void BM_BareCost(benchmark::State& state) {
    World& w = TheWorld();
    // The 5 follows from the four packages World counts as sent.
    const QString name = QDir(core::ExportDir).filePath(core::MakePackFileName(core::CurrentNodeId, 5));
    std::vector<QByteArray> volumes;
    for (const QString& v : PackVolumes(core::ExportDir, name)) volumes.push_back(readFile(v));
    const QString plain = QDir(w.folder->Path()).filePath("bare");
    QDir().mkpath(plain);
    crypto::TCrypto crypto;
    // The password must be the one the package was encrypted with. All of this preparation stays
    // outside the timed loop.
    crypto.DecodeArchive(name, plain, QStringLiteral("пароль пакета"));
    QByteArray joined;
    // The decrypted volumes are consecutive pieces of one zip, so they can be opened only when
    // joined in order.
    for (const QString& v : PackVolumes(plain, name)) joined += readFile(v);
    const QString zip = QDir(plain).filePath("joined.zip");
    {
        // The block closes the file, which flushes it before ZipReader opens it by name.
        QFile f(zip);
        f.open(QIODevice::WriteOnly);
        f.write(joined);
    }
    auto reader = zip::ZipReader::open(QFile::encodeName(zip).toStdString());
    const QString tables = QDir(plain).filePath("tables");
    QDir().mkpath(tables);
    reader.extractAll(QFile::encodeName(tables).toStdString());
    std::vector<QByteArray> files;
    for (const QString& e : PackEntries()) files.push_back(readFile(QDir(tables).filePath(e)));
    const std::string key = crypto::TCrypto::RandomKeyHex();

    double bare = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Taken by value because the encryption works in place and must not alter volumes.
        // QByteArray shares its data until written to, so the real copying happens inside the
        // timed part.
        for (QByteArray v : volumes) {
            // Rounds up to whole 8-byte blocks, as the cipher is given a count of blocks: 13 bytes
            // become 16, while 16 stay 16.
            v.resize((v.size() + 7) / 8 * 8);
            auto* p = reinterpret_cast<uint8_t*>(v.data());
            crypto::GostEncryptGamma(size_t(v.size()) / 8, p, p, key, "", "");
            benchmark::DoNotOptimize(v.data());
        }
        const auto encrypted = std::chrono::steady_clock::now();
        for (const QByteArray& f : files) {
            // compressBound gives the worst case, so the output always fits. compress2 then
            // overwrites size with the length actually used.
            uLongf size = compressBound(uLong(f.size()));
            std::vector<Bytef> out(size);
            compress2(out.data(), &size, reinterpret_cast<const Bytef*>(f.constData()), uLong(f.size()), Z_DEFAULT_COMPRESSION);
            benchmark::DoNotOptimize(out.data());
        }
        const auto deflated = std::chrono::steady_clock::now();
        int valid = 0;
        for (size_t i = 0; i < w.texts.size(); ++i) valid += crypto.VerifySign(w.texts[i], w.publicKey, w.signatures[i]);
        // All 400 must verify, or the time would not stand for the work the forming does.
        if (valid != kRequests) state.SkipWithError("not every request verified");
        // Taken before the printing below, so that is not counted.
        bare = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (qEnvironmentVariableIsSet("KV_BENCH_STEPS"))
            fprintf(stderr, "bare: encryption %.0f ms, deflate %.0f ms, verification %.0f ms\n",
                    std::chrono::duration<double, std::milli>(encrypted - start).count(),
                    std::chrono::duration<double, std::milli>(deflated - encrypted).count(),
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - deflated).count());
    }
    // formSeconds is 0 until BM_FormPackage has run, so the ratio depends on the order of
    // registration.
    state.counters["forming_over_bare"] = w.formSeconds / bare;
}
BENCHMARK(BM_BareCost)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

// Destroys the world through the callback, not at static destruction after main has returned.
int main(int argc, char** argv) { return kv::bench::RunQtBenchmarks(argc, argv, [] { g_world.reset(); }); }
