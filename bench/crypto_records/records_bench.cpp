// Signing a batch: 1,000 open request blocks of 30 questionnaires with photos are stamped, their
// texts built from the database, hashed, signed and stored; then every one is verified from the
// stored rows. Beside it, the bare arithmetic of the same count of signatures and checks, so the
// share of building texts, hashing and writing rows shows in the same run.

#include "core/dmudata.h"
#include "core/schema.h"
#include "core/util.h"
#include "crypto/gost_sign.h"
#include "crypto/records/record_checks.h"
#include "crypto/records/sign_requests.h"
#include "crypto/records/sql_sign_source.h"
#include "crypto/signing/frmMakeSign.h"
#include "platform/db/table.h"
#include "platform/db/transaction.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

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

World& TheWorld() {
  static World w;
  return w;
}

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
    crypto::records::SignRequests(grid, all, false);
    crypto::records::SqlSignSource source(w.dm.dbKVELOR);
    int valid = 0;
    for (const QSqlRecord& r : w.dm.tblRequest.range()) {
      valid += crypto::records::CheckRequestSign(
          {{r.value("Request_id").toString(), 0, r.value("Update_time").toDateTime()}, r.value("Sign_id").toString(), {}},
          source, source, false);
    }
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
    for (int i = 0; i < kRequests; ++i) {
      std::string sig;
      bool valid = false;
      crypto::GostSign(hash, x, "", "", "", sig);
      crypto::GostVerify(hash, y, sig, "", "", "", valid);
      benchmark::DoNotOptimize(valid);
    }
  }
  state.counters["signatures"] = kRequests;
}
BENCHMARK(BM_BareArithmetic)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
