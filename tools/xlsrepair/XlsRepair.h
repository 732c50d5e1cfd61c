// The headless repair of one workbook: exactly what the application runs for one file in
// single-file mode. The parse thread reads the source; the output is named in the
// destination folder with the Suffix setting and the output-name rules; the save thread
// then writes it with the saver the factory picks. Used by the xlsrepair tool, the tests
// and the benchmarks; not a user feature.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct XlsRepairResult {
    bool parsed = false;       // the parse road reported success
    bool saveRan = false;      // a save thread ran (only after a successful parse)
    std::int32_t result = -1;  // the save result: 0 saved, 1 not saved, 2 nothing to save
    // The output names: the .xls result, or the .xlsx results that were written.
    std::vector<std::filesystem::path> outputs;
    // Cells the save left out: beyond the grid of an .xls result.
    std::uint64_t cellsLeftOut = 0;
    double parseSeconds = 0;
    double saveSeconds = 0;
};

// Repairs source into destFolder (created when missing). Installs the file writer behind
// the automation server first.
XlsRepairResult XlsRepairFile(const std::filesystem::path& source, const std::filesystem::path& destFolder);

// One file of a multi-file run as the progress page's list shows it at the end.
struct XlsRepairFileStatus {
    std::filesystem::path source;
    std::wstring status;  // "Saved", "Failed" or "Skipped" (empty when never reached)
    // The outputs that were written (one for an .xls, up to two for an .xlsx).
    std::vector<std::filesystem::path> outputs;
};

// Repairs several sources into destFolder (created when missing) with the multi-file
// worker, as the application's multi-file mode does, and waits for it. A source's status
// is "Saved" when at least one of its outputs was saved.
std::vector<XlsRepairFileStatus> XlsRepairFiles(const std::vector<std::filesystem::path>& sources,
                                                const std::filesystem::path& destFolder);
