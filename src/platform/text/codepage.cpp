#include "codepage.h"

#include "codepage_tables.h"

#include <array>

namespace kv::text {
namespace {

using detail::kCp1251ToUnicode;
using detail::kCp866ToUnicode;

const char32_t* tableOf(CodePage cp) { return cp == CodePage::Cp866 ? kCp866ToUnicode : kCp1251ToUnicode; }

// Reverse lookup: a small open-addressing map built once per code page.
struct Reverse {
    std::array<char32_t, 512> keys{};
    std::array<short, 512> values{};
    explicit Reverse(const char32_t* table) {
        values.fill(-1);
        for (int b = 0; b < 256; ++b) {
            size_t h = (table[b] * 2654435761u) & 511;
            while (values[h] != -1 && keys[h] != table[b]) h = (h + 1) & 511;
            if (values[h] == -1) { keys[h] = table[b]; values[h] = short(b); }
        }
    }
    int find(char32_t c) const {
        size_t h = (c * 2654435761u) & 511;
        while (values[h] != -1) {
            if (keys[h] == c) return values[h];
            h = (h + 1) & 511;
        }
        return -1;
    }
};

const Reverse& reverseOf(CodePage cp) {
    static const Reverse r1251(kCp1251ToUnicode);
    static const Reverse r866(kCp866ToUnicode);
    return cp == CodePage::Cp866 ? r866 : r1251;
}

} // namespace

char32_t toUnicode(CodePage cp, unsigned char byte) { return tableOf(cp)[byte]; }

int fromUnicode(CodePage cp, char32_t c) {
    if (c < 0x80) return int(c);
    return reverseOf(cp).find(c);
}

std::optional<char32_t> nextCodePoint(std::string_view s, size_t& pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) { ++pos; return b0; }
    int len; char32_t c;
    if ((b0 & 0xE0) == 0xC0) { len = 2; c = b0 & 0x1F; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; c = b0 & 0x0F; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; c = b0 & 0x07; }
    else return std::nullopt;
    if (pos + size_t(len) > s.size()) return std::nullopt;
    for (int i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + size_t(i)]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (b & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    pos += size_t(len);
    return c;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) out += char(c);
    else if (c < 0x800) { out += char(0xC0 | (c >> 6)); out += char(0x80 | (c & 0x3F)); }
    else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12)); out += char(0x80 | ((c >> 6) & 0x3F)); out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18)); out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F)); out += char(0x80 | (c & 0x3F));
    }
}

std::string toUtf8(CodePage cp, std::string_view bytes) {
    const char32_t* t = tableOf(cp);
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) appendUtf8(out, t[b]);
    return out;
}

std::optional<std::string> fromUtf8(CodePage cp, std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        const auto c = nextCodePoint(utf8, pos);
        if (!c) return std::nullopt;
        const int b = fromUnicode(cp, *c);
        if (b < 0) return std::nullopt;
        out += char(b);
    }
    return out;
}

std::string fromUtf8Lossy(CodePage cp, std::string_view utf8, char replacement) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        const auto c = nextCodePoint(utf8, pos);
        if (!c) { out += replacement; ++pos; continue; }
        const int b = fromUnicode(cp, *c);
        out += b < 0 ? replacement : char(b);
    }
    return out;
}

bool isCp1251Representable(std::string_view utf8) {
    for (size_t pos = 0; pos < utf8.size();) {
        const auto c = nextCodePoint(utf8, pos);
        if (!c || fromUnicode(CodePage::Cp1251, *c) < 0) return false;
    }
    return true;
}

unsigned char upperCp1251(unsigned char b) { return detail::kCp1251Upper[b]; }
unsigned char lowerCp1251(unsigned char b) { return detail::kCp1251Lower[b]; }

std::string upperCp1251(std::string_view bytes) {
    std::string out(bytes);
    for (auto& ch : out) ch = char(detail::kCp1251Upper[static_cast<unsigned char>(ch)]);
    return out;
}

std::string lowerCp1251(std::string_view bytes) {
    std::string out(bytes);
    for (auto& ch : out) ch = char(detail::kCp1251Lower[static_cast<unsigned char>(ch)]);
    return out;
}

bool isLetterCp1251(unsigned char b) {
    return detail::kCp1251Upper[b] != detail::kCp1251Lower[b];
}

} // namespace kv::text
