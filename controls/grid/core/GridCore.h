// The spreadsheet grid without its window: cell storage, layout, item access, selection,
// scrolling, keyboard and mouse behaviour, clipboard text, drawing on a canvas and printing.
// The window layer derives its grid window from this class and serves it through IGridHost.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "controls/grid/core/CellRange.h"
#include "controls/grid/core/GridCanvas.h"
#include "controls/grid/core/GridCell.h"
#include "controls/grid/core/GridCellBase.h"
#include "controls/grid/core/GridDefaultCell.h"
#include "controls/grid/core/GridDefs.h"
#include "controls/grid/core/GridHost.h"

using GRIDCALLBACK = bool (*)(GRIDITEM* item, long long lParam);
using PFNLVCOMPARE = int (*)(const CGridCellBase* cell1, const CGridCellBase* cell2, long long data);

// What the mouse (or a keyboard selection) is doing.
enum GridMouseMode : int {
    MOUSE_NOTHING = 0,
    MOUSE_SELECT_ALL = 1,
    MOUSE_SELECT_COL = 2,
    MOUSE_SELECT_ROW = 3,
    MOUSE_SELECT_CELLS = 4,
    MOUSE_SCROLLING_CELLS = 5,
    MOUSE_OVER_ROW_DIVIDE = 6,
    MOUSE_SIZING_ROW = 7,
    MOUSE_OVER_COL_DIVIDE = 8,
    MOUSE_SIZING_COL = 9,
    MOUSE_PREPARE_EDIT = 10,
    MOUSE_PREPARE_DRAG = 11,
    MOUSE_DRAGGING = 12,
};

// Id of the auto-scroll timer (the value of the left-button-down message).
constexpr unsigned GRID_AUTOSCROLL_TIMER = 0x201;
// Control id of the in-place editor.
constexpr unsigned IDC_INPLACE_CONTROL = 8;

// The printed page as the printing code needs it.
struct GridPrintInfo {
    int nCurPage = 1;
    int nMaxPage = 1;
    bool bContinuePrinting = true;
    CRect rectDraw;
};

// What a printing device tells the layout.
struct GridPrintDevice {
    int printerDpiX = 600, printerDpiY = 600;
    int screenDpiX = 96, screenDpiY = 96;
    int paperWidth = 4800, paperHeight = 6600;  // HORZRES, VERTRES
};

class CGridCore {
public:
    explicit CGridCore(int nRows = 0, int nCols = 0, int nFixedRows = 0, int nFixedCols = 0);
    virtual ~CGridCore();
    CGridCore(const CGridCore&) = delete;
    CGridCore& operator=(const CGridCore&) = delete;

    void SetHost(IGridHost* host);
    IGridHost* GetHost() const { return m_pHost; }

