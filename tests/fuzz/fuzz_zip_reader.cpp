// Fuzz entry point of the zip reader. Input: the bytes of one archive. It is opened, listed and
// extracted into a scratch folder. Anything but a ZipError is a finding, and so is a file left
// outside the target folder or inside it after a refused extraction.

#include "platform/zip/zip_error.h"
#include "platform/zip/zip_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Scratch {
    fs::path root;
    Scratch() {
        std::string tmpl = (fs::temp_directory_path() / "kvzipfuzz-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        root = tmpl;
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

bool isEmptyFolder(const fs::path& p) {
    std::error_code ec;
    return fs::is_empty(p, ec) && !ec;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scratch scratch;
    const fs::path archive = scratch.root / "in.zip", target = scratch.root / "out";
    std::ofstream(archive, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                      std::streamsize(size));
    fs::create_directory(target);
    bool extracted = false;
    try {
        kv::zip::ZipReader reader = kv::zip::ZipReader::open(archive);
        for (const kv::zip::ZipEntry& e : reader.list()) (void)e.utf8Name();
        reader.extractAll(target);
        extracted = true;
    } catch (const kv::zip::ZipError&) {
    }
    if (!extracted && !isEmptyFolder(target)) std::abort();  // a refused extraction left files behind
    std::error_code ec;
    fs::remove_all(target, ec);
    fs::remove(archive, ec);
    if (!isEmptyFolder(scratch.root)) std::abort();  // something landed outside the target
    return 0;
}
