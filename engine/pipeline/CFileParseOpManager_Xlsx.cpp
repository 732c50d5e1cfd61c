#include "engine/pipeline/CFileParseOpManager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cwctype>
#include <string_view>
#include <system_error>

#include "engine/automation/PackageConversions.h"
#include "engine/biff/Utf16Text.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/CFileNameManager.h"
#include "engine/pipeline/CShellState.h"
#include "engine/pipeline/ProcessStatus.h"
#include "engine/pipeline/RepairVerdict.h"
#include "engine/pipeline/SourceFileCheck.h"
#include "platform/automation/ExcelServer.h"
#include "platform/cmdline/PackageEngineCommandLine.h"
#include "platform/process/VxProcess.h"
#include "platform/ui/UiBridge.h"
#include "platform/zip/ZipReader.h"
#include "platform/text/VxUtf8.h"

namespace fs = std::filesystem;

namespace {

constexpr const wchar_t* kCaption = L"Vexmora for Excel";

std::wstring PathText(const fs::path& path) { return VxPathText(path); }

std::wstring LowerExtension(const fs::path& path) {
    std::wstring ext = CFileNameManager::GetExtension(path);
    for (wchar_t& c : ext) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return ext;
}

bool IsRegularFile(const fs::path& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

// "<temporary folder>/<GUID text><ending>", or empty without a temporary folder.
fs::path TempName(const wchar_t* ending) {
    fs::path prefix = CFileNameManager::GetTempGuidPath();
    if (prefix.empty()) return {};
    prefix += ending;
    return prefix;
}

// A folder of its own for the package engine's work files; removed with everything in it
// once the engine has ended, however it ended.
fs::path MakeWorkFolder() {
    fs::path folder = TempName(L"_work");
    if (folder.empty() || ::mkdir(folder.c_str(), 0700) != 0) return {};
    return folder;
}

// True when the package at path opens and lists a worksheet part (where a reader that finds
// no sheet in the workbook part looks for them).
bool HoldsWorksheet(const fs::path& path) {
    if (!IsRegularFile(path)) return false;
    return VxAnyPackageEntry(path, [](HZIP, int, const std::string& name) {
        return VxInWorksheetsFolder(name) && name.size() > 4 &&
               std::equal(name.end() - 4, name.end(), ".xml", [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == b;
               });
    });
}

// OLE for the conversions, on the parse thread, for as long as the road runs.
class COleScope {
public:
    COleScope() : m_bInitialised(VxSucceeded(VxOleInitialize())) {}
    ~COleScope() {
        if (m_bInitialised) VxOleUninitialize();
    }
    COleScope(const COleScope&) = delete;
    COleScope& operator=(const COleScope&) = delete;

private:
    bool m_bInitialised;
};

// What the user is told of the package engine's own failure, when there is one.
std::wstring EngineDetail(const VxChildResult& run, const fs::path& program) {
    std::wstring detail;
    if (!run.started) {
        detail = L"The package engine " + PathText(program) + L" could not be started: " +
                 Utf8ToWString(std::strerror(run.startError)) + L".";
    } else if (run.exited && run.exitCode != 0) {
        detail = L"The package engine ended with exit status " + std::to_wstring(run.exitCode) + L".";
    } else if (!run.exited && !run.stopped) {
        detail = L"The package engine was ended by signal " + std::to_wstring(run.signal) + L".";
    }
    std::wstring message = Utf8ToWString(run.errorText);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    if (!message.empty()) detail += (detail.empty() ? L"" : L"\n") + message;
    return detail;
}

// What the engine left out at its bounds, when it ended saying so: the notices it wrote on
// standard error, one a line, without its caption.
std::wstring EngineNotice(const VxChildResult& run) {
    if (!run.exited || run.exitCode != VX_PACKAGE_ENGINE_BOUND_REACHED) return {};
    const std::string_view caption = VX_PACKAGE_ENGINE_CAPTION;
    std::wstring notice;
    std::string_view rest = run.errorText;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (line.substr(0, caption.size()) == caption) line.remove_prefix(caption.size());
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        // Names the engine quotes from the package show escaped, as names do everywhere.
        if (!line.empty()) notice += (notice.empty() ? L"" : L"\n") + VxEscapedName(VxFromNameBytes(line));
    }
    // A bound was reached even when nothing of it could be read.
    return notice.empty() ? L"The package engine reached a bound and left data out." : notice;
}

}  // namespace

