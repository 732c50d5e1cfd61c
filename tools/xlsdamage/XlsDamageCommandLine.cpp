#include "tools/xlsdamage/XlsDamageCommandLine.h"

#include <algorithm>
#include <cctype>

const char* XlsDamageUsage()
{
    return "usage: xlsdamage [-v] [-r] [-m] [-d KIND] [-k KEEP_FOLDER] [-s SEEDS] FOLDER|FILE...";
}

bool XlsDamageReadCommandLine(const std::vector<std::string>& args, XlsDamageCommandLine& line, std::string& error)
{
    line = XlsDamageCommandLine();
    bool optionsEnd = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (!optionsEnd && arg == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && arg == "-v") {
            line.verbose = true;
        } else if (!optionsEnd && arg == "-r") {
            line.options.repair = true;
        } else if (!optionsEnd && arg == "-m") {
            for (XlsDamageKind kind : XlsDamageKinds())
                if (XlsDamageMovesBytes(kind)) line.options.kinds.push_back(kind);
        } else if (!optionsEnd && (arg == "-d" || arg == "-k" || arg == "-s")) {
            if (!hasValue) {
                error = "option " + arg + " needs a value";
                return false;
            }
            const std::string value = args[++i];
            if (arg == "-d") {
                const size_t before = line.options.kinds.size();
                for (XlsDamageKind kind : XlsDamageKinds())
                    if (std::string(XlsDamageName(kind)).find(value) != std::string::npos) line.options.kinds.push_back(kind);
                if (value.empty() || line.options.kinds.size() == before) {
                    error = "no kind of damage is named '" + value + "'; the kinds are:";
                    for (XlsDamageKind kind : XlsDamageKinds()) error += std::string("\n  ") + XlsDamageName(kind);
                    return false;
                }
            } else if (arg == "-k") {
                line.options.keepFolder = value;
            } else {
                const bool digits = !value.empty() && value.size() <= 6 &&
                                    std::all_of(value.begin(), value.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
                const unsigned long seeds = digits ? std::stoul(value) : 0;
                if (seeds == 0) {
                    error = "-s wants a number of seeds from 1 to 999999, not '" + value + "'";
                    return false;
                }
                line.options.seeds = static_cast<uint32_t>(seeds);
            }
        } else if (!optionsEnd && arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else {
            std::error_code ec;
            if (std::filesystem::is_directory(arg, ec)) {
                for (const auto& e : std::filesystem::directory_iterator(arg, ec))
                    if (e.is_regular_file()) line.files.push_back(e.path());
                if (ec) {
                    error = "cannot read the folder " + arg + ": " + ec.message();
                    return false;
                }
            } else if (std::filesystem::is_regular_file(arg, ec)) {
                line.files.push_back(arg);
            } else {
                error = "no such file or folder: " + arg;
                return false;
            }
        }
    }
    if (line.files.empty()) {
        error = "no file to damage was given";
        return false;
    }
    std::sort(line.files.begin(), line.files.end());
    // Each kind once, in the order reports list them.
    std::vector<XlsDamageKind> kinds;
    for (XlsDamageKind kind : XlsDamageKinds())
        if (std::find(line.options.kinds.begin(), line.options.kinds.end(), kind) != line.options.kinds.end())
            kinds.push_back(kind);
    line.options.kinds = kinds;
    return true;
}

size_t XlsDamageCopiesMade(const std::vector<XlsDamageRow>& rows)
{
    size_t copies = 0;
    for (const XlsDamageRow& row : rows)
        if (row.kind != XlsDamageKind::Intact) copies += row.copies;
    return copies;
}
