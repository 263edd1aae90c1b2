#include "platform/system/versioninfo.h"

#include <gtest/gtest.h>

using namespace kv::sys;

TEST(VersionInfo, ComesFromTheProjectVersion) {
    TFileVersionInfo v;
    ASSERT_TRUE(ReadVersionInfo(v));
    EXPECT_EQ(v.FileVersion, QStringLiteral("2.1.0.0"));
    EXPECT_EQ(v.Major, 2);
    EXPECT_EQ(v.Minor, 1);
    EXPECT_EQ(v.Release, 0);
    EXPECT_EQ(v.Build, 0);
    EXPECT_EQ(ProgramVersionTag(), QStringLiteral("KV2100"));
}
