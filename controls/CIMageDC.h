// A small painter around one bitmap of the embedded art: load it, copy or stretch parts of it
// onto a DC, fill solid rectangles. A missing picture leaves the painter empty (sizes 0) and
// its draws do nothing.
#pragma once

#include "controls/VxColorRef.h"

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/gdicmn.h>

class CIMageDC {
public:
    virtual ~CIMageDC();

    void LoadBitmap(unsigned id);
    unsigned GetResourceId() const { return m_nId; }
    int GetWidth() const { return m_bitmap.IsOk() ? m_bitmap.GetWidth() : 0; }
    int GetHeight() const { return m_bitmap.IsOk() ? m_bitmap.GetHeight() : 0; }
    const wxBitmap& GetBitmap() const { return m_bitmap; }

    // Copies width x height from (sourceX, sourceY) of the bitmap to (x, y).
    bool Draw(wxDC& dc, int x, int y, int width, int height, int sourceX, int sourceY);
    // Stretches the source rectangle of the bitmap onto the destination rectangle.
    bool StretchDraw(wxDC& dc, int x, int y, int width, int height,
                     int sourceX, int sourceY, int sourceWidth, int sourceHeight);
    void FillSolid(wxDC& dc, const wxRect& rect, VxColorRef colour);

private:
    unsigned m_nId = 0;
    wxBitmap m_bitmap;
};
