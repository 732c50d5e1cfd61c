// Page 8: the list of workbooks of a multi-file job, numbered in the order they were added,
// with Add files, Remove file, Remove all files and Repair and save (on to page 9). Files
// dropped on the list join it. Reached by Next from page 7 and Back from page 9 only.
#pragma once

#include "shell/pages/CGenView.h"

class CListCtrlFile;
class wxButton;

class CMFSSelectFileView : public CGenView {
public:
    CMFSSelectFileView(wxWindow* parent, CZRExcelDoc* doc);

    void OnUpdate() override;
    void OnPageShown() override { OnUpdate(); }
    bool HasCommand(int id) const override;
    void OnCommand(int id) override;

    CListCtrlFile* GetFileList() const { return m_pListFiles; }

protected:
    void OnDraw(wxDC& dc) override;

private:
    void OnSize(wxSizeEvent& event);
    void OnButton(wxCommandEvent& event);

    wxButton* m_btnAdd = nullptr;
    wxButton* m_btnRepairAndSave = nullptr;
    CListCtrlFile* m_pListFiles = nullptr;
    wxButton* m_pBtnRemove = nullptr;
    wxButton* m_pBtnRemoveAll = nullptr;
    wxRect m_rcList;
};
