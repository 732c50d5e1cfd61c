// The Options dialog: the output-name suffix and the save-option boxes. It reads the settings
// when it opens and writes them only on Save; Cancel, Esc and the close box write nothing.
#pragma once

#include <array>

#include <wx/dialog.h>

class wxCheckBox;
class wxTextCtrl;

class CSettingdlg : public wxDialog {
public:
    explicit CSettingdlg(wxWindow* parent);

    wxTextCtrl* GetSuffixEdit() const { return m_pSuffix; }
    // Number, formula, Boolean, text, merged cells, column information, row information.
    const std::array<wxCheckBox*, 7>& GetOptionBoxes() const { return m_boxes; }

    static constexpr int kSave = 1031;
    static constexpr int kCancel = 1030;

private:
    void OnSave(wxCommandEvent& event);

    wxTextCtrl* m_pSuffix = nullptr;
    std::array<wxCheckBox*, 7> m_boxes{};
};