    // ---- Defaults and appearance
    CGridDefaultCell* GetDefaultCell(bool bFixedRow, bool bFixedCol);
    const GridSystemColours& GetSystemColours() const { return m_sys; }
    void OnSysColorChange(const GridSystemColours& now);
    // Gives the four default cells their font again (after a measurer became available).
    void RefreshDefaultFonts();
    void SetGridBkColor(COLORREF clr) { m_crGridBkColour = clr; }
    COLORREF GetGridBkColor() const { return m_crGridBkColour; }
    void SetGridLineColor(COLORREF clr) { m_crGridLineColour = clr; }
    COLORREF GetGridLineColor() const { return m_crGridLineColour; }
    void SetGridLines(int n) { m_nGridLines = n; Refresh(); }
    int GetGridLines() const { return m_nGridLines; }
    void SetEditable(bool b = true) { m_bEditable = b; }
    bool IsEditable() const { return m_bEditable; }
    void SetListMode(bool b = true) { m_bListMode = b; }
    bool GetListMode() const { return m_bListMode; }
    void SetSingleRowSelection(bool b = true) { m_bSingleRowSelection = b; }
    void SetSingleColSelection(bool b = true) { m_bSingleColSelection = b; }
    void EnableSelection(bool b = true) { ResetSelectedRange(); m_bEnableSelection = b; }
    bool IsSelectable() const { return m_bEnableSelection; }
    void SetFixedRowSelection(bool b) { m_bFixedRowSelection = b; }
    void SetFixedColumnSelection(bool b) { m_bFixedColumnSelection = b; }
    void SetSortOnClick(bool b) { m_bSortOnClick = b; }
    void SetHandleTabKey(bool b) { m_bHandleTabKey = b; }
    bool GetHandleTabKey() const { return m_bHandleTabKey; }
    void SetDoubleBuffering(bool b) { m_bDoubleBuffer = b; }
    bool GetDoubleBuffering() const { return m_bDoubleBuffer; }
    void EnableTitleTips(bool b = true) { m_bTitleTips = b; }
    bool GetTitleTips() const { return m_bTitleTips; }
    void SetTrackFocusCell(bool b) { m_bTrackFocusCell = b; }
    bool GetTrackFocusCell() const { return m_bTrackFocusCell; }
    void SetFrameFocusCell(bool b) { m_bFrameFocus = b; }
    bool GetFrameFocusCell() const { return m_bFrameFocus; }
    void SetAutoSizeStyle(int n) { m_nAutoSizeColumnStyle = n; }
    void EnableDragAndDrop(bool b = true) { m_bAllowDragAndDrop = b; }
    bool GetDragAndDrop() const { return m_bAllowDragAndDrop; }
    void SetImageList(IGridImageList* p) { m_pImageList = p; }
    IGridImageList* GetImageList() const { return m_pImageList; }
    void SetRowResize(bool b) { m_bAllowRowResize = b; }
    void SetColumnResize(bool b) { m_bAllowColumnResize = b; }
    void EnableHiddenColUnhide(bool b) { m_bHiddenColUnhide = b; }
    void EnableHiddenRowUnhide(bool b) { m_bHiddenRowUnhide = b; }
    void EnableColumnHide(bool b) { m_bAllowColHide = b; }
    void EnableRowHide(bool b) { m_bAllowRowHide = b; }
    void SetTitleTipBackClr(COLORREF c) { m_crTTipBackClr = c; }
    void SetTitleTipTextClr(COLORREF c) { m_crTTipTextClr = c; }
    void SetRedraw(bool bAllowDraw, bool bResetScrollBars = false);
    bool IsDrawAllowed() const { return m_bAllowDraw; }
    void SetWheelLines(int n) { m_nRowsPerWheelNotch = n; }
    int GetMouseMode() const { return m_MouseMode; }

    // ---- Counts and cells
    int GetRowCount() const { return m_nRows; }
    int GetColumnCount() const { return m_nCols; }
    int GetFixedRowCount() const { return m_nFixedRows; }
    int GetFixedColumnCount() const { return m_nFixedCols; }
    bool SetRowCount(int nRows);
    bool SetColumnCount(int nCols);
    bool SetFixedRowCount(int nFixedRows);
    bool SetFixedColumnCount(int nFixedCols);
    virtual CGridCellBase* CreateCell(int nRow, int nCol);
    virtual void DestroyCell(int nRow, int nCol);
    // The cell at a valid position, made on first use; in virtual mode the shared answer cell.
    CGridCellBase* GetCell(int nRow, int nCol);
    // The stored cell, or null when none has been made there (no cell is made).
    CGridCellBase* FindCell(int nRow, int nCol) const;
    // A cell to read or draw: the stored one, or a blank stand-in for a position nothing was
    // written to. Valid until the next call.
    CGridCellBase* PeekCell(int nRow, int nCol);
    // Number of cells actually stored.
    size_t GetStoredCellCount() const;
    bool DeleteAllItems();
    // Hands every stored cell over to the caller, who deletes them, and empties the grid as
    // DeleteAllItems does: a large grid about to go can have its cells freed a part at a time.
    std::vector<std::vector<CGridCellBase*>> ReleaseCells();
    void SetVirtualMode(bool bVirtual);
    bool GetVirtualMode() const { return m_bVirtualMode; }
    void SetCallbackFunc(GRIDCALLBACK pCallback, long long lParam) { m_pfnCallback = pCallback; m_lParam = lParam; }
    void SetModified(bool bModified = true, int nRow = -1, int nCol = -1);
    bool GetModified(int nRow = -1, int nCol = -1);

