#pragma once
// Single-byte code pages of the system: Windows 1251 (tables, ini file, signed texts) and DOS 866
// (the DOS-era tables), converted to and from UTF-8, and the case rules of code page 1251.

#include <optional>
#include <string>
#include <string_view>

namespace kv::text {

enum class CodePage { Cp1251 = 1251, Cp866 = 866 };

char32_t toUnicode(CodePage cp, unsigned char byte);
// The byte that stands for the code point, or -1 when the code page has none.
int fromUnicode(CodePage cp, char32_t cp32);

std::string toUtf8(CodePage cp, std::string_view bytes);
// Strict: nothing when a character of the text has no byte in the code page (or the UTF-8 is broken).
std::optional<std::string> fromUtf8(CodePage cp, std::string_view utf8);
// Lossy: a character without a byte becomes `replacement`.
std::string fromUtf8Lossy(CodePage cp, std::string_view utf8, char replacement = '?');

inline std::string cp1251ToUtf8(std::string_view bytes) { return toUtf8(CodePage::Cp1251, bytes); }
inline std::optional<std::string> utf8ToCp1251(std::string_view utf8) { return fromUtf8(CodePage::Cp1251, utf8); }
inline std::string cp866ToUtf8(std::string_view bytes) { return toUtf8(CodePage::Cp866, bytes); }

// Whether every character of the UTF-8 text has a byte in code page 1251.
bool isCp1251Representable(std::string_view utf8);

// Case rules of code page 1251 on its bytes: Latin and every Cyrillic letter of the page
// (Ґґ Єє Іі Її Ёё Ўў and the Serbian and Macedonian letters included); other bytes stay.
unsigned char upperCp1251(unsigned char byte);
unsigned char lowerCp1251(unsigned char byte);
std::string upperCp1251(std::string_view bytes);
std::string lowerCp1251(std::string_view bytes);
bool isLetterCp1251(unsigned char byte);

// Decoding helpers shared with the other text functions.
// Reads one code point from UTF-8 at `pos`, advancing it; nothing on a broken sequence.
std::optional<char32_t> nextCodePoint(std::string_view utf8, size_t& pos);
void appendUtf8(std::string& out, char32_t cp);

} // namespace kv::text
