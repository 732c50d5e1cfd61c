// Page 11: the final list of a multi-file job, files that Skip All left out marked "Skipped";
// a saved row opens its workbook. Repair new file goes back to the start page.
#pragma once

#include "shell/pages/CGenView.h"

class CMFSRSStatusListCtrl;
class CTransparentStatic;
class wxButton;

class CMFSRepairSavedStatusView : public CGenView {
public:
    CMFSRepairSavedStatusView(wxWindow* parent, CZRExcelDoc* doc);

    void OnUpdate() override;
    bool HasCommand(int id) const override;
    void OnCommand(int id) override;

    CMFSRSStatusListCtrl* GetResultList() const { return m_pResultList; }

private:
    void OnSize(wxSizeEvent& event);
    void OnButton(wxCommandEvent& event);

    wxButton* m_pBtnRepairNew = nullptr;
    CMFSRSStatusListCtrl* m_pResultList = nullptr;
    CTransparentStatic* m_labelDone = nullptr;
};
