// The tip of a multi-file list's reason column: when the pointer rests on a row that gives a
// reason, the reason shows whole in a small window beside the pointer, in lines that fit the
// screen and placed within it. It goes when the pointer leaves the row, a button is pressed
// or the list leaves the screen.
#pragma once

#include <wx/listctrl.h>
#include <wx/popupwin.h>
#include <wx/timer.h>

class CReasonTip : public wxPopupWindow {
public:
    // The tip of the list's column; owned by the list.
    CReasonTip(wxListCtrl* list, int column);

    // The text shown while the tip is up, empty otherwise.
    wxString GetShownText() const { return IsShown() ? m_text : wxString(); }

private:
    void OnMotion(wxMouseEvent& event);
    void OnGone(wxMouseEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnPaint(wxPaintEvent& event);
    void Close();

    wxListCtrl* m_pList;
    wxWindow* m_pArea;
    int m_nColumn;
    long m_nRow = -1;
    wxString m_text;
    wxTimer m_timer;
};
