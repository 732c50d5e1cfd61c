// VexmoraForExcelU: the windowless package engine. Its one argument is the parameter text
// TOKEN source TOKEN first TOKEN second; it leaves the First and the Second package at the two
// paths and exits 0, or reports on standard error and exits non-zero.
#include <signal.h>
#include <sys/prctl.h>

#include "package_engine/app/CParserEngineApp.h"
#include "package_engine/salvage/CInterruptCleanup.h"

int main(int argc, char** argv)
{
    CInterruptCleanup::Install(); // an interrupted run removes its work folder
    // A write past the file size limit or to a closed pipe fails with its reason (EFBIG, EPIPE)
    // instead of ending the engine with its work folder left.
    ::signal(SIGXFSZ, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    // A starter that is killed outright cannot end us: its end is our SIGTERM.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    CParserEngineApp app;
    const int nResult = app.InitInstance(CParserEngineApp::JoinArguments(argc, argv));
    CInterruptCleanup::WaitIfStopping(); // an interrupted run ends by its signal, not here
    return nResult;
}