    // ---- Sizes
    int GetRowHeight(int nRow) const;
    int GetColumnWidth(int nCol) const;
    bool SetRowHeight(int row, int height);
    bool SetColumnWidth(int col, int width);
    int GetFixedRowHeight() const;
    int GetFixedColumnWidth() const;
    long long GetVirtualHeight() const;
    long long GetVirtualWidth() const;
    bool AutoSizeColumn(int nCol, int nAutoSizeStyle = 0, bool bResetScroll = true);
    bool AutoSizeRow(int nRow, bool bResetScroll = true);
    int GetMergedColumnWidth(CCellID cell);
    int GetMergedRowHeight(CCellID cell);

    // ---- Coordinates
    CCellID GetTopleftNonFixedCell(bool bForceRecalculation = false);
    CCellRange GetVisibleNonFixedCellRange(CRect* pRect = nullptr, bool bForceRecalculation = false);
    bool GetCellOrigin(int nRow, int nCol, CPoint* p);
    bool GetCellOrigin(const CCellID& cell, CPoint* p) { return GetCellOrigin(cell.row, cell.col, p); }
    bool GetCellRect(int nRow, int nCol, CRect* pRect);
    bool GetCellRect(const CCellID& cell, CRect* pRect) { return GetCellRect(cell.row, cell.col, pRect); }
    bool GetCellRangeRect(const CCellRange* pRange, CRect* lpRect);
    CCellID GetCellFromPt(CPoint point, bool bAllowFixedCellCheck = true);
    CCellID GetMergeOwnerCell(int nRow, int nCol);
    bool IsCellVisible(int nRow, int nCol);
    bool IsCellVisible(const CCellID& cell) { return IsCellVisible(cell.row, cell.col); }
    void EnsureVisible(int nRow, int nCol);
    void EnsureVisible(const CCellID& cell) { EnsureVisible(cell.row, cell.col); }
    CCellRange GetSelectedCellRange() const;
    bool InvalidateCellRect(int row, int col);
    bool InvalidateCellRect(const CCellID& cell) { return InvalidateCellRect(cell.row, cell.col); }
    void Refresh();
    CRect GetClientRect() const;

    // ---- Fonts
    void OnSetFont(const LOGFONT& font);
    const LOGFONT* OnGetFont() { return m_cellDefault.GetFont(); }

    // ---- Scroll bars (positions are kept here, clamped as scroll bars clamp them)
    void ResetScrollBars();
    void EnableScrollBars(int nBar, bool bEnable = true);
    int GetScrollPos32(int nBar, bool bGetTrackPos = false) const;
    bool SetScrollPos32(int nBar, int nPos, bool bRedraw = true);
    int GetScrollMax(int nBar) const { return nBar == SB_HORZ ? m_nHScrollMax : m_nVScrollMax; }
    int GetScrollPage(int nBar) const { return nBar == SB_HORZ ? m_nHScrollPage : m_nVScrollPage; }
    // The window layer reports a thumb drag in progress.
    void SetScrollTrackPos(int nBar, int nPos) { m_nTrackPos[nBar == SB_HORZ ? 0 : 1] = nPos; }

