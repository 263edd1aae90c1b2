#pragma once
// Reading archives: one zip file or a series of volumes, its directory, and safe extraction.
//
// Extraction never writes outside the target folder: every selected entry's name is checked before
// anything is written, and an absolute name, a drive letter, a ".." part or a link entry refuses the
// whole extraction. Each folder part meets an existing folder of the target whatever its letter case.
// Files are written under temporary names and renamed only when every selected entry has been read,
// so a damaged archive leaves the target as it was.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/zip/zip_entry.h"
#include "platform/zip/zip_error.h"
#include "platform/zip/zip_listener.h"

struct zip;

namespace kv::zip {
namespace detail { class VolumeSeries; }

struct ExtractReport {
    std::vector<std::filesystem::path> written;  // folders as they were met, then files in archive order
    std::vector<std::string> damaged;            // UTF-8 names of entries skipped after a bad CRC
};

class ZipReader {
public:
    // `listener` (may be null) must outlive the reader.
    static ZipReader open(const std::filesystem::path& zipFile, ZipListener* listener = nullptr);
    // The series NAME.001, NAME.002 ... from its first volume; `ask` supplies a volume that is not
    // beside the first (nothing: the archive is incomplete).
    static ZipReader openVolumes(const std::filesystem::path& firstVolume, const NextVolumeRequest& ask = {},
                                 ZipListener* listener = nullptr);

    ZipReader(ZipReader&&) noexcept;
    ZipReader& operator=(ZipReader&&) noexcept;
    ~ZipReader();

    const std::vector<ZipEntry>& list() const { return entries_; }

    // Existing files are overwritten; the target folder must exist.
    ExtractReport extractAll(const std::filesystem::path& target);
    ExtractReport extractMatching(const std::filesystem::path& target, const std::vector<std::string>& masks);
    // Exactly these entries (UTF-8 names, letter case and separators aside); a missing one is NotFound.
    ExtractReport extractNames(const std::filesystem::path& target, const std::vector<std::string>& names);

private:
    struct EntryInfo;
    ZipReader(::zip* archive, std::string name, ZipListener* listener);
    static ZipReader fromSeries(std::unique_ptr<detail::VolumeSeries> series, ZipListener* listener);
    ExtractReport extract(const std::filesystem::path& target, const std::vector<size_t>& selected);

    ::zip* archive_ = nullptr;
    std::string name_;
    ZipListener* listener_ = nullptr;
    std::vector<ZipEntry> entries_;
    std::vector<EntryInfo> info_;
};

} // namespace kv::zip
