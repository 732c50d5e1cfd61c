// What the grid draws on: a small canvas interface that the window layer implements on its
// device context and the tests implement with a recorder.
#pragma once

#include <string>
#include <string_view>

#include "controls/grid/core/GridDefs.h"

// Measures text in the canvas's current font.
class ITextMeasurer {
public:
    virtual ~ITextMeasurer() = default;
    virtual int TextWidth(std::wstring_view text) = 0;
    // Height of one line of text (ascent + descent + leading).
    virtual int LineHeight() = 0;
};

// Pen styles of border regions.
enum : int { PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5 };

class IGridCanvas : public ITextMeasurer {
public:
    // Fills left..right-1, top..bottom-1.
    virtual void FillRect(const CRect& rc, COLORREF colour) = 0;
    // Outlines left..right-1, top..bottom-1 with a one-pixel frame.
    virtual void FrameRect(const CRect& rc, COLORREF colour) = 0;
    virtual void SetPen(COLORREF colour, int width, int style) = 0;
    virtual void SetNullPen() = 0;
    // A line from (x1, y1) towards (x2, y2); the end point itself is not drawn.
    virtual void Line(int x1, int y1, int x2, int y2) = 0;
    // A closed outline through the points in the current pen.
    virtual void Polygon(const CPoint* points, int count) = 0;
    virtual void SetFont(const LOGFONT& font) = 0;
    virtual void SetTextColour(COLORREF colour) = 0;
    // Text with its top-left corner at (x, y); "&" is an ordinary character.
    virtual void TextOut(int x, int y, std::wstring_view text) = 0;
    // Draws a picture file centred in rc, shrunk in proportion when larger; false when it
    // cannot be loaded.
    virtual bool DrawPicture(const std::wstring& path, const CRect& rc, int width, int height) = 0;
    // Save and restore pen, font, text colour and clipping.
    virtual void Save() = 0;
    virtual void Restore() = 0;
    // Narrows the clipping to rc (intersected with the current clipping).
    virtual void ClipRect(const CRect& rc) = 0;
    // The area that needs drawing; false when none can be had.
    virtual bool GetClipBox(CRect& rc) = 0;
    virtual bool IsPrinting() const { return false; }
    // Printing: logical units of the given size fill the device size, and logical (0, 0)
    // is drawn at offset (in logical units) from the device's top-left corner.
    virtual void SetMapping(CSize logical, CSize device, CPoint offset) {}
    // Number of colours the device shows, 2 for a black-and-white printer.
    virtual int ColourCount() const { return 1 << 24; }
};

// Keeps a canvas's drawing state for one scope: restored on every return path.
class CanvasState {
public:
    explicit CanvasState(IGridCanvas& canvas) : m_canvas(canvas) { m_canvas.Save(); }
    ~CanvasState() { m_canvas.Restore(); }
    CanvasState(const CanvasState&) = delete;
    CanvasState& operator=(const CanvasState&) = delete;

private:
    IGridCanvas& m_canvas;
};

// The images cells may show beside their text.
class IGridImageList {
public:
    virtual ~IGridImageList() = default;
    // The image's rectangle (inclusive right and bottom); false when there is no such image.
    virtual bool GetImageRect(int index, CRect& rc) const = 0;
    virtual void Draw(IGridCanvas& canvas, int index, int x, int y) = 0;
};
