// Plain value types of the grid: colours, logical fonts, text-format flags, key codes, points
// and rectangles. Nothing here depends on a window toolkit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "controls/VxColorRef.h"

// 0x00BBGGRR, as colour values are stored in workbooks and in the cells (VxRgb and its parts).
using COLORREF = VxColorRef;

// "Take the default cell's colour".
constexpr COLORREF CLR_DEFAULT = 0xFF000000u;

// The colours the grid takes from the desktop; the window layer may replace them.
struct GridSystemColours {
    COLORREF windowText = VxRgb(0, 0, 0);
    COLORREF window = VxRgb(255, 255, 255);
    COLORREF face3D = VxRgb(240, 240, 240);
    COLORREF shadow3D = VxRgb(160, 160, 160);
    COLORREF highlight3D = VxRgb(255, 255, 255);
    COLORREF darkShadow3D = VxRgb(105, 105, 105);
    COLORREF highlightText = VxRgb(0, 0, 0);
};

// A logical font as the workbook describes it. lfHeight > 0 is the cell height in pixels,
// lfHeight < 0 the character height.
struct LOGFONT {
    int lfHeight = 0;
    int lfWidth = 0;
    int lfEscapement = 0;
    int lfOrientation = 0;
    int lfWeight = 400;
    std::uint8_t lfItalic = 0;
    std::uint8_t lfUnderline = 0;
    std::uint8_t lfStrikeOut = 0;
    std::uint8_t lfCharSet = 1;
    std::uint8_t lfOutPrecision = 0;
    std::uint8_t lfClipPrecision = 0;
    std::uint8_t lfQuality = 0;
    std::uint8_t lfPitchAndFamily = 0;
    std::wstring lfFaceName;

    bool operator==(const LOGFONT&) const = default;
};

// Text-format flags of the cell text drawing.
enum : unsigned {
    DT_TOP = 0x0000,
    DT_LEFT = 0x0000,
    DT_CENTER = 0x0001,
    DT_RIGHT = 0x0002,
    DT_VCENTER = 0x0004,
    DT_BOTTOM = 0x0008,
    DT_WORDBREAK = 0x0010,
    DT_SINGLELINE = 0x0020,
    DT_EXPANDTABS = 0x0040,
    DT_NOCLIP = 0x0100,
    DT_CALCRECT = 0x0400,
    DT_NOPREFIX = 0x0800,
    DT_END_ELLIPSIS = 0x8000,
};

// Key codes the grid understands (the values of the desktop's virtual keys).
enum : unsigned {
    VK_LBUTTON = 0x01,
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_DELETE = 0x2E,
    VK_F2 = 0x71,
};

// Scroll codes of the two scroll handlers.
enum : int {
    SB_LINEUP = 0,
    SB_LINELEFT = 0,
    SB_LINEDOWN = 1,
    SB_LINERIGHT = 1,
    SB_PAGEUP = 2,
    SB_PAGELEFT = 2,
    SB_PAGEDOWN = 3,
    SB_PAGERIGHT = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_TOP = 6,
    SB_LEFT = 6,
    SB_BOTTOM = 7,
    SB_RIGHT = 7,
    SB_ENDSCROLL = 8,
};
enum : int { SB_HORZ = 0, SB_VERT = 1, SB_BOTH = 3 };

// Mouse-button and modifier flags of the mouse handlers.
enum : unsigned { MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08 };

struct CPoint {
    int x = 0;
    int y = 0;
    bool operator==(const CPoint&) const = default;
};

struct CSize {
    int cx = 0;
    int cy = 0;
    bool operator==(const CSize&) const = default;
};

// A rectangle whose right and bottom are one past the last pixel, as in the desktop's own
// rectangles; the grid's cell rectangles put the last pixel there instead (see GetCellRect).
struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    bool PtInRect(CPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void InflateRect(int dx, int dy) { left -= dx; right += dx; top -= dy; bottom += dy; }
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    void OffsetRect(int dx, int dy) { left += dx; right += dx; top += dy; bottom += dy; }
    bool Intersect(const CRect& a, const CRect& b)
    {
        left = std::max(a.left, b.left);
        top = std::max(a.top, b.top);
        right = std::min(a.right, b.right);
        bottom = std::min(a.bottom, b.bottom);
        if (IsRectEmpty()) {
            *this = CRect{};
            return false;
        }
        return true;
    }
    bool operator==(const CRect&) const = default;
};

// Notification codes the grid sends to its parent.
enum : int {
    GVN_CLICK = -2,
    GVN_DBLCLK = -3,
    GVN_SELCHANGING = -100,
    GVN_SELCHANGED = -101,
    GVN_BEGINDRAG = -109,
    GVN_ODCACHEHINT = -113,
    GVN_BEGINLABELEDIT = -175,
    GVN_ENDLABELEDIT = -176,
    GVN_GETDISPINFO = -177,
};

// Cell state bits.
enum : unsigned {
    GVIS_FOCUSED = 0x01,
    GVIS_SELECTED = 0x02,
    GVIS_DROPHILITED = 0x04,
    GVIS_READONLY = 0x08,
    GVIS_FIXED = 0x10,
    GVIS_FIXEDROW = 0x20,
    GVIS_FIXEDCOL = 0x40,
    GVIS_MODIFIED = 0x80,
};
