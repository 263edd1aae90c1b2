#pragma once
// The program's version block: the four numbers of the file version and its texts, taken from the
// project version of the build.

#include <QString>

namespace kv::sys {

struct TFileVersionInfo {
    int Major = 0, Minor = 0, Release = 0, Build = 0;
    QString FileVersion, ProductName, CompanyName, FileDescription;
};

// True when the program has a version block (always, for this build); fills `info` from it.
bool ReadVersionInfo(TFileVersionInfo& info);
// Fills FileVersion and the four numbers from a text of four numbers joined by "."; throws
// KvError for any other text.
void ParseFileVersion(const QString& text, TFileVersionInfo& info);

// "KV" followed by the four numbers joined, cut to 6 characters ("KV2100" for 2.1.0.0).
QString ProgramVersionTag();

} // namespace kv::sys
