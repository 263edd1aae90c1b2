// Signing a batch: 1,000 open request blocks of 30 questionnaires with photos are stamped, their
// texts built from the database, hashed, signed and stored; then every one is verified from the
// stored rows. Beside it, the floor of that work measured in the same run: two hashes of every
// signed text (one to sign, one to verify), the bare signature arithmetic (a signature and a check
// per request) and two reads of every block's rows (one for signing, one for verifying). The run
// ends with the total against the floor.

#include "core/dmudata.h"
#include "core/schema.h"
#include "core/util.h"
#include "crypto/component/Cryptography.h"
#include "crypto/gost_sign.h"
#include "crypto/records/record_checks.h"
#include "crypto/records/record_signs.h"
#include "crypto/records/sign_requests.h"
#include "crypto/records/sql_sign_source.h"
#include "crypto/signing/frmMakeSign.h"
#include "platform/db/table.h"
#include "platform/db/transaction.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace kv;

namespace {

constexpr int kRequests = 1000, kAnketas = 30, kPhotoBytes = 6000;

struct World {
  QTemporaryDir home;
  core::TdmData dm;
  std::unique_ptr<crypto::TfmMakeSign> dialog;
  World() {
    core::AppDir = home.path();
    QDir().mkpath(home.filePath("DATA"));
    dm.Open(home.filePath("DATA"));
    for (const auto& t : core::schema::Tables())
      if (t.origin != core::schema::Origin::Dictionary) dm.CreateTableIfMissing(t.component);
    core::dmData = &dm;
    dialog = std::make_unique<crypto::TfmMakeSign>();
    crypto::fmMakeSign = dialog.get();
    dialog->russMain->GenerateKeys();
    dialog->SignAgentId = "ALICE0000001";
    dm.tblAgent.insert({{"AGENT_ID", "ALICE0000001"}, {"SIGN_ID", "S1"}, {"PUBLIC_KEY", dialog->russMain->PublicKey()},
                        {"HISTORY", "0"}});
  }
  void Fill() {
    QByteArray photo(kPhotoBytes, '\0');
    for (int i = 0; i < kPhotoBytes; ++i) photo[i] = char(i * 131 + 7);
    db::Transaction tr(dm.dbKVELOR);
    db::RowWriter req(dm.dbKVELOR, "Request", {"Request_id", "Update_id", "Update_time", "School_id", "Oper", "Okr", "Certificated"});
    db::RowWriter ank(dm.dbKVELOR, "Anketa",
                      {"Request_id", "Update_id", "Update_time", "Anketa_id", "Oper", "Pib", "Sex", "Birthday",
                       "Dp_class", "Pers_doc_type", "Pers_doc_seria", "Pers_doc_num", "Payment", "Photo", "History"});
    for (int r = 0; r < kRequests; ++r) {
      const QString id = QStringLiteral("R%1").arg(r, 11, 10, QLatin1Char('0'));
      req.write({id, 0, core::OpenUpdateTime(), 1 + r % 50, "0", 2, QDate(2020, 6, 20)});
      for (int a = 0; a < kAnketas; ++a)
        ank.write({id, 0, core::OpenUpdateTime(), QStringLiteral("A%1").arg(a, 11, 10, QLatin1Char('0')), "0",
                   QStringLiteral("Петренко Петро"), "0", QDate(2003, 1, 1), "0", "0", QStringLiteral("АБ"), "123456", "0",
                   photo, "0"});
    }
    tr.commit();
  }
};

// Made in main after the application object and destroyed before it, so that the database, the
// dialog and the program folder go while Qt is still there.
std::unique_ptr<World> gWorld;
World& TheWorld() { return *gWorld; }

// Milliseconds of the parts of the run, printed at its end.
double gTotalMs = 0, gHashMs = 0, gArithmeticMs = 0, gReadMs = 0;

double Ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

void BM_SignAndVerifyBatch(benchmark::State& state) {
  World& w = TheWorld();
  crypto::records::SetSignerChoice([] { return true; });
  for (auto _ : state) {
    state.PauseTiming();
    w.dm.dbKVELOR.exec("delete from \"Anketa\"");
    w.dm.dbKVELOR.exec("delete from \"Request\"");
    w.dm.dbKVELOR.exec("delete from \"Sign\"");
    w.Fill();
    db::ListQuery grid(w.dm.dbKVELOR, {"select * from \"Request\" order by \"Request_id\""});
    grid.open();
    QList<int> all;
    for (int i = 0; i < grid.rowCount(); ++i) all << i;
    state.ResumeTiming();
    QElapsedTimer timer;
    timer.start();
    crypto::records::SignRequests(grid, all, false);
    crypto::records::SqlSignSource source(w.dm.dbKVELOR);
    int valid = 0;
    for (const QSqlRecord& r : w.dm.tblRequest.range()) {
      valid += crypto::records::CheckRequestSign(
          {{r.value("Request_id").toString(), 0, r.value("Update_time").toDateTime()}, r.value("Sign_id").toString(), {}},
          source, source, false);
    }
    gTotalMs = Ms(timer);
    if (valid != kRequests) state.SkipWithError("not every request verified");
  }
  state.counters["requests"] = kRequests;
}
BENCHMARK(BM_SignAndVerifyBatch)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BareArithmetic(benchmark::State& state) {
  World& w = TheWorld();
  const std::string x = w.dialog->russMain->SecretKey();
  const std::string y = w.dialog->russMain->PublicKey().toStdString();
  const std::string hash(64, 'A');
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kRequests; ++i) {
      std::string sig;
      bool valid = false;
      crypto::GostSign(hash, x, "", "", "", sig);
      crypto::GostVerify(hash, y, sig, "", "", "", valid);
      benchmark::DoNotOptimize(valid);
    }
    gArithmeticMs = Ms(timer);
  }
  state.counters["signatures"] = kRequests;
}
BENCHMARK(BM_BareArithmetic)->Unit(benchmark::kMillisecond)->Iterations(1);

