// The interface of every grid cell, with the state, merge block and border region that all
// cells keep. Rarely used parts (merge block, border region) live in a side record that is
// only allocated when set, so a plain text cell stays small.
#pragma once

#include <memory>
#include <string>

#include "controls/grid/core/CellRange.h"
#include "controls/grid/core/GridCanvas.h"
#include "controls/grid/core/GridDefs.h"

class CGridCore;
class CGridDefaultCell;
class IInPlaceEditor;
enum class EditStart;

class CGridCellBase {
public:
    CGridCellBase() = default;
    virtual ~CGridCellBase() = default;
    CGridCellBase(const CGridCellBase&) = delete;
    CGridCellBase& operator=(const CGridCellBase& cell)
    {
        if (this != &cell)
            Assign(cell);
        return *this;
    }

    virtual void SetText(const std::wstring& text) = 0;
    // The text given in UTF-8 (as SetText would store it); a cell that keeps UTF-8 takes the
    // string over.
    virtual void SetTextUtf8(std::string text);
    virtual void SetImage(int nImage) = 0;
    virtual void SetData(long long lParam) = 0;
    virtual void SetState(unsigned nState) { m_nState = nState; }
    virtual void SetFormat(unsigned nFormat) = 0;
    virtual void SetTextClr(COLORREF clr) = 0;
    virtual void SetBackClr(COLORREF clr) = 0;
    virtual void SetFont(const LOGFONT* plf) = 0;
    virtual void SetMargin(unsigned nMargin) = 0;
    virtual void SetGrid(CGridCore* pGrid) = 0;
    virtual void SetCoords(int row, int col) = 0;
    virtual void SetTitleTipText(const std::wstring& text) = 0;
    virtual void SetPicturePath(const std::wstring& text) = 0;
    virtual void SetPictureHeight(int n) = 0;
    virtual void SetPictureWidth(int n) = 0;
    virtual void SetBorderWidth(int n) = 0;
    virtual void SetBorderStyle(int n) = 0;
    virtual void SetBorderSide(int n) = 0;
    virtual void SetBorderColour(COLORREF clr) = 0;
    virtual void SetExtraValue1(int n) = 0;
    virtual void SetExtraValue2(int n) = 0;
    virtual void SetExtraValue3(int n) = 0;

    virtual std::wstring GetText() const = 0;
    virtual std::wstring GetTitleTipText() const = 0;
    virtual std::wstring GetPicturePath() const = 0;
    virtual std::wstring GetTipText() const { return GetText(); }
    virtual int GetImage() const = 0;
    virtual int GetPictureHeight() const = 0;
    virtual int GetPictureWidth() const = 0;
    virtual int GetBorderWidth() const = 0;
    virtual int GetBorderStyle() const = 0;
    virtual int GetBorderSide() const = 0;
    virtual COLORREF GetBorderColour() const = 0;
    virtual int GetExtraValue1() const = 0;
    virtual int GetExtraValue2() const = 0;
    virtual int GetExtraValue3() const = 0;
    virtual long long GetData() const = 0;
    virtual unsigned GetState() const { return m_nState; }
    virtual unsigned GetFormat() const = 0;
    virtual COLORREF GetTextClr() const = 0;
    virtual COLORREF GetBackClr() const = 0;
    virtual const LOGFONT* GetFont() const = 0;
    virtual CGridCore* GetGrid() const = 0;
    virtual IInPlaceEditor* GetEditWnd() const = 0;
    virtual unsigned GetMargin() const = 0;
    virtual CGridDefaultCell* GetDefaultCell() const;
    virtual bool IsDefaultFont() const = 0;
    virtual bool IsEditing() const = 0;
    virtual bool IsFocused() const { return GetState() & GVIS_FOCUSED; }
    virtual bool IsFixed() const { return GetState() & GVIS_FIXED; }
    virtual bool IsFixedCol() const { return GetState() & GVIS_FIXEDCOL; }
    virtual bool IsFixedRow() const { return GetState() & GVIS_FIXEDROW; }
    virtual bool IsSelected() const { return GetState() & GVIS_SELECTED; }
    virtual bool IsReadOnly() const { return GetState() & GVIS_READONLY; }
    virtual bool IsModified() const { return GetState() & GVIS_MODIFIED; }
    virtual bool IsDropHighlighted() const { return GetState() & GVIS_DROPHILITED; }