    // ---- Items
    bool SetItem(const GRIDITEM* pItem);
    bool GetItem(GRIDITEM* pItem);
    bool SetItemText(int nRow, int nCol, const std::wstring& str);
    // SetItemText for the cell at (nRow, nCol) that the caller already holds (from GetCell),
    // with the text already in UTF-8 (the cell may take the string over): the same text,
    // modified state and sort column, without looking the cell up again.
    void SetCellText(CGridCellBase* cell, int nRow, int nCol, std::string utf8);
    std::wstring GetItemText(int nRow, int nCol);
    bool SetItemData(int nRow, int nCol, long long lParam);
    bool SetItemImage(int nRow, int nCol, int nImage);
    bool SetItemState(int nRow, int nCol, unsigned state);
    unsigned GetItemState(int nRow, int nCol);
    bool SetItemFormat(int nRow, int nCol, unsigned nFormat);
    // Marks the cell's text as a number (shown as '#' marks when it does not fit).
    bool SetItemNumber(int nRow, int nCol, bool bNumber);
    bool IsItemNumber(int nRow, int nCol);
    unsigned GetItemFormat(int nRow, int nCol);
    bool SetItemBkColour(int nRow, int nCol, COLORREF cr = CLR_DEFAULT);
    bool SetItemFgColour(int nRow, int nCol, COLORREF cr = CLR_DEFAULT);
    bool SetItemFont(int nRow, int nCol, const LOGFONT* lf);
    bool IsItemEditing(int nRow, int nCol);
    bool IsCellSelected(int nRow, int nCol) const;
    bool IsCellSelected(const CCellID& cell) const { return IsCellSelected(cell.row, cell.col); }
    bool IsCellEditable(int nRow, int nCol);
    bool IsCellEditable(const CCellID& cell) { return IsCellEditable(cell.row, cell.col); }
    bool IsCellFixed(int nRow, int nCol) const { return nRow < m_nFixedRows || nCol < m_nFixedCols; }
    void SetRangeBorder(int minRow, int minCol, int maxRow, int maxCol, int nSides, int nPenStyle, int nWidth,
                        COLORREF colour);
    bool SetMergeRange(int minRow, int minCol, int maxRow, int maxCol);
    void SetSortColumn(int nCol);
    int GetSortColumn() const { return m_nSortColumn; }
    void SetSortAscending(bool b) { m_bAscending = b; }
    bool GetSortAscending() const { return m_bAscending; }
    void SetCompareFunction(PFNLVCOMPARE pfn) { m_pfnCompare = pfn; }
    bool SortItems(int nCol, bool bAscending, long long data = 0);
    bool SortTextItems(int nCol, bool bAscending, long long data = 0) { return SortItems(pfnCellTextCompare, nCol, bAscending, data); }
    bool SortItems(PFNLVCOMPARE pfnCompare, int nCol, bool bAscending, long long data = 0);
    bool SortItems(PFNLVCOMPARE pfnCompare, int nCol, bool bAscending, long long data, int low, int high);
    static int pfnCellTextCompare(const CGridCellBase* pCell1, const CGridCellBase* pCell2, long long data);

    // ---- Selection
    bool IsValid(int nRow, int nCol) const { return nRow >= 0 && nRow < m_nRows && nCol >= 0 && nCol < m_nCols; }
    bool IsValid(const CCellID& cell) const { return IsValid(cell.row, cell.col); }
    bool IsValid(const CCellRange& range) const;
    CCellID GetFocusCell() const { return m_idCurrentCell; }
    CCellID SetFocusCell(int nRow, int nCol);
    CCellID SetFocusCell(CCellID cell) { return SetFocusCell(cell.row, cell.col); }
    void SetSelectedRange(int nMinRow, int nMinCol, int nMaxRow, int nMaxCol, bool bForceRepaint = false,
                          bool bSelectCells = true);
    void SetSelectedRange(const CCellRange& Range, bool bForceRepaint = false, bool bSelectCells = true);
    void ResetSelectedRange();
    void SelectAllCells();
    void SelectColumns(CCellID currentCell, bool bForceRedraw = false, bool bSelectCells = true);
    void SelectRows(CCellID currentCell, bool bForceRedraw = false, bool bSelectCells = true);
    virtual void SelectCells(CCellID currentCell, bool bForceRedraw = false, bool bSelectCells = true);
    void OnSelecting(const CCellID& currentCell);
    bool RedrawCell(int nRow, int nCol);
    bool RedrawCell(const CCellID& cell) { return RedrawCell(cell.row, cell.col); }
    size_t GetSelectedCount() const { return m_SelectedCellMap.size(); }
    CCellID GetSelectionStartCell() const { return m_SelectionStartCell; }
    void SetSelectionStartCell(CCellID c) { m_SelectionStartCell = c; }

