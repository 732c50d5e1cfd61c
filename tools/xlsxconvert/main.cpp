// xlsxconvert PACKAGE [OUT.mht] [OUT.xlsx]: opens the package (normal load, else repair, else
// extract data) and saves it as a web archive and/or an .xlsx workbook. What a bound relative
// to the package's size left out of an output goes to standard error after its name.
#include <cstdio>
#include <string>

#include "engine/automation/CFileFormatConverter.h"
#include "engine/biff/Utf16Text.h"
#include "engine/pipeline/ProcessStatus.h"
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

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: xlsxconvert PACKAGE [OUT.mht] [OUT.xlsx]\n");
        return 2;
    }
    // A signal removes the partial and temporary files; a write past the file size limit fails
    // with its reason.
    VxInterruptCleanup::Install();
    CFileFormatConverter converter;
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        std::string out = argv[i];
        bool mht = out.size() > 4 && (out.substr(out.size() - 4) == ".mht" || out.substr(out.size() - 4) == ".MHT");
        if (mht) {
            std::wstring error;
            if (!converter.ConvertToWebArchive(argv[1], out, error)) {
                Say(out, " not converted ", error);
                status = 1;
            }
        } else if (!converter.ConvertToXlsx(argv[1], out)) {
            Say(out, " not converted: ", g_strSaveError.Get());
            status = 1;
        }
        // Written, but cut short at a bound relative to the package's size.
        if (!converter.GetLimitNotice().empty()) {
            Say(out, " ", converter.GetLimitNotice());
        }
    }
    return status;
}
