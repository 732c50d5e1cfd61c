#include "engine/pipeline/CProcessManager.h"

#include <cwctype>

#include "engine/biff/Utf16Text.h"
#include "platform/process/VxProcess.h"

namespace {

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

}  // namespace

bool CProcessManager::GetProcessName(int nProcessId, std::wstring& name) {
    std::string exe, command;
    if (!VxGetProcessNames(nProcessId, exe, command)) return false;
    name = exe.empty() ? std::wstring(L"<unknown>") : Utf8ToWString(exe);
    return true;
}

bool CProcessManager::HasName(int nProcessId, const std::wstring& name) {
    if (name.empty()) return false;
    std::string exe, command;
    if (!VxGetProcessNames(nProcessId, exe, command)) return false;
    const std::wstring wanted = Lower(name);
    return (!exe.empty() && Lower(Utf8ToWString(exe)) == wanted) ||
           (!command.empty() && Lower(Utf8ToWString(command)) == wanted);
}

bool CProcessManager::IsProcessRunning(const std::wstring& name) {
    for (int pid : VxListProcessIds())
        if (HasName(pid, name)) return true;
    return false;
}

void CProcessManager::TerminateProcesses(const std::wstring& name) {
    for (int pid : VxListProcessIds())
        if (HasName(pid, name)) TerminateProcessById(pid);
}

bool CProcessManager::TerminateProcessById(int nProcessId) { return VxTerminateProcess(nProcessId); }
