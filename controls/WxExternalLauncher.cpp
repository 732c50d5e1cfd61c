#include "controls/WxExternalLauncher.h"

#include <cstdlib>
#include <string>

#include <wx/app.h>
#include <wx/process.h>
#include <wx/utils.h>

#include "platform/text/VxUtf8.h"
#include "platform/ui/UiBridge.h"

namespace {

void ShowOpenFailure(const std::wstring& target)
{
    VxMessageBox(OpenFailedMessage(target), wxTheApp ? wxTheApp->GetAppDisplayName().ToStdWstring() : std::wstring(),
                 VxButtons::Ok);
}

// The opener as it runs: its end is seen on the window thread, where a failure is told.
class OpenerProcess : public wxProcess {
public:
    explicit OpenerProcess(std::wstring target) : m_target(std::move(target)) {}
    void OnTerminate(int, int status) override
    {
        if (status != 0)
            ShowOpenFailure(m_target);
        delete this;
    }

private:
    std::wstring m_target;
};

// Starts the desktop's opener with the target as its one argument, its bytes as they are;
// the window thread goes on while it runs.
bool StartOpener(const std::string& target, const std::wstring& shown)
{
    const std::filesystem::path opener = FindOnSearchPath("xdg-open", std::getenv("PATH"));
    if (opener.empty()) {
        ShowOpenFailure(shown);
        return false;
    }
    const char* argv[] = {opener.c_str(), target.c_str(), nullptr};
    auto* process = new OpenerProcess(shown);
    if (wxExecute(argv, wxEXEC_ASYNC, process) <= 0) {
        delete process;
        ShowOpenFailure(shown);
        return false;
    }
    return true;
}

} // namespace

bool CWxExternalLauncher::OpenAddress(const std::wstring& address)
{
    return StartOpener(VxToUtf8(address), address);
}

bool CWxExternalLauncher::OpenFile(const std::filesystem::path& file)
{
    return StartOpener(file.native(), VxPathText(file));
}

IVxExternalLauncher& DesktopExternalLauncher()
{
    static CWxExternalLauncher launcher;
    return launcher;
}
