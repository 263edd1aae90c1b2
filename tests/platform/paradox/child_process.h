#pragma once
// Runs a helper program as a child process and collects its standard output, so that a library
// that crashes on bad input (pxlib) cannot take the test down with it.

#include <string>
#include <vector>

struct ChildResult {
    int exitCode = -1;  // -1: killed by a signal
    std::string output;
};

ChildResult runChild(const std::vector<std::string>& argv);
