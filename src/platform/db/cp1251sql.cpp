#include "platform/db/cp1251sql.h"

#include "platform/text/codepage.h"

#include <sqlite3.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kv::db {

namespace {

using kv::text::CodePage;

char32_t foldUpper(char32_t c) {
    const int b = kv::text::fromUnicode(CodePage::Cp1251, c);
    return b < 0 ? c : kv::text::toUnicode(CodePage::Cp1251, kv::text::upperCp1251(static_cast<unsigned char>(b)));
}
char32_t foldLower(char32_t c) {
    const int b = kv::text::fromUnicode(CodePage::Cp1251, c);
    return b < 0 ? c : kv::text::toUnicode(CodePage::Cp1251, kv::text::lowerCp1251(static_cast<unsigned char>(b)));
}

// Code points of a UTF-8 text; a broken sequence yields U+FFFD for its byte, so nothing is lost.
void codePointsInto(std::string_view s, std::vector<char32_t>& out) {
    out.clear();
    size_t pos = 0;
    while (pos < s.size()) {
        const size_t at = pos;
        if (auto cp = kv::text::nextCodePoint(s, pos)) out.push_back(*cp);
        else { out.push_back(0xFFFD); pos = at + 1; }
    }
}

std::vector<char32_t> codePoints(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    codePointsInto(s, out);
    return out;
}

void caseFunc(sqlite3_context* ctx, int argc, sqlite3_value** argv, char32_t (*fold)(char32_t)) {
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int n = sqlite3_value_bytes(argv[0]);
    if (!p) { sqlite3_result_null(ctx); return; }
    // Buffers are kept per thread: these run once per row of a scan.
    thread_local std::string out;
    thread_local std::vector<char32_t> cps;
    out.clear();
    codePointsInto(std::string_view(p, size_t(n)), cps);
    for (char32_t c : cps) kv::text::appendUtf8(out, fold(c));
    sqlite3_result_text(ctx, out.data(), int(out.size()), SQLITE_TRANSIENT);
}

void upperFunc(sqlite3_context* ctx, int argc, sqlite3_value** argv) { caseFunc(ctx, argc, argv, foldUpper); }
void lowerFunc(sqlite3_context* ctx, int argc, sqlite3_value** argv) { caseFunc(ctx, argc, argv, foldLower); }

void likeFunc(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // Same guard as SQLite's own LIKE against patterns that cost too much.
    if (sqlite3_value_bytes(argv[0]) > sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
        sqlite3_result_error(ctx, "LIKE pattern too complex", -1);
        return;
    }
    char32_t escape = 0;
    if (argc == 3) {
        const auto* e = reinterpret_cast<const char*>(sqlite3_value_text(argv[2]));
        const auto cps = codePoints(e ? std::string_view(e) : std::string_view());
        if (cps.size() != 1) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = cps[0];
    }
    const auto* pattern = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    sqlite3_result_int(ctx, likeCp1251(pattern ? pattern : "", text ? text : "", escape) ? 1 : 0);
}

int collateFunc(void*, int aLen, const void* a, int bLen, const void* b) {
    return compareCp1251(static_cast<const char*>(a), aLen, static_cast<const char*>(b), bLen);
}

// Rank of an upper-case page byte in the alphabet: the byte itself, spaced by four, except the
// letters the page keeps apart from А..Я, which take their place after their neighbour
// (Ґ after Г, Ё and Є after Е, І and Ї after И). Blanks and control characters stay before letters.
unsigned alphabetRank(unsigned char b) {
    auto after = [](unsigned char base, unsigned step) { return unsigned(base) * 4u + step; };
    switch (b) {
    case 0xA5: return after(0xC3, 1);  // Ґ
    case 0xA8: return after(0xC5, 1);  // Ё
    case 0xAA: return after(0xC5, 2);  // Є
    case 0xB2: return after(0xC8, 1);  // І
    case 0xAF: return after(0xC8, 2);  // Ї
    default: return unsigned(b) * 4u;
    }
}

// One element of a compiled pattern: a literal (folded), any one character, or any run.
struct PatItem {
    enum Kind { Lit, One, Any } kind;
    char32_t ch;
};

} // namespace

bool likeCp1251(const char* pattern, const char* text, char32_t escape) {
    thread_local std::vector<PatItem> pat;
    thread_local std::vector<char32_t> pcs, txt;
    pat.clear();
    codePointsInto(pattern, pcs);
    for (size_t i = 0; i < pcs.size(); ++i) {
        const char32_t c = pcs[i];
        if (escape && c == escape) {
            if (i + 1 >= pcs.size()) return false;  // a dangling escape matches nothing, as in SQLite
            pat.push_back({PatItem::Lit, foldLower(pcs[++i])});
        } else if (c == U'%') {
            if (pat.empty() || pat.back().kind != PatItem::Any) pat.push_back({PatItem::Any, 0});
        } else if (c == U'_') {
            pat.push_back({PatItem::One, 0});
        } else {
            pat.push_back({PatItem::Lit, foldLower(c)});
        }
    }
    codePointsInto(text, txt);
    for (auto& c : txt) c = foldLower(c);

    // Greedy match with one back-track point: the last "%" seen.
    size_t p = 0, t = 0, starP = SIZE_MAX, starT = 0;
    while (t < txt.size()) {
        if (p < pat.size() && pat[p].kind == PatItem::Any) {
            starP = p++;
            starT = t;
        } else if (p < pat.size() && (pat[p].kind == PatItem::One || pat[p].ch == txt[t])) {
            ++p;
            ++t;
        } else if (starP != SIZE_MAX) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p].kind == PatItem::Any) ++p;
    return p == pat.size();
}

int compareCp1251(const char* a, int aLen, const char* b, int bLen) {
    const auto ca = codePoints(std::string_view(a, size_t(aLen)));
    const auto cb = codePoints(std::string_view(b, size_t(bLen)));
    auto key = [](char32_t c) -> unsigned {
        const char32_t u = foldUpper(c);
        const int byte = kv::text::fromUnicode(CodePage::Cp1251, u);
        // Anything outside the page sorts after it, by code point.
        if (byte < 0) return 0x400u + unsigned(u);
        return alphabetRank(static_cast<unsigned char>(byte));
    };
    const size_t n = std::min(ca.size(), cb.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned x = key(ca[i]), y = key(cb[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (ca.size() != cb.size()) return ca.size() < cb.size() ? -1 : 1;
    const int m = std::memcmp(a, b, size_t(std::min(aLen, bLen)));
    if (m) return m;
    return aLen == bLen ? 0 : (aLen < bLen ? -1 : 1);
}

int registerCp1251Functions(sqlite3* db) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    int rc = sqlite3_create_function_v2(db, "upper", 1, flags, nullptr, upperFunc, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_create_function_v2(db, "lower", 1, flags, nullptr, lowerFunc, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_create_function_v2(db, "like", 2, flags, nullptr, likeFunc, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_create_function_v2(db, "like", 3, flags, nullptr, likeFunc, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_create_collation_v2(db, kCp1251Collation, SQLITE_UTF8, nullptr, collateFunc, nullptr);
    return rc;
}

} // namespace kv::db
