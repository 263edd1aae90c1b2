#include "platform/zip/volume_sink.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace kv::zip::detail {
namespace fs = std::filesystem;
namespace {

struct TempVolume { int fd; fs::path tmp, final; };

struct SinkState {
    VolumeNamer nameOf;
    uint64_t volumeSize;
    bool dropStale;
    std::vector<fs::path>* written;
    std::vector<TempVolume> volumes;
    uint64_t pos = 0, end = 0;
    zip_error_t error;

    int volumeFd(size_t no) {
        while (volumes.size() <= no) {
            const int n = int(volumes.size()) + 1;
            fs::path final = nameOf(n);
            static std::atomic<unsigned> counter{0};
            fs::path tmp = final;
            tmp += ".kvzip-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
            const int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) { zip_error_set(&error, ZIP_ER_TMPOPEN, errno); return -1; }
            volumes.push_back({fd, std::move(tmp), std::move(final)});
        }
        return volumes[no].fd;
    }

    zip_int64_t write(const char* data, uint64_t len) {
        uint64_t done = 0;
        while (done < len) {
            const uint64_t no = pos / volumeSize, at = pos % volumeSize;
            const int fd = volumeFd(size_t(no));
            if (fd < 0) return -1;
            const uint64_t want = std::min(len - done, volumeSize - at);
            const ssize_t n = ::pwrite(fd, data + done, size_t(want), off_t(at));
            if (n < 0) {
                if (errno == EINTR) continue;
                zip_error_set(&error, ZIP_ER_WRITE, errno);
                return -1;
            }
            done += uint64_t(n);
            pos += uint64_t(n);
            end = std::max(end, pos);
        }
        return zip_int64_t(done);
    }

    void discard() {
        for (TempVolume& v : volumes) {
            if (v.fd >= 0) ::close(v.fd);
            ::unlink(v.tmp.c_str());
        }
        volumes.clear();
    }

    int commit() {
        // libzip may have sought back and rewritten less than it first wrote; cut what lies past the end.
        for (size_t i = 0; i < volumes.size(); ++i) {
            const uint64_t start = uint64_t(i) * volumeSize;
            const uint64_t len = end > start ? std::min(volumeSize, end - start) : 0;
            if (::ftruncate(volumes[i].fd, off_t(len)) != 0 || ::fsync(volumes[i].fd) != 0 ||
                ::close(volumes[i].fd) != 0) {
                volumes[i].fd = -1;
                zip_error_set(&error, ZIP_ER_WRITE, errno);
                return -1;
            }
            volumes[i].fd = -1;
        }
        for (const TempVolume& v : volumes)
            if (::rename(v.tmp.c_str(), v.final.c_str()) != 0) {
                zip_error_set(&error, ZIP_ER_RENAME, errno);
                return -1;
            }
        if (written)
            for (const TempVolume& v : volumes) written->push_back(v.final);
        const int count = int(volumes.size());
        volumes.clear();
        if (dropStale) {
            std::error_code ec;
            for (int n = count + 1; fs::is_regular_file(nameOf(n), ec); ++n) fs::remove(nameOf(n), ec);
        }
        return 0;
    }
};

zip_int64_t sinkCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* st = static_cast<SinkState*>(userdata);
    switch (cmd) {
    case ZIP_SOURCE_STAT:
        // There is never an old archive to update: every write replaces. libzip takes a read error
        // of ENOENT for "no such archive yet".
        zip_error_set(&st->error, ZIP_ER_READ, ENOENT);
        return -1;
    case ZIP_SOURCE_BEGIN_WRITE:
        st->discard();
        st->pos = st->end = 0;
        return 0;
    case ZIP_SOURCE_WRITE: return st->write(static_cast<const char*>(data), len);
    case ZIP_SOURCE_SEEK_WRITE: {
        const zip_int64_t np = zip_source_seek_compute_offset(st->pos, st->end, data, len, &st->error);
        if (np < 0) return -1;
        st->pos = uint64_t(np);
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE: return zip_int64_t(st->pos);
    case ZIP_SOURCE_COMMIT_WRITE: {
        const int rc = st->commit();
        if (rc != 0) st->discard();
        return rc;
    }
    case ZIP_SOURCE_ROLLBACK_WRITE: st->discard(); return 0;
    case ZIP_SOURCE_REMOVE: return 0;  // an archive with no entries is never written
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_READ:
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_TELL:
        zip_error_set(&st->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&st->error, data, len);
    case ZIP_SOURCE_FREE:
        st->discard();
        zip_error_fini(&st->error);
        delete st;
        return 0;
    case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_WRITABLE;
    default:
        zip_error_set(&st->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

zip_source_t* volumeSink(VolumeNamer nameOf, uint64_t volumeSize, bool dropStale, std::vector<fs::path>* written,
                         zip_error_t* error) {
    auto* st = new SinkState{std::move(nameOf), volumeSize, dropStale, written, {}, 0, 0, {}};
    zip_error_init(&st->error);
    zip_source_t* src = zip_source_function_create(sinkCallback, st, error);
    if (!src) {
        zip_error_fini(&st->error);
        delete st;
    }
    return src;
}

} // namespace kv::zip::detail
