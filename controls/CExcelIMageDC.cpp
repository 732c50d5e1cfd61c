/*
 * Paints page backgrounds from one bitmap. BackgroundPieces splits the client area into pieces,
 * and each piece is filled white, copied or stretched from the bitmap through the CIMageDC
 * helpers. DrawBitmapCentered gets a placement from CenterBitmap and blits the bitmap there.
 */
#include "controls/CExcelIMageDC.h"

#include "controls/BackgroundRules.h"

#include <wx/dcmemory.h>

bool CExcelIMageDC::PaintBackground(unsigned id, wxDC& dc, const wxRect& client)
{
    // Loaded on every call, so the pieces are always cut from bitmap id at its current size.
    LoadBitmap(id);
    // GetRight() + 1 is the extent from x 0 through the right edge; a client rectangle (0, 0, 300,
    // 200) has GetRight() 299, so w is 300.
    const int w = client.GetRight() + 1;
    const int h = client.GetBottom() + 1;
    for (const background::Piece& piece : background::BackgroundPieces(w, h, GetWidth(), GetHeight())) {
        const background::Rect& d = piece.dest;
        const background::Rect& s = piece.source;
        switch (piece.kind) {
        case background::PieceKind::FillWhite:
            FillSolid(dc, wxRect(d.x, d.y, d.width, d.height), 0xFFFFFF);
            break;
        case background::PieceKind::Copy:
            Draw(dc, d.x, d.y, d.width, d.height, s.x, s.y);
            break;
        case background::PieceKind::Stretch:
            StretchDraw(dc, d.x, d.y, d.width, d.height, s.x, s.y, s.width, s.height);
            break;
        }
    }
    return true;
}

wxRect DrawBitmapCentered(wxDC& dc, const wxBitmap& bitmap, int left, int top, int right, int bottom, bool stretch)
{
    // An invalid bitmap counts as 0 x 0, so CenterBitmap gets nothing to place.
    const int width = bitmap.IsOk() ? bitmap.GetWidth() : 0;
    const int height = bitmap.IsOk() ? bitmap.GetHeight() : 0;
    background::Placement p = background::CenterBitmap(width, height, left, top, right, bottom, stretch);
    const background::Rect& d = p.dest;
    if (d.Empty())
        return wxRect(d.x, d.y, d.width, d.height);
    wxMemoryDC memory;
    memory.SelectObjectAsSource(bitmap);
    if (memory.IsOk()) {
        // When stretching, the whole bitmap is scaled into the destination; otherwise a
        // destination-sized part is copied from the bitmap's top-left corner.
        if (p.stretch)
            dc.StretchBlit(d.x, d.y, d.width, d.height, &memory, 0, 0, width, height, wxCOPY);
        else
            dc.Blit(d.x, d.y, d.width, d.height, &memory, 0, 0, wxCOPY);
        // The bitmap is deselected before the memory DC goes out of scope.
        memory.SelectObject(wxNullBitmap);
    }
    return wxRect(d.x, d.y, d.width, d.height);
}
