#pragma once
// SANE frames turned into a device-independent bitmap: the clipboard's DIB layout (a 40-byte info
// header, no colour table, 24-bit bottom-up rows padded to four bytes), which the photo editor loads
// like any other acquired picture.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kv::scanner {

// A device or its data failed; the text says what.
class ScanError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One frame as sane_get_parameters described it, with the bytes sane_read gave.
struct Frame {
    enum class Kind { Gray, Rgb, Red, Green, Blue };
    Kind kind = Kind::Gray;
    int bytesPerLine = 0;
    int pixelsPerLine = 0;
    int lines = 0;        // -1 when the device did not know in advance: the bytes decide
    int depth = 8;        // 1, 8 or 16 bits per sample
    std::vector<uint8_t> data;
};

// Largest picture accepted, in pixels per side and in bytes of the bitmap.
inline constexpr int kMaxSide = 30000;
inline constexpr uint64_t kMaxDibBytes = 256ull << 20;

// The DIB of one acquisition: a single gray or RGB frame, or the red, green and blue frames of a
// three-pass device in any order. Throws ScanError for a layout it cannot read (a line shorter than
// its pixels, a depth other than 1, 8, 16, 1-bit colour, frames that disagree, a picture too big).
std::vector<uint8_t> FramesToDib(const std::vector<Frame>& frames);

} // namespace kv::scanner
