// What the engine reads of the application shell: the start folder, the single-/multi-file
// mode and the two status-pane texts. The application and its main frame own these values
// and forward to this class; without a GUI the headless defaults hold (start folder = the
// working directory at start-up, single-file mode, empty texts).
#pragma once

#include <filesystem>
#include <string>

class IMFSRepairSaveProgressView;

class CShellState {
public:
    // The working directory the process was started in, ending with a path separator
    // (a root folder keeps its single separator). Written once before any worker starts.
    static std::filesystem::path GetStartFolder();
    // Replaces the start folder (the application at start-up, tests); a separator is added
    // when missing.
    static void SetStartFolder(const std::filesystem::path& folder);

    // The folder of the application's own executable, ending with a path separator: the
    // package engine is looked up there (never in the working folder, where any file of
    // that name could be run). Tests and tools may point it elsewhere.
    static std::filesystem::path GetProgramFolder();
    static void SetProgramFolder(const std::filesystem::path& folder);

    // The multi-file progress page the multi-file worker reports to (not owned); null
    // when there is none. The page sets itself before the worker starts.
    static IMFSRepairSaveProgressView* GetMultiSaveProgressView();
    static void SetMultiSaveProgressView(IMFSRepairSaveProgressView* pView);

    // True in single-file mode (the default), false in multi-file mode. Written by the GUI
    // thread, read by the parse thread.
    static bool IsSingleFileMode();
    static void SetSingleFileMode(bool bSingle);

    // True (the default) when a window shows the repaired data before it is saved; false on
    // the road without a display, which then makes no preview files (web archives).
    static bool IsPreviewShown();
    static void SetPreviewShown(bool bShown);

    // The status-pane text of multi-file mode; the multi-file worker sets it for each file.
    // Guarded by the status lock.
    static void SetProcessingFileName(const std::wstring& name);
    static std::wstring GetProcessingFileName();

    // The status-pane text of single-file mode; the document sets it for new repair data.
    static void SetSourceFileName(const std::wstring& name);
    static std::wstring GetSourceFileName();

    // The text of the status pane: in multi-file mode the processing file name; in
    // single-file mode empty while the start page is shown, else the source file name.
    static std::wstring GetStatusPaneText(bool bStartPageShown);
};
