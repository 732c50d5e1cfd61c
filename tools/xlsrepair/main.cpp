// xlsrepair: the whole repair engine without a display.
//
//   xlsrepair SOURCE DEST_FOLDER          one workbook, as in single-file mode
//   xlsrepair [-d DEST_FOLDER] SOURCE...  one workbook as above, or several one after
//                                         another as in multi-file mode
//
// DEST_FOLDER defaults to "Recovered" in the current folder. One workbook: the parse
// thread, then the save thread; prints the output path(s), the save result and, when the
// save left cells out (beyond the grid of an .xls), how many. Several:
// the multi-file worker; prints one line per source: "Saved", "Failed" or "Skipped", the
// source and the outputs written, separated by tabs. Exits 0 when every source was saved,
// 1 when any failed, 2 for a wrong command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/biff/Utf16Text.h"
#include "engine/pipeline/CFileNameManager.h"
#include "platform/system/VxSystem.h"
#include "tools/xlsrepair/XlsRepair.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: xlsrepair SOURCE DEST_FOLDER\n       xlsrepair [-d DEST_FOLDER] SOURCE...\n");
    return 2;
}

void PrintLine(const char* status, const std::filesystem::path& source,
               const std::vector<std::filesystem::path>& outputs) {
    std::string line = std::string(status) + "\t" + source.string();
    for (const auto& out : outputs)
        if (!out.empty()) line += "\t" + out.string();
    std::printf("%s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // The models of large workbooks are built in a heap that is reused and backed by large pages.
    VxPrepareProcessHeap();
    std::vector<std::filesystem::path> sources;
    std::filesystem::path dest;
    bool bDestGiven = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-d") == 0) {
            if (i + 1 >= argc || bDestGiven) return Usage();
            dest = argv[++i];
            bDestGiven = true;
        } else if (std::strcmp(argv[i], "--") == 0) {
            for (++i; i < argc; ++i) sources.emplace_back(argv[i]);
        } else {
            sources.emplace_back(argv[i]);
        }
    }
    // The two-argument form: SOURCE DEST_FOLDER (the second names no workbook).
    if (!bDestGiven && sources.size() == 2 && !CFileNameManager::IsExcelFileName(sources[1])) {
        dest = sources[1];
        sources.pop_back();
        bDestGiven = true;
    }
    if (sources.empty()) return Usage();
    if (!bDestGiven) dest = "Recovered";

    if (sources.size() == 1) {
        const XlsRepairResult r = XlsRepairFile(sources[0], dest);
        for (const auto& path : r.outputs)
            if (!path.empty()) std::printf("output\t%s\n", path.string().c_str());
        if (r.saveRan) std::printf("result\t%d\n", static_cast<int>(r.result));
        if (r.cellsLeftOut > 0)
            std::printf("left out\t%llu\tcells beyond the grid of the result\n",
                        static_cast<unsigned long long>(r.cellsLeftOut));
        const bool bSaved = r.parsed && r.saveRan && r.result == 0;
        PrintLine(bSaved ? "Saved" : "Failed", sources[0], bSaved ? r.outputs : std::vector<std::filesystem::path>{});
        std::fflush(stdout);
        return bSaved ? 0 : 1;
    }

    bool bAnyFailed = false;
    for (const XlsRepairFileStatus& file : XlsRepairFiles(sources, dest)) {
        std::string status = WStringToUtf8(file.status);
        if (status.empty()) status = "Skipped";
        if (status != "Saved") bAnyFailed = true;
        PrintLine(status.c_str(), file.source, file.outputs);
    }
    std::fflush(stdout);
    return bAnyFailed ? 1 : 0;
}
