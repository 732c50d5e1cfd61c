// A check box whose caption is a separate label (Verdana, black on white, at the top left of
// the area right of the 15-pixel box). A click on the label toggles the box. Changes reach the
// parent as wxEVT_CHECKBOX with this control's id. SetText changes the caption at once; the
// window label set later does not.
#pragma once

#include <wx/checkbox.h>
#include <wx/panel.h>

#include <string>

class CZRStatic;

class CZRCheckBox : public wxPanel {
public:
    CZRCheckBox(wxWindow* parent, wxWindowID id, const wxString& text,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    void SetText(const std::wstring& text);
    const std::wstring& GetText() const { return m_strText; }
    bool GetValue() const;
    void SetValue(bool checked);
    bool IsChecked() const { return GetValue(); }

    wxCheckBox* GetBox() const { return m_pBox; }
    CZRStatic* GetLabelWindow() const { return m_pLabel; }

private:
    void PlaceChildren(const wxSize& size);
    void Notify();
    void OnSize(wxSizeEvent& event);
    void OnBox(wxCommandEvent& event);
    void OnLabelClick(wxMouseEvent& event);

    std::wstring m_strText;
    wxCheckBox* m_pBox = nullptr;
    CZRStatic* m_pLabel = nullptr;
};
