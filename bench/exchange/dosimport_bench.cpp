// The DOS-era transfer of 2,000 requests with 50,000 persons (100 institutions, half of them with
// two faculties), read from cp866 tables written beforehand. Beside it, in the same run, the bare
// work: plain prepared inserts of as many request and questionnaire rows with the same values,
// every column bound, in one transaction (rolled back, so the transfer starts from the same
// database).

#include "qt_bench_main.h"
#include "core/dmudata.h"
#include "core/schema.h"
#include "core/util.h"
#include "exchange/imports/dosimport.h"
#include "platform/db/transaction.h"
#include "platform/paradox/field.h"
#include "platform/paradox/table_writer.h"
#include "platform/system/messages.h"
#include "platform/text/codepage.h"

#include <QApplication>
#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>

using namespace kv;
using namespace kv::exchange::imports;
namespace px = kv::paradox;

namespace {

// Times the transfer against plain inserts on one database, which the first benchmark to call
// TheWorld() builds. World writes two Paradox tables, reads them back into DosData and fills in
// the matches that TransferDosData takes. BM_PlainInserts is registered first, rolls its rows back
// and leaves its time in bareSeconds; BM_DosTransfer then writes for real and divides its own time
// by that figure. Changing the three sizes here changes both the tables and the final check.
constexpr int kSchools = 100, kRequestsPerSchool = 20, kPersonsPerRequest = 25;

// Text that cannot be converted becomes an empty field without an error, so sample texts must keep
// to letters cp866 has; it lacks the Ukrainian і, for one.
px::Value oem(const QString& text) {
    return px::Value::bytes(kv::text::fromUtf8(kv::text::CodePage::Cp866, text.toStdString()).value_or(std::string()));
}
// Passes the UTF-8 bytes through unconverted, which agrees with cp866 for ASCII only. Keep it to
// codes and flags.
px::Value ansi(const QString& s) { return px::Value::bytes(s.toStdString()); }

struct World {
    // Declared before dm so that it is destroyed after it: the database object goes first, then
    // the directory its files lie in.
    QTemporaryDir home;
    core::TdmData dm;
    DosData data;
    DosMatches matches;
    // Seconds taken by BM_PlainInserts; 0 means it has not run.
    double bareSeconds = 0;

    World() {
        // Answers every message with Ok, so that no box stops an unattended run.
        sys::setMessageHook([](sys::MsgKind, const QString&) { return QMessageBox::Ok; });
        const QString dataDir = home.filePath("DATA");
        QDir().mkpath(dataDir);
        dm.Open(dataDir);
        for (const auto& t : core::schema::Tables()) dm.CreateTableIfMissing(t.component);
        writeTables();
        // Only the path of nd.db is given; dp.db lies beside it, and the persons come from there.
        data = DosData::Read(home.filePath("dos/nd.db"));
        for (const DosNode& s : data.schools) matches.schoolIds[KeyOf(s)] = 1000 + s.child;
        // Faculty numbers start again at 1 in each institution, so F1 and F2 recur and only the
        // key tells the faculties apart.
        for (const DosNode& f : data.faculties) matches.facultyIds[KeyOf(f)] = QStringLiteral("F%1").arg(f.child);
        for (const QString& speciality : data.Specialities()) matches.specialityIds[speciality] = QStringLiteral("010101");
    }

