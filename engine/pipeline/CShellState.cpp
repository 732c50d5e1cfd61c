#include "engine/pipeline/CShellState.h"

#include <atomic>
#include <mutex>

#include "engine/pipeline/CStatusText.h"

namespace fs = std::filesystem;

namespace {

fs::path WithSeparator(fs::path folder) {
    std::string text = folder.native();
    if (text.empty() || text.back() != fs::path::preferred_separator)
        text += fs::path::preferred_separator;
    return fs::path(text);
}

fs::path CurrentFolder() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    return ec ? fs::path() : WithSeparator(cwd);
}

std::mutex g_startLock;
// Read during static initialisation, i.e. before main and before any worker.
fs::path g_startFolder = CurrentFolder();

fs::path ExecutableFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec || exe.empty() ? fs::path() : WithSeparator(exe.parent_path());
}

fs::path g_programFolder;
bool g_bProgramFolderSet = false;

std::atomic<IMFSRepairSaveProgressView*> g_pMultiSaveProgressView{nullptr};

std::atomic<bool> g_bSingleFileMode{true};
std::atomic<bool> g_bPreviewShown{true};
CStatusText g_processingFileName;
CStatusText g_sourceFileName;

}  // namespace

fs::path CShellState::GetStartFolder() {
    std::lock_guard<std::mutex> guard(g_startLock);
    if (g_startFolder.empty()) g_startFolder = CurrentFolder();
    return g_startFolder;
}

void CShellState::SetStartFolder(const fs::path& folder) {
    std::lock_guard<std::mutex> guard(g_startLock);
    g_startFolder = folder.empty() ? fs::path() : WithSeparator(folder);
}

fs::path CShellState::GetProgramFolder() {
    std::lock_guard<std::mutex> guard(g_startLock);
    if (!g_bProgramFolderSet) {
        g_programFolder = ExecutableFolder();
        g_bProgramFolderSet = true;
    }
    return g_programFolder;
}

void CShellState::SetProgramFolder(const fs::path& folder) {
    std::lock_guard<std::mutex> guard(g_startLock);
    g_programFolder = folder.empty() ? ExecutableFolder() : WithSeparator(folder);
    g_bProgramFolderSet = true;
}

IMFSRepairSaveProgressView* CShellState::GetMultiSaveProgressView() { return g_pMultiSaveProgressView.load(); }

void CShellState::SetMultiSaveProgressView(IMFSRepairSaveProgressView* pView) { g_pMultiSaveProgressView = pView; }

bool CShellState::IsSingleFileMode() { return g_bSingleFileMode.load(); }

void CShellState::SetSingleFileMode(bool bSingle) { g_bSingleFileMode = bSingle; }

bool CShellState::IsPreviewShown() { return g_bPreviewShown.load(); }

void CShellState::SetPreviewShown(bool bShown) { g_bPreviewShown = bShown; }

void CShellState::SetProcessingFileName(const std::wstring& name) { g_processingFileName.Set(name); }

std::wstring CShellState::GetProcessingFileName() { return g_processingFileName.Get(); }

void CShellState::SetSourceFileName(const std::wstring& name) { g_sourceFileName.Set(name); }

std::wstring CShellState::GetSourceFileName() { return g_sourceFileName.Get(); }

std::wstring CShellState::GetStatusPaneText(bool bStartPageShown) {
    if (!IsSingleFileMode()) return GetProcessingFileName();
    return bStartPageShown ? std::wstring() : GetSourceFileName();
}
