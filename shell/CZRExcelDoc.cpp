/*
 * Holds the single-file source with its repair data and the multi-file container with its source
 * list, and creates each afresh on request. The callbacks set by the main window wire them to the
 * pages. The open dialogs and drops fill in the source path or the list, and each ends in
 * UpdateAllViews so the pages redraw from the document.
 */
#include "shell/CZRExcelDoc.h"

#include "shell/CSingleFileRules.h"

#include <algorithm>

#include "engine/pipeline/CFileNameManager.h"
#include "shell/CMFSJobFlow.h"
#include "engine/pipeline/CRegManager.h"
#include "engine/pipeline/CShellState.h"
#include "engine/pipeline/ProcessStatus.h"
#include "platform/ui/UiBridge.h"
#include "shell/ShellCommands.h"
#include "shell/ShellServices.h"
#include "shell/ShellStrings.h"

namespace fs = std::filesystem;

CZRExcelDoc::CZRExcelDoc()
    : m_strDestinationFolder(CMFSJobFlow::WithOneTrailingSeparator(CRegManager().GetRecLocation())) {}

CZRExcelDoc::~CZRExcelDoc() {
    m_pExcelData.reset();
    m_pMFSContainer.reset();
}

bool CZRExcelDoc::CreateExcelData() {
    // The old data goes first: its destructor removes the temporary files it names.
    m_pExcelData.reset();
    m_bRepairSucceeded = false;
    m_pExcelData = std::make_unique<CExcelData>();
    m_pExcelData->SetSourcePath(m_strSourceFile);
    // Without a progress source the new data gets a null bar.
    m_pExcelData->m_pParseProgress = m_parseProgress ? m_parseProgress() : nullptr;
    // The shell state gets the shown form of the path, so bytes that are not UTF-8 appear escaped.
    CShellState::SetSourceFileName(vxsf::ShownPath(m_pExcelData->GetSourcePath()));
    // The counters restart, so the repair page counts from zero for the new parse.
    g_ProcessStatus.ResetCounters();
    return true;
}

void CZRExcelDoc::DeleteExcelData() {
    m_pExcelData.reset();
    m_bRepairSucceeded = false;
}

void CZRExcelDoc::CreateMFSDataContainer() {
    m_pMFSContainer.reset();
    m_pMFSContainer = std::make_unique<CMFSDataContainer>();
    m_pMFSContainer->m_pListCtrl = m_statusList ? m_statusList() : nullptr;
    m_pMFSContainer->m_strDestinationFolder = m_strDestinationFolder;
}

void CZRExcelDoc::DeleteMFSDataContainer() { m_pMFSContainer.reset(); }

void CZRExcelDoc::OnSelectFile() {
    fs::path chosen;
    IFileDialogs* dialogs = VxFileDialogs();
    if (dialogs && dialogs->ChooseFile(VxStr::SelectFileTitle, chosen))
        m_strSourceFile = CFileNameManager::IsExcelFileName(chosen) ? chosen : fs::path();
    UpdateAllViews();
}

void CZRExcelDoc::AppendSource(const fs::path& path) {
    // The container must exist; both callers create it first.
    std::vector<fs::path>& sources = *m_pMFSContainer->m_pSourceFiles;
    // Exact text comparison: the same path in another letter case is another file here.
    if (std::find(sources.begin(), sources.end(), path) != sources.end()) {
        VxMessageBox(vxsf::ShownPath(path) + VxStr::AlreadyInList, VxStr::AppName, VxButtons::Ok);
        return;
    }
    sources.push_back(path);
}

void CZRExcelDoc::AddFiles() {
    std::vector<fs::path> chosen;
    IFileDialogs* dialogs = VxFileDialogs();
    if (dialogs && dialogs->ChooseFiles(VxStr::AddFilesTitle, chosen)) {
        if (!m_pMFSContainer) CreateMFSDataContainer();
        for (const fs::path& path : chosen) {
            const std::vector<fs::path>& sources = *m_pMFSContainer->m_pSourceFiles;
            bool duplicate = std::find(sources.begin(), sources.end(), path) != sources.end();
            // A path already in the list goes to AppendSource even when it fails the name test, so
            // the user hears it is a duplicate; new non-Excel names are dropped silently.
            if (duplicate || CFileNameManager::IsExcelFileName(path)) AppendSource(path);
        }
    }
    UpdateAllViews();
}

bool CZRExcelDoc::AddDroppedFiles(const std::vector<fs::path>& files) {
    if (files.empty()) {
        // An empty drop still refreshes the pages.
        UpdateAllViews();
        return false;
    }
    if (!m_pMFSContainer) CreateMFSDataContainer();
    // No name test here; duplicates inside one drop are also refused, since each append checks the
    // list as it grows.
    for (const fs::path& path : files) AppendSource(path);
    UpdateAllViews();
    return true;
}

void CZRExcelDoc::OnNewDocument() { UpdateAllViews(); }

void CZRExcelDoc::UpdateAllViews() const {
    if (m_updateAllViews) m_updateAllViews();
}

bool CZRExcelDoc::HasCommand(int id) const {
    return id == VxCmd::SelectFile || id == VxCmd::SelectFileAlt1 || id == VxCmd::SelectFileAlt2 ||
           id == VxCmd::FileNew;
}

void CZRExcelDoc::OnCommand(int id) {
    // Every other id HasCommand accepts (the three select-file ids) opens the single-file dialog.
    if (id == VxCmd::FileNew)
        OnNewDocument();
    else
        OnSelectFile();
}
