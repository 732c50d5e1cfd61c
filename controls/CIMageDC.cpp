/*
 * Paints parts of one art bitmap. LoadBitmap keeps the id and the bitmap. Draw and StretchDraw
 * blit from the bitmap through a temporary memory DC. FillSolid paints plain rectangles.
 */
#include "controls/CIMageDC.h"

#include "controls/ArtBitmap.h"
#include "controls/ControlColours.h"

#include <wx/dcmemory.h>

CIMageDC::~CIMageDC() = default;

void CIMageDC::LoadBitmap(unsigned id)
{
    m_nId = id;
    // A failed load leaves m_bitmap invalid, which makes the sizes 0 and every draw a no-op.
    m_bitmap = LoadArtBitmap(id);
}

bool CIMageDC::Draw(wxDC& dc, int x, int y, int width, int height, int sourceX, int sourceY)
{
    // Nothing to draw counts as success; false means only that the memory DC could not take the
    // bitmap.
    if (!m_bitmap.IsOk() || width <= 0 || height <= 0)
        return true;
    wxMemoryDC memory;
    memory.SelectObjectAsSource(m_bitmap);
    if (!memory.IsOk())
        return false;
    dc.Blit(x, y, width, height, &memory, sourceX, sourceY, wxCOPY);
    // The bitmap is deselected before the memory DC is destroyed.
    memory.SelectObject(wxNullBitmap);
    return true;
}

bool CIMageDC::StretchDraw(wxDC& dc, int x, int y, int width, int height,
                           int sourceX, int sourceY, int sourceWidth, int sourceHeight)
{
    if (!m_bitmap.IsOk() || width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return true;
    wxMemoryDC memory;
    memory.SelectObjectAsSource(m_bitmap);
    if (!memory.IsOk())
        return false;
    dc.StretchBlit(x, y, width, height, &memory, sourceX, sourceY, sourceWidth, sourceHeight, wxCOPY);
    memory.SelectObject(wxNullBitmap);
    return true;
}

void CIMageDC::FillSolid(wxDC& dc, const wxRect& rect, VxColorRef colour)
{
    if (rect.width <= 0 || rect.height <= 0)
        return;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(ToWxColour(colour)));
    dc.DrawRectangle(rect);
    // Resets the brush and pen so the DC keeps no reference to the temporary brush.
    dc.SetBrush(wxNullBrush);
    dc.SetPen(wxNullPen);
}