    // Copies another cell (the picture size stays).
    virtual void Assign(const CGridCellBase& cell);
    // Back to a new cell's state.
    virtual void Reset();

    virtual bool Draw(IGridCanvas& dc, int nRow, int nCol, CRect rect, bool bEraseBkgnd);
    virtual bool GetTextRect(CRect& rect);
    virtual bool GetTipTextRect(CRect& rect) { return GetTextRect(rect); }
    virtual CSize GetTextExtent(const std::wstring& text, ITextMeasurer* dc);
    virtual CSize GetCellExtent(ITextMeasurer* dc);
    virtual bool Edit(int nRow, int nCol, const CRect& rect, CPoint point, unsigned nID, unsigned nChar,
                      EditStart reason)
    {
        return false;
    }
    virtual bool ValidateEdit(const std::wstring&) { return true; }
    virtual void EndEdit() {}
    virtual bool PrintCell(IGridCanvas& dc, int nRow, int nCol, CRect rect);
    virtual void OnEndEdit() {}
    virtual void OnMouseEnter() {}
    virtual void OnMouseOver() {}
    virtual void OnMouseLeave() {}
    virtual void OnClick(CPoint) {}
    virtual void OnClickDown(CPoint) {}
    virtual void OnRClick(CPoint) {}
    virtual void OnDblClick(CPoint) {}
    virtual bool OnSetCursor();
    virtual bool IsShow() const { return !m_bHide; }
    virtual CCellRange GetMergeRange() const { return m_pLayout ? m_pLayout->mergeRange : CCellRange(); }
    virtual bool IsMergeWithOthers() const { return m_bMergeWithOthers; }
    virtual CCellID GetMergeCellID() const { return m_pLayout ? m_pLayout->mergeOwner : CCellID(); }
    virtual void SetMergeCellID(CCellID cell);
    virtual bool IsInBorderRange() const { return m_bInBorderRange; }
    virtual bool GetExtraFlag() const { return m_bExtraFlag; }
    virtual CCellRange GetBorderRange() const { return m_pLayout ? m_pLayout->borderRange : CCellRange(); }

    void Show(bool bShow) { m_bHide = !bShow; }
    bool IsMerged() const;
    void SetMergeRange(const CCellRange& range);
    void SetBorderRange(const CCellRange& range);
    void SetInBorderRange(bool b) { m_bInBorderRange = b; }
    void SetExtraFlag(bool b) { m_bExtraFlag = b; }
    // The text is a number: when it does not fit its cell it is shown as '#' marks, never
    // with digits cut off. A new text clears the mark.
    void SetNumber(bool b) { m_bNumber = b; }
    bool IsNumber() const { return m_bNumber; }
    // The text that drawing shows in a text rectangle of the given width, in the canvas's
    // current font.
    std::wstring GetShownText(int width, ITextMeasurer& measure) const;

protected:
    // Sunken or raised header edges.
    void DrawFixedEdges(IGridCanvas& dc, CRect& rect, bool bSunken);

    struct LayoutPart {
        CCellRange borderRange;
        CCellRange mergeRange;
        CCellID mergeOwner;
    };
    LayoutPart& Layout()
    {
        if (!m_pLayout)
            m_pLayout = std::make_unique<LayoutPart>();
        return *m_pLayout;
    }

    std::unique_ptr<LayoutPart> m_pLayout;
    unsigned m_nState = 0;
    bool m_bMergeWithOthers = false;
    bool m_bHide = false;
    bool m_bExtraFlag = false;
    bool m_bInBorderRange = false;
    bool m_bNumber = false;
};
