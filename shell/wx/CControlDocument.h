// The document as the page controls see it: the source-path edit sets the single-file source,
// the multi-file list adds dropped files.
#pragma once

#include "controls/ControlDocument.h"

class CZRExcelDoc;

class CControlDocument : public IVxControlDocument {
public:
    explicit CControlDocument(CZRExcelDoc& doc) : m_doc(doc) {}
    void SetSourceFileName(const std::wstring& path) override;
    std::wstring GetSourceFileName() const override;
    bool AddDroppedFiles(const std::vector<std::wstring>& paths) override;
    void UpdateAllViews() override;

private:
    CZRExcelDoc& m_doc;
};
