#include "platform/paradox/file_lookup.h"

#include <filesystem>
#include <system_error>

namespace kv::paradox {

namespace fs = std::filesystem;

namespace {
bool equalNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = x - 'A' + 'a';
        if (y >= 'A' && y <= 'Z') y = y - 'A' + 'a';
        if (x != y) return false;
    }
    return true;
}
} // namespace

std::optional<std::string> findFileNoCase(const std::string& dir, const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    std::error_code ec;
    fs::path base = dir.empty() ? fs::path(".") : fs::path(dir);
    fs::path exact = base / name;
    if (fs::is_regular_file(exact, ec)) return exact.string();
    std::optional<std::string> found;
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (equalNoCase(entry, name) && it->is_regular_file(ec)) {
            // Several spellings of one name: take the first in name order, so the choice is stable.
            if (!found || it->path().string() < *found) found = it->path().string();
        }
    }
    return found;
}

std::optional<std::string> findCompanion(const std::string& path, const std::string& ext) {
    fs::path p(path);
    std::string stem = p.stem().string();
    return findFileNoCase(p.parent_path().string(), stem + ext);
}

} // namespace kv::paradox
