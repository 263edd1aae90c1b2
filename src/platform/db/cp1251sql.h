#pragma once
// SQL functions and a collation that follow the case rules of code page 1251, registered on one
// SQLite connection: upper(X), lower(X), X LIKE Y [ESCAPE Z] and COLLATE CP1251. SQLite's own
// versions fold ASCII letters only.

struct sqlite3;

namespace kv::db {

inline constexpr const char* kCp1251Collation = "CP1251";

// SQLite result code (SQLITE_OK on success).
int registerCp1251Functions(sqlite3* handle);

// The pattern rule of LIKE, on UTF-8 texts: "%" any run, "_" one character, `escape` (0 for none)
// takes the next character as it is; letters compare without regard to case by code page 1251.
bool likeCp1251(const char* pattern, const char* text, char32_t escape);
// Case-insensitive Ukrainian alphabetical order (Ґ after Г, Є after Е, І and Ї after И; blanks and
// control characters before every letter), ties broken by the bytes.
int compareCp1251(const char* a, int aLen, const char* b, int bLen);

} // namespace kv::db
