/*
 * Holds the drawing, measuring, copying and printing shared by all cells. Draw resolves colours
 * against the default cell, then paints the background, selection or focus frame and the header
 * edges. It then sets the font and removes the margin before drawing the image, picture and sort
 * arrow, and finally the text through DrawFormattedText. Number cells pass their text through
 * FitNumberText first. PrintCell follows a similar path with a black outline and optional shading.
 * The merge and border record is allocated only when a non-empty value is first set.
 */
#include "controls/grid/core/GridCellBase.h"

#include <algorithm>

#include "controls/grid/core/FormattedText.h"
#include "controls/grid/core/GridCore.h"
#include "controls/grid/core/GridText.h"

namespace {

// The fill used both for a selected unfocused cell and for a selected focused one.
constexpr COLORREF kSelectionBack = VxRgb(182, 202, 234);

// Needs a grid, an image list, a non-negative index and an image rectangle from the list. That
// rectangle is inclusive, so callers add 1 to get the width.
bool HasImage(const CGridCellBase& cell, CRect& imageRect)
{
    CGridCore* grid = cell.GetGrid();
    return grid && grid->GetImageList() && cell.GetImage() >= 0 &&
           grid->GetImageList()->GetImageRect(cell.GetImage(), imageRect);
}

}  // namespace

CGridDefaultCell* CGridCellBase::GetDefaultCell() const
{
    CGridCore* grid = GetGrid();
    if (!grid)
        return nullptr;
    // The fixed-row and fixed-column flags select which of the grid's default cells applies.
    return grid->GetDefaultCell(IsFixedRow(), IsFixedCol());
}

void CGridCellBase::Assign(const CGridCellBase& cell)
{
    SetGrid(cell.GetGrid());
    // SetText clears the number mark, so it has to come before SetNumber. Format and margin are
    // copied as resolved values, so an unset source gives the copy explicit ones.
    SetText(cell.GetText());
    SetNumber(cell.IsNumber());
    SetImage(cell.GetImage());
    SetData(cell.GetData());
    SetState(cell.GetState());
    SetFormat(cell.GetFormat());
    SetTextClr(cell.GetTextClr());
    SetBackClr(cell.GetBackClr());
    // A source on the default font passes null, so the copy keeps following the default font.
    SetFont(cell.IsDefaultFont() ? nullptr : cell.GetFont());
    SetMargin(cell.GetMargin());
    SetTitleTipText(cell.GetTitleTipText());
    SetPicturePath(cell.GetPicturePath());
    SetMergeCellID(cell.GetMergeCellID());
    SetMergeRange(cell.GetMergeRange());
    Show(cell.IsShow());
    SetBorderRange(cell.GetBorderRange());
    SetInBorderRange(cell.IsInBorderRange());
    SetBorderColour(cell.GetBorderColour());
    SetBorderSide(cell.GetBorderSide());
    SetBorderWidth(cell.GetBorderWidth());
    SetBorderStyle(cell.GetBorderStyle());
    SetExtraFlag(cell.GetExtraFlag());
    SetExtraValue1(cell.GetExtraValue1());
    SetExtraValue2(cell.GetExtraValue2());
    SetExtraValue3(cell.GetExtraValue3());
}

void CGridCellBase::SetTextUtf8(std::string text)
{
    // The base cell converts UTF-8 to wide and stores it through SetText.
    SetText(GridFromUtf8(text));
}

void CGridCellBase::Reset()
{
    m_bHide = false;
    m_nState = 0;
    // The record stays allocated: merge range and owner are cleared, while the border range is
    // kept.
    if (m_pLayout) {
        m_pLayout->mergeRange = CCellRange();
        m_pLayout->mergeOwner = CCellID();
    }
    m_bMergeWithOthers = false;
    m_bInBorderRange = false;
    m_bNumber = false;
}

std::wstring CGridCellBase::GetShownText(int width, ITextMeasurer& measure) const
{
    if (!m_bNumber)
        return GetText();
    return FitNumberText(GetText(), width, measure);
}

bool CGridCellBase::IsMerged() const
{
    CCellRange r = GetMergeRange();
    // Counts the cells in the range; for example rows 2..3 and column 1 give 2*1=2, so the cell is
    // merged. A single-cell range gives 1.
    return (r.GetMaxCol() - r.GetMinCol() + 1) * (r.GetMaxRow() - r.GetMinRow() + 1) > 1;
}

void CGridCellBase::SetMergeRange(const CCellRange& range)
{
    // Setting an empty range on a cell without the record allocates nothing.
    if (!m_pLayout && range == CCellRange())
        return;
    Layout().mergeRange = range;
}

