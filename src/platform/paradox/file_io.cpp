#include "platform/paradox/file_io.h"

#include "platform/paradox/paradox_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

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

} // namespace kv::paradox
