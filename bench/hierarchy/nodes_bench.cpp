// The start-up integrity pass over 5,000 signed nodes, every one verified from its stored rows,
// beside the bare verification arithmetic of as many signatures in the same run: the difference
// is the pass's own share (queries, signed texts, look-ups of the signature rows and signers).

#include "qt_bench_main.h"
#include "core/dmudata.h"
#include "core/schema.h"
#include "core/util.h"
#include "crypto/gost_sign.h"
#include "crypto/signing/frmMakeSign.h"
#include "hierarchy/nodes/integritypass.h"
#include "hierarchy/nodes/nodeops.h"
#include "platform/db/transaction.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace kv;

namespace {

// Signs 5,000 nodes with one administrator's key, then times the integrity pass over them and,
// separately, the same number of bare verifications. Both benchmarks share the World built at the
// first call of TheWorld(), whose key pair serves the nodes and the bare signature alike.
constexpr int kNodes = 5000;
const QString kAdmin = QStringLiteral("ADMIN0000001");

struct World {
  // Declared first so that it is destroyed last, after the database in it.
  QTemporaryDir home;
  core::TdmData dm;
  std::unique_ptr<crypto::TfmMakeSign> dialog;
  World() {
    core::AppDir = home.path();
    QDir().mkpath(home.filePath("DATA"));
    dm.Open(home.filePath("DATA"));
    // Dictionary tables are left out.
    for (const auto& t : core::schema::Tables())
      if (t.origin != core::schema::Origin::Dictionary) dm.CreateTableIfMissing(t.component);
    // These globals are set before the dialog is made and the nodes are signed.
    core::dmData = &dm;
    core::CurrentNodeId = QStringLiteral("N00000000000");
    dialog = std::make_unique<crypto::TfmMakeSign>();
    crypto::fmMakeSign = dialog.get();
    dialog->russMain->GenerateKeys();
    dialog->SignAgentId = kAdmin;
    // Stores the public half of the key that signs the nodes, under the id they name as
    // Node_admin.
    dm.tblAgent.insert({{"AGENT_ID", kAdmin}, {"SIGN_ID", "S00000000001"}, {"NODE_ID", core::CurrentNodeId},
                        {"PUBLIC_KEY", dialog->russMain->PublicKey()}, {"HISTORY", "0"}});
    // One transaction for all the nodes spares a commit for each.
    db::Transaction tr(dm.dbKVELOR);
    for (int i = 0; i < kNodes; ++i) {
      const QString id = QStringLiteral("N%1").arg(i, 11, 10, QLatin1Char('0'));
      // Sign_id starts as the text "Null", not an SQL null, and the same text is passed to
      // SignNodeInPlace.
      dm.tblNode.insert({{"Node_Id", id}, {"Sign_id", "Null"}, {"Node_Name", QStringLiteral("Вузол %1").arg(i)},
                         {"Node_status", i == 0 ? "0" : "1"}, {"Node_admin", kAdmin}, {"Region_id", "05"}, {"History", "0"}});
      hierarchy::SignNodeInPlace(dm, *dialog, id, "Null");
    }
    tr.commit();
  }
};

World& TheWorld() {
  static World w;
  return w;
}

void BM_IntegrityPass(benchmark::State& state) {
  World& w = TheWorld();
  int asked = 0;
  hierarchy::IntegrityPassSteps steps;
  // Counts the questions and answers No. With every node valid none is expected, so a single one
  // fails the benchmark.
  steps.ask = [&](const QString&) {
    ++asked;
    return QMessageBox::No;
  };
  for (auto _ : state) hierarchy::RunIntegrityPass(w.dm, steps);
  if (asked != 0) state.SkipWithError("a valid node was asked about");
  state.counters["nodes"] = kNodes;
}
BENCHMARK(BM_IntegrityPass)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BareVerification(benchmark::State& state) {
  World& w = TheWorld();
  const std::string x = w.dialog->russMain->SecretKey();
  const std::string y = w.dialog->russMain->PublicKey().toStdString();
  const std::string hash(64, 'A');
  std::string sig;
  // Signed once, outside the timed loop; the loop verifies this one signature 5,000 times.
  crypto::GostSign(hash, x, "", "", "", sig);
  for (auto _ : state) {
    for (int i = 0; i < kNodes; ++i) {
      bool valid = false;
      crypto::GostVerify(hash, y, sig, "", "", "", valid);
      // Keeps the compiler from dropping a result that nothing else reads.
      benchmark::DoNotOptimize(valid);
    }
  }
  state.counters["signatures"] = kNodes;
}
BENCHMARK(BM_BareVerification)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return kv::bench::RunQtBenchmarks(argc, argv); }
