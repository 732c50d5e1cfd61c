// VexmoraExcel: the desktop application.
#include <wx/app.h>

#include "engine/pipeline/ProcessStatus.h"
#include "platform/process/VxInterruptCleanup.h"
#include "platform/system/VxSystem.h"
#include "shell/CStartUpChecks.h"
#include "shell/wx/CZRExcelApp.h"

#define VX_DEFINE_LEAK_CHECK_SUPPRESSIONS
#include "shell/wx/LeakCheckSuppressions.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {
// The toolkit's file dialogs keep their own settings (last folder, sort order) in the desktop's
// settings store, which it reaches through the session's message bus. Without a bus every
// dialog would warn on standard error that it could not store them; they are then kept for
// this run only, which is all that could happen anyway.
void KeepToolkitSettingsInMemoryWithoutASessionBus() {
    if (std::getenv("GSETTINGS_BACKEND") || std::getenv("DBUS_SESSION_BUS_ADDRESS")) return;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
        struct stat bus {};
        if (::stat((std::string(runtime) + "/bus").c_str(), &bus) == 0 && S_ISSOCK(bus.st_mode)) return;
    }
    ::setenv("GSETTINGS_BACKEND", "memory", 0);
}
}  // namespace

int main(int argc, char** argv) {
    // Before any other thread: the models of large workbooks are built in a heap that
    // is reused and backed by large pages.
    VxPrepareProcessHeap();
    // Still before any other thread: SIGTERM, SIGINT and SIGHUP stop the workers, end the
    // package engine and remove every temporary and partial file; the application then ends on
    // its window thread (CZRExcelApp).
    VxInterruptCleanup::Install();
    VxInterruptCleanup::SetStopHandler(RequestStopOfEveryWorker);
    KeepToolkitSettingsInMemoryWithoutASessionBus();
    wxApp::SetInstance(new CZRExcelApp());
    // The toolkit is handed the command line as text we made of its bytes: it would read it in
    // the user's locale and tell in a box of each argument it could not read.
    std::vector<std::wstring> arguments = VxToolkitArguments(argc, argv);
    std::vector<wchar_t*> wide;
    for (std::wstring& a : arguments) wide.push_back(a.data());
    wide.push_back(nullptr);
    int wideCount = static_cast<int>(arguments.size());
    const int result = wxEntry(wideCount, wide.data());
    // A start-up that stopped early (another copy runs, Excel question cancelled) has its own code.
    const int startUp = CZRExcelApp::LastStartUpExitCode();
    return startUp >= 0 ? startUp : result;
}
