/*
 * Implements IGridCanvas on a wxDC. FontFor builds fonts from logical fonts: it maps face names,
 * sizes each font by its pixel em and caches the result. When the DC has a cairo context (GTK3)
 * and the font has no underline or strike-out, plain Latin text is measured and drawn straight
 * with cairo toy fonts; everything else goes through the wxDC. State holds the pen, font, text
 * colour and clip; Save pushes it, and Restore pops it and reapplies what changed. Line height and
 * ascent are cached, and both SetFont and SetMapping reset them.
 */
#include "controls/grid/WxGridCanvas.h"

#include "controls/WxFileNames.h"

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/log.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "controls/grid/core/FontFaceMap.h"

#include <cairo.h>
#include <wx/graphics.h>

namespace {

std::wstring FontKey(const LOGFONT& lf)
{
    // Key for the wx font cache: height, weight, the italic, underline and strike-out flags, and
    // the face name, so each size and style gets its own entry.
    return std::to_wstring(lf.lfHeight) + L"|" + std::to_wstring(lf.lfWeight) + L"|" + std::to_wstring(lf.lfItalic) +
           std::to_wstring(lf.lfUnderline) + std::to_wstring(lf.lfStrikeOut) + L"|" + lf.lfFaceName;
}

wxPenStyle PenStyle(int style)
{
    switch (style) {
    // Dash-dot-dot has no wx style of its own and draws as dot-dash. Unknown styles draw solid.
    case PS_DASH:
        return wxPENSTYLE_LONG_DASH;
    case PS_DOT:
        return wxPENSTYLE_DOT;
    case PS_DASHDOT:
    case PS_DASHDOTDOT:
        return wxPENSTYLE_DOT_DASH;
    case PS_NULL:
        return wxPENSTYLE_TRANSPARENT;
    default:
        return wxPENSTYLE_SOLID;
    }
}

std::string Latin1ToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (wchar_t c : text) {
        auto u = static_cast<unsigned>(c);
        // Writes two-byte UTF-8, which is correct for code points below 0x800; FastText only lets
        // through characters up to 0x24F. Example: 0xE9 gives 0xC3 0xA9.
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// The font's size in pixels (its em), the same for every way text is drawn. A negative height
// is the character height; a positive one the height of the whole cell (the character height
// plus the leading, about 1.2 times it in these families).
int EmPixels(const LOGFONT& lf)
{
    // Examples: -16 gives 16, 18 gives 18*5/6 = 15, and 0 gives 12. The result stays within
    // 1..400.
    const int pixels = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight > 0 ? std::max(1, lf.lfHeight * 5 / 6) : 12;
    return std::clamp(pixels, 1, 400);
}

// The font with an em of exactly that many pixels. A wx font made from a pixel size is
// given the largest whole point size whose line fits the pixels, which draws its characters
// a good deal smaller than the same font at that size through cairo; a font description
// with an absolute size does not.
wxFont WithEmPixels(const wxFont& font, int pixels)
{
    wxString desc = font.GetNativeFontInfoDesc();
    // The description ends with its size: replace it.
    const size_t space = desc.rfind(' ');
    // The last word is taken as the size only when it consists solely of digits, dots, 'p' and
    // 'x'.
    if (space != wxString::npos && desc.find_first_not_of(wxT("0123456789.px"), space + 1) == wxString::npos)
        desc.erase(space);
    wxFont sized;
    // On an empty description, or one the font system rejects, the font keeps its original size.
    if (desc.empty() || !sized.SetNativeFontInfo(desc + wxString::Format(wxT(" %dpx"), pixels)) || !sized.IsOk())
        return font;
    return sized;
}

struct FastFont {
    cairo_font_face_t* face = nullptr;
    double size = 0;
};

FastFont FastFontFor(const LOGFONT& lf)
{
    // Faces are kept for the life of the program and never destroyed. A face that failed to create
    // is stored as null, so it is not tried again and SetFont turns the fast path off for it.
    static std::map<std::wstring, cairo_font_face_t*> faces;
    const std::wstring family = VxMapFontFace(lf.lfFaceName);
    // Only the family, bold (weight 600 or more) and italic pick the face. The size comes from
    // EmPixels on each call.
    const std::wstring key = family + L"|" + std::to_wstring(lf.lfWeight >= 600) + std::to_wstring(lf.lfItalic != 0);
    auto it = faces.find(key);
    if (it == faces.end()) {
        const std::string name = Latin1ToUtf8(family);
        cairo_font_face_t* face = cairo_toy_font_face_create(
            name.c_str(), lf.lfItalic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
            lf.lfWeight >= 600 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
            cairo_font_face_destroy(face);
            face = nullptr;
        }
        it = faces.emplace(key, face).first;
    }
    return FastFont{it->second, static_cast<double>(EmPixels(lf))};
}

}  // namespace

wxFont CWxGridCanvas::FontFor(const LOGFONT& lf)
{
    // Each distinct logical font is built once, and the cache grows with each new key.
    static std::map<std::wstring, wxFont> cache;
    const std::wstring key = FontKey(lf);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    const int pixels = EmPixels(lf);
    // Built from a pixel height, then resized by WithEmPixels to an exact em. An unusable font
    // falls back to wxNORMAL_FONT first.
    wxFontInfo info(wxSize(0, pixels));
    info.FaceName(wxString(VxMapFontFace(lf.lfFaceName)));
    if (lf.lfWeight >= 600)
        info.Bold();
    if (lf.lfItalic)
        info.Italic();
    wxFont font(info);
    if (!font.IsOk())
        font = *wxNORMAL_FONT;
    font = WithEmPixels(font, pixels);
    // Underline and strike-out are set on the resized font.
    font.SetUnderlined(lf.lfUnderline != 0);
    font.SetStrikethrough(lf.lfStrikeOut != 0);
    cache.emplace(key, font);
    return font;
}

LOGFONT CWxGridCanvas::LogFontFrom(const wxFont& font)
{
    LOGFONT lf;
    // Uses a negative height, the character-height form that EmPixels reads back, so
    // FontFor(LogFontFrom(f)) asks for f's pixel height. The weight collapses to 700 or 400.
    lf.lfHeight = -std::max(1, font.GetPixelSize().GetHeight());
    lf.lfWeight = font.GetWeight() >= wxFONTWEIGHT_BOLD ? 700 : 400;
    lf.lfItalic = font.GetStyle() == wxFONTSTYLE_ITALIC;
    lf.lfUnderline = font.GetUnderlined();
    lf.lfStrikeOut = font.GetStrikethrough();
    lf.lfFaceName = font.GetFaceName().ToStdWstring();
    return lf;
}

CWxGridCanvas::CWxGridCanvas(wxDC& dc, const CRect& clip, bool printing)
    : m_dc(dc), m_bPrinting(printing), m_baseClip(clip)
{
    m_state.clip = clip;
    // The pen starts transparent, so Line draws nothing until SetPen is called.
    m_state.pen = *wxTRANSPARENT_PEN;
    m_dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
#ifdef __WXGTK3__
    // Only GTK3 builds look for the cairo context. Elsewhere m_cr stays null and all text goes
    // through the wxDC.
    if (wxGraphicsContext* gc = m_dc.GetGraphicsContext())
        m_cr = static_cast<cairo_t*>(gc->GetNativeContext());
#endif
}

bool CWxGridCanvas::FastText(std::wstring_view text) const
{
    if (!m_cr || !m_bFastFont)
        return false;
    for (wchar_t c : text)
        if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c > 0x24F)
            return false;
    return true;
}

