#pragma once
// Writing archives in replace mode: the files named so far, deflated, under the entry names given
// ("data\kvelor.sqlite" and "Pack.ini" alike), into one zip file or into numbered volumes.
// Files are read only when the archive is written; the old archive stays until the new one is whole.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/zip/volume_names.h"
#include "platform/zip/zip_error.h"

struct zip_source;

namespace kv::zip {

class ZipWriter {
public:
    // `entryName` is UTF-8; a later file of the same name replaces the earlier one.
    void addFile(const std::filesystem::path& file, const std::string& entryName);
    // Every regular file below `folder`, as `entryPrefix` + separator + its relative path joined by
    // `separator`, in name order. Links and special files are left out.
    void addFolder(const std::filesystem::path& folder, const std::string& entryPrefix, char separator = '/');

    bool empty() const { return items_.empty(); }

    void write(const std::filesystem::path& zipFile) const;
    // The zip cut into volumes of at most `volumeSize` bytes named by volumePath(archiveName, n),
    // ".001" even when one suffices; volumes of an older series beyond the new last one are removed.
    // Returns the volume files.
    std::vector<std::filesystem::path> writeVolumes(const std::filesystem::path& archiveName,
                                                    uint64_t volumeSize = kVolumeSize) const;

private:
    struct Item { std::filesystem::path file; std::string entryName; };
    void writeTo(const std::filesystem::path& shownName, ::zip_source* sink) const;
    std::vector<Item> items_;
};

} // namespace kv::zip