    // ---- Clipboard and drag and drop (text as UTF-8 bytes)
    virtual void CutSelectedText();
    // The clipboard text of the selection, ending with one zero byte; nothing without a
    // valid selection.
    virtual std::optional<std::string> CopyTextFromGrid();
    virtual bool PasteTextToGrid(CCellID cell, const std::string& bytes, bool bSelectPastedCells = true);
    virtual void OnBeginDrag();
    virtual int OnDragEnter(bool bHasText, unsigned keyState, CPoint point);
    virtual int OnDragOver(bool bHasText, unsigned keyState, CPoint point);
    virtual void OnDragLeave();
    virtual bool OnDrop(const std::string& bytes, int dropEffect, CPoint point);
    virtual void OnEditCut();
    virtual void OnEditCopy();
    virtual void OnEditPaste();
    virtual void OnEditSelectAll();
    void ValidateAndModifyCellContents(int nRow, int nCol, const std::wstring& strText);
    bool CanEditCopy() const { return !m_SelectedCellMap.empty(); }
    bool CanEditCut() const { return m_bEditable && !m_SelectedCellMap.empty(); }
    bool CanEditPaste();
    bool CanEditSelectAll() const { return m_bEnableSelection; }

    // ---- Printing
    virtual void OnBeginPrinting(IGridCanvas& dc, const GridPrintDevice& device, GridPrintInfo& info);
    virtual void OnPrint(IGridCanvas& dc, GridPrintInfo& info);
    virtual void OnEndPrinting(IGridCanvas& dc, GridPrintInfo& info) {}
    void SetPrintMarginInfo(int nHeaderHeight, int nFooterHeight, int nLeftMargin, int nRightMargin, int nTopMargin,
                            int nBottomMargin, int nGap);
    void SetShadedPrintOut(bool b) { m_bShadedPrintOut = b; }
    bool GetShadedPrintOut() const { return m_bShadedPrintOut; }
    void SetWysiwygPrinting(bool b) { m_bWysiwygPrinting = b; }
    int GetPrintPageCount() const { return m_nNumPages; }
    int GetPrintPageHeight() const { return m_nPageHeight; }
    int GetPrintPageWidth() const { return m_nPageWidth; }
    CSize GetPrintLogicalPageSize() const { return m_LogicalPageSize; }
    CSize GetPrintCharSize() const { return m_CharSize; }
    // Titles the header prints (owner window title, application title).
    void SetPrintTitles(const std::wstring& centre, const std::wstring& right) { m_strPrintCentre = centre; m_strPrintRight = right; }
    const LOGFONT& GetPrinterFont() const { return m_PrinterFont; }

    // ---- Keyboard, scrolling, timer (the window layer calls these from its events)
    void OnKeyDown(unsigned nChar);
    void OnChar(unsigned nChar);
    void OnImeChar(unsigned nChar);
    bool WantsTab() const;
    void OnEndInPlaceEdit(int row, int col, const std::wstring& text, unsigned lastKey);
    void OnHScroll(int nSBCode, int nPos = 0);
    void OnVScroll(int nSBCode, int nPos = 0);
    void OnTimer(unsigned nIDEvent);
    void OnCaptureChanged(bool bOtherWindow);
    void OnSize();