void CGridCellBase::SetBorderRange(const CCellRange& range)
{
    if (!m_pLayout && range == CCellRange())
        return;
    Layout().borderRange = range;
}

void CGridCellBase::SetMergeCellID(CCellID cell)
{
    if (m_pLayout || cell != CCellID())
        Layout().mergeOwner = cell;
    // The flag follows the owner's row even when nothing was allocated.
    m_bMergeWithOthers = cell.row != -1;
}

bool CGridCellBase::OnSetCursor()
{
    if (CGridCore* grid = GetGrid(); grid && grid->GetHost())
        grid->GetHost()->HostSetCursor(GridCursor::Arrow);
    return true;
}

// Needs a grid, because GetGrid() is used without a check. Both branches leave rect one pixel
// inside the edges they drew.
void CGridCellBase::DrawFixedEdges(IGridCanvas& dc, CRect& rect, bool bSunken)
{
    const GridSystemColours& sys = GetGrid()->GetSystemColours();
    if (bSunken) {
        // A sunken inner edge round the widened rectangle.
        CRect r = rect;
        // The sunken frame is drawn on a rectangle widened by one pixel, since Line leaves out its
        // end point.
        r.right++;
        r.bottom++;
        dc.SetPen(sys.darkShadow3D, 1, PS_SOLID);
        dc.Line(r.left, r.bottom - 1, r.left, r.top);
        dc.Line(r.left, r.top, r.right - 1, r.top);
        dc.SetPen(sys.highlight3D, 1, PS_SOLID);
        dc.Line(r.right - 1, r.top, r.right - 1, r.bottom - 1);
        dc.Line(r.right - 1, r.bottom - 1, r.left - 1, r.bottom - 1);
        rect = r;
        rect.DeflateRect(1, 1);
        return;
    }
    dc.SetPen(sys.highlight3D, 1, PS_SOLID);
    dc.Line(rect.right, rect.top, rect.left, rect.top);
    dc.Line(rect.left, rect.top, rect.left, rect.bottom);
    dc.SetPen(sys.darkShadow3D, 1, PS_SOLID);
    dc.Line(rect.right, rect.top, rect.right, rect.bottom);
    dc.Line(rect.right, rect.bottom, rect.left, rect.bottom);
    rect.DeflateRect(1, 1);
}

