#include "platform/zip/zip_writer.h"

#include <algorithm>
#include <zip.h>

#include "platform/zip/entry_name.h"
#include "platform/zip/libzip_error.h"
#include "platform/zip/volume_sink.h"

namespace kv::zip {
namespace fs = std::filesystem;

void ZipWriter::addFile(const fs::path& file, const std::string& entryName) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) throw ZipError(ZipErrorCode::NotFound, "file to archive not found: " + file.string());
    if (entryName.empty()) throw ZipError(ZipErrorCode::UnsafeName, "empty entry name for " + file.string());
    items_.push_back({file, entryName});
}

void ZipWriter::addFolder(const fs::path& folder, const std::string& entryPrefix, char separator) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) throw ZipError(ZipErrorCode::NotFound, "folder to archive not found: " + folder.string());
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->symlink_status(ec).type() == fs::file_type::regular) files.push_back(it->path());
    if (ec) throw ZipError(ZipErrorCode::Io, "cannot list folder " + folder.string() + ": " + ec.message());
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        std::string name = entryPrefix;
        for (const fs::path& part : f.lexically_relative(folder)) {
            if (!name.empty()) name += separator;
            name += part.string();
        }
        items_.push_back({f, std::move(name)});
    }
}

void ZipWriter::writeTo(const fs::path& shownName, zip_source_t* sink) const {
    const std::string what = "cannot write archive " + shownName.string();
    if (items_.empty()) {
        zip_source_free(sink);
        throw ZipError(ZipErrorCode::NotFound, what + ": nothing to archive");
    }
    zip_error_t error;
    zip_error_init(&error);
    struct ErrorGuard { zip_error_t* e; ~ErrorGuard() { zip_error_fini(e); } } guard{&error};
    ::zip* za = zip_open_from_source(sink, ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za) {
        zip_source_free(sink);
        detail::throwLibzipError(&error, what);
    }
    auto fail = [&](zip_error_t* e) {
        ZipError err(detail::codeOfLibzipError(zip_error_code_zip(e)), what + ": " + zip_error_strerror(e));
        zip_discard(za);
        throw err;
    };
    for (const Item& item : items_) {
        zip_source_t* src = zip_source_file_create(item.file.c_str(), 0, -1, &error);
        if (!src) fail(&error);
        const StoredName stored = storedNameOf(item.entryName);
        const zip_int64_t idx = zip_file_add(za, stored.bytes.c_str(), src,
                                             ZIP_FL_OVERWRITE | (stored.utf8 ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_CP437));
        if (idx < 0) {
            zip_source_free(src);
            fail(zip_get_error(za));
        }
        if (zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_DEFLATE, 0) != 0) fail(zip_get_error(za));
    }
    if (zip_close(za) != 0) fail(zip_get_error(za));
}

void ZipWriter::write(const fs::path& zipFile) const {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* sink = detail::volumeSink([zipFile](int) { return zipFile; }, UINT64_MAX, false, nullptr, &error);
    if (!sink) {
        ZipError e(ZipErrorCode::Io, "cannot write archive " + zipFile.string());
        zip_error_fini(&error);
        throw e;
    }
    zip_error_fini(&error);
    writeTo(zipFile, sink);
}

std::vector<fs::path> ZipWriter::writeVolumes(const fs::path& archiveName, uint64_t volumeSize) const {
    if (volumeSize == 0) throw ZipError(ZipErrorCode::Io, "volume size of 0 bytes");
    std::vector<fs::path> written;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* sink = detail::volumeSink([archiveName](int n) { return volumePath(archiveName, n); }, volumeSize,
                                            true, &written, &error);
    if (!sink) {
        ZipError e(ZipErrorCode::Io, "cannot write archive " + archiveName.string());
        zip_error_fini(&error);
        throw e;
    }
    zip_error_fini(&error);
    writeTo(archiveName, sink);
    return written;
}

} // namespace kv::zip
