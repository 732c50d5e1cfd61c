/*
 * Connects the grid core, which has no toolkit code, to a wx window in both directions. Incoming
 * wx events (paint, size, scroll, mouse, wheel, keys, characters, timer, colour change, menu
 * commands) are turned into the core's handlers, using virtual-key codes, MK_ flags and SB_ scroll
 * codes. The IGridHost methods carry the core's requests back out as repaints, scroll bars, mouse
 * capture, cursors, one timer, notify events, clipboard text, drag and drop, the editor and the
 * title tip. Create must run before the host methods act, because it sets m_bCreated, attaches the
 * host, sizes the row and column arrays and binds every handler. Shift and Ctrl are cached from
 * each input event so that the core can ask for them later.
 */
#include "controls/grid/GridCtrl.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/dnd.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include "controls/grid/GridDropTarget.h"
#include "controls/grid/InPlaceEdit.h"
#include "controls/grid/TitleTip.h"
#include "controls/grid/WxGridCanvas.h"

namespace {

// Turns wx's origin-plus-size rectangle into CRect edges; for example x=10, y=5, width=30,
// height=20 gives left 10, top 5, right 40, bottom 25.
CRect ToCRect(const wxRect& r)
{
    return CRect{r.x, r.y, r.x + r.width, r.y + r.height};
}

// Maps wx key codes, main and numpad alike, to the virtual keys the core's OnKeyDown takes; 0
// means the core does not handle the key, so OnKeyDownEvent passes it on.
unsigned VirtualKey(int code)
{
    switch (code) {
    case WXK_LEFT:
    case WXK_NUMPAD_LEFT:
        return VK_LEFT;
    case WXK_RIGHT:
    case WXK_NUMPAD_RIGHT:
        return VK_RIGHT;
    case WXK_UP:
    case WXK_NUMPAD_UP:
        return VK_UP;
    case WXK_DOWN:
    case WXK_NUMPAD_DOWN:
        return VK_DOWN;
    case WXK_PAGEUP:
    case WXK_NUMPAD_PAGEUP:
        return VK_PRIOR;
    case WXK_PAGEDOWN:
    case WXK_NUMPAD_PAGEDOWN:
        return VK_NEXT;
    case WXK_HOME:
    case WXK_NUMPAD_HOME:
        return VK_HOME;
    case WXK_END:
    case WXK_NUMPAD_END:
        return VK_END;
    case WXK_TAB:
        return VK_TAB;
    case WXK_DELETE:
    case WXK_NUMPAD_DELETE:
        return VK_DELETE;
    case WXK_F2:
        return VK_F2;
    default:
        return 0;
    }
}

// Builds the MK_ flag set the core's mouse handlers expect from the event's button and modifier
// state.
unsigned MouseFlags(const wxMouseEvent& e)
{
    unsigned f = 0;
    if (e.LeftIsDown())
        f |= MK_LBUTTON;
    if (e.RightIsDown())
        f |= MK_RBUTTON;
    if (e.ShiftDown())
        f |= MK_SHIFT;
    if (e.ControlDown())
        f |= MK_CONTROL;
    return f;
}

}  // namespace

// m_timer is owned by this window, so its ticks arrive here as wxEVT_TIMER; the system colours are
// read before the default cells are set up, and the grid background takes the 3D shadow colour.
CGridCtrl::CGridCtrl(int nRows, int nCols, int nFixedRows, int nFixedCols)
    : CGridCore(nRows, nCols, nFixedRows, nFixedCols), m_timer(this)
{
    m_sys = ReadSystemColours();
    SetupDefaultCells();
    m_crGridBkColour = m_sys.shadow3D;
}

// The timer is stopped first so no tick reaches the core during teardown; m_bCreated is cleared so
// HostExists reports false while the items are deleted.
CGridCtrl::~CGridCtrl()
{
    m_timer.Stop();
    // The editor and the title tip are child windows: they go with the grid's window.
    if (m_pEditor)
        m_pEditor->Detach();
    if (m_pTitleTip)
        m_pTitleTip->Hide();
    SetHost(nullptr);
    m_bCreated = false;
    DeleteAllItems();
}

