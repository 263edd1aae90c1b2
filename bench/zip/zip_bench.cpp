// Packing and unpacking 50 MB of questionnaire photos in 1457600-byte volumes, beside Info-ZIP's
// zip and unzip of the same photos in the same run. Wall time counts: Info-ZIP runs as a child process.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <jpeglib.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/zip/zip_reader.h"
#include "platform/zip/zip_writer.h"

namespace fs = std::filesystem;
using namespace kv::zip;

namespace {

constexpr uint64_t kPhotoBytes = 50ull * 1000 * 1000;

// A 24-bit baseline JPEG of quality 90 as the photo editor writes them: a face-sized gradient with
// sensor noise, so the bytes compress as little as real photos do.
std::vector<unsigned char> makePhoto(std::mt19937& rng) {
    const int w = 600, h = 800;
    std::vector<unsigned char> rgb(size_t(w) * h * 3);
    std::uniform_int_distribution<int> noise(-24, 24);
    const int base = int(rng() % 128);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const int v = base + (x * (c + 1) + y * (3 - c)) / 12 + noise(rng);
                rgb[(size_t(y) * w + x) * 3 + c] = (unsigned char)std::clamp(v, 0, 255);
            }
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = w;
    cinfo.image_height = h;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = &rgb[size_t(cinfo.next_scanline) * w * 3];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<unsigned char> jpeg(out, out + outSize);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return jpeg;
}

struct Workspace {
    fs::path root, photos;
    uint64_t bytes = 0;
    Workspace() {
        std::string tmpl = (fs::temp_directory_path() / "kvzip-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        root = tmpl;
        photos = root / "photos";
        fs::create_directories(photos);
        std::mt19937 rng(2004);
        for (int i = 1; bytes < kPhotoBytes; ++i) {
            const std::vector<unsigned char> jpeg = makePhoto(rng);
            std::ofstream(photos / ("photo" + std::to_string(i) + ".jpg"), std::ios::binary)
                .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
            bytes += jpeg.size();
        }
    }
    ~Workspace() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path fresh(const std::string& name) const {
        fs::remove_all(root / name);
        fs::create_directories(root / name);
        return root / name;
    }
};

Workspace& workspace() {
    static Workspace w;
    return w;
}

void shell(benchmark::State& state, const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
}

void BM_PackVolumes(benchmark::State& state) {
    Workspace& w = workspace();
    const fs::path out = w.fresh("ours");
    size_t volumes = 0;
    for (auto _ : state) {
        ZipWriter zip;
        zip.addFolder(w.photos, "");
        volumes = zip.writeVolumes(out / "AB12___7.rkv").size();
    }
    state.counters["volumes"] = double(volumes);
    state.SetBytesProcessed(int64_t(state.iterations() * w.bytes));
}

void BM_UnpackVolumes(benchmark::State& state) {
    Workspace& w = workspace();
    const fs::path out = w.fresh("ours");
    ZipWriter zip;
    zip.addFolder(w.photos, "");
    zip.writeVolumes(out / "AB12___7.rkv");
    for (auto _ : state) {
        const fs::path target = w.fresh("ours-unpacked");
        ZipReader::openVolumes(out / "AB12___7.001").extractAll(target);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * w.bytes));
}

void BM_InfoZipPack(benchmark::State& state) {
    Workspace& w = workspace();
    const fs::path out = w.fresh("theirs");
    for (auto _ : state) {
        fs::remove(out / "photos.zip");
        shell(state, "cd '" + w.photos.string() + "' && zip -q -r '" + (out / "photos.zip").string() + "' .");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * w.bytes));
}

void BM_InfoZipUnpack(benchmark::State& state) {
    Workspace& w = workspace();
    const fs::path out = w.fresh("theirs");
    shell(state, "cd '" + w.photos.string() + "' && zip -q -r '" + (out / "photos.zip").string() + "' .");
    for (auto _ : state) {
        const fs::path target = w.fresh("theirs-unpacked");
        shell(state, "unzip -q -o '" + (out / "photos.zip").string() + "' -d '" + target.string() + "'");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * w.bytes));
}

} // namespace

BENCHMARK(BM_PackVolumes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_UnpackVolumes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_InfoZipPack)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_InfoZipUnpack)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
