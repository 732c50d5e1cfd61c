// A label that looks and behaves like a web link: underlined text in a state colour on white,
// optional 16 x 16 icons per state, the hand cursor over it. A click opens the link target
// (when it has one and following is on) through OpenExternal and then reaches the parent as
// wxEVT_BUTTON with the link's id, so a page can use a link as a button.
#pragma once

#include "controls/HyperLinkRules.h"

#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/window.h>

#include <optional>
#include <string>

class CHyperLink : public wxWindow {
public:
    // A disabled link (Disable() before or after creation) stays inert: no hand cursor, no
    // follow, no notification.
    CHyperLink(wxWindow* parent, wxWindowID id, const wxString& text,
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);
    ~CHyperLink() override;

    // The text drawn; without one the window label is drawn, read at each paint.
    void SetText(const std::wstring& text);
    void ClearText();
    // The link target (a web or mail address, or a workbook path); empty means none.
    void SetURL(const std::wstring& target);
    const std::wstring& GetURL() const { return m_strURL; }
    void SetFollowLink(bool follow) { m_bFollowLink = follow; }
    void SetUnderlineNormal(bool underline) { m_bUnderlineNormal = underline; Refresh(); }
    void SetLeftSpace(bool leftSpace) { m_bLeftSpace = leftSpace; Refresh(); }
    void SetColours(VxColorRef normal, VxColorRef hover, VxColorRef pressed);
    void SetIcons(const wxBitmap& normal, const wxBitmap& hover, const wxBitmap& pressed,
                  unsigned iconFlags = hyperlink::kDefaultIconFlags);
    void SetLinkFont(const wxFont& font) { m_font = font; m_bSizePending = true; Refresh(); }

    // -1 when there is no target or following is off; else opens it and returns 0.
    int FollowLink();

    // Without a stored text the new label shows at once.
    void SetLabel(const wxString& label) override;
    bool Enable(bool enable = true) override;
    hyperlink::State CurrentState() const;
    // The text drawn: the stored text, else the window label.
    std::wstring ShownText() const;

protected:
    struct Variant { bool repaintOnFit = true; };
    CHyperLink(wxWindow* parent, wxWindowID id, const wxString& text, const wxPoint& pos,
               const wxSize& size, Variant variant);
    wxSize DoGetBestClientSize() const override;

private:
    void Init();
    void OnPaint(wxPaintEvent& event);
    void OnEnter(wxMouseEvent& event);
    void OnLeave(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnDown(wxMouseEvent& event);
    void OnDoubleClick(wxMouseEvent& event);
    void OnUp(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);

    Variant m_variant;
    std::optional<std::wstring> m_strText;
    std::wstring m_strURL;
    bool m_bUnderlineNormal = false;
    bool m_bFollowLink = true;
    bool m_bLeftSpace = false;
    wxFont m_font;
    hyperlink::Colours m_colours;
    wxBitmap m_iconNormal, m_iconHover, m_iconPressed;
    unsigned m_nIconFlags = hyperlink::kDefaultIconFlags;
    bool m_bDisabled = false;
    bool m_bSizePending = true;
    hyperlink::PressTracker m_press;
};
