/*
 * Draws and drives a link control. Mouse handlers feed a PressTracker, and CurrentState combines
 * it with the disabled flag into one state. OnPaint asks PlanPaint where the icon, text and
 * underline go for that state. After the icons or font change, the size is refitted once, lazily,
 * in the next paint through FitSize. A release inside the link that completes a press follows the
 * target and then sends wxEVT_BUTTON.
 */
#include "controls/CHyperLink.h"

#include "controls/AppFonts.h"
#include "controls/ControlColours.h"
#include "controls/OpenExternal.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

using namespace hyperlink;

CHyperLink::CHyperLink(wxWindow* parent, wxWindowID id, const wxString& text, const wxPoint& pos,
                       const wxSize& size)
    : CHyperLink(parent, id, text, pos, size, Variant{})
{
}

CHyperLink::CHyperLink(wxWindow* parent, wxWindowID id, const wxString& text, const wxPoint& pos,
                       const wxSize& size, Variant variant)
    : wxWindow(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS),
      m_variant(variant)
{
    SetLabel(text);
    Init();
}

CHyperLink::~CHyperLink()
{
    // Releases any mouse capture this window still holds before it is destroyed.
    if (HasCapture())
        ReleaseMouse();
}

void CHyperLink::Init()
{
    m_font = MakeAppFont("Arial");
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(*wxWHITE);
    Bind(wxEVT_PAINT, &CHyperLink::OnPaint, this);
    Bind(wxEVT_ENTER_WINDOW, &CHyperLink::OnEnter, this);
    Bind(wxEVT_LEAVE_WINDOW, &CHyperLink::OnLeave, this);
    Bind(wxEVT_MOTION, &CHyperLink::OnMotion, this);
    Bind(wxEVT_LEFT_DOWN, &CHyperLink::OnDown, this);
    Bind(wxEVT_LEFT_DCLICK, &CHyperLink::OnDoubleClick, this);
    Bind(wxEVT_LEFT_UP, &CHyperLink::OnUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CHyperLink::OnCaptureLost, this);
    // A window that starts out disabled goes through the Enable override, so m_bDisabled and the
    // cursor agree with it from the start.
    if (!IsThisEnabled())
        Enable(false);
    else
        SetCursor(wxCursor(wxCURSOR_HAND));
}

void CHyperLink::SetText(const std::wstring& text)
{
    m_strText = text;
    Refresh();
}

void CHyperLink::ClearText()
{
    m_strText.reset();
    Refresh();
}

void CHyperLink::SetLabel(const wxString& label)
{
    wxWindow::SetLabel(label);
    Refresh();
}

void CHyperLink::SetURL(const std::wstring& target)
{
    m_strURL = target;
}

void CHyperLink::SetColours(VxColorRef normal, VxColorRef hover, VxColorRef pressed)
{
    m_colours.normal = normal;
    m_colours.hover = hover;
    m_colours.pressed = pressed;
    Refresh();
}

void CHyperLink::SetIcons(const wxBitmap& normal, const wxBitmap& hover, const wxBitmap& pressed, unsigned iconFlags)
{
    m_iconNormal = normal;
    m_iconHover = hover;
    m_iconPressed = pressed;
    m_nIconFlags = iconFlags;
    m_bSizePending = true;
    Refresh();
}

int CHyperLink::FollowLink()
{
    if (m_strURL.empty() || !m_bFollowLink)
        return -1;
    OpenExternal(m_strURL);
    return 0;
}

bool CHyperLink::Enable(bool enable)
{
    // A disabled link keeps receiving mouse events but stays inert.
    m_bDisabled = !enable;
    if (m_bDisabled) {
        // The Enable override never calls wxWindow::Enable; the handlers test m_bDisabled instead.
        // m_press.Leave() clears hover and press, so re-enabling starts from the normal state.
        SetCursor(wxNullCursor);
        m_press.Leave();
    } else {
        SetCursor(wxCursor(wxCURSOR_HAND));
    }
    Refresh();
    return true;
}

State CHyperLink::CurrentState() const
{
    return StateOf(m_bDisabled, m_press.Hover(), m_press.Pressed());
}

std::wstring CHyperLink::ShownText() const
{
    // A stored text wins even when it is empty; ClearText brings the label back.
    return m_strText ? *m_strText : GetLabel().ToStdWstring();
}

wxSize CHyperLink::DoGetBestClientSize() const
{
    wxClientDC dc(const_cast<CHyperLink*>(this));
    dc.SetFont(m_font);
    wxSize text = dc.GetTextExtent(ShownText());
    // When FitSize gives width 0, the size is the text plus 2 pixels, at least 18 high; for
    // example, 60 x 14 text gives 62 x 18.
    Size fit = FitSize(text.x, text.y, m_nIconFlags, m_bLeftSpace);
    if (fit.width == 0)
        return wxSize(text.x + 2, std::max(text.y + 2, 18));
    return wxSize(fit.width, fit.height);
}