// Takes a snapshot of the desktop colours the core draws with, converted to the core's colour
// type; it runs at construction and on every system colour change.
GridSystemColours CGridCtrl::ReadSystemColours()
{
    GridSystemColours s;
    s.windowText = CWxGridCanvas::FromWx(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    s.window = CWxGridCanvas::FromWx(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
    s.face3D = CWxGridCanvas::FromWx(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    s.shadow3D = CWxGridCanvas::FromWx(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
    s.highlight3D = CWxGridCanvas::FromWx(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT));
    s.darkShadow3D = CWxGridCanvas::FromWx(wxSystemSettings::GetColour(wxSYS_COLOUR_3DDKSHADOW));
    // The selection is filled in a light blue: its text stays dark to be read on it.
    s.highlightText = s.windowText;
    return s;
}

// wxBG_STYLE_PAINT must be set before wxWindow::Create so that wx erases nothing and OnPaint
// covers every pixel, which the buffered paint relies on; wxWANTS_CHARS makes Tab and the arrow
// keys arrive as key events. Returns false when the window cannot be made or the size arrays
// cannot be allocated.
bool CGridCtrl::Create(const wxRect& rect, wxWindow* parent, int nID, long style)
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxWindow::Create(parent, nID, rect.GetPosition(), rect.GetSize(),
                          style | wxWANTS_CHARS | wxHSCROLL | wxVSCROLL | wxBORDER_SUNKEN, wxT("VexmoraGridCtrl")))
        return false;
    // A 4x4 memory bitmap gives text measurement a DC that exists apart from any paint;
    // HostMeasurer hands out the canvas built on it.
    m_pMeasureBitmap = std::make_unique<wxBitmap>(4, 4);
    m_pMeasureDC = std::make_unique<wxMemoryDC>(*m_pMeasureBitmap);
    m_pMeasure = std::make_unique<CWxGridCanvas>(*m_pMeasureDC, CRect{0, 0, 4, 4});
    // The created flag and the host are set before RecalcTotals and ResetScrollBars run.
    m_bCreated = true;
    SetHost(this);
    try {
        // Each row and column starts at the default cell's height or width; if a huge grid cannot
        // be allocated, Create returns false instead of throwing.
        m_arRowHeights.assign(m_nRows, static_cast<unsigned>(m_cellDefault.GetHeight()));
        m_arColWidths.assign(m_nCols, static_cast<unsigned>(m_cellDefault.GetWidth()));
    } catch (const std::bad_alloc&) {
        return false;
    }
    RecalcTotals();

    Bind(wxEVT_PAINT, &CGridCtrl::OnPaint, this);
    Bind(wxEVT_SIZE, &CGridCtrl::OnSizeEvent, this);
    // All eight scroll event kinds share one handler, which maps them to SB_ codes.
    for (const auto& t : {wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM, wxEVT_SCROLLWIN_LINEUP, wxEVT_SCROLLWIN_LINEDOWN,
                          wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN, wxEVT_SCROLLWIN_THUMBTRACK,
                          wxEVT_SCROLLWIN_THUMBRELEASE})
        Bind(t, &CGridCtrl::OnScrollWin, this);
    // RIGHT_UP reaches OnMouse only to refresh the cached modifiers; it is then skipped on without
    // reaching the core.
    for (const auto& t : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MOTION, wxEVT_RIGHT_UP})
        Bind(t, &CGridCtrl::OnMouse, this);
    Bind(wxEVT_MOUSEWHEEL, &CGridCtrl::OnWheel, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CGridCtrl::OnCaptureLost, this);
    Bind(wxEVT_KEY_DOWN, &CGridCtrl::OnKeyDownEvent, this);
    Bind(wxEVT_CHAR, &CGridCtrl::OnCharEvent, this);
    Bind(wxEVT_TIMER, &CGridCtrl::OnTimerEvent, this);
    Bind(wxEVT_SYS_COLOUR_CHANGED, &CGridCtrl::OnSysColour, this);
    Bind(wxEVT_MENU, &CGridCtrl::OnEditCopyCmd, this, wxID_COPY);
    Bind(wxEVT_MENU, &CGridCtrl::OnEditCutCmd, this, wxID_CUT);
    Bind(wxEVT_MENU, &CGridCtrl::OnEditPasteCmd, this, wxID_PASTE);
    Bind(wxEVT_MENU, &CGridCtrl::OnEditSelectAllCmd, this, wxID_SELECTALL);
    // The update-UI handlers let menus and toolbars enable Copy, Cut, Paste and Select All by the
    // core's own checks.
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(CanEditCopy()); }, wxID_COPY);
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(CanEditCut()); }, wxID_CUT);
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(CanEditPaste()); }, wxID_PASTE);
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(CanEditSelectAll()); }, wxID_SELECTALL);

    // The drop target is registered once, and SetDropTarget gives the window ownership of it.
    if (!m_bDropTargetSet) {
        auto* target = new CGridDropTarget;
        target->Register(this);
        m_bDropTargetSet = true;
    }
    // The scroll bars are set after the totals are known, so the first paint shows the right
    // ranges.
    ResetScrollBars();
    return true;
}

