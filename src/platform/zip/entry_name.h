#pragma once
// Entry names: their code page, the folder parts they stand for on disk, and the masks that select them.
// "\" counts as a separator wherever a name is split or compared, as the archives of DOS-era peers use it.

#include <string>
#include <string_view>
#include <vector>

namespace kv::zip {

// The stored bytes as UTF-8: UTF-8 when the archive marks the name so and it is valid, else cp1251.
std::string entryNameToUtf8(std::string_view stored, bool markedUtf8);

// The bytes to store for a UTF-8 name: cp1251 when every character has a byte there (as the
// archives of the Windows-era peers hold them), otherwise the UTF-8 itself, marked so.
struct StoredName { std::string bytes; bool utf8 = false; };
StoredName storedNameOf(std::string_view utf8Name);

// The folder parts and the file name an entry name stands for, "." and empty parts dropped.
// Throws ZipError UnsafeName for an absolute name, a drive letter, a ".." part or a name of no parts.
std::vector<std::string> safeNameParts(std::string_view utf8Name);

// Case-insensitive under the cp1251 letter rules, "/" and "\" alike.
bool sameNameNoCase(std::string_view a, std::string_view b);

// DOS-style wildcards: "*" any run, "?" one character, case-insensitive; a mask ending in ".*" also
// takes a name without extension. A mask without a separator looks at the last name part only.
bool maskMatches(std::string_view mask, std::string_view utf8Name);

} // namespace kv::zip
