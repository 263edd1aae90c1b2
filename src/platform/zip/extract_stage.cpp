#include "platform/zip/extract_stage.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/zip/entry_name.h"
#include "platform/zip/zip_error.h"

namespace kv::zip::detail {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void ioError(const std::string& what, int err) {
    throw ZipError(ZipErrorCode::Io, what + ": " + std::strerror(err));
}

bool isFolder(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

ExtractStage::ExtractStage(fs::path target) : target_(std::move(target)) {}

ExtractStage::~ExtractStage() {
    if (fd_ >= 0) dropTemp();
    if (committed_) return;
    for (const auto& k : kept_) ::unlink(k.first.c_str());
    for (auto it = madeFolders_.rbegin(); it != madeFolders_.rend(); ++it) ::rmdir(it->c_str());
}

fs::path ExtractStage::folderFor(const std::vector<std::string>& parts, size_t count) {
    fs::path cur = target_;
    for (size_t i = 0; i < count; ++i) {
        const std::string& part = parts[i];
        const auto key = std::make_pair(cur.string(), part);
        if (auto hit = folders_.find(key); hit != folders_.end()) { cur = hit->second; continue; }
        fs::path next = cur / part;
        if (!isFolder(next)) {
            std::error_code ec;
            bool found = false;
            for (fs::directory_iterator it(cur, ec), end; !ec && it != end; it.increment(ec)) {
                const std::string existing = it->path().filename().string();
                if (sameNameNoCase(existing, part) && isFolder(it->path())) {
                    next = it->path();
                    found = true;
                    break;
                }
            }
            if (!found) {
                if (::mkdir(next.c_str(), 0777) != 0) ioError("cannot make folder " + next.string(), errno);
                madeFolders_.push_back(next);
            }
        }
        if (fileNames_.count(next))
            throw ZipError(ZipErrorCode::Damaged, "the archive holds both a file and a folder " + next.string());
        folders_.emplace(key, next);
        cur = std::move(next);
    }
    return cur;
}

int ExtractStage::openTemp(const fs::path& folder) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path tmp = folder / (".kvzip-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp");
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            tmp_ = std::move(tmp);
            return fd;
        }
        if (errno != EEXIST) ioError("cannot create a file in " + folder.string(), errno);
    }
    ioError("cannot create a file in " + folder.string(), EEXIST);
}

void ExtractStage::keepTemp(const fs::path& finalPath) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp_.c_str());
        ioError("cannot write " + finalPath.string(), err);
    }
    kept_.emplace_back(std::move(tmp_), finalPath);
    fileNames_.insert(finalPath);
}

void ExtractStage::dropTemp() {
    ::close(fd_);
    fd_ = -1;
    ::unlink(tmp_.c_str());
}

std::vector<fs::path> ExtractStage::commit() {
    std::vector<fs::path> done;
    for (size_t i = 0; i < kept_.size(); ++i) {
        if (::rename(kept_[i].first.c_str(), kept_[i].second.c_str()) != 0) {
            const int err = errno;
            kept_.erase(kept_.begin(), kept_.begin() + long(i));  // those already renamed stay
            madeFolders_.clear();
            ioError("cannot write " + kept_.front().second.string(), err);
        }
        done.push_back(kept_[i].second);
    }
    committed_ = true;
    return done;
}

} // namespace kv::zip::detail
