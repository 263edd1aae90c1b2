#pragma once
// Files of one extraction, written under temporary names beside their final place and renamed all
// together at the end; folders are made where missing, and a link met on the way is refused. Whatever
// is not committed is removed again, and files the commit replaced are put back when it fails
// (inside the layer only).

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kv::zip::detail {

class ExtractStage {
public:
    explicit ExtractStage(std::filesystem::path target);
    ~ExtractStage();
    ExtractStage(const ExtractStage&) = delete;
    ExtractStage& operator=(const ExtractStage&) = delete;

    // The folder of the first `count` parts below the target. A part meets an existing folder
    // whatever its letter case; a missing one is made. Throws ZipError UnsafeName when a part is a
    // symbolic link.
    std::filesystem::path folderFor(const std::vector<std::string>& parts, size_t count);

    // One temporary file at a time, in `folder`; returns its descriptor.
    int openTemp(const std::filesystem::path& folder);
    // Closes the temporary file; it takes `finalPath` at commit.
    void keepTemp(const std::filesystem::path& finalPath);
    // Closes and removes the temporary file.
    void dropTemp();

    // Renames every kept file to its final name; returns the final names. On failure the target
    // holds what it held before.
    std::vector<std::filesystem::path> commit();

private:
    static std::filesystem::path asideName(const std::filesystem::path& finalPath);

    std::filesystem::path target_;
    int fd_ = -1;
    std::filesystem::path tmp_;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> kept_;  // temporary, final
    std::vector<std::filesystem::path> madeFolders_;
    std::map<std::pair<std::string, std::string>, std::filesystem::path> folders_;
    // Files of this extraction, which exist only under temporary names until commit, so that no
    // entry's file becomes another entry's folder.
    std::set<std::filesystem::path> fileNames_;
    bool committed_ = false;
};

} // namespace kv::zip::detail
