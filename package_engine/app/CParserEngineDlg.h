// The package engine's main dialog, never shown: while it initialises it runs the whole repair of
// one damaged package and moves the two packages to the paths it was given.
#pragma once

#include <filesystem>
#include <string>

// How a run of the package engine ended.
enum class EEngineResult {
    BothPackages = 0,   // both packages are at their targets
    Failed = 1,         // a package could not be made or moved
    Usage = 2,          // the command line did not hold the three fields
    BoundReached = 3,   // both packages are at their targets, but the salvage stopped at a bound
                        // and left data out (said on standard error)
};

class CParserEngineDlg {
public:
    static constexpr int IDD = 102;
    static constexpr unsigned IDM_ABOUTBOX = 0x10;
    static const wchar_t* Caption() { return L"PallumetForExcel"; }
    static const wchar_t* AboutMenuText() { return L"&About PallumetForExcel..."; }

    CParserEngineDlg();
    virtual ~CParserEngineDlg() = default;

    void SetOutputPaths(const std::filesystem::path& first, const std::filesystem::path& second);
    void SetSourcePath(const std::filesystem::path& source);

    // Runs the repair and ends the dialog; returns the dialog's end code (1, OK).
    int DoModal();
    // Runs the whole repair; returns true when both packages were left at their targets.
    bool OnInitDialog();
    // Salvages the source and moves both packages; returns 1 when both were left at their targets,
    // 2 when they were but the salvage reached one of its bounds, else 0.
    int RunRepair();
    // A system command: 0x10 (low four bits ignored) shows the About box.
    void OnSysCommand(unsigned nId);

    EEngineResult GetResult() const { return m_result; }
    // Where the salvage's work folder is made (the system's temporary folder when empty).
    void SetTempBase(const std::filesystem::path& base) { m_tempBase = base; }

    // Moves a file to a target that must not exist yet, across file systems too (copy, then
    // remove). Returns false with a message in strError when the target exists or the move fails.
    static bool MovePackage(const std::filesystem::path& from, const std::filesystem::path& to, std::wstring& strError);

    std::filesystem::path m_strSource;
    std::filesystem::path m_strSecond;
    std::filesystem::path m_strFirst;
    int m_hIcon = 128;

private:
    EEngineResult m_result = EEngineResult::Failed;
    std::filesystem::path m_tempBase;
};
