#include "platform/scanner/saneframes.h"

#include <gtest/gtest.h>

#include <cstring>

using kv::scanner::FramesToDib;
using kv::scanner::Frame;
using kv::scanner::ScanError;
using Kind = Frame::Kind;

namespace {

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + i];
    return v;
}

// Pixel (x, y) from the top of a 24-bit bottom-up DIB as 0xRRGGBB.
uint32_t pixel(const std::vector<uint8_t>& dib, int x, int y) {
    const uint32_t w = le32(dib, 4), h = le32(dib, 8);
    const size_t row = (w * 3 + 3) / 4 * 4;
    const uint8_t* p = dib.data() + 40 + (h - 1 - y) * row + 3 * x;
    return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

Frame frame(Kind kind, int ppl, int bpl, int lines, int depth, std::vector<uint8_t> data) {
    Frame f;
    f.kind = kind;
    f.pixelsPerLine = ppl;
    f.bytesPerLine = bpl;
    f.lines = lines;
    f.depth = depth;
    f.data = std::move(data);
    return f;
}

} // namespace

TEST(FramesToDib, ReadsEveryLayoutIntoTopDownPixels) {
    // Gray 8-bit with a padded line: the pad byte is not a pixel.
    auto dib = FramesToDib({frame(Kind::Gray, 2, 3, 2, 8, {0x10, 0x20, 0xEE, 0x30, 0x40, 0xEE})});
    EXPECT_EQ(le32(dib, 4), 2u);
    EXPECT_EQ(le32(dib, 8), 2u);
    EXPECT_EQ(pixel(dib, 0, 0), 0x101010u);
    EXPECT_EQ(pixel(dib, 1, 1), 0x404040u);

    dib = FramesToDib({frame(Kind::Rgb, 1, 3, 2, 8, {1, 2, 3, 4, 5, 6})});
    EXPECT_EQ(pixel(dib, 0, 0), 0x010203u);
    EXPECT_EQ(pixel(dib, 0, 1), 0x040506u);

    // 16 bits in host order: the high byte is kept.
    const uint16_t s[2] = {0xAB00, 0x12FF};
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), s, 4);
    dib = FramesToDib({frame(Kind::Gray, 2, 4, 1, 16, bytes)});
    EXPECT_EQ(pixel(dib, 0, 0), 0xABABABu);
    EXPECT_EQ(pixel(dib, 1, 0), 0x121212u);

    // Line art: a set bit is black.
    dib = FramesToDib({frame(Kind::Gray, 3, 1, 1, 1, {0b01000000})});
    EXPECT_EQ(pixel(dib, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(pixel(dib, 1, 0), 0x000000u);
    EXPECT_EQ(pixel(dib, 2, 0), 0xFFFFFFu);

    // Three passes in any order.
    dib = FramesToDib({frame(Kind::Blue, 1, 1, 1, 8, {3}), frame(Kind::Red, 1, 1, 1, 8, {1}),
                       frame(Kind::Green, 1, 1, 1, 8, {2})});
    EXPECT_EQ(pixel(dib, 0, 0), 0x010203u);

    // Unknown number of lines: whole lines count, a trailing part is dropped.
    dib = FramesToDib({frame(Kind::Gray, 2, 2, -1, 8, {1, 2, 3, 4, 5})});
    EXPECT_EQ(le32(dib, 8), 2u);
}

TEST(FramesToDib, RefusesWhatItCannotRead) {
    const std::vector<std::vector<Frame>> bad = {
        {},
        {frame(Kind::Gray, 4, 3, 1, 8, {1, 2, 3})},               // line shorter than its pixels
        {frame(Kind::Gray, 2, 2, 3, 8, {1, 2, 3, 4})},            // fewer lines than announced
        {frame(Kind::Gray, 2, 2, 0, 8, {})},                      // no lines
        {frame(Kind::Gray, 2, 2, -1, 8, {1})},                    // not even one whole line
        {frame(Kind::Gray, 0, 2, 1, 8, {1, 2})},                  // no width
        {frame(Kind::Gray, 1, 0, 1, 8, {})},                      // zero-length line
        {frame(Kind::Gray, 1, 1, 1, 4, {1})},                     // depth 4
        {frame(Kind::Rgb, 8, 3, 1, 1, {1, 2, 3})},                // 1-bit colour
        {frame(Kind::Red, 1, 1, 1, 8, {1}), frame(Kind::Green, 1, 1, 1, 8, {1})},  // a pass missing
        {frame(Kind::Red, 1, 1, 1, 8, {1}), frame(Kind::Green, 2, 2, 1, 8, {1, 1}),
         frame(Kind::Blue, 1, 1, 1, 8, {1})},                     // passes that disagree
        {frame(Kind::Gray, 1, 1, 1, 8, {1}), frame(Kind::Gray, 1, 1, 1, 8, {1})},
        {frame(Kind::Gray, kv::scanner::kMaxSide + 1, kv::scanner::kMaxSide + 1, 1, 8, {})},
        {frame(Kind::Gray, 1, 1, kv::scanner::kMaxSide + 1, 8, std::vector<uint8_t>(kv::scanner::kMaxSide + 1))},
    };
    for (size_t i = 0; i < bad.size(); ++i) EXPECT_THROW(FramesToDib(bad[i]), ScanError) << "case " << i;
}
