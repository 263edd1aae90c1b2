#include "platform/zip/zip_reader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <climits>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include "platform/zip/dos_time.h"
#include "platform/zip/entry_name.h"
#include "platform/zip/extract_stage.h"
#include "platform/zip/libzip_error.h"
#include "platform/zip/volume_series.h"

namespace kv::zip {
namespace fs = std::filesystem;

struct ZipReader::EntryInfo {
    zip_uint64_t index = 0;
    std::string utf8Name;
    bool isLink = false;
    bool encrypted = false;
};

namespace {

constexpr size_t kChunk = 256 * 1024;
// Room left on the target's file system beyond an extraction's declared size.
constexpr uint64_t kFreeSpaceMargin = 64ull * 1024 * 1024;

bool isAscii(const char* s) {
    for (; *s; ++s)
        if (static_cast<unsigned char>(*s) >= 0x80) return false;
    return true;
}

void writeAll(int fd, const char* data, size_t len, const fs::path& name) {
    while (len > 0) {
        const ssize_t n = ::write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw ZipError(ZipErrorCode::Io, "cannot write " + name.string() + ": " + std::strerror(errno));
        }
        data += n;
        len -= size_t(n);
    }
}

// The longest name a part of a path may have in `folder`.
size_t nameMaxOf(const fs::path& folder) {
    const long n = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return n > 0 ? size_t(n) : 255;
}

// Refuses names the file system of the target cannot take, before anything is written.
void checkNameFits(const fs::path& target, const std::vector<std::string>& parts, size_t nameMax,
                   const std::string& entryName) {
    size_t total = target.native().size();
    for (const std::string& part : parts) {
        if (part.size() > nameMax)
            throw ZipError(ZipErrorCode::Io, "the name of entry \"" + entryName + "\" is too long for the target folder");
        total += 1 + part.size();
    }
    if (total >= PATH_MAX)
        throw ZipError(ZipErrorCode::Io, "the path of entry \"" + entryName + "\" is too long for the target folder");
}

void checkFreeSpace(const fs::path& target, uint64_t needed, const std::string& archive) {
    struct statvfs vfs {};
    if (::statvfs(target.c_str(), &vfs) != 0) return;  // nothing known: the writes tell
    const uint64_t avail = uint64_t(vfs.f_bavail) * uint64_t(vfs.f_frsize);
    if (needed > avail || avail - needed < kFreeSpaceMargin)
        throw ZipError(ZipErrorCode::Io, "archive " + archive + " unpacks to " + std::to_string(needed) +
                                             " bytes, more than the free space of " + target.string());
}

} // namespace

ZipReader ZipReader::open(const fs::path& zipFile, ZipListener* listener) {
    return fromSeries(detail::VolumeSeries::single(zipFile), listener);
}

ZipReader ZipReader::openVolumes(const fs::path& firstVolume, const NextVolumeRequest& ask, ZipListener* listener) {
    return fromSeries(detail::VolumeSeries::gather(firstVolume, ask, listener), listener);
}

ZipReader ZipReader::fromSeries(std::unique_ptr<detail::VolumeSeries> series, ZipListener* listener) {
    const std::string name = series->name();
    zip_error_t error;
    zip_error_init(&error);
    struct ErrorGuard { zip_error_t* e; ~ErrorGuard() { zip_error_fini(e); } } guard{&error};
    zip_source_t* src = detail::seriesSource(std::move(series), &error);
    if (!src) detail::throwLibzipError(&error, "cannot read archive " + name);
    ::zip* za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!za) {
        zip_source_free(src);
        detail::throwLibzipError(&error, "cannot read archive " + name);
    }
    return ZipReader(za, name, listener);
}

