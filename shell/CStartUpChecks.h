// The checks before the main window opens: one running copy only, and no Excel running.
#pragma once

#include <string>

class IInstanceGuard;
class IProcessProbe;

// The name of the single-instance lock.
std::wstring VxInstanceLockName();

// Runs both checks with their messages (through VxMessageBox). Returns -1 when start-up goes
// on, else the exit code (1): another copy runs, or the user cancelled the Excel question.
int VxRunStartUpChecks(IInstanceGuard& guard, IProcessProbe& processes);
