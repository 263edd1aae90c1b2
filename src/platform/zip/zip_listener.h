#pragma once
// Events of reading an archive. The package unpacking turns them into its status codes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/zip/zip_entry.h"

namespace kv::zip {

// Asked for volume `volumeNo` of a series when `expectedName` (beside the first volume) is missing:
// the path of that volume, or nothing when there is none.
using NextVolumeRequest = std::function<std::optional<std::string>(int volumeNo, const std::string& expectedName)>;

class ZipListener {
public:
    virtual ~ZipListener() = default;
    // An entry's data does not match its CRC. The damaged entry is never written; true goes on with
    // the other entries, false stops the extraction (nothing of it is kept) with ZipError BadCrc.
    virtual bool onBadCrc(const ZipEntry& entry) { return false; }
    // A volume of the series is missing and nobody supplied it; ZipError Incomplete follows.
    virtual void onIncomplete(const std::string& volumeName) {}
    // Uncompressed bytes extracted so far out of the bytes selected.
    virtual void onProgress(uint64_t done, uint64_t total) {}
};

} // namespace kv::zip
