#include "platform/text/codepage.h"

#include <gtest/gtest.h>

using namespace kv::text;

TEST(CodePage, AllCp1251BytesRoundTrip) {
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, char(b));
        const auto back = utf8ToCp1251(cp1251ToUtf8(one));
        ASSERT_TRUE(back.has_value()) << b;
        EXPECT_EQ(*back, one) << b;
    }
}
