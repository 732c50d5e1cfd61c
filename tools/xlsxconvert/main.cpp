// xlsxconvert PACKAGE [OUT.mht] [OUT.xlsx]: opens the package (normal load, else repair, else
// extract data) and saves it as a web archive and/or an .xlsx workbook. What a bound relative
// to the package's size left out of an output goes to standard error after its name.
#include <cstdio>
#include <string>

#include "engine/automation/CFileFormatConverter.h"
#include "engine/pipeline/ProcessStatus.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: xlsxconvert PACKAGE [OUT.mht] [OUT.xlsx]\n");
        return 2;
    }
    CFileFormatConverter converter;
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        std::string out = argv[i];
        bool mht = out.size() > 4 && (out.substr(out.size() - 4) == ".mht" || out.substr(out.size() - 4) == ".MHT");
        if (mht) {
            std::wstring error;
            if (!converter.ConvertToWebArchive(argv[1], out, error)) {
                std::fprintf(stderr, "%s: not converted %ls\n", out.c_str(), error.c_str());
                status = 1;
            }
        } else if (!converter.ConvertToXlsx(argv[1], out)) {
            std::fprintf(stderr, "%s: not converted: %ls\n", out.c_str(), g_strSaveError.Get().c_str());
            status = 1;
        }
        // Written, but cut short at a bound relative to the package's size.
        if (!converter.GetLimitNotice().empty()) {
            std::fprintf(stderr, "%s: %ls\n", out.c_str(), converter.GetLimitNotice().c_str());
        }
    }
    return status;
}
