// VexmoraExcel: the desktop application.
#include <wx/app.h>

#include "engine/pipeline/ProcessStatus.h"
#include "platform/process/VxInterruptCleanup.h"
#include "platform/system/VxSystem.h"
#include "shell/wx/CZRExcelApp.h"

#define VX_DEFINE_LEAK_CHECK_SUPPRESSIONS
#include "shell/wx/LeakCheckSuppressions.h"

int main(int argc, char** argv) {
    // Before any other thread: the models of large workbooks are built in a heap that
    // is reused and backed by large pages.
    VxPrepareProcessHeap();
    // Still before any other thread: SIGTERM, SIGINT and SIGHUP stop the workers, end the
    // package engine and remove every temporary and partial file; the application then ends on
    // its window thread (CZRExcelApp).
    VxInterruptCleanup::Install();
    VxInterruptCleanup::SetStopHandler(RequestStopOfEveryWorker);
    wxApp::SetInstance(new CZRExcelApp());
    const int result = wxEntry(argc, argv);
    // A start-up that stopped early (another copy runs, Excel question cancelled) has its own code.
    const int startUp = CZRExcelApp::LastStartUpExitCode();
    return startUp >= 0 ? startUp : result;
}