// Applies the font to the window, then passes its LOGFONT form to the core; an invalid font
// changes only the window, and the return value is wxWindow's own result.
bool CGridCtrl::SetFont(const wxFont& font)
{
    bool changed = wxWindow::SetFont(font);
    if (font.IsOk())
        OnSetFont(CWxGridCanvas::LogFontFrom(font));
    return changed;
}

// ---- Painting

void CGridCtrl::PaintTo(wxDC& dc)
{
    // Unlike OnPaint, which clips to the update region, this clips to the whole client area, then
    // draws the resize band on top.
    const wxSize size = GetClientSize();
    CWxGridCanvas canvas(dc, CRect{0, 0, size.x, size.y});
    OnDraw(canvas);
    DrawBand(dc);
}

void CGridCtrl::DrawBand(wxDC& dc)
{
    bool vertical = true;
    // A negative position means no divider is being dragged; vertical selects a band at x = pos
    // running down the full height, otherwise a band at y = pos running across the full width.
    const int pos = GetResizeBand(vertical);
    if (pos < 0)
        return;
    // The divider being dragged: a dark two-pixel band over the whole client area.
    const wxSize size = GetClientSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxColour(64, 64, 64)));
    // pos - 1 with a width of 2 centres the band on the divider: pos 100 fills pixels 99 and 100.
    if (vertical)
        dc.DrawRectangle(pos - 1, 0, 2, size.y);
    else
        dc.DrawRectangle(0, pos - 1, size.x, 2);
}

void CGridCtrl::OnPaint(wxPaintEvent&)
{
    // The bounding box of the update region becomes the canvas clip; an empty box falls back to
    // the whole client area.
    const wxRect box = GetUpdateRegion().GetBox();
    CRect clip = ToCRect(box);
    if (clip.IsRectEmpty()) {
        const wxSize size = GetClientSize();
        clip = CRect{0, 0, size.x, size.y};
    }
    // Without double buffering the core draws straight onto the window. With it,
    // wxAutoBufferedPaintDC draws into a back buffer where the platform does not already buffer,
    // and copies it out at the end of the scope, so the band and the cells appear together.
    if (!GetDoubleBuffering()) {
        wxPaintDC dc(this);
        CWxGridCanvas canvas(dc, clip);
        OnDraw(canvas);
        DrawBand(dc);
        return;
    }
    wxAutoBufferedPaintDC dc(this);
    CWxGridCanvas canvas(dc, clip);
    OnDraw(canvas);
    DrawBand(dc);
}

void CGridCtrl::OnSizeEvent(wxSizeEvent& event)
{
    // Tells the core about the new size; Skip lets wx's own size handling continue.
    OnSize();
    event.Skip();
}

void CGridCtrl::OnSysColour(wxSysColourChangedEvent& event)
{
    // Reads the desktop colours again, hands them to the core, and repaints everything without
    // erasing.
    OnSysColorChange(ReadSystemColours());
    wxWindow::Refresh(false);
    event.Skip();
}

