// The grid's canvas on a wxDC: fills, lines, frames, polygons, text in logical fonts (face
// names mapped to the fonts this desktop has), pictures, clipping.
#pragma once

#include <wx/dc.h>
#include <wx/font.h>

#include <map>
#include <string>
#include <vector>

#include "controls/grid/core/GridCanvas.h"

class CWxGridCanvas : public IGridCanvas {
public:
    CWxGridCanvas(wxDC& dc, const CRect& clip, bool printing = false);

    int TextWidth(std::wstring_view text) override;
    int LineHeight() override;
    void FillRect(const CRect& rc, COLORREF colour) override;
    void FrameRect(const CRect& rc, COLORREF colour) override;
    void SetPen(COLORREF colour, int width, int style) override;
    void SetNullPen() override;
    void Line(int x1, int y1, int x2, int y2) override;
    void Polygon(const CPoint* points, int count) override;
    void SetFont(const LOGFONT& font) override;
    void SetTextColour(COLORREF colour) override;
    void TextOut(int x, int y, std::wstring_view text) override;
    bool DrawPicture(const std::wstring& path, const CRect& rc, int width, int height) override;
    void Save() override;
    void Restore() override;
    void ClipRect(const CRect& rc) override;
    bool GetClipBox(CRect& rc) override;
    bool IsPrinting() const override { return m_bPrinting; }
    int ColourCount() const override;
    void SetMapping(CSize logical, CSize device, CPoint offset) override;

    // The wx font for a logical font (cached for the life of the program).
    static wxFont FontFor(const LOGFONT& lf);
    static wxColour ToWx(COLORREF c) { return wxColour(VxRed(c), VxGreen(c), VxBlue(c)); }
    static COLORREF FromWx(const wxColour& c) { return VxRgb(c.Red(), c.Green(), c.Blue()); }
    static LOGFONT LogFontFrom(const wxFont& font);

private:
    struct State {
        wxPen pen;
        LOGFONT font;
        bool hasFont = false;
        COLORREF text = 0;
        CRect clip;
    };
    void ApplyClip();
    // Plain text (Latin script, no underline or strike-out) goes straight to cairo.
    bool FastText(std::wstring_view text) const;
    void SelectFastFont();
    // Baseline below the top of a line in the current font.
    int Ascent();

    wxDC& m_dc;
    bool m_bPrinting;
    CRect m_baseClip;
    State m_state;
    std::vector<State> m_stack;
    int m_nLineHeight = -1;
    int m_nAscent = -1;
    struct _cairo* m_cr = nullptr;
    struct _cairo_font_face* m_fastFace = nullptr;
    double m_fastSize = 0;
    double m_fastAscent = 0;
    bool m_bFastFont = false;
};
