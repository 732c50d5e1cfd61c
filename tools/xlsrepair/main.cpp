// xlsrepair: the whole repair engine without a display.
//
//   xlsrepair [--] SOURCE DEST_FOLDER          one workbook, as in single-file mode
//   xlsrepair [-d DEST_FOLDER] [--] SOURCE...  one workbook as above, or several one after
//                                              another as in multi-file mode
//
// The two-name form: with exactly two names and no -d, a second name that does not end in
// .xls or .xlsx is the destination folder (created when missing), not a workbook; scripts
// rely on it. With three names or more every name is a workbook.
//
// Any other argument that begins with "-" is an unknown option: a wrong command line. A name
// that begins with "-" is given after "--" (or as "./-NAME").
// DEST_FOLDER defaults to "Recovered" in the current folder. One workbook: the parse
// thread, then the save thread. Several: the multi-file worker. Either way standard output
// holds one status line per source, written as soon as that source is done, and nothing
// else; its fields are separated by tabs:
//   Saved   SOURCE  RESULT... [NOTE]   every result written (an .xlsx has two: "_01", "_02");
//                                      a NOTE "left out: N cells beyond column IV ..." when
//                                      an .xls result could not hold every cell, and
//                                      "renamed: N sheets ..." when it could not hold a sheet's
//                                      name as it was (kept as far as it allows); for an .xlsx
//                                      what every bound reached left out of each result
//   Failed  SOURCE  [RESULT...] REASON the results that were written, if any, then why the
//                                      others were not (the last field, naming the source)
//   Skipped SOURCE  REASON
// What the repair said about a saved source goes to standard error, one line each
// ("xlsrepair: SOURCE: TEXT"), just before that source's status line. Exits 0 when every
// source was saved (an .xlsx with only one of its results written was not), 1 when any was
// not, 2 for a wrong command line. A run that SIGTERM, SIGINT or SIGHUP breaks off (or that
// finds standard output closed, ending as by SIGPIPE) leaves no result without its status line.
//
// A name is shown with each backslash, tab, line break and other control character escaped
// ("\\", "\t", "\n", "\r", "\xNN"), and each byte that is not UTF-8 as "\xNN": no name can
// add a field or a line. The reasons and the messages quote names the same way.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/biff/Utf16Text.h"
#include "engine/pipeline/CFileNameManager.h"
#include "engine/pipeline/ProcessStatus.h"
#include "platform/process/VxInterruptCleanup.h"
#include "platform/system/VxSystem.h"
#include "platform/text/VxUtf8.h"
#include "tools/xlsrepair/XlsRepair.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: xlsrepair [--] SOURCE DEST_FOLDER\n"
                 "       xlsrepair [-d DEST_FOLDER] [--] SOURCE...\n"
                 "  Two names without -d: a second name not ending in .xls or .xlsx is the\n"
                 "  destination folder (created when missing). DEST_FOLDER defaults to Recovered.\n");
    return 2;
}

// A name as the status line shows it: "\\", "\t", "\n", "\r" and "\xNN" for a control
// character or a byte that is not UTF-8.
std::string Escaped(const std::filesystem::path& path) { return WStringToUtf8(VxEscapedName(VxPathText(path))); }

// The status line of one source, after any message about it on standard error; each stream
// is flushed so that the two keep their order where both go to one place. Once the line is out,
// the results it names are no longer the signal's clean-up's to remove. When standard output
// is a pipe no one reads any more, the run ends as by SIGPIPE: the results no line named, the
// partial files and the temporary folder go.
void Report(const std::wstring& status, const std::filesystem::path& source,
            const std::vector<std::filesystem::path>& outputs, const std::wstring& reason,
            const std::vector<std::wstring>& messages, const std::wstring& note) {
    const std::string sourceText = Escaped(source);
    for (const std::wstring& message : messages)
        std::fprintf(stderr, "xlsrepair: %s: %s\n", sourceText.c_str(), WStringToUtf8(message).c_str());
    std::fflush(stderr);
    std::string line = WStringToUtf8(status) + "\t" + sourceText;
    for (const auto& out : outputs)
        if (!out.empty()) line += "\t" + Escaped(out);
    if (status != L"Saved") line += "\t" + WStringToUtf8(reason);
    else if (!note.empty()) line += "\t" + WStringToUtf8(note);
    line += "\n";
    const bool bWritten = std::fwrite(line.data(), 1, line.size(), stdout) == line.size() && std::fflush(stdout) == 0;
    if (!bWritten && errno == EPIPE) VxInterruptCleanup::Finish(SIGPIPE);
    for (const auto& out : outputs) VxInterruptCleanup::Forget(out);
}

}  // namespace

int main(int argc, char** argv) {
    // The models of large workbooks are built in a heap that is reused and backed by large pages.
    VxPrepareProcessHeap();
    // Before any other thread: SIGTERM, SIGINT and SIGHUP stop the workers, end the package
    // engine and remove every temporary and partial file before the program ends by the signal.
    VxInterruptCleanup::Install();
    VxInterruptCleanup::SetStopHandler(RequestStopOfEveryWorker);
    // A result a signal's clean-up finds placed but not yet named on a status line goes with it.
    VxInterruptCleanup::TrackPlacedUntilForgotten();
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
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, "xlsrepair: unknown option %s\n", Escaped(argv[i]).c_str());
            return Usage();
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
        VxInterruptCleanup::WaitIfStopping();
        Report(r.saved ? L"Saved" : L"Failed", sources[0], r.outputs, r.reason, r.messages, r.note);
        return r.saved ? 0 : 1;
    }

    bool bAnyFailed = false;
    XlsRepairFiles(sources, dest, [&bAnyFailed](const XlsRepairFileStatus& file) {
        // A run that a signal broke off reports nothing more.
        VxInterruptCleanup::WaitIfStopping();
        if (file.status != L"Saved") bAnyFailed = true;
        Report(file.status, file.source, file.outputs, file.reason, file.messages, file.note);
    });
    return bAnyFailed ? 1 : 0;
}