// ---- Scrolling

void CGridCtrl::OnScrollWin(wxScrollWinEvent& event)
{
    // Unknown event types stay SB_ENDSCROLL, and thumb release becomes SB_THUMBPOSITION; every
    // code carries the event's position, and the orientation picks the core's horizontal or
    // vertical handler.
    const wxEventType t = event.GetEventType();
    int code = SB_ENDSCROLL;
    if (t == wxEVT_SCROLLWIN_TOP)
        code = SB_TOP;
    else if (t == wxEVT_SCROLLWIN_BOTTOM)
        code = SB_BOTTOM;
    else if (t == wxEVT_SCROLLWIN_LINEUP)
        code = SB_LINEUP;
    else if (t == wxEVT_SCROLLWIN_LINEDOWN)
        code = SB_LINEDOWN;
    else if (t == wxEVT_SCROLLWIN_PAGEUP)
        code = SB_PAGEUP;
    else if (t == wxEVT_SCROLLWIN_PAGEDOWN)
        code = SB_PAGEDOWN;
    else if (t == wxEVT_SCROLLWIN_THUMBTRACK)
        code = SB_THUMBTRACK;
    else if (t == wxEVT_SCROLLWIN_THUMBRELEASE)
        code = SB_THUMBPOSITION;
    if (event.GetOrientation() == wxHORIZONTAL)
        OnHScroll(code, event.GetPosition());
    else
        OnVScroll(code, event.GetPosition());
}

// ---- Mouse

void CGridCtrl::TakeModifiers(bool shift, bool ctrl)
{
    // Cached so HostIsKeyDown can answer the core from the last input event instead of reading the
    // keyboard.
    m_bShift = shift;
    m_bCtrl = ctrl;
}

// On motion, the title tip is hidden once the pointer leaves its hover area, and the core sets the
// cursor before it handles the move. Every mouse event is then skipped, so other handlers and wx's
// default handling still see it.
void CGridCtrl::OnMouse(wxMouseEvent& event)
{
    TakeModifiers(event.ShiftDown(), event.ControlDown());
    const CPoint pt{event.GetX(), event.GetY()};
    const wxEventType t = event.GetEventType();
    if (t == wxEVT_MOTION) {
        if (m_pTitleTip && m_pTitleTip->IsShown() && !m_pTitleTip->InHover(wxPoint(pt.x, pt.y)))
            m_pTitleTip->Hide();
        OnSetCursor(pt);
        OnMouseMove(MouseFlags(event), pt);
    } else if (t == wxEVT_LEFT_DOWN) {
        OnLButtonDown(MouseFlags(event), pt);
    } else if (t == wxEVT_LEFT_UP) {
        OnLButtonUp(MouseFlags(event), pt);
    } else if (t == wxEVT_LEFT_DCLICK) {
        OnLButtonDblClk(MouseFlags(event), pt);
    }
    event.Skip();
}

// Only vertical wheel events scroll, and horizontal ones are dropped without Skip. The rotation is
// rescaled to 120 per notch: rotation 60 with delta 60 gives 120, and a zero delta gives 0 instead
// of a division.
void CGridCtrl::OnWheel(wxMouseEvent& event)
{
    if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL)
        return;
    TakeModifiers(event.ShiftDown(), event.ControlDown());
    // The core counts 120 per notch.
    const int delta = event.GetWheelDelta() > 0 ? event.GetWheelRotation() * 120 / event.GetWheelDelta() : 0;
    OnMouseWheel(MouseFlags(event), delta, CPoint{event.GetX(), event.GetY()});
}

void CGridCtrl::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    // Reports the lost capture to the core; wx requires a handler for this event in any window
    // that captures the mouse.
    OnCaptureChanged(true);
}

// Clicks on the title tip arrive in grid client coordinates and are replayed with MK_LBUTTON
// alone, so any modifier keys held at the time are not in the flags.
void CGridCtrl::ForwardTipClick(const wxPoint& p, bool doubleClick)
{
    const CPoint pt{p.x, p.y};
    if (doubleClick) {
        OnLButtonDblClk(MK_LBUTTON, pt);
        return;
    }
    OnLButtonDown(MK_LBUTTON, pt);
}

