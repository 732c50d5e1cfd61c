// A shell command's standard output, for tests that ask an outside reader (python3 with xlrd
// or openpyxl) what it finds in a file.
#pragma once

#include <cstdio>
#include <string>

namespace vxtest {

// Everything the command writes to its standard output; empty when it cannot be started.
inline std::string CommandOutput(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

}  // namespace vxtest
