#include "tools/xlsrepair/XlsRepair.h"

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "engine/automation/WorkbookFileSetup.h"
#include "engine/biff/Utf16Text.h"
#include "engine/pipeline/CExcel2007IntermediateFiles.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/CDirectoryManager.h"
#include "engine/pipeline/CFileNameManager.h"
#include "engine/pipeline/CFileParsingManager.h"
#include "engine/pipeline/CHeadlessMFSProgressView.h"
#include "engine/pipeline/CMFSDataContainer.h"
#include "engine/pipeline/CMFSRSThreadManager.h"
#include "engine/pipeline/CShellState.h"
#include "engine/pipeline/CThreadManager.h"
#include "engine/pipeline/ProcessStatus.h"
#include "engine/pipeline/SourceFileCheck.h"
#include "platform/text/VxNamesInText.h"
#include "platform/text/VxUtf8.h"
#include "platform/ui/UiBridge.h"

namespace fs = std::filesystem;

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::wstring PathText(const fs::path& path) { return VxPathText(path); }

// A name as a status line shows it (see VxEscapedName).
std::wstring EscapedPath(const fs::path& path) { return VxEscapedName(VxPathText(path)); }

// The names a run's texts may quote that a line shows escaped: each source's path, file name and
// stem, and the destination folder.
VxNamesInText NamesInRun(std::vector<fs::path> sources, const fs::path& destFolder) {
    sources.push_back(destFolder);
    return VxNamesInText(sources);
}

// Keeps the messages the repair gives while the tool runs (they become the files' reasons)
// instead of writing them to standard error; a sink installed before (a test's) still gets
// each one.
class CMessageCollector : public IVxMessageSink {
public:
    explicit CMessageCollector(VxNamesInText names)
        : m_pPrevious(VxSetMessageSink(this)), m_names(std::move(names)) {}
    ~CMessageCollector() override { VxSetMessageSink(m_pPrevious); }
    CMessageCollector(const CMessageCollector&) = delete;
    CMessageCollector& operator=(const CMessageCollector&) = delete;

    VxAnswer Show(const std::wstring& text, const std::wstring& caption, VxButtons buttons) override {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            const std::wstring line = Line(text);
            if (!line.empty()) m_texts.push_back(line);
        }
        if (m_pPrevious != nullptr) return m_pPrevious->Show(text, caption, buttons);
        // The answers of the headless default: the box goes on as if confirmed.
        switch (buttons) {
        case VxButtons::YesNo:
        case VxButtons::YesNoCancel: return VxAnswer::Yes;
        case VxButtons::RetryCancel: return VxAnswer::Cancel;
        default: return VxAnswer::Ok;
        }
    }

    // text as one line of the tool's output: its names escaped, on one line.
    std::wstring Line(const std::wstring& text) const { return m_names.Line(text); }

    // The messages since the last call.
    std::vector<std::wstring> Take() {
        std::lock_guard<std::mutex> guard(m_lock);
        return std::exchange(m_texts, {});
    }

private:
    IVxMessageSink* m_pPrevious;
    const VxNamesInText m_names;
    std::mutex m_lock;
    std::vector<std::wstring> m_texts;
};

// Why a source that was not saved was not: what the repair said and the save's error text;
// what is wrong with the source, when either road refused it before reading, or what it is when
// it is no workbook of its name's kind and nothing else was said; then the results that were
// not written. Always names the source.
std::wstring Reason(const fs::path& source, const CMessageCollector& lines, const std::vector<std::wstring>& messages,
                    const std::wstring& saveError, const std::vector<std::wstring>& notWritten) {
    std::wstring reason;
    // The messages are lines already; every other text is made one here.
    auto addLine = [&reason](const std::wstring& line) {
        if (line.empty() || reason.find(line) != std::wstring::npos) return;
        if (!reason.empty() && std::wstring_view(L".!?:;").find(reason.back()) == std::wstring_view::npos) reason += L'.';
        reason += (reason.empty() ? L"" : L" ") + line;
    };
    auto add = [&addLine, &lines](const std::wstring& text) { addLine(lines.Line(text)); };
    for (const std::wstring& text : messages) addLine(text);
    add(saveError);
    const std::wstring problem = VxSourceFileProblem(source);
    if (reason.empty()) add(problem);
    // Each road tells a file that is no workbook of its name's kind with the one sentence for it;
    // where none said anything, it is said here.
    if (problem.empty() && reason.empty()) add(VxWrongKindReason(source));
    if (reason.empty() && notWritten.empty()) add(L"The file '" + PathText(source) + L"' could not be repaired.");
    for (const std::wstring& text : notWritten) add(text);
    // Every reason names its file.
    const std::wstring name = EscapedPath(source.filename());
    if (reason.find(EscapedPath(source)) == std::wstring::npos && (name.empty() || reason.find(name) == std::wstring::npos))
        reason = L"'" + EscapedPath(source) + L"': " + reason;
    return reason;
}

