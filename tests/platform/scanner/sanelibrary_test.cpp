#include "platform/scanner/sanelibrary.h"
#include "sane_test_env.h"

#include <gtest/gtest.h>

#include <cstring>

using kv::scanner::SaneLibrary;

namespace {

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + i];
    return v;
}

class SaneTestBackend : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dir_ = sanetest::UseTestBackend(); }
    static void TearDownTestSuite() { sanetest::RemoveTestBackend(dir_); }
    void SetUp() override {
        if (dir_.empty()) GTEST_SKIP() << "no temporary folder for the SANE configuration";
        if (!sane_.Bind()) GTEST_SKIP() << "libsane.so.1 is not installed here (Debian package libsane1)";
        if (sane_.Devices().empty()) GTEST_SKIP() << "SANE's test backend gives no device here";
    }
    static inline std::string dir_;
    SaneLibrary sane_;
};

} // namespace

TEST(SaneLibrary, MissingLibraryLeavesTheBindingIncomplete) {
    SaneLibrary sane("libsane-not-installed.so.1");
    EXPECT_FALSE(sane.Bind());
    EXPECT_FALSE(sane.IsBound());
    EXPECT_FALSE(sane.Bind());  // tried again, still missing
    EXPECT_THROW(sane.Devices(), kv::scanner::ScanError);
    EXPECT_THROW(sane.AcquireDib({}), kv::scanner::ScanError);
}

TEST(SaneLibrary, LibraryWithoutTheEntryPointsIsRefused) {
    // A real library that is not SANE: dlopen succeeds, the entry points are missing.
    SaneLibrary sane("libm.so.6");
    EXPECT_FALSE(sane.Bind());
    EXPECT_FALSE(sane.IsBound());
}

TEST_F(SaneTestBackend, ListsOnlyTheTestDevices) {
    const auto devices = sane_.Devices();
    for (const auto& d : devices) EXPECT_EQ(d.name.rfind("test:", 0), 0u) << d.name;
}

TEST_F(SaneTestBackend, AcquiresOnePictureAsA24BitDib) {
    const std::vector<uint8_t> dib = sane_.AcquireDib({});
    ASSERT_GE(dib.size(), 40u);
    EXPECT_EQ(le32(dib, 0), 40u);
    const uint32_t width = le32(dib, 4), height = le32(dib, 8);
    EXPECT_GT(width, 0u);
    EXPECT_GT(height, 0u);
    EXPECT_EQ(dib[14], 24);
    EXPECT_EQ(dib.size(), 40u + (width * 3 + 3) / 4 * 4 * height);
    // The default test picture is solid black.
    EXPECT_EQ(dib[40], 0);
    EXPECT_EQ(dib[dib.size() - 1 - ((width * 3 + 3) / 4 * 4 - width * 3)], 0);
}

TEST_F(SaneTestBackend, NamedDeviceAndUnknownDevice) {
    const auto devices = sane_.Devices();
    EXPECT_FALSE(sane_.AcquireDib(devices.back().name).empty());
    EXPECT_THROW(sane_.AcquireDib("test:no-such-device"), kv::scanner::ScanError);
}
