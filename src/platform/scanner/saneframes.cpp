#include "platform/scanner/saneframes.h"

#include <cstring>

namespace kv::scanner {
namespace {

void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}
void put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

int channelsOf(const Frame& f) { return f.kind == Frame::Kind::Rgb ? 3 : 1; }

// Lines the frame really holds: what the device said, or what its bytes make when it did not say.
int linesOf(const Frame& f) {
    if (f.bytesPerLine <= 0) throw ScanError("Пристрій повідомив рядок нульової довжини");
    const uint64_t whole = f.data.size() / uint64_t(f.bytesPerLine);
    if (f.lines < 0) return int(std::min<uint64_t>(whole, uint64_t(kMaxSide) + 1));
    if (uint64_t(f.lines) > whole) throw ScanError("Пристрій передав неповне зображення");
    return f.lines;
}

void check(const Frame& f) {
    if (f.depth != 1 && f.depth != 8 && f.depth != 16)
        throw ScanError("Непідтримувана глибина кольору: " + std::to_string(f.depth));
    if (f.depth == 1 && f.kind == Frame::Kind::Rgb) throw ScanError("Непідтримуваний формат: 1-бітний колір");
    if (f.pixelsPerLine <= 0 || f.pixelsPerLine > kMaxSide) throw ScanError("Недопустима ширина зображення");
    const uint64_t need = (uint64_t(f.pixelsPerLine) * channelsOf(f) * f.depth + 7) / 8;
    if (uint64_t(f.bytesPerLine) < need) throw ScanError("Рядок зображення коротший за його пікселі");
}

// Sample `index` (counted in samples from the start of the line) as 8 bits.
uint8_t sample(const uint8_t* line, const Frame& f, int index) {
    if (f.depth == 8) return line[index];
    if (f.depth == 16) {
        uint16_t v;  // host byte order, as SANE sends it
        std::memcpy(&v, line + 2 * size_t(index), 2);
        return uint8_t(v >> 8);
    }
    // 1-bit gray: a set bit is black, the first pixel in the highest bit.
    const bool black = (line[index / 8] >> (7 - index % 8)) & 1;
    return black ? 0 : 255;
}

} // namespace

std::vector<uint8_t> FramesToDib(const std::vector<Frame>& frames) {
    if (frames.empty()) throw ScanError("Пристрій не передав зображення");
    const Frame* rgb = nullptr;
    const Frame* plane[3] = {nullptr, nullptr, nullptr};  // red, green, blue of a three-pass device
    for (const Frame& f : frames) {
        check(f);
        switch (f.kind) {
        case Frame::Kind::Gray:
        case Frame::Kind::Rgb:
            if (frames.size() != 1) throw ScanError("Несумісні кадри зображення");
            rgb = &f;
            break;
        case Frame::Kind::Red: plane[0] = &f; break;
        case Frame::Kind::Green: plane[1] = &f; break;
        case Frame::Kind::Blue: plane[2] = &f; break;
        }
    }
    int width = 0, height = 0;
    if (rgb) {
        width = rgb->pixelsPerLine;
        height = linesOf(*rgb);
    } else {
        if (!plane[0] || !plane[1] || !plane[2] || frames.size() != 3) throw ScanError("Несумісні кадри зображення");
        width = plane[0]->pixelsPerLine;
        height = linesOf(*plane[0]);
        for (const Frame* p : plane)
            if (p->pixelsPerLine != width || linesOf(*p) != height) throw ScanError("Несумісні кадри зображення");
    }
    if (height <= 0 || height > kMaxSide) throw ScanError("Недопустима висота зображення");
    const uint64_t rowBytes = (uint64_t(width) * 3 + 3) / 4 * 4;
    if (rowBytes * uint64_t(height) > kMaxDibBytes) throw ScanError("Зображення завелике");

    std::vector<uint8_t> dib(40 + size_t(rowBytes) * size_t(height), 0);
    put32(dib, 0, 40);
    put32(dib, 4, uint32_t(width));
    put32(dib, 8, uint32_t(height));  // positive: bottom-up rows
    put16(dib, 12, 1);
    put16(dib, 14, 24);
    put32(dib, 20, uint32_t(rowBytes * uint64_t(height)));
    for (int y = 0; y < height; ++y) {
        uint8_t* out = dib.data() + 40 + size_t(height - 1 - y) * size_t(rowBytes);
        for (int x = 0; x < width; ++x) {
            uint8_t r, g, b;
            if (rgb) {
                const uint8_t* line = rgb->data.data() + size_t(y) * size_t(rgb->bytesPerLine);
                if (rgb->kind == Frame::Kind::Gray) {
                    r = g = b = sample(line, *rgb, x);
                } else {
                    r = sample(line, *rgb, 3 * x);
                    g = sample(line, *rgb, 3 * x + 1);
                    b = sample(line, *rgb, 3 * x + 2);
                }
            } else {
                auto at = [&](const Frame* p) {
                    return sample(p->data.data() + size_t(y) * size_t(p->bytesPerLine), *p, x);
                };
                r = at(plane[0]);
                g = at(plane[1]);
                b = at(plane[2]);
            }
            out[3 * size_t(x)] = b;
            out[3 * size_t(x) + 1] = g;
            out[3 * size_t(x) + 2] = r;
        }
    }
    return dib;
}

} // namespace kv::scanner
