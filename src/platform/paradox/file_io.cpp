#include "platform/paradox/file_io.h"

#include "platform/paradox/paradox_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::paradox {

std::string readWholeFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ParadoxError(path, std::string("cannot open: ") + std::strerror(errno));
    struct stat st {};
    std::string data;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(size_t(st.st_size));
    char buf[1 << 16];
    for (;;) {
        // Straight into the string while it has room, so a whole file is one read.
        size_t room = data.capacity() - data.size();
        if (room >= sizeof buf) {
            size_t old = data.size();
            data.resize(data.capacity());
            ssize_t n = ::read(fd, data.data() + old, room);
            if (n < 0 && errno == EINTR) { data.resize(old); continue; }
            data.resize(old + size_t(n > 0 ? n : 0));
            if (n < 0) { ::close(fd); throw ParadoxError(path, "read error"); }
            if (n == 0) break;
            continue;
        }
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) { ::close(fd); throw ParadoxError(path, "read error"); }
        if (n == 0) break;
        data.append(buf, size_t(n));
    }
    ::close(fd);
    return data;
}

MappedFile::MappedFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ParadoxError(path, std::string("cannot open: ") + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) { ::close(fd); throw ParadoxError(path, "cannot read its size"); }
    size_ = size_t(st.st_size);
    if (size_ > 0) {
        void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (p == MAP_FAILED) { ::close(fd); throw ParadoxError(path, std::string("cannot map: ") + std::strerror(errno)); }
        data_ = static_cast<const char*>(p);
    }
    ::close(fd);
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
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
    if (::close(fd) != 0)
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
