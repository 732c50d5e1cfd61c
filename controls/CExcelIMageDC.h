// The page background: cuts the page frame (banner along the top, side panel down the left,
// corner pieces, a strip along the bottom, white working areas) out of bitmap 141 so that it
// fits any client size. Each page's paint builds one painter and calls PaintBackground first.
#pragma once

#include "controls/CIMageDC.h"

class CExcelIMageDC : public CIMageDC {
public:
    // Always true.
    bool PaintBackground(unsigned id, wxDC& dc, const wxRect& client);
};

// Draws the bitmap centred in the rectangle, shrunk to fit keeping its proportions (scaled when
// stretch is on, else cut); returns where it went. An empty bitmap or rectangle draws nothing.
wxRect DrawBitmapCentered(wxDC& dc, const wxBitmap& bitmap, int left, int top, int right, int bottom, bool stretch);
