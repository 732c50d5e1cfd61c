#include "package_engine/app/CParserEngineApp.h"

#include "platform/cmdline/PackageEngineCommandLine.h"
#include "platform/ui/UiBridge.h"

int CParserEngineApp::InitInstance(const std::string& commandLine)
{
    std::string source;
    std::string first;
    std::string second;
    if (!VxSplitPackageEngineCommandLine(commandLine, source, first, second)) {
        std::wstring usage = L"Usage: VexmoraForExcelU TOKENsourceTOKENfirstTOKENsecond\n"
                             L"The command line must hold exactly three fields (the damaged .xlsx, the path for the "
                             L"First package and the path for the Second package), each preceded by the separator "
                             L"token, and no path may hold the token itself: ";
        usage += VX_PACKAGE_ENGINE_SEPARATOR_W;
        usage += L".";
        VxMessageBox(usage, AppName(), VxButtons::Ok);
        return static_cast<int>(EEngineResult::Usage);
    }
    CParserEngineDlg dlg;
    dlg.SetOutputPaths(first, second);
    dlg.SetSourcePath(source);
    dlg.DoModal();
    return static_cast<int>(dlg.GetResult());
}

std::string CParserEngineApp::JoinArguments(int argc, const char* const* argv)
{
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            text.push_back(' ');
        text += argv[i];
    }
    return text;
}
