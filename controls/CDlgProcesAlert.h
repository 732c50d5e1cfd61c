// The modal "Confirm" box that Stop, Skip All and the close request show while a worker runs.
// ShowModal() answers wxID_OK for Yes (the default button, also Enter) and wxID_CANCEL for No,
// Esc and the close box.
#pragma once

#include <wx/dialog.h>

#include <initializer_list>

class CTransStaticConfirmation;

class CDlgProcesAlert : public wxDialog {
public:
    explicit CDlgProcesAlert(wxWindow* parent = nullptr);

    CTransStaticConfirmation* GetQuestionLabel() const { return m_pQuestion; }
    CTransStaticConfirmation* GetHintLabel() const { return m_pHint; }

private:
    void FitTexts(std::initializer_list<wxWindow*> buttons);
    void OnPaint(wxPaintEvent& event);

    CTransStaticConfirmation* m_pHint = nullptr;      // "Click on "Yes" ..."
    CTransStaticConfirmation* m_pQuestion = nullptr;  // "Cancel the process?"
};
