// xlsdamage [-v] [-r] [-m] [-d KIND] [-k KEEP_FOLDER] [-s SEEDS] FOLDER|FILE...: damages every BIFF8 compound file given
// (or found in the folders) in the ordinary ways and prints the share of the intact file's
// cells that the .xls road recovers, per kind of damage, and the cells its results hold that
// differ from the intact file's result at their place. -v also lists every copy; -r
// measures the repair road (the result written and read back, with the count of copies called
// "Saved" that hold no cell, and a row for the intact files); -m makes only the kinds that
// move bytes; -d TEXT only the kinds whose name holds TEXT; -k keeps every damaged copy in a
// folder. A missing input, an unknown option or kind, and a run that made no copy are errors
// (a message, exit status 2, or 1 for no copy).
#include <cstdio>
#include <string>
#include <unistd.h>

#include "engine/pipeline/ProcessStatus.h"
#include "platform/ui/UiBridge.h"
#include "tools/xlsdamage/XlsDamage.h"
#include "tools/xlsdamage/XlsDamageCommandLine.h"

namespace {

class SilentSink : public IVxMessageSink {
public:
    VxAnswer Show(const std::wstring&, const std::wstring&, VxButtons) override { return VxAnswer::Ok; }
};

}  // namespace

int main(int argc, char** argv)
{
    XlsDamageCommandLine line;
    std::string error;
    if (!XlsDamageReadCommandLine(std::vector<std::string>(argv + 1, argv + argc), line, error)) {
        std::fprintf(stderr, "xlsdamage: %s\n%s\n", error.c_str(), XlsDamageUsage());
        return 2;
    }
    XlsDamageOptions& options = line.options;
    std::error_code made;
    if (!options.keepFolder.empty() && !std::filesystem::create_directories(options.keepFolder, made) && made) {
        std::fprintf(stderr, "xlsdamage: cannot make the folder %s: %s\n", options.keepFolder.string().c_str(),
                     made.message().c_str());
        return 2;
    }
    SilentSink silent;
    VxSetMessageSink(&silent);
    options.workFolder = std::filesystem::temp_directory_path() / ("xlsdamage_" + std::to_string(::getpid()));
    std::filesystem::create_directories(options.workFolder);
    if (line.verbose)
        options.onCopy = [](const std::filesystem::path& f, XlsDamageKind kind, uint32_t seed, double share, double ratio,
                            size_t differ) {
            std::printf("%-50.50s %-24s %2u %6.1f%% %6.1fx %6zu\n", f.filename().string().c_str(), XlsDamageName(kind), seed,
                        100.0 * share, ratio, differ);
            std::fflush(stdout);
        };
    const std::vector<XlsDamageRow> rows = XlsDamageSweep(line.files, options);
    std::error_code ec;
    std::filesystem::remove_all(options.workFolder, ec);
    VxSetMessageSink(nullptr);
    // A run that made no copy measured nothing: its table of empty rows would read as a
    // perfect score.
    if (XlsDamageCopiesMade(rows) == 0) {
        std::fprintf(stderr, "xlsdamage: no damaged copy was made: none of the %zu files given is a BIFF8 workbook "
                             "(a compound file whose workbook stream opens with a BOF) holding a cell\n",
                     line.files.size());
        return 1;
    }
    const std::string table = XlsDamageTable(rows);
    std::fwrite(table.data(), 1, table.size(), stdout);
    return 0;
}
