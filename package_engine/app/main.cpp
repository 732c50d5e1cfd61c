// VexmoraForExcelU: the windowless package engine. Its one argument is the parameter text
// TOKEN source TOKEN first TOKEN second; it leaves the First and the Second package at the two
// paths and exits 0, or reports on standard error and exits non-zero.
#include <signal.h>

#include "package_engine/app/CParserEngineApp.h"
#include "package_engine/app/CParserEngineDlg.h"
#include "package_engine/salvage/CInterruptCleanup.h"
#include "platform/process/VxProcess.h"

int main(int argc, char** argv)
{
    // A starter that is killed outright cannot end us: its end is our SIGTERM, asked for before
    // anything is done. One that was killed before we asked leaves us nothing to do for it.
    if (VxStarterGone(SIGTERM)) return static_cast<int>(EEngineResult::Failed);
    CInterruptCleanup::Install(); // an interrupted run removes its work folder
    // A write past the file size limit or to a closed pipe fails with its reason (EFBIG, EPIPE)
    // instead of ending the engine with its work folder left.
    ::signal(SIGXFSZ, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    CParserEngineApp app;
    const int nResult = app.InitInstance(CParserEngineApp::JoinArguments(argc, argv));
    CInterruptCleanup::WaitIfStopping(); // an interrupted run ends by its signal, not here
    return nResult;
}
