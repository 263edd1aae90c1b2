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

enum class Kind { Missing, Folder, Link, Other };

// What stands at `p`, a link taken as itself and never followed.
Kind kindOf(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return Kind::Missing;
    if (S_ISLNK(st.st_mode)) return Kind::Link;
    return S_ISDIR(st.st_mode) ? Kind::Folder : Kind::Other;
}

[[noreturn]] void linkInTheWay(const fs::path& p) {
    throw ZipError(ZipErrorCode::UnsafeName, "a link stands where the folder " + p.string() + " goes");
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
        // A folder below the target is never reached through a link: one could lead anywhere.
        const Kind kind = kindOf(next);
        if (kind == Kind::Link) linkInTheWay(next);
        if (kind != Kind::Folder) {
            std::error_code ec;
            bool found = false;
            for (fs::directory_iterator it(cur, ec), end; !ec && it != end; it.increment(ec)) {
                const std::string existing = it->path().filename().string();
                if (!sameNameNoCase(existing, part)) continue;
                const Kind k = kindOf(it->path());
                if (k == Kind::Link) linkInTheWay(it->path());
                if (k == Kind::Folder) {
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

fs::path ExtractStage::asideName(const fs::path& finalPath) {
    static std::atomic<unsigned> counter{0};
    for (;;) {
        fs::path p = finalPath.parent_path() /
                     (".kvzip-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".old");
        if (kindOf(p) == Kind::Missing) return p;
    }
}

std::vector<fs::path> ExtractStage::commit() {
    // Nothing is renamed until every final place is known to take a file.
    for (const auto& k : kept_) {
        const Kind kind = kindOf(k.second);
        if (kind == Kind::Folder) throw ZipError(ZipErrorCode::Io, "a folder stands where " + k.second.string() + " goes");
    }
    // A file already standing is set aside, not replaced, until the last rename succeeded.
    struct Step { size_t kept; fs::path aside; };
    std::vector<Step> steps;
    steps.reserve(kept_.size());
    auto undo = [&] {
        for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
            const fs::path& finalPath = kept_[it->kept].second;
            if (it->aside.empty()) ::unlink(finalPath.c_str());
            else ::rename(it->aside.c_str(), finalPath.c_str());
        }
    };
    for (size_t i = 0; i < kept_.size(); ++i) {
        const auto& [tmp, finalPath] = kept_[i];
        Step step{i, {}};
        if (kindOf(finalPath) != Kind::Missing) {
            step.aside = asideName(finalPath);
            if (::rename(finalPath.c_str(), step.aside.c_str()) != 0) {
                const int err = errno;
                undo();
                ioError("cannot write " + finalPath.string(), err);
            }
        }
        if (::rename(tmp.c_str(), finalPath.c_str()) != 0) {
            const int err = errno;
            if (!step.aside.empty()) ::rename(step.aside.c_str(), finalPath.c_str());
            undo();
            ioError("cannot write " + finalPath.string(), err);
        }
        steps.push_back(std::move(step));
    }
    std::vector<fs::path> done;
    done.reserve(kept_.size());
    for (const Step& step : steps) {
        if (!step.aside.empty()) ::unlink(step.aside.c_str());
        done.push_back(kept_[step.kept].second);
    }
    committed_ = true;
    return done;
}

} // namespace kv::zip::detail