bool CGridCellBase::Draw(IGridCanvas& dc, int nRow, int nCol, CRect rect, bool bEraseBkgnd)
{
    // A hidden cell that is not merged counts as drawn.
    if (!IsShow() && !IsMerged())
        return true;
    CGridCore* grid = GetGrid();
    if (!grid || rect.Width() <= 0 || rect.Height() <= 0)
        return false;
    // Pen, font, text colour and clipping are restored on every return below.
    CanvasState keep(dc);
    CGridDefaultCell* def = GetDefaultCell();
    if (!def)
        return false;
    const GridSystemColours& sys = grid->GetSystemColours();

    COLORREF textClr = GetTextClr() == CLR_DEFAULT ? def->GetTextClr() : GetTextClr();
    COLORREF backClr;
    if (GetBackClr() == CLR_DEFAULT) {
        backClr = def->GetBackClr();
    } else {
        backClr = GetBackClr();
        // An own background colour forces the erase even when the caller did not ask for it.
        bEraseBkgnd = true;
    }

    const int gridLines = grid->GetGridLines();
    if (!IsFocused() && !IsDropHighlighted()) {
        if (IsSelected()) {
            dc.FillRect(rect, kSelectionBack);
            dc.SetTextColour(sys.highlightText);
        } else {
            if (bEraseBkgnd) {
                CRect r = rect;
                // The erased area is one pixel wider and taller to cover the grid-line position.
                r.right++;
                r.bottom++;
                dc.FillRect(r, backClr);
            }
            dc.SetTextColour(textClr);
        }
    } else {
        if (IsSelected()) {
            textClr = sys.highlightText;
            backClr = kSelectionBack;
            bEraseBkgnd = true;
        }
        // For a rect of {0,0,50,20} with grid lines: fill {0,0,51,21}, frame {0,0,50,20}, text
        // area {0,1,49,19}. Without grid lines, the frame is drawn on the widened rect and the
        // text area ends the same.
        rect.right++;
        rect.bottom++;
        if (bEraseBkgnd)
            dc.FillRect(rect, backClr);
        if (gridLines != 0) {
            rect.right--;
            rect.bottom--;
        }
        if (grid->GetFrameFocusCell())
            dc.FrameRect(rect, textClr);
        dc.SetTextColour(textClr);
        if (gridLines == 0) {
            rect.right--;
            rect.bottom--;
        }
        rect.top++;
        rect.right--;
        rect.bottom--;
    }

    if (IsFixed() && gridLines != 0) {
        CCellID focus = grid->GetFocusCell();
        // Header edges look sunken while focus tracking is on and the focus cell shares this row
        // or column.
        bool sunken = grid->GetTrackFocusCell() && grid->IsValid(focus) && (focus.row == nRow || focus.col == nCol);
        DrawFixedEdges(dc, rect, sunken);
    }

    const LOGFONT* font = GetFont();
    // The font is not set while printing.
    if (!dc.IsPrinting() && font)
        dc.SetFont(*font);
    const int margin = static_cast<int>(GetMargin());
    // The margin only narrows the rect horizontally.
    rect.DeflateRect(margin, 0);

    CRect imageRect;
    if (HasImage(*this, imageRect)) {
        int w = imageRect.right - imageRect.left + 1;
        int h = imageRect.bottom - imageRect.top + 1;
        // The image is drawn only if it fits within the rect with twice the margin added back, and
        // it is placed 10 pixels left of the right edge.
        if (rect.left + w <= rect.right + 2 * margin && rect.top + h <= rect.bottom + 2 * margin)
            grid->GetImageList()->Draw(dc, GetImage(), rect.right - 10, rect.top);
    }

    std::wstring picture = GetPicturePath();
    if (!picture.empty()) {
        CRect pr = rect;
        pr.left -= 75;
        pr.top -= 20;
        pr.right += GetPictureWidth();
        pr.bottom += GetPictureHeight();
        dc.DrawPicture(picture, pr, GetPictureWidth(), GetPictureHeight());
    }

    if (nCol == grid->GetSortColumn() && nRow == 0) {
        // For a line height of 16 and a rect height of 30 the arrow size is 12, with its base 14
        // above the bottom. The light triangle is drawn one pixel right and down, then the shadow
        // triangle over it.
        int size = dc.LineHeight() - 4;
        size = std::min(size, rect.Height() - 4);
        bool vertical = font && font->lfEscapement == 900;
        if (size > 0 && rect.left + size < rect.right + 2 * margin) {
            int base = rect.bottom - size - 2;
            int x = vertical ? (rect.right - size + rect.left) / 2 : rect.right - size;
            CPoint light[3], shadow[3];
            if (grid->GetSortAscending()) {
                light[0] = {x + 1, base + size + 1};
                light[1] = {x + size / 2 + 1, base + 1};
                light[2] = {x + size + 1, base + size + 1};
                shadow[0] = {x, base + size};
                shadow[1] = {x + size / 2, base};
                shadow[2] = {x + size, base + size};
            } else {
                light[0] = {x + 1, base + 1};
                light[1] = {x + size / 2 + 1, base + size + 1};
                light[2] = {x + size + 1, base + 1};
                shadow[0] = {x, base};
                shadow[1] = {x + size / 2, base + size};
                shadow[2] = {x + size, base};
            }
            dc.SetPen(sys.highlight3D, 1, PS_SOLID);
            dc.Polygon(light, 3);
            dc.SetPen(sys.shadow3D, 1, PS_SOLID);
            dc.Polygon(shadow, 3);
            // A vertical font centres the arrow and leaves the text width alone.
            if (!vertical)
                rect.right -= size;
        }
    }

    // The text rect moves past the image before the number text is fitted to its width.
    GetTextRect(rect);
    DrawFormattedText(dc, GetShownText(rect.Width(), dc), rect, GetFormat() | DT_NOPREFIX);
    return true;
}

bool CGridCellBase::GetTextRect(CRect& rect)
{
    CRect imageRect;
    if (HasImage(*this, imageRect))
        rect.left += (imageRect.right - imageRect.left + 1) + static_cast<int>(GetMargin());
    return true;
}

