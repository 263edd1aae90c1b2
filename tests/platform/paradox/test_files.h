#pragma once
// A scratch folder per test, removed afterwards.

#include <filesystem>
#include <unistd.h>
#include <string>

#include <gtest/gtest.h>

inline std::filesystem::path scratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    auto dir = std::filesystem::temp_directory_path() /
               ("kv_paradox_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
                std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

struct ScratchDir {
    std::filesystem::path path = scratchDir();
    ~ScratchDir() { std::error_code ec; std::filesystem::remove_all(path, ec); }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};
