// The single-file selection page (0): the path of the workbook to repair, Select file and
// Repair, which starts the parse through the page's own parse-thread owner.
#pragma once

#include "engine/pipeline/CFileParsingManager.h"
#include "shell/pages/CGenView.h"

class CEditSourceFile;
class wxButton;

class CSFSSelectFileView : public CGenView {
public:
    CSFSSelectFileView(wxWindow* parent, CZRExcelDoc* doc);
    void OnUpdate() override;
    bool HasCommand(int id) const override;
    void OnCommand(int id) override;
    void OnUpdateCommand(int id, CCommandState& state) const override;
    void OnRepair();
    CEditSourceFile* GetSourceEdit() const { return m_pSource; }

protected:
    void OnDraw(wxDC& dc) override;

private:
    void PlaceControls();
    CEditSourceFile* m_pSource = nullptr;
    wxButton* m_pSelect = nullptr;
    wxButton* m_pRepair = nullptr;
    wxRect m_rcInstruction;
    CFileParsingManager m_parseManager;
};
