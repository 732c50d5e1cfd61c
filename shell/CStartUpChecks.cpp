/*
 * Runs the gate before the main window opens. It first checks the single-instance lock under a
 * fixed name, then repeats the Excel question for as long as a process named excel.exe is found.
 * It also turns each command-line argument into escaped wide text for the toolkit.
 */
#include "shell/CStartUpChecks.h"

#include "platform/text/VxUtf8.h"

#include "platform/ui/UiBridge.h"
#include "shell/CInstanceChecker.h"
#include "shell/IProcessProbe.h"
#include "shell/ShellStrings.h"

std::wstring VxInstanceLockName() {
    return L"6b1f3c52-8e0d-4a77-9c21-d54a0e9b7f13_VexmoraForExcelv11.05";
}

int VxRunStartUpChecks(IInstanceGuard& guard, IProcessProbe& processes) {
    if (guard.IsAlreadyRunning(VxInstanceLockName())) {
        VxMessageBox(L"Application is already running", VxStr::AppName, VxButtons::Ok);
        return 1;
    }
    // The probe is asked again after each Ok, so start-up goes on only once no excel.exe is found;
    // any answer but Ok ends with exit code 1.
    while (processes.IsProcessRunning(L"excel.exe")) {
        VxAnswer answer = VxMessageBox(
            L"An instance of excel is running on your system. Please close all the instances of "
            L"excel and then Click Ok.",
            VxStr::AppName, VxButtons::OkCancel);
        if (answer != VxAnswer::Ok) return 1;
    }
    return -1;
}

std::vector<std::wstring> VxToolkitArguments(int argc, const char* const* argv) {
    std::vector<std::wstring> arguments;
    // Stops at the first null entry even when argc counts more, and a null argv gives an empty
    // list.
    for (int i = 0; i < argc && argv && argv[i]; ++i) arguments.push_back(VxEscapedName(VxFromNameBytes(argv[i])));
    return arguments;
}
