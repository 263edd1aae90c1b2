#include "platform/zip/volume_names.h"

#include <cstdio>

namespace kv::zip {

std::filesystem::path volumePath(const std::filesystem::path& archiveName, int volumeNo) {
    char ext[16];
    std::snprintf(ext, sizeof ext, ".%03d", volumeNo);
    std::filesystem::path p = archiveName;
    p.replace_extension(ext);
    return p;
}

} // namespace kv::zip
