// Writing and reading Paradox tables: ours beside pxlib, on the same tables in the same run.
// 100,000 rows of ten fields, and 2,000 rows each with a 20 KB blob.

#include "platform/paradox/paradox.h"

#include <benchmark/benchmark.h>
extern "C" {
#include <paradox.h>
}

#include <cstring>
#include <filesystem>
#include <unistd.h>

using namespace kv::paradox;

namespace {

const std::string kDir = (std::filesystem::temp_directory_path() / ("kv_bench_paradox_" + std::to_string(getpid()))).string();

std::vector<FieldDef> tenFields() {
    return {{"Request_id", FieldType::Alpha, 12}, {"Update_id", FieldType::Long, 4}, {"Okr", FieldType::Short, 2},
            {"Amount", FieldType::Number, 8},     {"Flag", FieldType::Logical, 1},  {"Born", FieldType::Date, 4},
            {"At", FieldType::Time, 4},           {"Stamp", FieldType::Timestamp, 8}, {"Pib", FieldType::Alpha, 80},
            {"Spec_name", FieldType::Alpha, 200}};
}

std::vector<Row> tenFieldRows(int n) {
    std::vector<Row> rows;
    rows.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        rows.push_back({Value::bytes("R" + std::to_string(i)), Value::integer(i), Value::integer(i % 3000),
                        Value::number(i * 0.25), Value::boolean(i % 2), Value::days(730000 + i % 5000),
                        Value::time(i % 86400000), Value::timestamp(int64_t(63000000000000) + i),
                        Value::bytes("\xd8\xe5\xe2\xf7\xe5\xed\xea\xee \xd2\xe0\xf0\xe0\xf1 " + std::to_string(i)),
                        Value::bytes(std::string(60 + i % 100, 'q'))});
    return rows;
}

std::vector<FieldDef> blobFields() { return {{"Anketa_id", FieldType::Alpha, 12}, {"Photo", FieldType::Blob, 10}}; }

std::vector<Row> blobRows(int n) {
    std::vector<Row> rows;
    for (int i = 0; i < n; ++i) {
        std::string photo(20 * 1024, '\0');
        for (size_t k = 0; k < photo.size(); ++k) photo[k] = char((k * 7 + size_t(i)) & 0xff);
        rows.push_back({Value::bytes("A" + std::to_string(i)), Value::bytes(std::move(photo))});
    }
    return rows;
}

// pxlib writes row by row through its own value records.
void pxlibWrite(const std::string& path, const std::vector<FieldDef>& fields, const std::vector<Row>& rows,
                const std::string& mbPath) {
    pxdoc_t* doc = PX_new();
    auto* pf = static_cast<pxfield_t*>(doc->malloc(doc, sizeof(pxfield_t) * fields.size(), "fields"));
    for (size_t i = 0; i < fields.size(); ++i) {
        pf[i].px_fname = static_cast<char*>(doc->malloc(doc, fields[i].name.size() + 1, "name"));
        std::strcpy(pf[i].px_fname, fields[i].name.c_str());
        pf[i].px_ftype = char(fieldTypeCode(fields[i].type));
        pf[i].px_flen = fields[i].size;
        pf[i].px_fdc = 0;
    }
    if (PX_create_file(doc, pf, int(fields.size()), path.c_str(), pxfFileTypNonIndexDB) < 0) std::abort();
    if (!mbPath.empty()) {
        pxblob_t* blob = PX_new_blob(doc);
        if (PX_create_blob_file(blob, mbPath.c_str()) < 0) std::abort();
        doc->px_blob = blob;
    }
    std::vector<pxval_t*> vals(fields.size());
    for (auto& v : vals) { MAKE_PXVAL(doc, v); }
    for (const auto& row : rows) {
        for (size_t i = 0; i < fields.size(); ++i) {
            const Value& v = row[i];
            pxval_t* p = vals[i];
            p->isnull = v.isNull();
            p->type = pf[i].px_ftype;
            if (v.isNull()) continue;
            switch (v.kind()) {
            case Value::Kind::Bytes:
                p->value.str.val = const_cast<char*>(v.asBytes().data());
                p->value.str.len = int(v.asBytes().size());
                break;
            case Value::Kind::Double: p->value.dval = v.asDouble(); break;
            case Value::Kind::Timestamp: p->value.dval = double(v.asTimestampMs()); break;
            case Value::Kind::Date: p->value.lval = v.asDays(); break;
            case Value::Kind::Time: p->value.lval = v.asTimeMs(); break;
            default: p->value.lval = long(v.asInt()); break;
            }
        }
        if (PX_insert_record(doc, vals.data()) < 0) std::abort();
    }
    for (auto& v : vals) doc->free(doc, v);
    if (doc->px_blob) {
        PX_close_blob(doc->px_blob);
        PX_delete_blob(doc->px_blob);
        doc->px_blob = nullptr;
    }
    PX_close(doc);
    PX_delete(doc);
}

size_t pxlibRead(const std::string& path, const std::string& mbPath) {
    pxdoc_t* doc = PX_new();
    if (PX_open_file(doc, path.c_str()) < 0) std::abort();
    if (!mbPath.empty() && PX_set_blob_file(doc, mbPath.c_str()) < 0) std::abort();
    int n = PX_get_num_records(doc), nf = PX_get_num_fields(doc);
    size_t bytes = 0;
    for (int r = 0; r < n; ++r) {
        pxval_t** vals = PX_retrieve_record(doc, r);
        for (int f = 0; f < nf; ++f) {
            pxval_t* v = vals[f];
            if (!v->isnull && (v->type == pxfAlpha || v->type == pxfBLOb)) {
                bytes += size_t(v->value.str.len);
                doc->free(doc, v->value.str.val);
            }
            doc->free(doc, v);
        }
        doc->free(doc, vals);
    }
    PX_close(doc);
    PX_delete(doc);
    return bytes;
}

size_t ourRead(const std::string& path) {
    ParadoxTable t = ParadoxTable::open(path);
    size_t bytes = 0;
    for (const auto& row : t)
        for (const auto& v : row)
            if (v.kind() == Value::Kind::Bytes) bytes += v.asBytes().size();
    return bytes;
}

const std::vector<Row>& rows10() { static auto r = tenFieldRows(100000); return r; }
const std::vector<Row>& rowsBlob() { static auto r = blobRows(2000); return r; }

void BM_OursWrite10Fields(benchmark::State& s) {
    for (auto _ : s) writeTable(kDir + "/ours10.db", tenFields(), 0, rows10());
}
void BM_PxlibWrite10Fields(benchmark::State& s) {
    for (auto _ : s) {
        std::filesystem::remove(kDir + "/px10.db");
        pxlibWrite(kDir + "/px10.db", tenFields(), rows10(), "");
    }
}
void BM_OursRead10Fields(benchmark::State& s) {
    writeTable(kDir + "/ours10.db", tenFields(), 0, rows10());
    for (auto _ : s) benchmark::DoNotOptimize(ourRead(kDir + "/ours10.db"));
}
void BM_PxlibRead10Fields(benchmark::State& s) {
    writeTable(kDir + "/ours10.db", tenFields(), 0, rows10());
    for (auto _ : s) benchmark::DoNotOptimize(pxlibRead(kDir + "/ours10.db", ""));
}
void BM_OursWriteBlobs(benchmark::State& s) {
    for (auto _ : s) writeTable(kDir + "/oursb.db", blobFields(), 0, rowsBlob());
}
void BM_PxlibWriteBlobs(benchmark::State& s) {
    for (auto _ : s) {
        std::filesystem::remove(kDir + "/pxb.db");
        std::filesystem::remove(kDir + "/pxb.mb");
        pxlibWrite(kDir + "/pxb.db", blobFields(), rowsBlob(), kDir + "/pxb.mb");
    }
}
void BM_OursReadBlobs(benchmark::State& s) {
    writeTable(kDir + "/oursb.db", blobFields(), 0, rowsBlob());
    for (auto _ : s) benchmark::DoNotOptimize(ourRead(kDir + "/oursb.db"));
}
// pxlib aborts on a .MB whose size is a multiple of 4096: it reads a copy with one byte more.
void BM_PxlibReadBlobs(benchmark::State& s) {
    writeTable(kDir + "/oursb.db", blobFields(), 0, rowsBlob());
    std::filesystem::copy_file(kDir + "/oursb.mb", kDir + "/pxread.mb", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(kDir + "/pxread.mb", std::filesystem::file_size(kDir + "/pxread.mb") + 1);
    for (auto _ : s) benchmark::DoNotOptimize(pxlibRead(kDir + "/oursb.db", kDir + "/pxread.mb"));
}

} // namespace

BENCHMARK(BM_OursWrite10Fields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PxlibWrite10Fields)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OursRead10Fields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PxlibRead10Fields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursWriteBlobs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PxlibWriteBlobs)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OursReadBlobs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PxlibReadBlobs)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    std::filesystem::create_directories(kDir);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(kDir);
    return 0;
}
