/*
 * Converts between the wide-text paths the page controls use and filesystem paths, using
 * VxTextPath one way and VxPathText the other. Each call is passed straight to the CZRExcelDoc
 * held by reference.
 */
#include "shell/wx/CControlDocument.h"

#include "platform/text/VxUtf8.h"

#include "shell/CZRExcelDoc.h"

void CControlDocument::SetSourceFileName(const std::wstring& path) { m_doc.SetSourceFileName(VxTextPath(path)); }

std::wstring CControlDocument::GetSourceFileName() const { return VxPathText(m_doc.GetSourceFileName()); }

bool CControlDocument::AddDroppedFiles(const std::vector<std::wstring>& paths) {
    // Wide text as VxPathText gives it: the same bytes come back.
    std::vector<std::filesystem::path> files;
    for (const std::wstring& path : paths) files.push_back(VxTextPath(path));
    return m_doc.AddDroppedFiles(files);
}

void CControlDocument::UpdateAllViews() { m_doc.UpdateAllViews(); }
