#pragma once

namespace kv::text::detail {
extern const char32_t kCp1251ToUnicode[256];
extern const char32_t kCp866ToUnicode[256];
extern const unsigned char kCp1251Upper[256];
extern const unsigned char kCp1251Lower[256];
} // namespace kv::text::detail
