// What the grid needs from the window it lives in: repainting, scroll bars, the mouse capture,
// cursors, timers, the parent's notifications, the clipboard, drag and drop, the in-place
// editor and the title tip. The window layer implements it; tests use a recording fake.
#pragma once

#include <optional>
#include <string>

#include "controls/grid/core/CellRange.h"
#include "controls/grid/core/GridCanvas.h"
#include "controls/grid/core/GridDefs.h"

struct GRIDITEM {
    int row = 0;
    int col = 0;
    unsigned mask = 0;
    unsigned state = 0;
    unsigned nFormat = 0;
    int iImage = -1;
    COLORREF crBkClr = CLR_DEFAULT;
    COLORREF crFgClr = CLR_DEFAULT;
    long long lParam = 0;
    LOGFONT lfFont;
    unsigned nMargin = 0;
    std::wstring strText;
};

// Mask bits of GRIDITEM.
enum : unsigned {
    GVIF_TEXT = 0x001,
    GVIF_IMAGE = 0x002,
    GVIF_PARAM = 0x004,
    GVIF_STATE = 0x008,
    GVIF_BKCLR = 0x010,
    GVIF_FGCLR = 0x020,
    GVIF_FORMAT = 0x040,
    GVIF_FONT = 0x080,
    GVIF_MARGIN = 0x100,
    GVIF_ALL = 0x1FF,
};

enum class GridCursor { Arrow, SizeWE, SizeNS, Wait };

// Why an in-place edit starts: a click or F2, a typed character, or a navigation key that
// ended the previous edit (the edit then continues in the next cell).
enum class EditStart { Click, Char, NavigationKey };

// Drop effects.
enum : int { DROPEFFECT_NONE = 0, DROPEFFECT_COPY = 1, DROPEFFECT_MOVE = 2 };

class IInPlaceEditor {
public:
    virtual ~IInPlaceEditor() = default;
    // Ends the edit; the editor reports its text to the grid and goes away.
    virtual void EndEdit() = 0;
    // Feeds a typed character to an open editor.
    virtual void SendChar(unsigned ch) = 0;
    // Pastes the clipboard into the editor.
    virtual void Paste() = 0;
};

class IGridHost {
public:
    virtual ~IGridHost() = default;
    virtual bool HostExists() const = 0;
    virtual CRect HostClientRect() const = 0;
    // Repaint rc (right and bottom exclusive), or everything when rc is null.
    virtual void HostInvalidate(const CRect* rc) = 0;
    // Show or hide one scroll bar with its range (0..max), page and position.
    virtual void HostSetScrollBar(int bar, bool show, int max, int page, int pos) = 0;
    // Width of the vertical bar / height of the horizontal bar.
    virtual int HostScrollBarSize(int bar) const = 0;
    virtual void HostCaptureMouse(bool capture) = 0;
    virtual bool HostHasCapture() const = 0;
    virtual void HostSetCursor(GridCursor cursor) = 0;
    virtual void HostStartTimer(unsigned id, int milliseconds) = 0;
    virtual void HostKillTimer(unsigned id) = 0;
    virtual bool HostIsKeyDown(unsigned key) const = 0;
    virtual bool HostGetCursorPos(CPoint& pt) const = 0;  // client coordinates
    // Notifications to the parent; a negative result refuses.
    virtual long HostNotify(int code, int row, int col) = 0;
    virtual long HostCacheHint(const CCellRange& range) = 0;
    virtual long HostDisplayRequest(GRIDITEM& item) = 0;
    // The click command (control id, BN_CLICKED) to the owner.
    virtual void HostPostClickCommand() = 0;
    virtual void HostSetFocusToGrid() = 0;
    // The keyboard focus for EnsureVisible: remember it and give it back.
    virtual void* HostGetFocusWindow() const = 0;
    virtual void HostRestoreFocusWindow(void* window) = 0;
    virtual bool HostSetClipboardText(const std::string& utf8) = 0;
    virtual std::optional<std::string> HostGetClipboardText() = 0;
    virtual bool HostClipboardHasText() = 0;
    // Runs a drag of the text; returns the drop effect.
    virtual int HostDoDragDrop(const std::string& utf8) = 0;
    virtual IInPlaceEditor* HostCreateEditor(const CRect& rc, unsigned format, int id, int row, int col,
                                             const std::wstring& text, unsigned firstChar, EditStart reason) = 0;
    virtual void HostShowTitleTip(const CRect& rcTitle, const std::wstring& text, const CRect& rcHover,
                                  const LOGFONT* font, COLORREF textColour, COLORREF backColour) = 0;
    virtual void HostHideTitleTip() = 0;
    // A canvas for measuring text (auto-size, default cell sizes); null when none.
    virtual ITextMeasurer* HostMeasurer(const LOGFONT& font) = 0;
};
