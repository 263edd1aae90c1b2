#include "dictionary_archive.h"

#include <unistd.h>

#include "dictionary_error.h"
#include "dictionary_layouts.h"
#include "dictionary_table.h"
#include "platform/paradox/file_lookup.h"
#include "platform/zip/zip_writer.h"

namespace kv::data {
namespace fs = std::filesystem;

namespace {

// The tables are built in a folder of their own beside the archive and removed with it.
struct StageFolder {
    fs::path path;
    explicit StageFolder(const fs::path& zipFile)
        : path(zipFile.parent_path() / ("." + zipFile.filename().string() + "." + std::to_string(::getpid()))) {
        std::error_code ec;
        fs::remove_all(path, ec);
        fs::create_directories(path, ec);
        if (ec) failAt(path.string(), 0, "cannot create the folder: " + ec.message());
    }
    ~StageFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    StageFolder(const StageFolder&) = delete;
    StageFolder& operator=(const StageFolder&) = delete;
};

} // namespace

void buildDictionaryArchive(const fs::path& csvFolder, const fs::path& zipFile) {
    std::error_code ec;
    const fs::path target = fs::absolute(zipFile, ec);
    if (ec) failAt(zipFile.string(), 0, ec.message());
    fs::create_directories(target.parent_path(), ec);
    if (ec) failAt(target.parent_path().string(), 0, "cannot create the folder: " + ec.message());

    StageFolder stage(target);
    zip::ZipWriter writer;
    for (const DictionaryLayout& layout : dictionaryLayouts()) {
        const fs::path db = stage.path / layout.tableName;
        buildTable(layout, (csvFolder / layout.csvName).string(), db.string());
        writer.addFile(db, layout.tableName);
        if (layout.keyFieldCount > 0) {
            const std::optional<std::string> px = paradox::findCompanion(db.string(), ".PX");
            if (!px) failAt(db.string(), 0, "the primary index was not written");
            writer.addFile(*px, fs::path(*px).filename().string());
        }
    }
    writer.write(target);
}

} // namespace kv::data
