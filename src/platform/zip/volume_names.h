#pragma once
// Names of the numbered volumes of a split archive: the archive's name with its extension replaced by
// the volume number in at least three digits, counted from 1 (AB12___7.rkv -> AB12___7.001).

#include <cstdint>
#include <filesystem>

namespace kv::zip {

inline constexpr uint64_t kVolumeSize = 1457600;

std::filesystem::path volumePath(const std::filesystem::path& archiveName, int volumeNo);

} // namespace kv::zip