void CWxGridCanvas::SelectFastFont()
{
    cairo_set_font_face(m_cr, m_fastFace);
    cairo_set_font_size(m_cr, m_fastSize);
}

int CWxGridCanvas::TextWidth(std::wstring_view text)
{
    if (text.empty())
        return 0;
    if (FastText(text)) {
        SelectFastFont();
        cairo_text_extents_t e;
        cairo_text_extents(m_cr, Latin1ToUtf8(text).c_str(), &e);
        // The advance is rounded to the nearest pixel.
        return static_cast<int>(e.x_advance + 0.5);
    }
    wxCoord w = 0, h = 0;
    m_dc.GetTextExtent(wxString(text.data(), text.size()), &w, &h);
    return w;
}

int CWxGridCanvas::LineHeight()
{
    // Computed once per font or mapping. The cairo path rounds ascent plus descent up, and also
    // records the ascent that TextOut and Ascent use.
    if (m_nLineHeight < 0 && m_cr && m_bFastFont) {
        SelectFastFont();
        cairo_font_extents_t fe;
        cairo_font_extents(m_cr, &fe);
        m_fastAscent = fe.ascent;
        m_nLineHeight = static_cast<int>(fe.ascent + fe.descent + 0.999);
    }
    if (m_nLineHeight < 0) {
        wxCoord w = 0, h = 0;
        // Without cairo, the height of "Ag" stands for the line height.
        m_dc.GetTextExtent(wxT("Ag"), &w, &h);
        m_nLineHeight = h;
    }
    return m_nLineHeight;
}