    // Rows form a tree: a row's Parent is the code DosNodeCode makes from its parent's code and
    // number. A person's ND and NGroup repeat the Parent and Child of the request, so the two must
    // be written from the same values.
    void writeTables() {
        const QString dir = home.filePath("dos");
        QDir().mkpath(dir);
        std::vector<std::vector<px::Value>> nd, dp;
        int personNo = 0;
        // personNo is captured by reference and runs on across calls, from 0 to 49,999, so no two
        // persons share a PN or a document number: the last gets 1000049999 and 149999.
        auto addRequests = [&](const QString& parent, int count) {
            for (int r = 1; r <= count; ++r) {
                // The values follow the column order given to writeTable below. r % 7 spreads the
                // requests over seven speciality names.
                nd.push_back({ansi(parent), px::Value::integer(r),
                              oem(QStringLiteral("5.xЕкономика %1/бакалавр;прим;30.06.01;;Д;2001").arg(r % 7)), {}, ansi("6")});
                for (int p = 0; p < kPersonsPerRequest; ++p, ++personNo)
                    dp.push_back({ansi(parent), px::Value::integer(r), px::Value::number(1000000000.0 + personNo),
                                  oem(QStringLiteral("1;АБ %1").arg(100000 + personNo)),
                                  oem(QStringLiteral("Петренко%1 Петро Иванович").arg(personNo)), px::Value::date(1985, 4, 3),
                                  ansi("0"), ansi("0")});
            }
        };
        for (int s = 1; s <= kSchools; ++s) {
            nd.push_back({ansi("01"), px::Value::integer(s), oem(QStringLiteral("Лицей %1;Петренко П.П.;;Директор;0512").arg(s)), {},
                          ansi("4")});
            const QString code = DosNodeCode(QStringLiteral("01"), s);
            // Even institutions hold their 20 requests directly, odd ones 10 under each of two
            // faculties. Either way it is 500 persons an institution, 50,000 in all.
            if (s % 2 == 0) {
                addRequests(code, kRequestsPerSchool);
                continue;
            }
            for (int f = 1; f <= 2; ++f) {
                nd.push_back({ansi(code), px::Value::integer(f), oem(QStringLiteral("Факультет %1").arg(f)), {}, ansi("5")});
                addRequests(DosNodeCode(code, f), kRequestsPerSchool / 2);
            }
        }
        // The code page declared here must agree with the bytes oem() made.
        px::writeTable(QDir(dir).filePath("nd.db").toStdString(),
                       {{"Parent", px::FieldType::Alpha, 8}, {"Child", px::FieldType::Short, 2}, {"Name", px::FieldType::Alpha, 255},
                        {"EName", px::FieldType::Alpha, 255}, {"NDType", px::FieldType::Alpha, 1}},
                       0, nd, {.codePage = 866});
        px::writeTable(QDir(dir).filePath("dp.db").toStdString(),
                       {{"ND", px::FieldType::Alpha, 8}, {"NGroup", px::FieldType::Short, 2}, {"PN", px::FieldType::Number, 8},
                        {"SV", px::FieldType::Alpha, 20}, {"PIB", px::FieldType::Alpha, 100}, {"BDate", px::FieldType::Date, 4},
                        {"Sex", px::FieldType::Alpha, 1}, {"DClass", px::FieldType::Alpha, 1}},
                       0, dp, {.codePage = 866});
    }
};

std::unique_ptr<World> g_world;
// Called ahead of the timed loops, so building the tables is not measured.
World& TheWorld() {
    if (!g_world) g_world = std::make_unique<World>();
    return *g_world;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The same rows as the transfer writes, every column bound, the values made beforehand.
void BM_PlainInserts(benchmark::State& state) {
    World& w = TheWorld();
    auto& db = w.dm.dbKVELOR;
    // Counted from the data read back, so the plain inserts match what the transfer is given.
    const int requests = int(w.data.requests.size()), persons = int(w.data.persons.size());
    const QVariant open = QStringLiteral("9999-12-31 00:00:00");
    QList<QVariantList> requestRows, anketaRows;
    for (int r = 0; r < requests; ++r) {
        // Pads the number to 11 digits: 7 gives R00000000007.
        const QString id = QStringLiteral("R%1").arg(r, 11, 10, QChar('0'));
        // Fifteen values in the column order of the insert below. Odd rows have a faculty and even
        // ones a null, in the proportion of the DOS data.
        requestRows.append({id, 0, open, 1000 + r % kSchools, QVariant(), "0", 5, "2001-06-30", "2001-12-31", "010101",
                            QStringLiteral("Економика %1").arg(r % 7), "бакалавр", (r % 2 ? QVariant("F1") : QVariant()), "прим", "0"});
        // 50,000 / 2,000 gives 25 persons a request. With no requests the outer loop is not
        // entered, so nothing is divided by zero.
        for (int p = 0; p < persons / requests; ++p) {
            const int a = int(anketaRows.size());
            anketaRows.append({id, 0, open, QStringLiteral("A%1").arg(a, 11, 10, QChar('0')), "0",
                               QStringLiteral("Петренко%1\bПетро\bИванович").arg(a), "0", "1985-04-03", "0", "1", "AБ",
                               QString::number(100000 + a), QString::number(1000000000 + a), "0", "0"});
        }
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        {
            // The variable db hides the namespace of that name, but a name before :: is looked up
            // among namespaces and types only. The queries are declared after tx and so are
            // destroyed before it rolls back.
            db::Transaction tx(db);
            QSqlQuery rq(db.connection()), aq(db.connection());
            rq.prepare("insert into Request (Request_id, Update_id, Update_time, School_id, Sign_id, Oper, Okr, Certificated, "
                       "Graduated, Spec_id, Spec_name, Qual_Name, Faculty_id, Note, History) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
            aq.prepare("insert into Anketa (Request_id, Update_id, Update_time, Anketa_id, Oper, Pib, Sex, Birthday, Dp_class, "
                       "Pers_doc_type, Pers_doc_seria, Pers_doc_num, Ipn, HostelNumber, History) values "
                       "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
            // A failed insert marks the benchmark as failed, but the loop runs on.
            auto insert = [&](QSqlQuery& q, const QVariantList& row) {
                for (int i = 0; i < row.size(); ++i) q.bindValue(i, row[i]);
                if (!q.exec()) state.SkipWithError("insert failed");
            };
            // a is not reset between requests, so it walks anketaRows in the order they were
            // built.
            for (int r = 0, a = 0; r < requests; ++r) {
                insert(rq, requestRows[r]);
                for (int p = 0; p < persons / requests; ++p, ++a) insert(aq, anketaRows[a]);
            }
        }  // rolled back
        // Read after the block has closed, so the rollback is part of the time.
        w.bareSeconds = seconds(start);
    }
    state.counters["rows"] = requests + persons;
}
BENCHMARK(BM_PlainInserts)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_DosTransfer(benchmark::State& state) {
    World& w = TheWorld();
    double transfer = 0;
    DosTransferResult result;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Nothing here removes the rows written, hence the single iteration.
        result = TransferDosData(w.data, w.matches, w.dm);
        transfer = seconds(start);
    }
    state.counters["requests"] = result.requests;
    state.counters["questionnaires"] = result.ankets;
    // Left out when a filter has skipped the plain inserts, as there is nothing to divide by.
    if (w.bareSeconds > 0) state.counters["transfer_over_plain"] = transfer / w.bareSeconds;
    // Expects 2,000 requests and 50,000 questionnaires; a faster run that dropped rows must not
    // pass.
    if (result.requests != kSchools * kRequestsPerSchool || result.ankets != result.requests * kPersonsPerRequest)
        state.SkipWithError("not every row was transferred");
}
BENCHMARK(BM_DosTransfer)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

// Hands over a callback that destroys the world, which otherwise would live until static
// destruction, after main has returned.
int main(int argc, char** argv) { return kv::bench::RunQtBenchmarks(argc, argv, [] { g_world.reset(); }); }