ZipReader::ZipReader(::zip* archive, std::string name, ZipListener* listener)
    : archive_(archive), name_(std::move(name)), listener_(listener) {
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto idx = zip_uint64_t(i);
        zip_stat_t st;
        const char* raw = zip_get_name(archive_, idx, ZIP_FL_ENC_RAW);
        const char* strict = zip_get_name(archive_, idx, ZIP_FL_ENC_STRICT);
        if (!raw || !strict || zip_stat_index(archive_, idx, 0, &st) != 0) {
            ZipError e(ZipErrorCode::Damaged, "cannot read the directory of archive " + name_);
            zip_discard(archive_);
            throw e;
        }
        ZipEntry e;
        e.name = raw;
        // libzip leaves a name unconverted under the strict rules only when the archive marks it UTF-8.
        e.utf8 = !isAscii(raw) && std::strcmp(raw, strict) == 0;
        e.size = st.size;
        e.compressedSize = st.comp_size;
        e.mtime = st.mtime;
        const DosStamp stamp = toDosStamp(st.mtime);
        e.dosTime = stamp.time;
        e.dosDate = stamp.date;
        e.isDir = !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');
        e.crc = st.crc;

        EntryInfo info;
        info.index = idx;
        info.utf8Name = e.utf8Name();
        zip_uint8_t opsys = 0;
        zip_uint32_t attr = 0;
        if (zip_file_get_external_attributes(archive_, idx, 0, &opsys, &attr) == 0 &&
            (opsys == ZIP_OPSYS_UNIX || opsys == ZIP_OPSYS_OS_X))
            info.isLink = ((attr >> 16) & S_IFMT) == S_IFLNK;
        info.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
        entries_.push_back(std::move(e));
        info_.push_back(std::move(info));
    }
}

ZipReader::ZipReader(ZipReader&& o) noexcept
    : archive_(o.archive_), name_(std::move(o.name_)), listener_(o.listener_), entries_(std::move(o.entries_)),
      info_(std::move(o.info_)) {
    o.archive_ = nullptr;
}

ZipReader& ZipReader::operator=(ZipReader&& o) noexcept {
    if (this != &o) {
        if (archive_) zip_discard(archive_);
        archive_ = o.archive_;
        o.archive_ = nullptr;
        name_ = std::move(o.name_);
        listener_ = o.listener_;
        entries_ = std::move(o.entries_);
        info_ = std::move(o.info_);
    }
    return *this;
}

ZipReader::~ZipReader() {
    if (archive_) zip_discard(archive_);
}