void CHyperLink::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    dc.SetFont(m_font);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    const wxSize client = GetClientSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(0, 0, client.x, client.y);
    m_colours.background = kBackgroundColour;

    const std::wstring text = ShownText();
    wxCoord textWidth = 0, textHeight = 0;
    dc.GetTextExtent(text, &textWidth, &textHeight);
    // Empty text still gets a line height, so placement and the underline have a height to work
    // from.
    if (text.empty())
        textHeight = dc.GetCharHeight();

    int height = client.y;
    // The fit is taken once per pending change; a zero width from FitSize leaves it pending for
    // the next paint.
    if (m_bSizePending) {
        Size fit = FitSize(textWidth, textHeight, m_nIconFlags, m_bLeftSpace);
        if (fit.width > 0) {
            m_bSizePending = false;
            if (wxSize(fit.width, fit.height) != GetSize()) {
                SetSize(fit.width, fit.height);
                // With repaintOnFit, this paint stops and a fresh one draws at the new size;
                // otherwise the new height is used for the rest of this paint.
                if (m_variant.repaintOnFit) {
                    Refresh();
                    return;
                }
                // This paint goes on in the new size.
                height = fit.height;
            }
        }
    }

    const State state = CurrentState();
    const wxBitmap* icon = nullptr;
    // Any other state leaves icon null, and hasIcon is then false.
    if (state == State::Normal)
        icon = &m_iconNormal;
    else if (state == State::Hover)
        icon = &m_iconHover;
    else if (state == State::Pressed)
        icon = &m_iconPressed;
    const bool hasIcon = icon && icon->IsOk();
    PaintPlan plan = PlanPaint(state, m_colours, m_nIconFlags, hasIcon, m_bLeftSpace, m_bUnderlineNormal,
                               height, textWidth, textHeight);
    if (plan.iconSide == IconSide::Left || plan.iconSide == IconSide::Both)
        dc.DrawBitmap(*icon, plan.leftIconX, plan.iconY, true);
    if (plan.iconSide == IconSide::Right || plan.iconSide == IconSide::Both)
        dc.DrawBitmap(*icon, plan.rightIconX, plan.iconY, true);

    dc.SetTextForeground(ToWxColour(plan.textColour));
    dc.DrawText(text, plan.textX, plan.textY);
    dc.SetPen(wxPen(ToWxColour(plan.underlineColour), 1, wxPENSTYLE_SOLID));
    // The underline is always drawn; its colour comes from the plan, which was given
    // m_bUnderlineNormal.
    dc.DrawLine(plan.textX, plan.underlineY, plan.textX + textWidth, plan.underlineY);
}

void CHyperLink::OnEnter(wxMouseEvent& event)
{
    if (!m_bDisabled) {
        // Passing LeftIsDown lets the tracker decide whether entering with the button held resumes
        // a press.
        m_press.Enter(event.LeftIsDown());
        Refresh();
    }
    event.Skip();
}

void CHyperLink::OnLeave(wxMouseEvent& event)
{
    if (!m_bDisabled) {
        m_press.Leave();
        Refresh();
    }
    event.Skip();
}

void CHyperLink::OnMotion(wxMouseEvent& event)
{
    if (!m_bDisabled) {
        // The toolkit may hold the pointer for us while the button is down; leaving the link
        // then ends the press just as a leave does.
        const bool inside = wxRect(GetClientSize()).Contains(event.GetPosition());
        // Only changes of hover trigger a repaint, so motion within the link costs no repaint.
        if (!inside && m_press.Hover()) {
            m_press.Leave();
            Refresh();
        } else if (inside && !m_press.Hover()) {
            m_press.Enter(false);
            Refresh();
        }
    }
    event.Skip();
}

void CHyperLink::OnDown(wxMouseEvent& event)
{
    if (m_bDisabled)
        return;
    // A press can arrive with no enter seen first, so hover is set before Down.
    if (!m_press.Hover())
        m_press.Enter(false);
    m_press.Down();
    Refresh();
}

void CHyperLink::OnDoubleClick(wxMouseEvent& event)
{
    if (m_bDisabled)
        return;
    if (!m_press.Hover())
        m_press.Enter(false);
    // The second click of a double click counts as a press too, through DoubleClick.
    m_press.DoubleClick();
    Refresh();
}

void CHyperLink::OnUp(wxMouseEvent& event)
{
    if (m_bDisabled)
        return;
    const bool inside = wxRect(GetClientSize()).Contains(event.GetPosition());
    // Up reports whether the release completes a click, which needs the release to be inside.
    const bool click = m_press.Up(inside);
    Refresh();
    if (!click)
        return;
    // The result is ignored, so a link without a target still notifies its parent.
    FollowLink();
    // The link may be gone once the parent has handled the click: nothing of it is used after.
    if (GetId() != 0 && GetParent()) {
        wxCommandEvent command(wxEVT_BUTTON, GetId());
        command.SetEventObject(this);
        HandleWindowEvent(command);
    }
}

void CHyperLink::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    // Losing capture ends hover and press, so the link cannot stay drawn as pressed.
    m_press.Leave();
    Refresh();
}
