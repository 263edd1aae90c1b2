#pragma once
// Whole-file reads and the all-or-nothing writes of the Paradox layer.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv::paradox {

// Throws ParadoxError naming the file when it cannot be read.
std::string readWholeFile(const std::string& path);

// A file mapped read-only for the time of one parse (large memo files need no copy).
class MappedFile {
public:
    explicit MappedFile(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    std::string_view view() const { return {data_ ? data_ : "", size_}; }

private:
    const char* data_ = nullptr;
    size_t size_ = 0;
};

// Writes each (path, bytes) beside its target first and renames them into place only when every
// one is written; on failure nothing is renamed and the partial files are removed.
void writeFilesTogether(const std::vector<std::pair<std::string, const std::string*>>& files);

} // namespace kv::paradox
