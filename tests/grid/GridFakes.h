// Test doubles for the grid core: a canvas that records what is drawn, a host that records
// what the grid asks of its window, and a fixed-width text measurer.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "controls/grid/core/GridCanvas.h"
#include "controls/grid/core/GridCore.h"
#include "controls/grid/core/GridHost.h"

// Every character 7 pixels wide, lines 13 pixels high.
class FixedMeasurer : public ITextMeasurer {
public:
    // The width depends only on the count of wchar_t units, so L"abc" measures 21 pixels in any
    // font.
    int TextWidth(std::wstring_view text) override { return 7 * static_cast<int>(text.size()); }
    int LineHeight() override { return 13; }
};

// One recorded canvas call. Which fields mean anything depends on kind: penWidth and penStyle are
// set only for Line, text and font only for Text, and points only for Polygon.
struct DrawOp {
    enum Kind { Fill, Frame, Line, Polygon, Text, Picture } kind;
    CRect rect;        // Fill, Frame, Picture; Line: (x1, y1, x2, y2)
    COLORREF colour;   // fill/frame/pen/text colour
    int penWidth = 0;
    int penStyle = 0;
    std::wstring text;
    LOGFONT font;
    std::vector<CPoint> points;
};

// Every op starts with zero pen fields and empty text, font and points, so each recording method
// sets only what its kind needs.
inline DrawOp MakeOp(DrawOp::Kind kind, CRect rect, COLORREF colour)
{
    DrawOp op{kind, rect, colour, 0, 0, {}, {}, {}};
    return op;
}

// Appends each drawing call to ops in call order. Pen, text colour and font live in m_state and
// are copied into an op when it is drawn, so a test sees the state that was in effect for each
// shape. Text is measured as FixedMeasurer measures it, so the recorded text rectangles agree with
// the widths the grid is given.
class RecordingCanvas : public IGridCanvas {
public:
    // The default clip box is larger than FakeHost's 400 x 300 client area, so GetClipBox does not
    // cut off cells in ordinary tests.
    explicit RecordingCanvas(CRect clip = CRect{0, 0, 2000, 2000}) : m_clip(clip) {}
    std::vector<DrawOp> ops;
    // The last origin passed to SetMapping. The two sizes are ignored.
    CPoint offset;

    int TextWidth(std::wstring_view text) override { return 7 * static_cast<int>(text.size()); }
    int LineHeight() override { return 13; }
    void FillRect(const CRect& rc, COLORREF colour) override { ops.push_back(MakeOp(DrawOp::Fill, rc, colour)); }
    void FrameRect(const CRect& rc, COLORREF colour) override { ops.push_back(MakeOp(DrawOp::Frame, rc, colour)); }
    void SetPen(COLORREF colour, int width, int style) override { m_state.pen = colour; m_state.penWidth = width; m_state.penStyle = style; }
    // 0xFFFFFFFF is also m_state.pen's starting value, so Line ops drawn after SetNullPen, or
    // before any SetPen, carry that colour.
    void SetNullPen() override { m_state.pen = 0xFFFFFFFF; }
    void Line(int x1, int y1, int x2, int y2) override
    {
        // The endpoints go into the rectangle's four fields as given, without normalising: Line(5,
        // 9, 1, 2) records left 5, top 9, right 1, bottom 2.
        DrawOp op = MakeOp(DrawOp::Line, CRect{x1, y1, x2, y2}, m_state.pen);
        op.penWidth = m_state.penWidth;
        op.penStyle = m_state.penStyle;
        ops.push_back(op);
    }
    void Polygon(const CPoint* points, int count) override
    {
        DrawOp op = MakeOp(DrawOp::Polygon, CRect{}, m_state.pen);
        // The vertices are copied from points[0] to points[count - 1]. The op's rectangle stays
        // empty.
        op.points.assign(points, points + count);
        ops.push_back(op);
    }
    void SetFont(const LOGFONT& font) override { m_state.font = font; }
    void SetTextColour(COLORREF colour) override { m_state.text = colour; }
    void TextOut(int x, int y, std::wstring_view text) override
    {
        // The rectangle starts at (x, y), is 7 pixels wide per character and 13 high: TextOut(10,
        // 4, L"ab") records {10, 4, 24, 17}.
        DrawOp op = MakeOp(DrawOp::Text, CRect{x, y, x + TextWidth(text), y + 13}, m_state.text);
        op.text = text;
        op.font = m_state.font;
        ops.push_back(op);
    }
    // Only the target rectangle is recorded; the path and the two ints are ignored. Returning
    // false makes every picture draw report failure to the caller.
    bool DrawPicture(const std::wstring& path, const CRect& rc, int, int) override
    {
        ops.push_back(MakeOp(DrawOp::Picture, rc, 0));
        return false;
    }
    // Save pushes a copy of the pen, text colour and font, and Restore pops the newest copy. A
    // Restore with nothing saved leaves the state as it is. Depth lets a test check that saves and
    // restores were balanced.
    void Save() override { m_stack.push_back(m_state); }
    void Restore() override
    {
        if (!m_stack.empty()) {
            m_state = m_stack.back();
            m_stack.pop_back();
        }
    }
    // Clip requests are ignored, so GetClipBox always returns the constructor's box.
    void ClipRect(const CRect&) override {}
    bool GetClipBox(CRect& rc) override
    {
        rc = m_clip;
        return true;
    }
    void SetMapping(CSize, CSize, CPoint o) override { offset = o; }
    size_t Depth() const { return m_stack.size(); }

