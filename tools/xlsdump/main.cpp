// xlsdump FILE: runs the .xls parse road on one file and prints the recovery counters, the
// recovered sheets and every recovered non-blank cell. Exits 0 when the file was read as a
// workbook, 1 when it was not (it is missing, a folder, no workbook, or an .xlsx whose package
// engine could not run: the counters are then all zero) or the dump could not be written, 2 for
// a wrong command line. What the reader says goes to standard error, one line each, with the
// file's name escaped as every tool shows it.
#include <cstdio>
#include <string>

#include "platform/process/VxInterruptCleanup.h"
#include "platform/ui/UiBridge.h"
#include "tools/xlsdump/XlsDump.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: xlsdump FILE\n");
        return 2;
    }
    // A signal removes the temporary files; a closed output pipe fails the write (exit 1).
    VxInterruptCleanup::Install();
    // What the reader says goes to standard error, one line each, the file's name escaped.
    VxSetMessageNames({argv[1]});
    const XlsDumpResult result = XlsDumpFile(argv[1]);
    const std::string text = XlsDumpFormat(result);
    const bool bWritten = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return bWritten && std::fflush(stdout) == 0 && result.parsed ? 0 : 1;
}