ExtractReport ZipReader::extractAll(const fs::path& target) {
    std::vector<size_t> all(entries_.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    return extract(target, all);
}

ExtractReport ZipReader::extractMatching(const fs::path& target, const std::vector<std::string>& masks) {
    std::vector<size_t> selected;
    for (size_t i = 0; i < entries_.size(); ++i)
        for (const std::string& mask : masks)
            if (maskMatches(mask, info_[i].utf8Name)) {
                selected.push_back(i);
                break;
            }
    return extract(target, selected);
}

ExtractReport ZipReader::extractNames(const fs::path& target, const std::vector<std::string>& names) {
    std::vector<bool> chosen(entries_.size());
    for (const std::string& name : names) {
        bool found = false;
        for (size_t i = 0; i < entries_.size(); ++i)
            if (sameNameNoCase(info_[i].utf8Name, name)) chosen[i] = found = true;
        if (!found) throw ZipError(ZipErrorCode::NotFound, "no entry \"" + name + "\" in archive " + name_);
    }
    std::vector<size_t> selected;
    for (size_t i = 0; i < chosen.size(); ++i)
        if (chosen[i]) selected.push_back(i);
    return extract(target, selected);
}

ExtractReport ZipReader::extract(const fs::path& target, const std::vector<size_t>& selected) {
    if (!archive_) throw ZipError(ZipErrorCode::NotFound, "archive is closed");
    std::error_code ec;
    if (!fs::is_directory(target, ec))
        throw ZipError(ZipErrorCode::NotFound, "target folder not found: " + target.string());

    // Every name is judged before the first byte is written.
    std::vector<std::vector<std::string>> parts;
    uint64_t total = 0;
    const size_t nameMax = nameMaxOf(target);
    for (size_t i : selected) {
        const EntryInfo& info = info_[i];
        parts.push_back(safeNameParts(info.utf8Name));
        checkNameFits(target, parts.back(), nameMax, info.utf8Name);
        if (info.isLink)
            throw ZipError(ZipErrorCode::UnsafeName, "link entry \"" + info.utf8Name + "\" in archive " + name_);
        if (info.encrypted)
            throw ZipError(ZipErrorCode::Encrypted, "entry \"" + info.utf8Name + "\" of archive " + name_ +
                                                        " is password-protected");
        if (!entries_[i].isDir) {
            if (entries_[i].size > UINT64_MAX - total) total = UINT64_MAX;
            else total += entries_[i].size;
        }
    }
    checkFreeSpace(target, total, name_);

    ExtractReport report;
    detail::ExtractStage stage(target);
    std::vector<char> buf(kChunk);
    uint64_t done = 0;
    for (size_t k = 0; k < selected.size(); ++k) {
        const ZipEntry& entry = entries_[selected[k]];
        const EntryInfo& info = info_[selected[k]];
        const std::vector<std::string>& p = parts[k];
        if (entry.isDir) {
            report.written.push_back(stage.folderFor(p, p.size()));
            continue;
        }
        const fs::path finalPath = stage.folderFor(p, p.size() - 1) / p.back();
        if (fs::is_directory(finalPath, ec))
            throw ZipError(ZipErrorCode::Io, "a folder stands where " + finalPath.string() + " goes");

        const int fd = stage.openTemp(finalPath.parent_path());
        zip_file_t* zf = zip_fopen_index(archive_, info.index, 0);
        if (!zf) detail::throwLibzipError(zip_get_error(archive_), "cannot read \"" + info.utf8Name + "\" of " + name_);
        struct FileGuard { zip_file_t* f; ~FileGuard() { zip_fclose(f); } } fileGuard{zf};

        uint64_t got = 0;
        int readError = ZIP_ER_OK;
        for (;;) {
            const zip_int64_t n = zip_fread(zf, buf.data(), buf.size());
            if (n < 0) { readError = zip_error_code_zip(zip_file_get_error(zf)); break; }
            if (n == 0) break;
            // Data beyond the declared size is never written: the directory's sizes are what the
            // free space was judged by.
            if (uint64_t(n) > entry.size - got)
                throw ZipError(ZipErrorCode::Damaged, "\"" + info.utf8Name + "\" in archive " + name_ +
                                                          " unpacks beyond its declared size");
            writeAll(fd, buf.data(), size_t(n), finalPath);
            got += uint64_t(n);
            done += uint64_t(n);
            if (listener_) listener_->onProgress(done, total);
        }
        if (readError == ZIP_ER_CRC) {
            stage.dropTemp();
            if (listener_ && listener_->onBadCrc(entry)) {
                report.damaged.push_back(info.utf8Name);
                continue;
            }
            throw ZipError(ZipErrorCode::BadCrc, "bad CRC of \"" + info.utf8Name + "\" in archive " + name_);
        }
        if (readError != ZIP_ER_OK)
            detail::throwLibzipError(zip_file_get_error(zf), "cannot read \"" + info.utf8Name + "\" of " + name_);
        if (got != entry.size)
            throw ZipError(ZipErrorCode::Damaged, "size of \"" + info.utf8Name + "\" in archive " + name_ +
                                                      " does not match its directory");
        const struct timespec times[2] = {{0, UTIME_NOW}, {entry.mtime, 0}};
        if (::futimens(fd, times) != 0)
            throw ZipError(ZipErrorCode::Io, "cannot set the time of " + finalPath.string() + ": " + std::strerror(errno));
        stage.keepTemp(finalPath);
    }
    for (fs::path& f : stage.commit()) report.written.push_back(std::move(f));
    return report;
}

std::string ZipEntry::utf8Name() const { return entryNameToUtf8(name, utf8); }

} // namespace kv::zip