// Runs after the batch: the signed texts of the stored blocks, hashed twice each, and the rows of
// every block read twice.
void BM_FloorHashesAndReads(benchmark::State& state) {
  World& w = TheWorld();
  std::vector<crypto::records::TRequestKey> keys;
  for (const QSqlRecord& r : w.dm.tblRequest.range())
    keys.push_back({r.value("Request_id").toString(), 0, r.value("Update_time").toDateTime()});
  crypto::records::SqlSignSource source(w.dm.dbKVELOR);
  std::vector<QByteArray> texts;
  for (const auto& k : keys) {
    QByteArray text;
    crypto::records::GetRequestSignText(source, k, text);
    texts.push_back(std::move(text));
  }
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    for (int pass = 0; pass < 2; ++pass)
      for (const QByteArray& text : texts) benchmark::DoNotOptimize(crypto::TCrypto::TextDigest(text));
    gHashMs = Ms(timer);
    timer.restart();
    for (int pass = 0; pass < 2; ++pass)
      for (const auto& k : keys) {
        const QVariantList key = {k.RequestId, k.UpdateId, k.UpdateTime};
        benchmark::DoNotOptimize(w.dm.tblAnketa.range(key).size());
        benchmark::DoNotOptimize(w.dm.tblRequest.locate({"Request_id", "Update_id", "Update_time"}, key));
      }
    gReadMs = Ms(timer);
  }
  state.counters["texts"] = double(texts.size());
}
BENCHMARK(BM_FloorHashesAndReads)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  gWorld = std::make_unique<World>();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double floor = gHashMs + gArithmeticMs + gReadMs;
  if (gTotalMs > 0 && floor > 0)
    std::printf("signing and verifying %d requests: total %.0f ms, floor %.0f ms (hashes %.0f, arithmetic %.0f, "
                "row reads %.0f): total = %.2f x floor\n",
                kRequests, gTotalMs, floor, gHashMs, gArithmeticMs, gReadMs, gTotalMs / floor);
  gWorld.reset();
  return 0;
}
