/*
 * Runs the cell editor's life. The constructor creates the text control over the cell and applies
 * the start action. Key handling turns Enter, Tab and Escape into Finish, and turns page and arrow
 * keys into Finish when InPlaceEditKeyEndsEdit allows. Every ending reaches EndEdit, which acts
 * only once: it reports the text and the ending key to the grid through EditorEnded and destroys
 * the window after the current event. Typing widens the control to the right through OnText.
 * Detach cuts the link so that nothing more is reported.
 */
#include "controls/grid/InPlaceEdit.h"

#include "controls/grid/GridCtrl.h"
#include "controls/grid/WxGridCanvas.h"

CInPlaceEdit::CInPlaceEdit(CGridCtrl* grid, const CRect& rect, unsigned format, int id, int row, int col,
                           const std::wstring& text, unsigned firstChar, EditStart reason)
    : m_pGrid(grid), m_nRow(row), m_nColumn(col), m_sInitText(text), m_Rect(rect)
{
    const InPlaceEditStartAction start = InPlaceEditStart(firstChar, reason);
    m_bExitOnArrows = start.exitOnArrows;
    // Only the horizontal alignment of the cell's DT_ format is carried over, and right wins over
    // centre.
    long align = (format & DT_RIGHT) ? wxTE_RIGHT : (format & DT_CENTER) ? wxTE_CENTRE : wxTE_LEFT;
    // The rectangle's right and bottom are the last pixels covered, hence the +1 in the size. When
    // Create fails, no handlers are bound.
    if (!Create(grid, id, wxString(text), wxPoint(rect.left, rect.top),
                wxSize(rect.right - rect.left + 1, rect.bottom - rect.top + 1),
                align | wxTE_PROCESS_ENTER | wxTE_PROCESS_TAB | wxWANTS_CHARS | wxBORDER_SIMPLE))
        return;
    if (const LOGFONT* lf = grid->OnGetFont())
        SetFont(CWxGridCanvas::FontFor(*lf));
    Bind(wxEVT_KEY_DOWN, &CInPlaceEdit::OnKeyDownEvent, this);
    Bind(wxEVT_KILL_FOCUS, &CInPlaceEdit::OnKillFocus, this);
    Bind(wxEVT_TEXT, &CInPlaceEdit::OnText, this);
    // The focus comes first so that the selection and the fed character land in a focused control.
    // With the whole text selected, the fed character replaces it.
    SetFocus();
    if (start.selectAll)
        SelectAll();
    else
        SetInsertionPointEnd();
    if (start.feedChar)
        TypeChar(firstChar);
}

void CInPlaceEdit::TypeChar(unsigned ch)
{
    // Backspace deletes the selection, or else the character before the caret. At position 0 with
    // no selection nothing changes.
    if (ch == VK_BACK) {
        long from = 0, to = 0;
        GetSelection(&from, &to);
        if (from != to)
            Remove(from, to);
        else if (GetInsertionPoint() > 0)
            Remove(GetInsertionPoint() - 1, GetInsertionPoint());
        return;
    }
    // Other control characters are dropped.
    if (ch < 0x20)
        return;
    WriteText(wxString(wxUniChar(ch)));
}

void CInPlaceEdit::SendChar(unsigned ch)
{
    TypeChar(ch);
}

void CInPlaceEdit::OnKeyDownEvent(wxKeyEvent& event)
{
    const int code = event.GetKeyCode();
    unsigned vk = 0;
    switch (code) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
        Finish(VK_RETURN);
        return;
    case WXK_TAB:
        Finish(VK_TAB);
        return;
    case WXK_ESCAPE:
        // ChangeValue restores the text without a text event, so the grid is told the text the
        // cell had before.
        ChangeValue(m_sInitText);
        Finish(VK_ESCAPE);
        return;
    case WXK_PAGEUP:
        vk = VK_PRIOR;
        break;
    case WXK_PAGEDOWN:
        vk = VK_NEXT;
        break;
    case WXK_LEFT:
        vk = VK_LEFT;
        break;
    case WXK_UP:
        vk = VK_UP;
        break;
    case WXK_RIGHT:
        vk = VK_RIGHT;
        break;
    case WXK_DOWN:
        vk = VK_DOWN;
        break;
    default:
        break;
    }
    // Page and arrow keys end the edit only when InPlaceEditKeyEndsEdit agrees, given the start
    // action's arrow setting and Ctrl. Otherwise Skip lets the control move its caret.
    if (vk && InPlaceEditKeyEndsEdit(vk, m_bExitOnArrows, event.ControlDown())) {
        Finish(vk);
        return;
    }
    event.Skip();
}

void CInPlaceEdit::OnText(wxCommandEvent& event)
{
    event.Skip();
    if (!m_pGrid || m_bEnded)
        return;
    wxCoord w = 0, h = 0;
    // The width is measured with two extra blanks. The control is resized only when the computed
    // right edge differs from the current one.
    GetTextExtent(GetValue() + wxT("  "), &w, &h);
    const int right = InPlaceEditRight(m_Rect, w, m_pGrid->GetClientSize().x);
    if (right != m_Rect.right) {
        m_Rect.right = right;
        SetSize(m_Rect.right - m_Rect.left + 1, m_Rect.bottom - m_Rect.top + 1);
    }
}

void CInPlaceEdit::Finish(unsigned key)
{
    // Set before the focus moves, because the focus loss may run EndEdit, which reports this key.
    // The EndEdit call after it then returns at once.
    m_nLastChar = key;
    // Giving the focus back to the grid ends the edit through the focus loss.
    if (m_pGrid)
        m_pGrid->SetFocus();
    EndEdit();
}

void CInPlaceEdit::OnKillFocus(wxFocusEvent& event)
{
    event.Skip();
    EndEdit();
}

void CInPlaceEdit::EndEdit()
{
    if (m_bEnded)
        return;
    m_bEnded = true;
    const wxString text = GetValue();
    Hide();
    // m_pGrid is cleared before the report, so OnText does nothing during or after it.
    CGridCtrl* grid = m_pGrid;
    m_pGrid = nullptr;
    // Gone once the current event is over; a queued call dies with its window when the grid
    // goes first.
    CallAfter([this] { Destroy(); });
    if (grid)
        grid->EditorEnded(this, m_nRow, m_nColumn, text, m_nLastChar);
}

void CInPlaceEdit::Detach()
{
    // Marks the edit as ended, so a later focus loss or Finish never calls EditorEnded.
    m_pGrid = nullptr;
    m_bEnded = true;
}
