#include "shell/wx/CControlDocument.h"

#include "shell/CZRExcelDoc.h"

void CControlDocument::SetSourceFileName(const std::wstring& path) { m_doc.SetSourceFileName(path); }

std::wstring CControlDocument::GetSourceFileName() const { return m_doc.GetSourceFileName().wstring(); }

bool CControlDocument::AddDroppedFiles(const std::vector<std::wstring>& paths) {
    std::vector<std::filesystem::path> files(paths.begin(), paths.end());
    return m_doc.AddDroppedFiles(files);
}

void CControlDocument::UpdateAllViews() { m_doc.UpdateAllViews(); }