// ---- Keys

void CGridCtrl::OnKeyDownEvent(wxKeyEvent& event)
{
    TakeModifiers(event.ShiftDown(), event.ControlDown());
    // Any key press hides the title tip.
    HostHideTitleTip();
    const int code = event.GetKeyCode();
    // Ctrl shortcuts are checked before anything else, with Ctrl+Insert copying like Ctrl+C;
    // combinations that include Alt are left to other handlers.
    if (event.ControlDown() && !event.AltDown()) {
        switch (code) {
        case 'C':
        case WXK_INSERT:
            OnEditCopy();
            return;
        case 'X':
            OnEditCut();
            return;
        case 'V':
            OnEditPaste();
            return;
        case 'A':
            OnEditSelectAll();
            return;
        default:
            break;
        }
    }
    const unsigned vk = VirtualKey(code);
    // Tab goes to the core only when the core wants it; otherwise focus moves to the next control,
    // or to the previous one with Shift, which wxWANTS_CHARS would otherwise prevent.
    if (vk == VK_TAB && !WantsTab()) {
        Navigate(event.ShiftDown() ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward);
        return;
    }
    // Mapped keys are consumed without Skip, so they produce no wxEVT_CHAR; only skipped keys go
    // on to be typed as characters.
    if (vk != 0) {
        OnKeyDown(vk);
        return;
    }
    event.Skip();
}

void CGridCtrl::OnCharEvent(wxKeyEvent& event)
{
    TakeModifiers(event.ShiftDown(), event.ControlDown());
    const wxChar ch = event.GetUnicodeKey();
    // Characters typed with Ctrl held, or with no Unicode value, are passed on; all others go to
    // the core.
    if (ch == WXK_NONE || event.ControlDown()) {
        event.Skip();
        return;
    }
    OnChar(static_cast<unsigned>(ch));
}

void CGridCtrl::OnTimerEvent(wxTimerEvent&)
{
    // The single wx timer serves whichever id the core started last.
    OnTimer(m_nRunningTimer);
}

// ---- Host

bool CGridCtrl::HostExists() const
{
    // True only after Create and before the destructor clears m_bCreated, and only while a native
    // handle exists.
    return m_bCreated && GetHandle() != nullptr;
}

CRect CGridCtrl::HostClientRect() const
{
    const wxSize size = GetClientSize();
    return CRect{0, 0, size.x, size.y};
}

void CGridCtrl::HostInvalidate(const CRect* rc)
{
    // A null rect repaints the whole window, an empty rect repaints nothing, and otherwise only
    // that area is repainted; none of these erase the background.
    if (!rc) {
        wxWindow::Refresh(false);
        return;
    }
    if (rc->IsRectEmpty())
        return;
    RefreshRect(wxRect(rc->left, rc->top, rc->Width(), rc->Height()), false);
}

void CGridCtrl::HostSetScrollBar(int bar, bool show, int max, int page, int pos)
{
    // The core gives a max that is the last position, so wx's range is max + 1: max 99 with page
    // 10 gives range 100 and a thumb of 10. A page of 0 is raised to 1, and hiding sets the range
    // to zero.
    const int orient = bar == SB_HORZ ? wxHORIZONTAL : wxVERTICAL;
    if (show)
        SetScrollbar(orient, pos, std::max(1, page), max + 1, true);
    else
        SetScrollbar(orient, 0, 0, 0, true);
}

int CGridCtrl::HostScrollBarSize(int bar) const
{
    // The thickness of the platform's scroll bar: the height of a horizontal one or the width of a
    // vertical one.
    return wxSystemSettings::GetMetric(bar == SB_HORZ ? wxSYS_HSCROLL_Y : wxSYS_VSCROLL_X, this);
}

void CGridCtrl::HostCaptureMouse(bool capture)
{
    // Avoids capturing twice or releasing a capture the window does not hold, because wx capture
    // calls nest and an unmatched release asserts.
    if (capture && !HasCapture())
        CaptureMouse();
    else if (!capture && HasCapture())
        ReleaseMouse();
}

