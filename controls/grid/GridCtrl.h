// The spreadsheet grid window: a custom-drawn wxWindow that serves the toolkit-free grid core
// (cells, layout, selection, keys, mouse, clipboard text, drawing, printing) and turns its
// requests into repaints, scroll bars, the mouse capture, cursors, a timer, notify events to
// the parent, the clipboard, drag and drop, the in-place editor and the title tip.
#pragma once

#include <wx/timer.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <memory>

#include "controls/grid/GridNotifyEvent.h"
#include "controls/grid/core/GridCore.h"

class CInPlaceEdit;
class CTitleTip;
class CWxGridCanvas;
class wxMemoryDC;
class wxBitmap;

class CGridCtrl : public wxWindow, public CGridCore, protected IGridHost {
public:
    explicit CGridCtrl(int nRows = 0, int nCols = 0, int nFixedRows = 0, int nFixedCols = 0);
    ~CGridCtrl() override;

    // Creates the window; rect in the parent's client coordinates.
    bool Create(const wxRect& rect, wxWindow* parent, int nID, long style = 0);

    // The grid's font for all four default cells.
    bool SetFont(const wxFont& font) override;
    // Draws the whole client area into dc (what a paint does), for screenshots and tests.
    void PaintTo(wxDC& dc);

    // Edit commands (also on Ctrl+C, Ctrl+X, Ctrl+V, Ctrl+A).
    void OnEditCopyCmd(wxCommandEvent&) { OnEditCopy(); }
    void OnEditCutCmd(wxCommandEvent&) { OnEditCut(); }
    void OnEditPasteCmd(wxCommandEvent&) { OnEditPaste(); }
    void OnEditSelectAllCmd(wxCommandEvent&) { OnEditSelectAll(); }

    // The editor reports the end of its edit.
    void EditorEnded(CInPlaceEdit* editor, int row, int col, const wxString& text, unsigned lastKey);
    // A button press on the title tip, handed to the cell underneath.
    void ForwardTipClick(const wxPoint& clientPoint, bool doubleClick);

protected:
    // IGridHost
    bool HostExists() const override;
    CRect HostClientRect() const override;
    void HostInvalidate(const CRect* rc) override;
    void HostSetScrollBar(int bar, bool show, int max, int page, int pos) override;
    int HostScrollBarSize(int bar) const override;
    void HostCaptureMouse(bool capture) override;
    bool HostHasCapture() const override;
    void HostSetCursor(GridCursor cursor) override;
    void HostStartTimer(unsigned id, int milliseconds) override;
    void HostKillTimer(unsigned id) override;
    bool HostIsKeyDown(unsigned key) const override;
    bool HostGetCursorPos(CPoint& pt) const override;
    long HostNotify(int code, int row, int col) override;
    long HostCacheHint(const CCellRange& range) override;
    long HostDisplayRequest(GRIDITEM& item) override;
    void HostPostClickCommand() override;
    void HostSetFocusToGrid() override;
    void* HostGetFocusWindow() const override;
    void HostRestoreFocusWindow(void* window) override;
    bool HostSetClipboardText(const std::string& utf8) override;
    std::optional<std::string> HostGetClipboardText() override;
    bool HostClipboardHasText() override;
    int HostDoDragDrop(const std::string& utf8) override;
    IInPlaceEditor* HostCreateEditor(const CRect& rc, unsigned format, int id, int row, int col,
                                     const std::wstring& text, unsigned firstChar, EditStart reason) override;
    void HostShowTitleTip(const CRect& rcTitle, const std::wstring& text, const CRect& rcHover, const LOGFONT* font,
                          COLORREF textColour, COLORREF backColour) override;
    void HostHideTitleTip() override;
    ITextMeasurer* HostMeasurer(const LOGFONT& font) override;

private:
    void OnPaint(wxPaintEvent& event);
    void OnSizeEvent(wxSizeEvent& event);
    void OnScrollWin(wxScrollWinEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnWheel(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnKeyDownEvent(wxKeyEvent& event);
    void OnCharEvent(wxKeyEvent& event);
    void OnTimerEvent(wxTimerEvent& event);
    void OnSysColour(wxSysColourChangedEvent& event);
    void TakeModifiers(bool shift, bool ctrl);
    void DrawBand(wxDC& dc);
    static GridSystemColours ReadSystemColours();

    bool m_bCreated = false;
    bool m_bShift = false;
    bool m_bCtrl = false;
    GridCursor m_cursor = GridCursor::Arrow;
    wxTimer m_timer;
    unsigned m_nRunningTimer = 0;
    wxWeakRef<CInPlaceEdit> m_pEditor;
    CTitleTip* m_pTitleTip = nullptr;
    std::unique_ptr<wxBitmap> m_pMeasureBitmap;
    std::unique_ptr<wxMemoryDC> m_pMeasureDC;
    std::unique_ptr<CWxGridCanvas> m_pMeasure;
    bool m_bDropTargetSet = false;
};