    // Returns copies of the ops of one kind, in the order they were recorded.
    std::vector<DrawOp> Of(DrawOp::Kind kind) const
    {
        std::vector<DrawOp> out;
        for (const auto& op : ops)
            if (op.kind == kind)
                out.push_back(op);
        return out;
    }
    // Returns the first Text op with exactly this string, or nullptr. The pointer refers into ops,
    // so it is invalidated when more ops are recorded.
    const DrawOp* TextOp(const std::wstring& text) const
    {
        for (const auto& op : ops)
            if (op.kind == DrawOp::Text && op.text == text)
                return &op;
        return nullptr;
    }

private:
    struct State {
        COLORREF pen = 0xFFFFFFFF;
        int penWidth = 0;
        int penStyle = 0;
        COLORREF text = 0;
        LOGFONT font;
    } m_state;
    std::vector<State> m_stack;
    CRect m_clip;
};

// Records what the grid sends to an in-place editor: each forwarded character, whether EndEdit
// ran, and how many pastes were asked for.
class FakeEditor : public IInPlaceEditor {
public:
    std::vector<unsigned> chars;
    bool ended = false;
    int pastes = 0;
    void EndEdit() override { ended = true; }
    void SendChar(unsigned ch) override { chars.push_back(ch); }
    void Paste() override { ++pastes; }
};

struct Notification {
    int code;
    int row;
    int col;
    // The defaulted comparison covers code, row and col, so tests can compare notes with expected
    // values directly.
    bool operator==(const Notification&) const = default;
};

// Its public fields are of two kinds: inputs that tests set (client, exists, keys, answers,
// clipboard, dragResult, duringDrag, cursorPos) and counters and lists that record what the grid
// asked of its window.
class FakeHost : public IGridHost {
public:
    CRect client{0, 0, 400, 300};
    bool exists = true;
    int invalidations = 0;
    std::vector<CRect> invalidRects;
    std::map<unsigned, bool> keys;
    std::vector<Notification> notes;
    // Codes with no entry make HostNotify return 0.
    std::map<int, long> answers;  // notification code -> result
    std::optional<std::string> clipboard;
    int dragResult = DROPEFFECT_NONE;
    // Runs inside HostDoDragDrop before dragResult is returned, so a test can change things while
    // a drag is under way.
    std::function<void()> duringDrag;
    std::string dragged;
    struct EditorStart {
        CRect rect;
        unsigned format;
        int row, col;
        std::wstring text;
        unsigned firstChar;
        EditStart reason;
    };
    std::vector<EditorStart> editors;
    // Owns every editor handed out and keeps each alive while the host lives, so a returned
    // pointer stays valid after later edits start. editors[i] and editorObjects[i] come from the
    // same call.
    std::vector<std::unique_ptr<FakeEditor>> editorObjects;
    int tips = 0;
    int hides = 0;
    std::wstring lastTip;
    bool capture = false;
    GridCursor cursor = GridCursor::Arrow;
    std::vector<std::pair<unsigned, int>> timers;
    int killedTimers = 0;
    CPoint cursorPos;
    int clicks = 0;
    FixedMeasurer measurer;

