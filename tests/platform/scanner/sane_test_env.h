#pragma once
// A private SANE configuration that knows only the "test" backend, so the tests never reach a real
// device and never depend on the machine's dll.conf.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace sanetest {

// Makes the folder once per process and points SANE_CONFIG_DIR at it; SANE reads it at sane_init.
inline std::string UseTestBackend() {
    static const std::string dir = [] {
        namespace fs = std::filesystem;
        char templ[] = "/tmp/kv-sane-XXXXXX";
        const char* made = mkdtemp(templ);
        if (!made) return std::string();
        const fs::path root(made);
        std::ofstream(root / "dll.conf") << "test\n";
        std::error_code ec;
        if (fs::exists("/etc/sane.d/test.conf", ec))
            fs::copy_file("/etc/sane.d/test.conf", root / "test.conf", fs::copy_options::overwrite_existing, ec);
        setenv("SANE_CONFIG_DIR", made, 1);
        return std::string(made);
    }();
    return dir;
}

inline void RemoveTestBackend(const std::string& dir) {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

} // namespace sanetest
