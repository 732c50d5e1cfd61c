// The command line of xlsdamage read into the sweep's options: every input must be there,
// every damage kind asked for must exist and every option must be known, or the run stops
// with a message before it makes a single copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/xlsdamage/XlsDamage.h"

struct XlsDamageCommandLine {
    XlsDamageOptions options;  // kinds, seeds, repair road, keep folder
    bool verbose = false;
    std::vector<std::filesystem::path> files;  // the files given and those of the folders given, sorted
};

// Reads args (the program's arguments without its name). False, with a message in error,
// for an option it does not know or one that lacks its value or has a wrong one, a -d text
// that names no kind, an input that is neither a file nor a folder, or no input at all.
bool XlsDamageReadCommandLine(const std::vector<std::string>& args, XlsDamageCommandLine& line, std::string& error);

// The usage line.
const char* XlsDamageUsage();

// The copies a sweep made, over its rows of damage (the intact row left out).
size_t XlsDamageCopiesMade(const std::vector<XlsDamageRow>& rows);