bool CGridCtrl::HostHasCapture() const
{
    return HasCapture();
}

void CGridCtrl::HostSetCursor(GridCursor cursor)
{
    // The cursor is set only when its kind changes; Arrow and any other unlisted kind restore the
    // default with wxNullCursor.
    if (cursor == m_cursor)
        return;
    m_cursor = cursor;
    switch (cursor) {
    case GridCursor::SizeWE:
        SetCursor(wxCursor(wxCURSOR_SIZEWE));
        break;
    case GridCursor::SizeNS:
        SetCursor(wxCursor(wxCURSOR_SIZENS));
        break;
    case GridCursor::Wait:
        SetCursor(wxCursor(wxCURSOR_WAIT));
        break;
    default:
        SetCursor(wxNullCursor);
        break;
    }
}

void CGridCtrl::HostStartTimer(unsigned id, int milliseconds)
{
    // Only one timer runs at a time: starting another replaces the id and restarts the interval.
    m_nRunningTimer = id;
    m_timer.Start(milliseconds);
}

void CGridCtrl::HostKillTimer(unsigned)
{
    // Whatever id is passed, this stops the single timer and clears the remembered id.
    m_timer.Stop();
    m_nRunningTimer = 0;
}

bool CGridCtrl::HostIsKeyDown(unsigned key) const
{
    // Only Shift and Control are known, taken from the last event's cached modifiers; every other
    // key reads as up.
    if (key == VK_SHIFT)
        return m_bShift;
    if (key == VK_CONTROL)
        return m_bCtrl;
    return false;
}

bool CGridCtrl::HostGetCursorPos(CPoint& pt) const
{
    // The pointer is read now rather than from an event, then converted to client coordinates, so
    // it can lie outside the window.
    const wxPoint p = ScreenToClient(wxGetMousePosition());
    pt = CPoint{p.x, p.y};
    return true;
}

long CGridCtrl::HostNotify(int code, int row, int col)
{
    // The event goes synchronously through the grid's own handlers and, as a command event, on up
    // to the parent; if a handler calls Veto the answer is -1, otherwise 0, including when no one
    // handles it.
    CGridNotifyEvent event(VX_EVT_GRID_NOTIFY, GetId());
    event.SetEventObject(this);
    event.SetCode(code);
    event.SetCell(row, col);
    HandleWindowEvent(event);
    return event.IsAllowed() ? 0 : -1;
}

long CGridCtrl::HostCacheHint(const CCellRange& range)
{
    // Tells the parent which range of cells is about to be needed in virtual mode; the answer is
    // always 0.
    CGridNotifyEvent event(VX_EVT_GRID_NOTIFY, GetId());
    event.SetEventObject(this);
    event.SetCode(GVN_ODCACHEHINT);
    event.SetRange(range);
    HandleWindowEvent(event);
    return 0;
}

long CGridCtrl::HostDisplayRequest(GRIDITEM& item)
{
    // The parent fills item in place during HandleWindowEvent, so its contents are ready when this
    // call returns.
    CGridNotifyEvent event(VX_EVT_GRID_NOTIFY, GetId());
    event.SetEventObject(this);
    event.SetCode(GVN_GETDISPINFO);
    event.SetCell(item.row, item.col);
    event.SetItem(&item);
    HandleWindowEvent(event);
    return 0;
}

void CGridCtrl::HostPostClickCommand()
{
    // The event is queued rather than sent, so the parent gets a button event with the grid's id
    // after the current handling ends; with no parent, nothing is sent.
    wxWindow* owner = GetParent();
    if (!owner)
        return;
    auto* event = new wxCommandEvent(wxEVT_BUTTON, GetId());
    event->SetEventObject(this);
    wxQueueEvent(owner->GetEventHandler(), event);
}

void CGridCtrl::HostSetFocusToGrid()
{
    SetFocus();
}

void* CGridCtrl::HostGetFocusWindow() const
{
    return wxWindow::FindFocus();
}

