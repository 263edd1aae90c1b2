#pragma once
// The files of one archive read as a single byte stream: one zip file, or the volumes .001, .002 ...
// of a zip cut bytewise. Inside the layer only; libzip reads it through seriesSource().

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <zip.h>

#include "platform/zip/zip_listener.h"

namespace kv::zip::detail {

class VolumeSeries {
public:
    ~VolumeSeries();
    VolumeSeries(const VolumeSeries&) = delete;
    VolumeSeries& operator=(const VolumeSeries&) = delete;

    static std::unique_ptr<VolumeSeries> single(const std::filesystem::path& file);
    // Gathers volumes from `first` until the bytes so far end in a zip's end record. A volume missing
    // beside the first is asked of `ask`; when it has none, the listener hears onIncomplete and
    // ZipError Incomplete is thrown.
    static std::unique_ptr<VolumeSeries> gather(const std::filesystem::path& first, const NextVolumeRequest& ask,
                                                ZipListener* listener);

    uint64_t size() const { return size_; }
    // Reads up to `len` bytes at `offset`; fewer only at the end. -1 on a read error (errno kept).
    int64_t readAt(uint64_t offset, void* buf, uint64_t len) const;
    const std::string& name() const { return name_; }

private:
    VolumeSeries() = default;
    bool add(const std::filesystem::path& file);  // false when it cannot be opened
    bool endsInEndRecord() const;

    struct Volume { int fd; uint64_t start, size; };
    std::vector<Volume> volumes_;
    uint64_t size_ = 0;
    std::string name_;
};

// A seekable libzip source over the series; the source owns it.
zip_source_t* seriesSource(std::unique_ptr<VolumeSeries> series, zip_error_t* error);

} // namespace kv::zip::detail