// The two results of an .xlsx: each written, or said not to be.
void XlsxResults(const CExcelData& data, std::vector<fs::path>& outputs, std::vector<std::wstring>& notWritten) {
    fs::path first, second;
    data.GetIntermediateFiles()->GetSavedFiles(first, second);
    const CExcel2007FileSavedStatus* pStatus = data.GetSavedStatus();
    const bool bFirst = pStatus->m_nFirstSaveCode == CExcel2007FileSavedStatus::Saved;
    const bool bSecond = pStatus->m_nSecondSaveCode == CExcel2007FileSavedStatus::Saved;
    if (bFirst) outputs.push_back(first);
    if (bSecond) outputs.push_back(second);
    if (!bFirst && !bSecond) {
        notWritten.push_back(L"Neither result ('" + PathText(first) + L"', '" + PathText(second) + L"') was written.");
    } else if (!bFirst) {
        notWritten.push_back(L"The first result '" + PathText(first) + L"' (the salvaged package) was not written.");
    } else if (!bSecond) {
        notWritten.push_back(L"The second result '" + PathText(second) + L"' (the rebuilt package) was not written.");
    }
}

}  // namespace

XlsRepairResult XlsRepairFile(const std::filesystem::path& source, const std::filesystem::path& destFolder) {
    XlsRepairResult out;
    InstallWorkbookFileWriter();
    // No window: no preview files are made.
    const bool bPreviewShown = CShellState::IsPreviewShown();
    CShellState::SetPreviewShown(false);
    CMessageCollector messages(NamesInRun({source}, destFolder));

    // New repair data, as the document makes it when a repair starts.
    auto pData = std::make_unique<CExcelData>();
    pData->SetSourcePath(source);
    g_ProcessStatus.ResetCounters();
    g_strSaveError.Clear();

    auto start = std::chrono::steady_clock::now();
    {
        CFileParsingManager parse;
        parse.Start(pData.get());
        g_eventParseFinished.Wait();
    }
    out.parseSeconds = SecondsSince(start);
    out.parsed = g_bParseSucceeded.load();

    std::vector<std::wstring> notWritten;
    // The save-options page: the destination folder, made when missing; one that cannot be
    // made is the reason nothing is saved.
    std::wstring folderReason;
    if (out.parsed && CDirectoryManager::MakeFolderPath(destFolder, folderReason)) {
        // For an .xls source the output name proposed from the source's name.
        pData->SetDestinationFolder(destFolder);
        if (pData->IsXls()) pData->m_strDestinationPath = CFileNameManager::GetNumberedFileName(destFolder, source);

        start = std::chrono::steady_clock::now();
        {
            CThreadManager save;
            save.SetContext(pData.get());
            save.Start();
            g_eventSaveFinished.Wait();
            save.GetResult(out.result);
        }
        out.saveSeconds = SecondsSince(start);
        out.saveRan = true;

        if (pData->IsXls()) {
            // Only a result that was written is named.
            if (out.result == 0) out.outputs.push_back(pData->m_strDestinationPath);
            out.saved = out.result == 0;
            out.cellsLeftOut = g_ProcessStatus.m_nCellsLeftOut.load();
            if (out.saved) out.note = pData->m_strSaveNote;
        } else {
            XlsxResults(*pData, out.outputs, notWritten);
            out.saved = out.result == 0 && notWritten.empty();
            if (out.saved) out.note = VxNamesInText::OneLine(g_strSaveError.Get());
        }
    }
    CShellState::SetPreviewShown(bPreviewShown);
    out.messages = messages.Take();
    if (!out.saved) {
        out.reason = Reason(source, messages, out.messages, out.saveRan ? g_strSaveError.Get() : folderReason, notWritten);
        out.messages.clear();
    }
    return out;
}

namespace {

// The multi-file progress page without a window that reports each source as soon as the
// worker is done with it (the worker steps the total bar after each source's outcome).
class CReportingView : public CHeadlessMFSProgressView {
public:
    CReportingView(const std::vector<fs::path>& sources, const CMFSDataContainer& job, CMessageCollector& messages,
                   const std::function<void(const XlsRepairFileStatus&)>& onFile)
        : m_sources(sources), m_job(job), m_messages(messages), m_onFile(onFile) {}

    void StepTotalProgress() override {
        CHeadlessMFSProgressView::StepTotalProgress();
        Report();
    }

    // The sources never reached (after a Skip All), in order.
    void ReportRest() {
        while (m_nFiles < m_sources.size()) {
            XlsRepairFileStatus file;
            file.source = m_sources[m_nFiles++];
            file.status = L"Skipped";
            file.reason = L"The file '" + EscapedPath(file.source) + L"' was not reached.";
            Add(std::move(file));
        }
    }