void CGridCtrl::HostRestoreFocusWindow(void* window)
{
    // Scrolling never moves the focus here; only the grid itself is given it back.
    if (window == static_cast<wxWindow*>(this) && wxWindow::FindFocus() != this)
        SetFocus();
}

bool CGridCtrl::HostSetClipboardText(const std::string& utf8)
{
    // The UTF-8 bytes become Unicode clipboard text, and the clipboard takes ownership of the data
    // object; returns false when the clipboard cannot be opened.
    if (!wxTheClipboard->Open())
        return false;
    bool ok = wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(utf8.data(), utf8.size())));
    wxTheClipboard->Close();
    return ok;
}

std::optional<std::string> CGridCtrl::HostGetClipboardText()
{
    // Returns nullopt when the clipboard cannot be opened, holds no text, or cannot be read; once
    // opened, the clipboard is closed on every path.
    if (!wxTheClipboard->Open())
        return std::nullopt;
    std::optional<std::string> out;
    if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT)) {
        wxTextDataObject data;
        if (wxTheClipboard->GetData(data)) {
            const wxScopedCharBuffer buf = data.GetText().ToUTF8();
            out = std::string(buf.data(), buf.length());
        }
    }
    wxTheClipboard->Close();
    return out;
}

bool CGridCtrl::HostClipboardHasText()
{
    if (!wxTheClipboard->Open())
        return false;
    bool has = wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT);
    wxTheClipboard->Close();
    return has;
}

int CGridCtrl::HostDoDragDrop(const std::string& utf8)
{
    // Runs a drag of the text that allows move as well as copy, and returns when the drag ends; a
    // cancel or an error gives DROPEFFECT_NONE.
    wxTextDataObject data(wxString::FromUTF8(utf8.data(), utf8.size()));
    wxDropSource source(data, this);
    switch (source.DoDragDrop(wxDrag_AllowMove)) {
    case wxDragCopy:
        return DROPEFFECT_COPY;
    case wxDragMove:
        return DROPEFFECT_MOVE;
    default:
        return DROPEFFECT_NONE;
    }
}

IInPlaceEditor* CGridCtrl::HostCreateEditor(const CRect& rc, unsigned format, int id, int row, int col,
                                            const std::wstring& text, unsigned firstChar, EditStart reason)
{
    // The title tip is hidden before the editor appears. An editor without a native window is
    // destroyed and null is returned; m_pEditor is a weak reference, so it reads null once the
    // editor is destroyed.
    HostHideTitleTip();
    auto* editor = new CInPlaceEdit(this, rc, format, id, row, col, text, firstChar, reason);
    if (!editor->GetHandle()) {
        editor->Destroy();
        return nullptr;
    }
    m_pEditor = editor;
    return editor;
}

void CGridCtrl::EditorEnded(CInPlaceEdit* editor, int row, int col, const wxString& text, unsigned lastKey)
{
    // The reference is cleared only when the ending editor is the current one, so a late report
    // from an older editor leaves a newer one in place.
    if (m_pEditor == editor)
        m_pEditor = nullptr;
    OnEndInPlaceEdit(row, col, text.ToStdWstring(), lastKey);
}

void CGridCtrl::HostShowTitleTip(const CRect& rcTitle, const std::wstring& text, const CRect& rcHover,
                                 const LOGFONT* font, COLORREF textColour, COLORREF backColour)
{
    // The title tip is created as a child window on first use and reused after that.
    if (!m_pTitleTip)
        m_pTitleTip = new CTitleTip(this);
    m_pTitleTip->ShowTip(rcTitle, text, rcHover, font, textColour, backColour);
}

void CGridCtrl::HostHideTitleTip()
{
    if (m_pTitleTip)
        m_pTitleTip->Hide();
}

ITextMeasurer* CGridCtrl::HostMeasurer(const LOGFONT& font)
{
    // Returns null before Create has built the measuring canvas; otherwise every caller shares the
    // one canvas, and each call sets its font for the next user.
    if (!m_pMeasure)
        return nullptr;
    m_pMeasure->SetFont(font);
    return m_pMeasure.get();
}
