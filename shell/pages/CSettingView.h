// Page 12: the start-up mode, the recovered-files folder and the output-name suffix. The page
// reads the settings each time it is shown and writes them only on Apply; Apply and Cancel go
// back to the page it was opened from. Preview is disabled while it is shown.
#pragma once

#include "shell/pages/CGenView.h"

class CButtonCustomRadio;
class wxButton;
class wxTextCtrl;

class CSettingView : public CGenView {
public:
    CSettingView(wxWindow* parent, CZRExcelDoc* doc);

    void OnUpdate() override;
    void OnPageShown() override { OnUpdate(); }
    bool HasCommand(int id) const override;
    void OnCommand(int id) override;
    void OnUpdateCommand(int id, CCommandState& state) const override;

    CButtonCustomRadio* GetSingleRadio() const { return m_radioSingle; }
    CButtonCustomRadio* GetMultipleRadio() const { return m_radioMultiple; }
    wxTextCtrl* GetLocationEdit() const { return m_editLocation; }
    wxTextCtrl* GetSuffixEdit() const { return m_editSuffix; }

protected:
    void OnDraw(wxDC& dc) override;

private:
    void OnSize(wxSizeEvent& event);
    void OnButton(wxCommandEvent& event);

    wxButton* m_pBtnApply = nullptr;
    wxButton* m_pBtnCancel = nullptr;
    CButtonCustomRadio* m_radioSingle = nullptr;
    CButtonCustomRadio* m_radioMultiple = nullptr;
    wxButton* m_btnBrowse = nullptr;
    wxTextCtrl* m_editLocation = nullptr;
    wxTextCtrl* m_editSuffix = nullptr;
};