    // ---- Mouse
    void OnMouseMove(unsigned nFlags, CPoint point);
    void OnLButtonDown(unsigned nFlags, CPoint point);
    void OnLButtonUp(unsigned nFlags, CPoint point);
    void OnLButtonDblClk(unsigned nFlags, CPoint point);
    bool OnMouseWheel(unsigned nFlags, int zDelta, CPoint pt);
    void OnSetCursor(CPoint clientPoint);
    bool MouseOverRowResizeArea(CPoint point);
    bool MouseOverColumnResizeArea(CPoint point);
    CPoint GetPointClicked(int nRow, int nCol, CPoint point);
    virtual void OnFixedColumnClick(CCellID& cell);
    virtual void OnFixedRowClick(CCellID& cell);
    virtual void OnEditCell(int nRow, int nCol, CPoint point, unsigned nChar, EditStart reason = EditStart::Click);
    virtual void OnEndEditCell(int nRow, int nCol, const std::wstring& str);
    virtual bool ValidateEdit(int nRow, int nCol, const std::wstring& str);
    virtual void EndEditing();
    // The band that a divider drag shows: -1 none; x (columns) or y (rows) in client pixels.
    int GetResizeBand(bool& bVertical) const { bVertical = m_bBandVertical; return m_nBandPos; }

    // ---- Drawing
    virtual void OnDraw(IGridCanvas& dc);
    void EraseBkgnd(IGridCanvas& dc);
    // Draws the cell that c shows over rect (merged blocks and stand-ins resolved).
    bool DrawCellAt(IGridCanvas& dc, int row, int col, const CRect& rect, bool bErase);

protected:
    friend class CGridCellBase;
    friend class CGridCell;

    long SendMessageToParent(int nRow, int nCol, int nMessage);
    long SendCacheHintToParent(const CCellRange& range);
    bool IsKeyDown(unsigned key) const { return m_pHost && m_pHost->HostIsKeyDown(key); }
    void InvalidateAll() { if (m_pHost && m_pHost->HostExists()) m_pHost->HostInvalidate(nullptr); }
    void InvalidateRect(const CRect& rc) { if (m_pHost && m_pHost->HostExists()) m_pHost->HostInvalidate(&rc); }
    void SetupDefaultCells();
    void ApplyFixedRowState(int row, bool fixed);
    void ApplyFixedColState(int col, bool fixed);
    unsigned BlankState(int row, int col) const;
    CGridCellBase* VirtualCell(int nRow, int nCol);
    void DrawBorderRegion(IGridCanvas& dc, CGridCellBase* cell);
    void DrawCellsInRange(IGridCanvas& dc, int minRow, int maxRow, int minCol, int maxCol, int x0, int y0,
                          const CRect& clip, bool bBorders, bool bClipTests);
    void ClearSelectedFlag(int row, int col);
    void PrintFixedRowCells(int nStartColumn, int nStopColumn, int& row, CRect& rect, IGridCanvas& dc, bool& bFirst);
    void PrintColumnHeadings(IGridCanvas& dc, GridPrintInfo& info);
    void PrintHeader(IGridCanvas& dc, GridPrintInfo& info);
    void PrintFooter(IGridCanvas& dc, GridPrintInfo& info);
    void PrintRowButtons(IGridCanvas& dc, GridPrintInfo& info);
    void PrintCellAt(IGridCanvas& dc, int row, int col, const CRect& rect);
    void ShowBand(bool vertical, int pos);
    void RecalcTotals();
    void RestoreModified(int row, int col, bool bCellWasModified, bool bGridWasModified);
    static std::uint64_t Key(int row, int col) { return (std::uint64_t(std::uint32_t(row)) << 32) | std::uint32_t(col); }