void CWxGridCanvas::FillRect(const CRect& rc, COLORREF colour)
{
    if (rc.IsRectEmpty())
        return;
    // The fill has no outline. The current pen is put back afterwards because the DC's pen is
    // shared with Line and Polygon.
    m_dc.SetPen(*wxTRANSPARENT_PEN);
    m_dc.SetBrush(wxBrush(ToWx(colour)));
    m_dc.DrawRectangle(rc.left, rc.top, rc.Width(), rc.Height());
    m_dc.SetPen(m_state.pen);
}

void CWxGridCanvas::FrameRect(const CRect& rc, COLORREF colour)
{
    if (rc.IsRectEmpty())
        return;
    // Draws a one-pixel outline in the colour, with nothing filled.
    m_dc.SetPen(wxPen(ToWx(colour), 1));
    m_dc.SetBrush(*wxTRANSPARENT_BRUSH);
    m_dc.DrawRectangle(rc.left, rc.top, rc.Width(), rc.Height());
    m_dc.SetPen(m_state.pen);
}

void CWxGridCanvas::SetPen(COLORREF colour, int width, int style)
{
    // Widths below 1 become 1.
    m_state.pen = wxPen(ToWx(colour), std::max(1, width), PenStyle(style));
    m_dc.SetPen(m_state.pen);
}

void CWxGridCanvas::SetNullPen()
{
    m_state.pen = *wxTRANSPARENT_PEN;
    m_dc.SetPen(m_state.pen);
}

void CWxGridCanvas::Line(int x1, int y1, int x2, int y2)
{
    // A null pen draws nothing.
    if (m_state.pen.GetStyle() == wxPENSTYLE_TRANSPARENT)
        return;
    m_dc.DrawLine(x1, y1, x2, y2);
}

void CWxGridCanvas::Polygon(const CPoint* points, int count)
{
    if (count < 2)
        return;
    std::vector<wxPoint> pts;
    for (int i = 0; i < count; ++i)
        pts.emplace_back(points[i].x, points[i].y);
    // Draws the outline only, with the current pen. Fewer than two points draw nothing.
    m_dc.SetBrush(*wxTRANSPARENT_BRUSH);
    m_dc.DrawPolygon(static_cast<int>(pts.size()), pts.data());
}

void CWxGridCanvas::SetFont(const LOGFONT& font)
{
    // Setting the same font again keeps the cached metrics.
    if (m_state.hasFont && m_state.font == font)
        return;
    m_state.font = font;
    m_state.hasFont = true;
    m_dc.SetFont(FontFor(font));
    m_nLineHeight = -1;
    m_nAscent = -1;
    // The cairo path is off for underlined or struck-out fonts, and when no face could be made.
    m_bFastFont = m_cr && !font.lfUnderline && !font.lfStrikeOut;
    if (m_bFastFont) {
        FastFont ff = FastFontFor(font);
        m_fastFace = ff.face;
        m_fastSize = ff.size;
        m_bFastFont = ff.face != nullptr;
    }
}

void CWxGridCanvas::SetTextColour(COLORREF colour)
{
    m_state.text = colour;
    m_dc.SetTextForeground(ToWx(colour));
}

void CWxGridCanvas::TextOut(int x, int y, std::wstring_view text)
{
    if (FastText(text)) {
        // LineHeight fills m_fastAscent if this font has not been measured yet. Cairo places text
        // by its baseline, so the ascent is added to the top.
        LineHeight();
        SelectFastFont();
        // The colour is set on each call because cairo's source is not the DC's text colour.
        cairo_set_source_rgb(m_cr, VxRed(m_state.text) / 255.0, VxGreen(m_state.text) / 255.0,
                             VxBlue(m_state.text) / 255.0);
        cairo_move_to(m_cr, x, y + m_fastAscent);
        cairo_show_text(m_cr, Latin1ToUtf8(text).c_str());
        // Clears the current point that show_text leaves behind.
        cairo_new_path(m_cr);
        return;
    }
    // The line's own height can differ (characters from a fallback font): its baseline is
    // put where the font's own is, so that all texts in one font stand on one line.
    const wxString line(text.data(), text.size());
    wxCoord w = 0, h = 0, descent = 0;
    m_dc.GetTextExtent(line, &w, &h, &descent);
    // Example: with a font ascent of 12, a line of height 18 and descent 4 has a line ascent of
    // 14, so it is drawn 2 pixels higher.
    m_dc.DrawText(line, x, y + Ascent() - (h - descent));
}

int CWxGridCanvas::Ascent()
{
    LineHeight();
    // With cairo text, the rounded cairo ascent is used, which matches where TextOut puts the
    // baseline.
    if (m_cr && m_bFastFont)
        return static_cast<int>(m_fastAscent + 0.5);
    if (m_nAscent < 0) {
        wxCoord w = 0, h = 0, descent = 0;
        m_dc.GetTextExtent(wxT("Ag"), &w, &h, &descent);
        m_nAscent = h - descent;
    }
    return m_nAscent;
}

