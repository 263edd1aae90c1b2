#pragma once
// Whole-file reads and the all-or-nothing writes of the Paradox layer.

#include <string>

namespace kv::paradox {

// Throws ParadoxError naming the file when it cannot be read.
std::string readWholeFile(const std::string& path);

} // namespace kv::paradox