CSize CGridCellBase::GetTextExtent(const std::wstring& text, ITextMeasurer* dc)
{
    CGridDefaultCell* def = GetDefaultCell();
    CGridCore* grid = GetGrid();
    const LOGFONT* font = GetFont();
    // Without a measurer, the host is asked for one in the cell's font.
    if (!dc && !text.empty() && grid && grid->GetHost() && font)
        dc = grid->GetHost()->HostMeasurer(*font);
    // Empty text or no measurer gives the default cell's size.
    if (text.empty() || !dc) {
        if (!def)
            return CSize{};
        return CSize{def->GetWidth(), def->GetHeight()};
    }
    CSize size;
    const unsigned format = GetFormat();
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
        int widest = 0;
        size_t start = 0;
        for (;;) {
            size_t nl = text.find(L'\n', start);
            std::wstring line = text.substr(start, nl == std::wstring::npos ? std::wstring::npos : nl - start);
            widest = std::max(widest, dc->TextWidth(line));
            if (nl == std::wstring::npos)
                break;
            start = nl + 1;
        }
        // The layout width is the widest explicit line plus one, so only the newlines break lines
        // and the height comes from the layout.
        FormattedLayout layout = LayoutFormattedText(text, CRect{0, 0, widest + 1, 0}, format, *dc);
        size.cx = widest;
        size.cy = layout.bounds.Height();
    } else {
        size.cx = dc->TextWidth(text);
        size.cy = dc->LineHeight();
    }
    const int margin = static_cast<int>(GetMargin());
    // With margin 2 and text of 40x16 this gives 48x20. For a font at ±900 escapement the sides
    // swap and the height gains 8 more, giving 20x56.
    size.cx += 4 * margin;
    size.cy += 2 * margin;
    if (font && (font->lfEscapement == 900 || font->lfEscapement == -900)) {
        std::swap(size.cx, size.cy);
        size.cy += 4 * margin;
    }
    return size;
}

CSize CGridCellBase::GetCellExtent(ITextMeasurer* dc)
{
    CSize size = GetTextExtent(GetText(), dc);
    CRect imageRect;
    if (HasImage(*this, imageRect)) {
        // The image adds its width and raises the height to at least its own.
        size.cx += imageRect.right - imageRect.left + 1;
        size.cy = std::max(size.cy, imageRect.bottom - imageRect.top + 1);
    }
    return size;
}

bool CGridCellBase::PrintCell(IGridCanvas& dc, int nRow, int nCol, CRect rect)
{
    if (!IsShow() && !IsMerged())
        return true;
    CGridCore* grid = GetGrid();
    if (!grid || rect.Width() <= 0 || rect.Height() <= 0)
        return false;
    CanvasState keep(dc);
    CGridDefaultCell* def = GetDefaultCell();
    if (!def)
        return false;

    // Outline one pixel outside the cell.
    dc.SetPen(VxRgb(0, 0, 0), 1, PS_SOLID);
    // The black frame sits one pixel outside the cell on every side.
    CRect outline{rect.left - 1, rect.top - 1, rect.right + 1, rect.bottom + 1};
    dc.FrameRect(outline, VxRgb(0, 0, 0));

    COLORREF textClr = VxRgb(0, 0, 0);
    std::optional<COLORREF> back;
    // With shading, fixed cells always get a fill, while other cells get one only when their own
    // colour differs from the default cell's.
    if (grid->GetShadedPrintOut()) {
        if (IsFixed())
            back = GetBackClr() != CLR_DEFAULT ? GetBackClr() : def->GetBackClr();
        else if (GetBackClr() != CLR_DEFAULT && GetBackClr() != def->GetBackClr())
            back = GetBackClr();
        // The own text colour is used only when an own background is set; CLR_DEFAULT then
        // resolves to the default cell's colour.
        textClr = GetBackClr() != CLR_DEFAULT ? GetTextClr() : def->GetTextClr();
        if (textClr == CLR_DEFAULT)
            textClr = def->GetTextClr();
        // On a two-colour device without a fill, each channel is scaled separately, so a red of
        // 200 becomes 60.
        if (dc.ColourCount() == 2 && !back) {
            textClr = VxRgb(static_cast<unsigned>(VxRed(textClr) * 0.30), static_cast<unsigned>(VxGreen(textClr) * 0.59),
                            static_cast<unsigned>(VxBlue(textClr) * 0.11));
        }
        if (back) {
            CRect r = rect;
            r.right++;
            r.bottom++;
            dc.FillRect(r, *back);
        }
    }
    dc.SetTextColour(textClr);
    // Unlike Draw, the font is set while printing too.
    if (const LOGFONT* font = GetFont())
        dc.SetFont(*font);
    if (IsFixed() && grid->GetGridLines() != 0)
        DrawFixedEdges(dc, rect, false);
    const int margin = static_cast<int>(GetMargin());
    rect.DeflateRect(margin, 0);
    CRect imageRect;
    if (HasImage(*this, imageRect)) {
        // The image sits at the left edge, and the text starts past it plus the margin.
        grid->GetImageList()->Draw(dc, GetImage(), rect.left, rect.top);
        rect.left += imageRect.right - imageRect.left + margin;
    }
    DrawFormattedText(dc, GetShownText(rect.Width(), dc), rect, GetFormat() | DT_NOPREFIX);
    return true;
}
