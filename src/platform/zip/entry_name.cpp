#include "platform/zip/entry_name.h"

#include "platform/text/codepage.h"
#include "platform/zip/zip_error.h"

namespace kv::zip {
namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isValidUtf8(std::string_view s) {
    for (size_t pos = 0; pos < s.size();)
        if (!text::nextCodePoint(s, pos)) return false;
    return true;
}

bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Folded form for comparisons: cp1251 bytes upper-cased, separators as "/". Characters without a
// cp1251 byte fold to DEL, which no mask or ordinary name holds.
std::string folded(std::string_view utf8) {
    std::string s = text::upperCp1251(text::fromUtf8Lossy(text::CodePage::Cp1251, utf8, '\x7f'));
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

bool wildcardMatch(std::string_view mask, std::string_view name) {
    size_t m = 0, n = 0, starM = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || mask[m] == name[n])) { ++m; ++n; }
        else if (m < mask.size() && mask[m] == '*') { starM = m++; starN = n; }
        else if (starM != std::string_view::npos) { m = starM + 1; n = ++starN; }
        else return false;
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

} // namespace

std::string entryNameToUtf8(std::string_view stored, bool markedUtf8) {
    if (isAscii(stored) || (markedUtf8 && isValidUtf8(stored))) return std::string(stored);
    return text::cp1251ToUtf8(stored);
}

StoredName storedNameOf(std::string_view utf8Name) {
    if (isAscii(utf8Name)) return {std::string(utf8Name), false};
    if (auto cp = text::utf8ToCp1251(utf8Name)) return {*cp, false};
    return {std::string(utf8Name), true};
}

std::vector<std::string> safeNameParts(std::string_view name) {
    auto refuse = [&](const char* why) {
        throw ZipError(ZipErrorCode::UnsafeName, "unsafe entry name \"" + std::string(name) + "\": " + why);
    };
    if (name.empty()) refuse("empty");
    if (isSeparator(name[0])) refuse("absolute path");
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        refuse("drive letter");
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !isSeparator(name[i])) continue;
        const std::string_view part = name.substr(start, i - start);
        start = i + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") refuse("parent folder");
        if (part.find('\0') != std::string_view::npos) refuse("NUL byte");
        parts.emplace_back(part);
    }
    if (parts.empty()) refuse("no name parts");
    return parts;
}

bool sameNameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size() && isAscii(a) && isAscii(b)) return false;
    return folded(a) == folded(b);
}

bool maskMatches(std::string_view mask, std::string_view utf8Name) {
    std::string m = folded(mask);
    std::string n = folded(utf8Name);
    if (m.find('/') == std::string::npos) {
        while (!n.empty() && n.back() == '/') n.pop_back();
        if (const size_t slash = n.rfind('/'); slash != std::string::npos) n.erase(0, slash + 1);
    }
    if (wildcardMatch(m, n)) return true;
    return m.size() >= 2 && m.ends_with(".*") && n.find('.', n.rfind('/') + 1) == std::string::npos &&
           wildcardMatch(std::string_view(m).substr(0, m.size() - 2), n);
}

} // namespace kv::zip
