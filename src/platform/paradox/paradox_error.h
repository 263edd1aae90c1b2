#pragma once
// The one error of the Paradox layer: names the file and what is wrong with it.

#include <stdexcept>
#include <string>

namespace kv::paradox {

struct ParadoxError : std::runtime_error {
    ParadoxError(const std::string& file, const std::string& what)
        : std::runtime_error(file + ": " + what), fileName(file), problem(what) {}
    std::string fileName;
    std::string problem;
};

} // namespace kv::paradox
