// A tip of the application's own beside the pointer: when the pointer rests on a place of a
// window that has a text for it, the text shows whole in a small window, in lines that fit the
// screen and placed within it. It goes when the pointer leaves that place or the window, a
// button is pressed or the window leaves the screen. (The toolkit's own tips need a window
// that holds the focus; this one shows for any window on the screen.)
#pragma once

#include <functional>
#include <string>

#include <wx/popupwin.h>
#include <wx/timer.h>

class CPointerTip : public wxPopupWindow {
public:
    // textAt: the tip's text for a point of area (in its client coordinates), empty for none.
    // The tip is a child of parent and watches area's pointer events.
    CPointerTip(wxWindow* parent, wxWindow* area, std::function<std::wstring(const wxPoint&)> textAt);

    // The text shown while the tip is up, empty otherwise.
    wxString GetShownText() const { return IsShown() ? m_text : wxString(); }

private:
    void OnMotion(wxMouseEvent& event);
    void OnGone(wxMouseEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnPaint(wxPaintEvent& event);
    void Close();

    wxWindow* m_pArea;
    std::function<std::wstring(const wxPoint&)> m_textAt;
    std::wstring m_strAt;  // the text of the place the pointer rests on
    wxString m_text;       // as shown, in lines
    wxTimer m_timer;
};
