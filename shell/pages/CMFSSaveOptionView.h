// Page 9: the destination folder of a multi-file job and Save, which starts it on page 10.
// The job saves what the SaveValues setting holds; the seven option boxes only mirror it and
// stay hidden. The folder edit is emptied each time the page is shown for a job, so the user
// picks the folder for every job.
#pragma once

#include <array>

#include "shell/pages/CGenView.h"

class CZRCheckBox;
class wxButton;
class wxTextCtrl;

class CMFSSaveOptionView : public CGenView {
public:
    CMFSSaveOptionView(wxWindow* parent, CZRExcelDoc* doc);

    void OnPageShown() override;
    void OnPageHidden() override;
    bool HasCommand(int id) const override;
    void OnCommand(int id) override;

    wxTextCtrl* GetDestinationEdit() const { return m_pEditDestination; }
    const std::array<CZRCheckBox*, 7>& GetOptionBoxes() const { return m_boxes; }

protected:
    void OnDraw(wxDC& dc) override;

private:
    void OnSize(wxSizeEvent& event);
    void OnButton(wxCommandEvent& event);
    void OnBrowse();
    void OnSave();

    wxTextCtrl* m_pEditDestination = nullptr;
    wxButton* m_pBtnBack = nullptr;
    wxButton* m_pBtnBrowse = nullptr;
    wxButton* m_pBtnSave = nullptr;
    std::array<CZRCheckBox*, 7> m_boxes{};
};