int CFileParseOpManager::ParseXlsx() {
    if (m_pData == nullptr || ParseCheckPoint()) return 0;
    const fs::path source = m_pData->GetSourcePath();
    if (source.empty()) {
        m_pData->ReportParseFailure(L"Invalid source file path");
        return 0;
    }
    // A file that cannot be read at all is named with what is wrong before anything runs.
    if (const std::wstring problem = VxSourceFileProblem(source); !problem.empty()) {
        m_pData->ReportParseFailure(problem);
        return 0;
    }
    // Only an .xlsx goes to the package engine: any other name would come back as results
    // that no spreadsheet program takes for what they are.
    if (LowerExtension(source) != L".xlsx") {
        m_pData->ReportParseFailure(VxWrongKindReason(source));
        return 0;
    }

    // The engine's one argument joins the paths with the separator token: a path the engine's
    // parse would end elsewhere (one holding the token, or ending with all of it but its last
    // "#") would split into other fields (another file salvaged, a package written elsewhere).
    auto holdsSeparator = [this, &source](const fs::path& path) {
        if (!VxSplitsPackageEngineField(path.native())) return false;
        m_pData->ReportParseFailure(L"The file '" + PathText(source) + L"' cannot be repaired: the path '" +
                                    PathText(path) + L"' holds the text " + VX_PACKAGE_ENGINE_SEPARATOR_W +
                                    L" or ends with all of it but its last '#', which the package engine takes "
                                    L"for the end of a path.");
        return true;
    };
    if (holdsSeparator(source)) return 0;

    const fs::path program = CShellState::GetProgramFolder() / VX_PACKAGE_ENGINE_PROGRAM;
    const fs::path first = TempName(L"First.xlsx");
    const fs::path second = TempName(L"Second.xlsx");
    const fs::path workFolder = MakeWorkFolder();
    if (first.empty() || second.empty() || workFolder.empty()) {
        std::error_code ec;
        if (!workFolder.empty()) fs::remove_all(workFolder, ec);
        m_pData->ReportParseFailure(L"No temporary folder could be created for the repair of '" + PathText(source) +
                                    L"'.");
        return 0;
    }
    if (holdsSeparator(first) || holdsSeparator(second)) {
        std::error_code ec;
        fs::remove_all(workFolder, ec);
        return 0;
    }

    // The engine runs directly (no shell) with the whole parameter text as its one argument;
    // its work files go into a folder of their own. A Stop while it runs ends it.
    VxChildOptions options;
    options.program = program;
    options.arguments.push_back(VxBuildPackageEngineParameters(source.native(), first.native(), second.native()));
    options.environment.emplace_back("TMPDIR", workFolder.native());
    options.pStop = &g_bParseCancelRequested;
    const VxChildResult run = VxRunChild(options);
    {
        std::error_code ec;
        fs::remove_all(workFolder, ec);
    }
    int nResult = run.started ? 1 : 0;
    m_pData->m_strEngineNotice = EngineNotice(run);

    CExcel2007IntermediateFiles* pFiles = m_pData->GetIntermediateFiles();
    pFiles->SetXlsxFiles(first, second);
    const fs::path firstMht = TempName(L"First.mht");
    const fs::path secondMht = TempName(L"Second.mht");
    pFiles->SetMhtFiles(firstMht, secondMht);
    if (ParseCheckPoint()) return 0;

    // The multi-file road converts nothing here and its save tells whether anything came of the
    // run; when the engine left neither package, what it said (a work file it could not write
    // names itself and the error) goes on the file's row without a box.
    if (!CShellState::IsSingleFileMode() && !IsRegularFile(first) && !IsRegularFile(second)) {
        if (const std::wstring detail = EngineDetail(run, program); !detail.empty())
            m_pData->m_strParseFailure = L"The package engine made no package of '" + PathText(source) + L"'.\n\n" + detail;
    }

    // Packages that open but hold no cell element in a worksheet part give results without a
    // cell: no repair, on every road, unless the source's own sheets are whole and empty (a
    // package that does not open fails in its conversion, which says why).
    auto opens = [](const fs::path& path) {
        return IsRegularFile(path) && VxAnyPackageEntry(path, [](HZIP, int, const std::string&) { return true; });
    };
    if ((opens(first) || opens(second)) && !VxPackageHoldsCellElements(first, true) &&
        !VxPackageHoldsCellElements(second, true) && !VxPackageSheetsWholeAndEmpty(source)) {
        const bool holdsCells = VxPackageHoldsCellElements(first, false) || VxPackageHoldsCellElements(second, false) ||
                                VxPackageHoldsCellElements(source, false);
        m_pData->ReportParseFailure(VxEmptyResultReason(source, holdsCells));
        return 0;
    }

    COleScope ole;
    std::wstring strError;
    int nFirstConverted = 1;
    int nSecondConverted = 1;
    // The multi-file pages have no preview: nothing is converted there.
    if (CShellState::IsSingleFileMode() && CShellState::IsPreviewShown()) {
        // A package the engine did not leave is a conversion that failed.
        if (!IsRegularFile(firstMht))
            nFirstConverted = IsRegularFile(first) ? VxPackageConversions().ConvertToWebArchive(first, firstMht, strError) : 0;
        if (ParseCheckPoint()) return 0;
        if (!IsRegularFile(secondMht))
            nSecondConverted =
                IsRegularFile(second) ? VxPackageConversions().ConvertToWebArchive(second, secondMht, strError) : 0;
    } else if (CShellState::IsSingleFileMode()) {
        // Without a window nothing is previewed: a package the engine left counts when it holds
        // a worksheet to save.
        nFirstConverted = HoldsWorksheet(first) ? 1 : 0;
        nSecondConverted = HoldsWorksheet(second) ? 1 : 0;
    }

    if (nFirstConverted == 0 && nSecondConverted == 0) {
        std::wstring text = !strError.empty() ? strError
                                              : L"Failed to parse the currupted file '" + PathText(source) + L"'";
        // What the file is, when it is no workbook package at all.
        const std::wstring what = VxDescribeNonWorkbook(source);
        if (!what.empty()) text += L"\n\n" + what;
        const std::wstring detail = EngineDetail(run, program);
        if (!detail.empty()) text += L"\n\n" + detail;
        g_ProcessStatus.m_bErrorBoxShown = true;
        VxMessageBox(text, kCaption, VxButtons::Ok);
        g_ProcessStatus.m_bErrorBoxShown = false;
        nResult = 0;
    }
    return nResult;
}
