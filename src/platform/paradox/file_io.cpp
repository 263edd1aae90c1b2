#include "platform/paradox/file_io.h"

#include "platform/paradox/paradox_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kv::paradox {

std::string readWholeFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw ParadoxError(path, std::string("cannot open: ") + std::strerror(errno));
    std::string data;
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) throw ParadoxError(path, "read error");
    return data;
}

namespace {
void writeOne(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw ParadoxError(path, std::string("cannot create: ") + std::strerror(errno));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            int e = errno;
            ::close(fd);
            throw ParadoxError(path, std::string("write error: ") + std::strerror(e));
        }
        done += size_t(w);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0)
        throw ParadoxError(path, std::string("write error: ") + std::strerror(errno));
}
} // namespace

void writeFilesTogether(const std::vector<std::pair<std::string, const std::string*>>& files) {
    std::vector<std::string> temps;
    try {
        for (const auto& [path, bytes] : files) {
            std::string tmp = path + ".tmp-" + std::to_string(::getpid());
            ::unlink(tmp.c_str());
            temps.push_back(tmp);
            writeOne(tmp, *bytes);
        }
    } catch (...) {
        for (const auto& t : temps) ::unlink(t.c_str());
        throw;
    }
    for (size_t i = 0; i < files.size(); ++i) {
        if (::rename(temps[i].c_str(), files[i].first.c_str()) != 0) {
            int e = errno;
            for (size_t j = i; j < temps.size(); ++j) ::unlink(temps[j].c_str());
            throw ParadoxError(files[i].first, std::string("cannot replace: ") + std::strerror(e));
        }
    }
}

} // namespace kv::paradox
