// Finds processes by name and ends them. A process's names are the file name of its
// executable and its command name; a name matches when it equals either of them as a
// whole, without regard to case. Processes the system will not let us see are passed
// over. Stateless: callers build one where they need it.
#pragma once

#include <string>

class CProcessManager {
public:
    CProcessManager() = default;
    virtual ~CProcessManager() = default;

    // True when at least one process carries the name; false otherwise, also when the
    // process list cannot be read.
    bool IsProcessRunning(const std::wstring& name);

    // Ends every process that carries the name (never this process). Failures are not
    // reported.
    void TerminateProcesses(const std::wstring& name);

    // The executable's file name of a process ("<unknown>" when only its command name can
    // be read); false, name unchanged, when the process cannot be read at all.
    bool GetProcessName(int nProcessId, std::wstring& name);

    // Ends one process; false when it cannot be ended.
    bool TerminateProcessById(int nProcessId);

    // True when the process carries the name (executable or command name, without case).
    bool HasName(int nProcessId, const std::wstring& name);
};
