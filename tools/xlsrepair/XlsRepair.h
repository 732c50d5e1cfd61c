// The headless repair of one workbook: exactly what the application runs for one file in
// single-file mode. The parse thread reads the source; the output is named in the
// destination folder with the Suffix setting and the output-name rules; the save thread
// then writes it with the saver the factory picks. Used by the xlsrepair tool, the tests
// and the benchmarks; not a user feature.
//
// What the repair tells the user (its message boxes) is kept, not shown: a file that was not
// saved carries it as its reason, one line that names the file and what is wrong.
// Reasons and messages show the names of the run (sources, their file names, the destination
// folder) escaped as VxEscapedName does, and any byte that is not UTF-8 as "\xNN": no name
// adds a tab or a line break to them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct XlsRepairResult {
    bool parsed = false;       // the parse road reported success
    bool saveRan = false;      // a save thread ran (only after a successful parse)
    std::int32_t result = -1;  // the save result: 0 saved, 1 not saved, 2 nothing to save
    // The results that were written: the .xls result, or the .xlsx results (the "_01" and
    // the "_02" one) that were written.
    std::vector<std::filesystem::path> outputs;
    // Every result was written: the .xls one, or both of an .xlsx.
    bool saved = false;
    // Why not, when not saved: one line (no tab, no line break) naming the source.
    std::wstring reason;
    // The messages the repair gave besides (one line each), e.g. for a file that was saved.
    std::vector<std::wstring> messages;
    // Cells the save left out: beyond the grid of an .xls result.
    std::uint64_t cellsLeftOut = 0;
    // A saved .xls that could not hold every cell: how many it left out (beyond column IV); saved
    // .xlsx results: what each bound reached left out of each result, naming it (the package
    // engine's, the package open's, the writer's).
    std::wstring note;
    double parseSeconds = 0;
    double saveSeconds = 0;
};

// Repairs source into destFolder (created when missing). Installs the file writer behind
// the automation server first.
XlsRepairResult XlsRepairFile(const std::filesystem::path& source, const std::filesystem::path& destFolder);

// One file of a multi-file run as the progress page's list shows it at the end.
struct XlsRepairFileStatus {
    std::filesystem::path source;
    // "Saved" (every result written), "Failed" or "Skipped" (empty when never reached).
    std::wstring status;
    // The results that were written (one for an .xls, up to two for an .xlsx).
    std::vector<std::filesystem::path> outputs;
    // Why it was not saved (as XlsRepairResult::reason); empty for "Saved".
    std::wstring reason;
    // As XlsRepairResult::note.
    std::wstring note;
    // The messages the repair gave besides, one line each.
    std::vector<std::wstring> messages;
};

// Repairs several sources into destFolder (created when missing) with the multi-file
// worker, as the application's multi-file mode does, and waits for it. onFile, when given,
// is called for each source as soon as it is done, in list order, on the worker's thread.
// A source's status is "Saved" only when every one of its results was saved; an .xlsx with
// one result written is "Failed" and lists the one written.
std::vector<XlsRepairFileStatus> XlsRepairFiles(const std::vector<std::filesystem::path>& sources,
                                                const std::filesystem::path& destFolder,
                                                const std::function<void(const XlsRepairFileStatus&)>& onFile = {});
