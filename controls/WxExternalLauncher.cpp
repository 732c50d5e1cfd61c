#include "controls/WxExternalLauncher.h"

#include "controls/WxFileNames.h"

#include <wx/utils.h>

bool CWxExternalLauncher::OpenAddress(const std::wstring& address)
{
    return wxLaunchDefaultBrowser(wxString(address));
}

bool CWxExternalLauncher::OpenFile(const std::filesystem::path& file)
{
    return wxLaunchDefaultApplication(WxPathName(file));
}

IVxExternalLauncher& DesktopExternalLauncher()
{
    static CWxExternalLauncher launcher;
    return launcher;
}