bool CWxGridCanvas::DrawPicture(const std::wstring& path, const CRect& rc, int width, int height)
{
    std::error_code ec;
    // An empty path, a path that is not a regular file, or an image that fails to load returns
    // false and draws nothing.
    if (path.empty() || !std::filesystem::is_regular_file(VxTextPath(path), ec))
        return false;
    // Keeps wx from reporting load errors while this object lives.
    wxLogNull quiet;
    wxImage image;
    if (!image.LoadFile(WxPathName(VxTextPath(path))) || !image.IsOk())
        return false;
    if (width > 0 && height > 0)
        image.Rescale(width, height, wxIMAGE_QUALITY_HIGH);
    int w = image.GetWidth(), h = image.GetHeight();
    // Shrinks only, keeping the aspect ratio, and the image is then centred. Example: 200x100 into
    // 50x50 gives scale min(0.25, 0.5) = 0.25, so 50x25, drawn 12 pixels below the top.
    if (w > rc.Width() || h > rc.Height()) {
        double scale = std::min(double(rc.Width()) / w, double(rc.Height()) / h);
        w = std::max(1, int(w * scale));
        h = std::max(1, int(h * scale));
        image.Rescale(w, h, wxIMAGE_QUALITY_HIGH);
    }
    // The final true draws the bitmap with its mask.
    m_dc.DrawBitmap(wxBitmap(image), rc.left + (rc.Width() - w) / 2, rc.top + (rc.Height() - h) / 2, true);
    return true;
}

void CWxGridCanvas::Save()
{
    m_stack.push_back(m_state);
}

void CWxGridCanvas::Restore()
{
    // Restore without a matching Save does nothing.
    if (m_stack.empty())
        return;
    State old = m_state;
    m_state = m_stack.back();
    m_stack.pop_back();
    m_dc.SetPen(m_state.pen);
    // Only a changed font is reselected. hasFont is cleared first so that SetFont does not skip
    // the font as equal.
    if (m_state.hasFont && !(old.hasFont && old.font == m_state.font)) {
        const LOGFONT font = m_state.font;
        m_state.hasFont = false;
        SetFont(font);
    }
    m_dc.SetTextForeground(ToWx(m_state.text));
    // The DC clip is rebuilt only when the clip changed.
    if (!(old.clip == m_state.clip))
        ApplyClip();
}

void CWxGridCanvas::ClipRect(const CRect& rc)
{
    CRect both;
    // Clips only narrow the current clip. With no overlap, the clip becomes an empty rectangle at
    // rc's top-left, which hides all later drawing.
    if (!both.Intersect(m_state.clip, rc))
        both = CRect{rc.left, rc.top, rc.left, rc.top};
    m_state.clip = both;
    ApplyClip();
}

void CWxGridCanvas::ApplyClip()
{
    // wx intersects a new clipping region with the existing one, so the old region is removed
    // first; this lets Restore widen the clip again.
    m_dc.DestroyClippingRegion();
    const CRect& c = m_state.clip;
    // Negative sizes are clamped to 0.
    m_dc.SetClippingRegion(c.left, c.top, std::max(0, c.Width()), std::max(0, c.Height()));
}

bool CWxGridCanvas::GetClipBox(CRect& rc)
{
    // Reports the clip given at construction or by SetMapping, not the one narrowed by ClipRect.
    // Returns false when that clip is empty.
    if (m_baseClip.IsRectEmpty())
        return false;
    rc = m_baseClip;
    return true;
}

int CWxGridCanvas::ColourCount() const
{
    // A monochrome DC reports 2 colours, any other 2^24.
    return m_dc.GetDepth() == 1 ? 2 : 1 << 24;
}

void CWxGridCanvas::SetMapping(CSize logical, CSize device, CPoint offset)
{
    // Ignored when a logical size is zero or negative.
    if (logical.cx <= 0 || logical.cy <= 0)
        return;
    // Example: a logical width of 1000 on 500 device units gives an x scale of 0.5.
    m_dc.SetUserScale(double(device.cx) / logical.cx, double(device.cy) / logical.cy);
    m_dc.SetLogicalOrigin(-offset.x, -offset.y);
    // Text metrics depend on the scale, so the cached heights are dropped. The clip resets to the
    // logical area and the DC clip is removed.
    m_nLineHeight = -1;
    m_nAscent = -1;
    m_baseClip = CRect{-offset.x, -offset.y, logical.cx, logical.cy};
    m_state.clip = m_baseClip;
    m_dc.DestroyClippingRegion();
}