    bool HostExists() const override { return exists; }
    // Shown scroll bars take their room from the client area, as real ones do.
    CRect HostClientRect() const override
    {
        // With both bars shown, the default {0, 0, 400, 300} becomes {0, 0, 384, 284}.
        CRect rc = client;
        if (vBar)
            rc.right -= 16;
        if (hBar)
            rc.bottom -= 16;
        return rc;
    }
    // Only HostSetScrollBar sets these: SB_VERT switches vBar, and any other bar value switches
    // hBar.
    bool vBar = false, hBar = false;
    void HostInvalidate(const CRect* rc) override
    {
        ++invalidations;
        // A null rectangle is counted as an invalidation but adds nothing to invalidRects.
        if (rc)
            invalidRects.push_back(*rc);
    }
    void HostSetScrollBar(int bar, bool show, int, int, int) override { (bar == SB_VERT ? vBar : hBar) = show; }
    int HostScrollBarSize(int) const override { return 16; }
    void HostCaptureMouse(bool c) override { capture = c; }
    bool HostHasCapture() const override { return capture; }
    void HostSetCursor(GridCursor c) override { cursor = c; }
    // Each start is kept with its id and interval. HostKillTimer only counts calls, so a killed
    // timer stays in the list.
    void HostStartTimer(unsigned id, int ms) override { timers.emplace_back(id, ms); }
    void HostKillTimer(unsigned) override { ++killedTimers; }
    bool HostIsKeyDown(unsigned key) const override
    {
        // A key with no entry counts as up.
        auto it = keys.find(key);
        return it != keys.end() && it->second;
    }
    bool HostGetCursorPos(CPoint& pt) const override
    {
        pt = cursorPos;
        return true;
    }
    long HostNotify(int code, int row, int col) override
    {
        notes.push_back({code, row, col});
        auto it = answers.find(code);
        return it == answers.end() ? 0 : it->second;
    }
    long HostCacheHint(const CCellRange&) override { return 0; }
    long HostDisplayRequest(GRIDITEM& item) override
    {
        // Supplies "v<row>,<col>" for any cell, so row 3, column 2 reads L"v3,2".
        item.strText = L"v" + std::to_wstring(item.row) + L"," + std::to_wstring(item.col);
        return 0;
    }
    void HostPostClickCommand() override { ++clicks; }
    void HostSetFocusToGrid() override {}
    void* HostGetFocusWindow() const override { return nullptr; }
    void HostRestoreFocusWindow(void*) override {}
    bool HostSetClipboardText(const std::string& utf8) override
    {
        clipboard = utf8;
        return true;
    }
    std::optional<std::string> HostGetClipboardText() override { return clipboard; }
    // Any stored string counts as text here, the empty string included.
    bool HostClipboardHasText() override { return clipboard.has_value(); }
    int HostDoDragDrop(const std::string& utf8) override
    {
        dragged = utf8;
        if (duringDrag)
            duringDrag();
        return dragResult;
    }
    IInPlaceEditor* HostCreateEditor(const CRect& rc, unsigned format, int, int row, int col, const std::wstring& text,
                                     unsigned firstChar, EditStart reason) override
    {
        editors.push_back({rc, format, row, col, text, firstChar, reason});
        editorObjects.push_back(std::make_unique<FakeEditor>());
        return editorObjects.back().get();
    }
    void HostShowTitleTip(const CRect&, const std::wstring& text, const CRect&, const LOGFONT*, COLORREF,
                          COLORREF) override
    {
        ++tips;
        lastTip = text;
    }
    void HostHideTitleTip() override { ++hides; }
    // Every font gets the same measurer, so a change of font never changes a measured width.
    ITextMeasurer* HostMeasurer(const LOGFONT&) override { return &measurer; }
};

// A grid with rows x cols cells of 20 x 60 pixels, one fixed row and column of the same size,
// on a 400 x 300 client area.
inline void SetUpGrid(CGridCore& grid, FakeHost& host, int rows, int cols, int fixedRows = 1, int fixedCols = 1)
{
    // The host is attached first, and the counts are set before the fixed counts. The sizes are
    // set last and cover every row and column, fixed ones included, which therefore share the 20
    // and 60 pixel sizes.
    grid.SetHost(&host);
    grid.SetRowCount(rows);
    grid.SetColumnCount(cols);
    grid.SetFixedRowCount(fixedRows);
    grid.SetFixedColumnCount(fixedCols);
    for (int r = 0; r < rows; ++r)
        grid.SetRowHeight(r, 20);
    for (int c = 0; c < cols; ++c)
        grid.SetColumnWidth(c, 60);
}