    std::vector<XlsRepairFileStatus> m_files;

private:
    // The source the worker has just finished: its row, and the row of an .xlsx source's
    // second result below it (column 0 " ").
    void Report() {
        if (m_nFiles >= m_sources.size()) return;
        XlsRepairFileStatus file;
        file.source = m_sources[m_nFiles++];
        const std::size_t nFirstRow = m_nRow;
        const Row row = GetRow(m_nRow++);
        std::vector<Row> rows = {row};
        if (m_nRow < GetRowCount()) {
            const Row next = GetRow(m_nRow);
            if (next[ColumnNumber] == L" ") {
                rows.push_back(next);
                ++m_nRow;
            }
        }
        bool bAllSaved = true, bSkipped = false;
        for (const Row& r : rows) {
            const std::wstring& status = r[ColumnStatus];
            if (status == L"Saved") file.outputs.push_back(VxTextPath(r[ColumnDestination]));
            bAllSaved = bAllSaved && status == L"Saved";
            bSkipped = bSkipped || status == L"Skipped";
        }
        file.status = bAllSaved ? L"Saved" : bSkipped ? L"Skipped" : L"Failed";
        // An .xls result's note is on its row, as the multi-file result list shows it.
        if (bAllSaved)
            file.note = rows.size() == 1 ? GetResultNote(static_cast<int>(nFirstRow))
                                         : VxNamesInText::OneLine(g_strSaveError.Get());

        // The data of this source is still the container's current one.
        std::vector<std::wstring> notWritten;
        const CExcelData* pData = m_job.m_pCurrentData.get();
        // A source its parse refused had no results to write: its reason is the parse's alone.
        if (rows.size() == 2 && pData != nullptr && pData->GetSourcePath() == file.source &&
            pData->m_strParseFailure.empty()) {
            std::vector<fs::path> written;
            XlsxResults(*pData, written, notWritten);
        }
        // The worker keeps a file's failure on its row instead of showing it in a box.
        std::vector<std::wstring> said;
        for (std::size_t r = nFirstRow; r < m_nRow; ++r) {
            std::wstring text = GetFailureReason(static_cast<int>(r));
            if (!text.empty()) said.push_back(m_messages.Line(text));
        }
        file.messages = m_messages.Take();
        said.insert(said.end(), file.messages.begin(), file.messages.end());
        file.messages = std::move(said);
        if (file.status == L"Skipped") {
            file.reason = L"The repair of '" + EscapedPath(file.source) + L"' was skipped.";
        } else if (file.status != L"Saved") {
            file.reason = Reason(file.source, m_messages, file.messages, g_strSaveError.Get(), notWritten);
            file.messages.clear();
        }
        g_strSaveError.Clear();
        Add(std::move(file));
    }

    void Add(XlsRepairFileStatus file) {
        if (m_onFile) m_onFile(file);
        m_files.push_back(std::move(file));
    }

    const std::vector<fs::path>& m_sources;
    const CMFSDataContainer& m_job;
    CMessageCollector& m_messages;
    const std::function<void(const XlsRepairFileStatus&)>& m_onFile;
    std::size_t m_nFiles = 0;
    std::size_t m_nRow = 0;
};

}  // namespace

std::vector<XlsRepairFileStatus> XlsRepairFiles(const std::vector<std::filesystem::path>& sources,
                                                const std::filesystem::path& destFolder,
                                                const std::function<void(const XlsRepairFileStatus&)>& onFile) {
    InstallWorkbookFileWriter();
    CMessageCollector messages(NamesInRun(sources, destFolder));
    g_strSaveError.Clear();
    // A destination folder that cannot be made fails every source with its reason, as the
    // multi-file page refuses to start without it.
    if (std::wstring folderReason; !CDirectoryManager::MakeFolderPath(destFolder, folderReason)) {
        std::vector<XlsRepairFileStatus> files;
        for (const fs::path& source : sources) {
            XlsRepairFileStatus file;
            file.source = source;
            file.status = L"Failed";
            file.reason = Reason(source, messages, {}, folderReason, {});
            if (onFile) onFile(file);
            files.push_back(std::move(file));
        }
        return files;
    }

    CMFSDataContainer job;
    *job.m_pSourceFiles = sources;
    job.m_strDestinationFolder = destFolder;
    CReportingView view(sources, job, messages, onFile);
    view.FillRows(sources);

    const bool bSingle = CShellState::IsSingleFileMode();
    CShellState::SetSingleFileMode(false);
    CShellState::SetMultiSaveProgressView(&view);
    {
        CMFSRSThreadManager worker;
        worker.m_pContainer = &job;
        if (worker.Start()) worker.Join();
    }
    CShellState::SetMultiSaveProgressView(nullptr);
    CShellState::SetSingleFileMode(bSingle);
    view.ReportRest();
    return std::move(view.m_files);
}