    IGridHost* m_pHost = nullptr;
    GridSystemColours m_sys;

public:
    // Members, in the order the grid keeps them.
    COLORREF m_crGridBkColour = 0;
    COLORREF m_crGridLineColour = VxRgb(192, 192, 192);
    COLORREF m_crTTipBackClr = CLR_DEFAULT;
    COLORREF m_crTTipTextClr = CLR_DEFAULT;
    bool m_bVirtualMode = false;
    long long m_lParam = 0;
    GRIDCALLBACK m_pfnCallback = nullptr;
    int m_nGridLines = 3;
    bool m_bEditable = true;
    bool m_bModified = false;
    bool m_bAllowDragAndDrop = false;
    bool m_bListMode = false;
    bool m_bSingleRowSelection = false;
    bool m_bSingleColSelection = false;
    bool m_bAllowDraw = true;
    bool m_bEnableSelection = true;
    bool m_bFixedRowSelection = true;
    bool m_bFixedColumnSelection = true;
    bool m_bSortOnClick = false;
    bool m_bHandleTabKey = true;
    bool m_bDoubleBuffer = true;
    bool m_bTitleTips = true;
    int m_nBarState = 0;
    bool m_bWysiwygPrinting = false;
    bool m_bHiddenColUnhide = true;
    bool m_bHiddenRowUnhide = true;
    bool m_bAllowColHide = true;
    bool m_bAllowRowHide = true;
    bool m_bTrackFocusCell = true;
    bool m_bFrameFocus = true;
    int m_nAutoSizeColumnStyle = 3;
    int m_nRows = 0;
    int m_nFixedRows = 0;
    int m_nCols = 0;
    int m_nFixedCols = 0;
    std::vector<unsigned> m_arRowHeights;
    std::vector<unsigned> m_arColWidths;
    int m_nVScrollMax = 0;
    int m_nHScrollMax = 0;

protected:
    int m_nVScrollPage = 0;
    int m_nHScrollPage = 0;
    int m_nScrollPos[2] = {0, 0};
    int m_nTrackPos[2] = {-1, -1};
    CGridDefaultCell m_cellDefault, m_cellFixedColDef, m_cellFixedRowDef, m_cellFixedRowColDef;
    IGridImageList* m_pImageList = nullptr;
    // Rows of cells; a row holds pointers up to its last stored cell, null where none was made.
    std::vector<std::vector<CGridCellBase*>> m_RowData;
    int m_MouseMode = MOUSE_NOTHING;
    bool m_bLMouseButtonDown = false;
    bool m_bRMouseButtonDown = false;
    CPoint m_LeftClickDownPoint, m_LastMousePoint;
    CCellID m_LeftClickDownCell, m_SelectionStartCell, m_idCurrentCell, m_idTopLeftCell;
    unsigned m_nTimerID = 0;
    int m_nTimerInterval = 25;
    int m_nResizeCaptureRange = 3;
    bool m_bAllowRowResize = true;
    bool m_bAllowColumnResize = true;
    int m_nRowsPerWheelNotch = 3;
    // Selected cells by their full (row, column).
    std::unordered_map<std::uint64_t, CCellID> m_SelectedCellMap, m_PrevSelectedCellMap;
    CCellID m_LastDragOverCell;
    // Print state.
    LOGFONT m_PrinterFont;
    CSize m_CharSize;
    int m_nPageHeight = 0;
    CSize m_LogicalPageSize;
    CSize m_PaperSize;
    int m_nPageWidth = 0;
    int m_nPrintColumn = 0;
    int m_nCurrPrintRow = 0;
    int m_nNumPages = 0;
    int m_nPageMultiplier = 1;
    std::wstring m_strPrintCentre, m_strPrintRight;
    bool m_bAscending = true;
    int m_nSortColumn = -1;
    PFNLVCOMPARE m_pfnCompare = nullptr;
    bool m_bShadedPrintOut = true;
    int m_nHeaderHeight = 2, m_nFooterHeight = 2, m_nLeftMargin = 4, m_nRightMargin = 4, m_nTopMargin = 1,
        m_nBottomMargin = 1, m_nGap = 1;

    // Per-grid scratch: the virtual-mode answer cell, the blank stand-ins, re-entry guards.
    CGridCell m_VirtualCell;
    CGridCell m_BlankCell;
    bool m_bInSize = false;
    long long m_llTotalHeight = 0;
    long long m_llTotalWidth = 0;
    CGridCell m_SortBlank;
    // Divider drag band.
    int m_nBandPos = -1;
    bool m_bBandVertical = true;
    // Cells of this grid that a drop pasted into, while a drag from this grid runs.
    bool m_bDragRunning = false;
    std::optional<CCellRange> m_DropPastedRange;
};
