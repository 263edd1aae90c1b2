#include "platform/text/datetext.h"

#include <gtest/gtest.h>

using namespace kv::text;

TEST(DateText, Formats) {
    EXPECT_EQ(formatDate({2024, 3, 5}), "05.03.2024");
}
