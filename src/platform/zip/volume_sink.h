#pragma once
// A libzip write target that cuts the archive bytewise into files of at most `volumeSize` bytes,
// named by `nameOf(1)`, `nameOf(2)` ... Each file is written under a temporary name and renamed over
// the old one only when the whole archive is written; a failed write leaves the old files as they
// were (inside the layer only).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>
#include <zip.h>

namespace kv::zip::detail {

using VolumeNamer = std::function<std::filesystem::path(int volumeNo)>;

// With `dropStale`, volumes of the old series beyond the new last one are removed at commit, so the
// unbroken series holds only the new archive.
zip_source_t* volumeSink(VolumeNamer nameOf, uint64_t volumeSize, bool dropStale,
                         std::vector<std::filesystem::path>* written, zip_error_t* error);

} // namespace kv::zip::detail
