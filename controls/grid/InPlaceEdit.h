// The single-line editor a cell opens over itself. It grows to the right while the user types
// and, when it loses the focus, reports its text and the key that ended the edit to the grid,
// then goes away.
#pragma once

#include <wx/textctrl.h>

#include "controls/grid/core/GridHost.h"
#include "controls/grid/core/InPlaceEditLogic.h"

class CGridCtrl;

class CInPlaceEdit : public wxTextCtrl, public IInPlaceEditor {
public:
    CInPlaceEdit(CGridCtrl* grid, const CRect& rect, unsigned format, int id, int row, int col,
                 const std::wstring& text, unsigned firstChar, EditStart reason);

    void EndEdit() override;
    void SendChar(unsigned ch) override;
    void Paste() override { wxTextCtrl::Paste(); }
    // The grid is going away: report nothing more.
    void Detach();

    int GetRow() const { return m_nRow; }
    int GetColumn() const { return m_nColumn; }

private:
    void OnKeyDownEvent(wxKeyEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    void OnText(wxCommandEvent& event);
    void Finish(unsigned key);
    void TypeChar(unsigned ch);

    CGridCtrl* m_pGrid;
    int m_nRow;
    int m_nColumn;
    wxString m_sInitText;
    unsigned m_nLastChar = 0;
    bool m_bExitOnArrows;
    CRect m_Rect;
    bool m_bEnded = false;
};
