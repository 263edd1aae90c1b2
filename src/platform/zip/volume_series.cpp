#include "platform/zip/volume_series.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/zip/volume_names.h"
#include "platform/zip/zip_error.h"
#include "platform/zip/zip_listener.h"

namespace kv::zip::detail {
namespace {

// A series longer than this is taken for a supplier that never runs out, not for an archive.
constexpr int kMaxVolumes = 9999;
constexpr uint64_t kEndRecordSize = 22;
constexpr uint64_t kMaxCommentSize = 0xFFFF;

uint32_t le16(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const unsigned char* p) { return le16(p) | le16(p + 2) << 16; }

} // namespace

VolumeSeries::~VolumeSeries() {
    for (const Volume& v : volumes_) ::close(v.fd);
}

bool VolumeSeries::add(const std::filesystem::path& file) {
    // A FIFO or a device would block the open or the reads for ever: only a regular file is
    // opened, and without waiting, in case another kind took its place meanwhile.
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    const bool statted = ::fstat(fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        const int err = !statted ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = err;
        return false;
    }
    volumes_.push_back({fd, size_, uint64_t(st.st_size)});
    size_ += uint64_t(st.st_size);
    return true;
}

std::unique_ptr<VolumeSeries> VolumeSeries::single(const std::filesystem::path& file) {
    std::unique_ptr<VolumeSeries> s(new VolumeSeries);
    s->name_ = file.string();
    if (!s->add(file)) {
        const int err = errno;
        std::error_code ec;
        if (!std::filesystem::exists(file, ec))
            throw ZipError(ZipErrorCode::NotFound, "archive not found: " + s->name_);
        throw ZipError(ZipErrorCode::Io, "cannot open archive " + s->name_ + ": " + std::strerror(err));
    }
    return s;
}

std::unique_ptr<VolumeSeries> VolumeSeries::gather(const std::filesystem::path& first, const NextVolumeRequest& ask,
                                                   ZipListener* listener) {
    std::unique_ptr<VolumeSeries> s = single(first);
    for (int n = 2; !s->endsInEndRecord(); ++n) {
        if (n > kMaxVolumes)
            throw ZipError(ZipErrorCode::Damaged, "no end of the archive within " + std::to_string(kMaxVolumes) +
                                                      " volumes: " + s->name_);
        const std::filesystem::path expected = volumePath(first, n);
        if (s->add(expected)) continue;
        if (ask) {
            if (const auto supplied = ask(n, expected.string()); supplied && s->add(*supplied)) continue;
        }
        if (listener) listener->onIncomplete(expected.string());
        throw ZipError(ZipErrorCode::Incomplete, "archive is incomplete: volume " + expected.string() + " is missing");
    }
    return s;
}

// Whether the stream ends in a zip end record whose comment reaches exactly to the end and whose
// central directory lies before it. A bytewise cut puts that record only at the end of the last volume.
bool VolumeSeries::endsInEndRecord() const {
    const uint64_t tail = std::min(size_, kEndRecordSize + kMaxCommentSize);
    if (tail < kEndRecordSize) return false;
    std::vector<unsigned char> buf(tail);
    if (readAt(size_ - tail, buf.data(), tail) != int64_t(tail)) return false;
    for (uint64_t p = tail - kEndRecordSize + 1; p-- > 0;) {
        const unsigned char* r = buf.data() + p;
        if (r[0] != 'P' || r[1] != 'K' || r[2] != 5 || r[3] != 6) continue;
        if (p + kEndRecordSize + le16(r + 20) != tail) continue;
        const uint32_t cdSize = le32(r + 12), cdOffset = le32(r + 16);
        if (cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF) return true;  // zip64 keeps them elsewhere
        return uint64_t(cdOffset) + cdSize <= size_ - tail + p;
    }
    return false;
}

int64_t VolumeSeries::readAt(uint64_t offset, void* buf, uint64_t len) const {
    auto* out = static_cast<unsigned char*>(buf);
    uint64_t done = 0;
    auto it = std::upper_bound(volumes_.begin(), volumes_.end(), offset,
                               [](uint64_t off, const Volume& v) { return off < v.start; });
    if (it == volumes_.begin()) return 0;
    --it;
    while (done < len && it != volumes_.end()) {
        const uint64_t at = offset + done - it->start;
        if (at >= it->size) { ++it; continue; }
        const uint64_t want = std::min(len - done, it->size - at);
        const ssize_t n = ::pread(it->fd, out + done, size_t(want), off_t(at));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) { errno = EIO; return -1; }  // the volume shrank since it was opened
        done += uint64_t(n);
    }
    return int64_t(done);
}

namespace {

struct SeriesSourceState {
    std::unique_ptr<VolumeSeries> series;
    uint64_t pos = 0;
    zip_error_t error;
};

zip_int64_t seriesCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* st = static_cast<SeriesSourceState*>(userdata);
    switch (cmd) {
    case ZIP_SOURCE_OPEN: st->pos = 0; return 0;
    case ZIP_SOURCE_READ: {
        const int64_t n = st->series->readAt(st->pos, data, len);
        if (n < 0) { zip_error_set(&st->error, ZIP_ER_READ, errno); return -1; }
        st->pos += uint64_t(n);
        return n;
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
        auto* zs = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &st->error);
        if (!zs) return -1;
        zip_stat_init(zs);
        zs->size = st->series->size();
        zs->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&st->error, data, len);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&st->error);
        delete st;
        return 0;
    case ZIP_SOURCE_SEEK: {
        const zip_int64_t np = zip_source_seek_compute_offset(st->pos, st->series->size(), data, len, &st->error);
        if (np < 0) return -1;
        st->pos = uint64_t(np);
        return 0;
    }
    case ZIP_SOURCE_TELL: return zip_int64_t(st->pos);
    case ZIP_SOURCE_ACCEPT_EMPTY: return 0;  // an empty file is no archive
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_SEEKABLE | ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_ACCEPT_EMPTY);
    default:
        zip_error_set(&st->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

zip_source_t* seriesSource(std::unique_ptr<VolumeSeries> series, zip_error_t* error) {
    auto* st = new SeriesSourceState{std::move(series), 0, {}};
    zip_error_init(&st->error);
    zip_source_t* src = zip_source_function_create(seriesCallback, st, error);
    if (!src) {
        zip_error_fini(&st->error);
        delete st;
    }
    return src;
}

} // namespace kv::zip::detail
