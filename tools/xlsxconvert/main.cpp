// xlsxconvert PACKAGE OUT...: opens the package (normal load, else repair, else extract data)
// and saves it as each OUT: a web archive when its name ends in .mht, an .xlsx workbook
// otherwise. What a bound relative to the package's size left out of an output goes to standard
// error after its name, and so does why an output was not written (exit 1). Exits 2 for a wrong
// command line.
#include <cstdio>
#include <string>

#include "engine/automation/CFileFormatConverter.h"
#include "engine/biff/Utf16Text.h"
#include "engine/pipeline/ProcessStatus.h"
#include "engine/pipeline/SourceFileCheck.h"
#include "platform/process/VxInterruptCleanup.h"
#include "platform/text/VxUtf8.h"

namespace {

// One line of standard error about an output: its name, then the text, each with its control
// characters and bytes that are not UTF-8 escaped.
void Say(const std::string& out, const std::string& between, const std::wstring& text)
{
    std::fprintf(stderr, "%s:%s%s\n", WStringToUtf8(VxEscapedName(VxFromNameBytes(out))).c_str(), between.c_str(),
                 WStringToUtf8(VxEscapedName(text)).c_str());
}

// Why the package could not be converted when the conversion did not say: it could not be
// opened, and what the file is when it is no package.
std::wstring NotOpened(const std::filesystem::path& package)
{
    const std::wstring what = VxDescribeNonWorkbook(package);
    return L"The package '" + VxPathText(package) + L"' could not be opened." + (what.empty() ? L"" : L" " + what);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: xlsxconvert PACKAGE OUT...\n"
                             "       each OUT ending in .mht becomes a web archive, any other an .xlsx workbook\n");
        return 2;
    }
    // A signal removes the partial and temporary files; a write past the file size limit fails
    // with its reason.
    VxInterruptCleanup::Install();
    const std::filesystem::path package = argv[1];
    // A package that does not exist, cannot be read or is empty is said so for each output.
    const std::wstring problem = VxSourceFileProblem(package);
    CFileFormatConverter converter;
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        std::string out = argv[i];
        bool mht = out.size() > 4 && (out.substr(out.size() - 4) == ".mht" || out.substr(out.size() - 4) == ".MHT");
        if (!problem.empty()) {
            Say(out, " not converted: ", problem);
            status = 1;
            continue;
        }
        if (mht) {
            std::wstring error;
            if (!converter.ConvertToWebArchive(package, out, error)) {
                Say(out, " not converted: ", error.empty() ? NotOpened(package) : error);
                status = 1;
            }
        } else if (!converter.ConvertToXlsx(package, out)) {
            const std::wstring error = g_strSaveError.Get();
            Say(out, " not converted: ", error.empty() ? NotOpened(package) : error);
            status = 1;
        }
        // Written, but cut short at a bound relative to the package's size.
        if (!converter.GetLimitNotice().empty()) {
            Say(out, " ", converter.GetLimitNotice());
        }
    }
    return status;
}
