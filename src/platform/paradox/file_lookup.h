#pragma once
// Tables travel between systems that do and do not fold case in file names ("Node.DB", "AGENT.DB",
// "rschool.px"), so companions are looked up without regard to case.

#include <optional>
#include <string>

namespace kv::paradox {

// Path of the entry of `dir` whose name equals `name` ignoring ASCII case; an exact match wins.
std::optional<std::string> findFileNoCase(const std::string& dir, const std::string& name);

// The path with its extension replaced by `ext` (".MB"), found beside it without regard to case.
std::optional<std::string> findCompanion(const std::string& path, const std::string& ext);

} // namespace kv::paradox
