#include "engine/pipeline/CExcelData.h"

#include "engine/pipeline/CFileNameManager.h"
#include "engine/pipeline/ProcessStatus.h"
#include "platform/ui/UiBridge.h"

namespace fs = std::filesystem;

CExcelData::CExcelData()
    : m_pBOFList(std::make_unique<CExcelBOFRecordList>()),
      m_pWorkBooks(std::make_unique<CTList<CExcelWorkBook>>()),
      m_pSavedStatus(std::make_unique<CExcel2007FileSavedStatus>()),
      m_pIntermediateFiles(std::make_unique<CExcel2007IntermediateFiles>()) {
    m_SaveOption.AddOptions(CSaveOption::All);
}

CExcelData::~CExcelData() {
    m_pBOFList.reset();
    m_pWorkBooks.reset();
    if (!m_strWorkingCopyPath.empty()) {
        std::error_code ec;
        fs::file_status st = fs::symlink_status(m_strWorkingCopyPath, ec);
        if (!ec && fs::exists(st) && !fs::is_directory(st)) fs::remove(m_strWorkingCopyPath, ec);
        m_strWorkingCopyPath.clear();
    }
    m_pIntermediateFiles.reset();
    m_pSavedStatus.reset();
}

fs::path CExcelData::GetPathToOpen() const {
    return m_strWorkingCopyPath.empty() ? m_strSourcePath : m_strWorkingCopyPath;
}

void CExcelData::ReportParseFailure(const std::wstring& text) {
    m_strParseFailure = text;
    // A parse of the multi-file worker goes on to the next file without a word.
    if (!g_bMFSWorkerRunning.load()) VxMessageBox(text, L"Vexmora for Excel", VxButtons::Ok);
}

bool CExcelData::IsXls() const {
    std::wstring ext = CFileNameManager::GetExtension(m_strSourcePath);
    if (ext.size() != 4) return false;
    for (wchar_t& c : ext)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return ext == L".xls";
}
