#include "controls/WxExternalLauncher.h"

#include <cstdlib>
#include <string>

#include <wx/app.h>
#include <wx/timer.h>

#include "platform/process/VxDetachedChild.h"
#include "platform/text/VxUtf8.h"
#include "platform/ui/UiBridge.h"

namespace {

void ShowOpenFailure(const std::wstring& target)
{
    VxMessageBox(OpenFailedMessage(target), wxTheApp ? wxTheApp->GetAppDisplayName().ToStdWstring() : std::wstring(),
                 VxButtons::Ok);
}

// The opener as it runs: it is asked on the window thread, a few times a second, whether it has
// ended (a wait for its own process id that does not block), and a failure is told there. Its
// end is seen whatever else starts or reaps children meanwhile: no signal handler is involved
// (the toolkit's own, shared with every child of the process, can miss ends for good once a
// child of a worker thread ended at the wrong moment).
class OpenerWatch : public wxTimer {
public:
    OpenerWatch(VxDetachedChild child, std::wstring target) : m_child(std::move(child)), m_target(std::move(target))
    {
        wxTimer::Start(kPollMs);
    }
    void Notify() override
    {
        if (!m_child.Ended())
            return;
        Stop();
        // A status of -1 is a child reaped by another hand: nothing tells that it failed.
        const bool bFailed = m_child.ExitCode() > 0;
        // The watch goes, and the message comes, once this call is over.
        wxTheApp->CallAfter([this, bFailed] {
            const std::wstring target = std::move(m_target);
            delete this;
            if (bFailed)
                ShowOpenFailure(target);
        });
    }

private:
    static constexpr int kPollMs = 50;
    VxDetachedChild m_child;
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
    VxDetachedChild child;
    if (child.Start(opener, {target}) != 0) {
        ShowOpenFailure(shown);
        return false;
    }
    new OpenerWatch(std::move(child), shown);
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
