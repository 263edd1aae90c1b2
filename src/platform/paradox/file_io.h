#pragma once
// Whole-file reads and the all-or-nothing writes of the Paradox layer.

#include <string>
#include <utility>
#include <vector>

namespace kv::paradox {

// Throws ParadoxError naming the file when it cannot be read.
std::string readWholeFile(const std::string& path);

// Writes each (path, bytes) beside its target first and renames them into place only when every
// one is written; on failure nothing is renamed and the partial files are removed.
void writeFilesTogether(const std::vector<std::pair<std::string, const std::string*>>& files);

} // namespace kv::paradox
