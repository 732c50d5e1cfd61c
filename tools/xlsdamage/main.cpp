// xlsdamage [-v] [-r] [-m] [-d KIND] [-k KEEP_FOLDER] [-s SEEDS] FOLDER|FILE...: damages every BIFF8 compound file given
// (or found in the folders) in the ordinary ways and prints the share of the intact file's
// cells that the .xls road recovers, per kind of damage, and the cells its results hold that
// differ from the intact file's result at their place. -v also lists every copy; -r
// measures the repair road (the result written and read back, with the count of copies called
// "Saved" that hold no cell, and a row for the intact files); -m makes only the kinds that
// move bytes; -d TEXT only the kinds whose name holds TEXT; -k keeps every damaged copy in a
// folder.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "engine/pipeline/ProcessStatus.h"
#include "platform/ui/UiBridge.h"
#include "tools/xlsdamage/XlsDamage.h"

namespace {

class SilentSink : public IVxMessageSink {
public:
    VxAnswer Show(const std::wstring&, const std::wstring&, VxButtons) override { return VxAnswer::Ok; }
};

}  // namespace

int main(int argc, char** argv)
{
    XlsDamageOptions options;
    bool verbose = false;
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-v") {
            verbose = true;
        } else if (arg == "-r") {
            options.repair = true;
        } else if (arg == "-m") {
            for (XlsDamageKind kind : XlsDamageKinds())
                if (XlsDamageMovesBytes(kind)) options.kinds.push_back(kind);
        } else if (arg == "-d" && i + 1 < argc) {
            const std::string wanted = argv[++i];
            for (XlsDamageKind kind : XlsDamageKinds())
                if (std::string(XlsDamageName(kind)).find(wanted) != std::string::npos) options.kinds.push_back(kind);
        } else if (arg == "-k" && i + 1 < argc) {
            options.keepFolder = argv[++i];
        } else if (arg == "-s" && i + 1 < argc) {
            options.seeds = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (std::filesystem::is_directory(arg)) {
            for (const auto& e : std::filesystem::directory_iterator(arg))
                if (e.is_regular_file()) files.push_back(e.path());
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: xlsdamage [-v] [-r] [-m] [-d KIND] [-k KEEP_FOLDER] [-s SEEDS] FOLDER|FILE...\n");
        return 2;
    }
    std::sort(files.begin(), files.end());
    SilentSink silent;
    VxSetMessageSink(&silent);
    options.workFolder = std::filesystem::temp_directory_path() / ("xlsdamage_" + std::to_string(::getpid()));
    std::filesystem::create_directories(options.workFolder);
    if (verbose)
        options.onCopy = [](const std::filesystem::path& f, XlsDamageKind kind, uint32_t seed, double share, double ratio,
                            size_t differ) {
            std::printf("%-50.50s %-24s %2u %6.1f%% %6.1fx %6zu\n", f.filename().string().c_str(), XlsDamageName(kind), seed,
                        100.0 * share, ratio, differ);
            std::fflush(stdout);
        };
    const std::vector<XlsDamageRow> rows = XlsDamageSweep(files, options);
    std::error_code ec;
    std::filesystem::remove_all(options.workFolder, ec);
    VxSetMessageSink(nullptr);
    const std::string table = XlsDamageTable(rows);
    std::fwrite(table.data(), 1, table.size(), stdout);
    return 0;
}
