// The checks before the main window opens: one running copy only, and no Excel running; and
// the command line as the toolkit takes it.
#pragma once

#include <string>
#include <vector>

class IInstanceGuard;
class IProcessProbe;

// The name of the single-instance lock.
std::wstring VxInstanceLockName();

// Runs both checks with their messages (through VxMessageBox). Returns -1 when start-up goes
// on, else the exit code (1): another copy runs, or the user cancelled the Excel question.
int VxRunStartUpChecks(IInstanceGuard& guard, IProcessProbe& processes);

// The program's command line as the toolkit is handed it: each argument's bytes read as a
// name (VxPathText), each byte that is not UTF-8 escaped as "\xNN" (VxEscapedName), so that
// the toolkit reads every argument and never has to tell that it could not.
std::vector<std::wstring> VxToolkitArguments(int argc, const char* const* argv);
