#include <gtest/gtest.h>

#include "controls/grid/core/FormattedText.h"
#include "tests/grid/GridFakes.h"

namespace {

constexpr COLORREF kSel = VxRgb(182, 202, 234);
constexpr COLORREF kRed = VxRgb(255, 0, 0);

struct DrawCase {
    const char* name;
    unsigned state;
    COLORREF back;
    bool erase;
    std::optional<CRect> fill;
    std::optional<COLORREF> fillColour;
    std::optional<CRect> frame;
    COLORREF textColour;
};

TEST(GridCellDraw, ColourResolutionByStateBackgroundAndErase)
{
    const CRect cellRect{60, 20, 119, 39};
    const COLORREF white = GridSystemColours{}.window;
    const COLORREF black = GridSystemColours{}.windowText;
    const COLORREF hiText = GridSystemColours{}.highlightText;
    const CRect widened{60, 20, 120, 40};
    const CRect framed{60, 20, 119, 39};
    const DrawCase cases[] = {
        {"plain, default back, no erase", 0, CLR_DEFAULT, false, std::nullopt, std::nullopt, std::nullopt, black},
        {"plain, default back, erase", 0, CLR_DEFAULT, true, widened, white, std::nullopt, black},
        {"plain, own back forces erase", 0, kRed, false, widened, kRed, std::nullopt, black},
        {"selected, not widened", GVIS_SELECTED, CLR_DEFAULT, false, cellRect, kSel, std::nullopt, hiText},
        {"selected with own back", GVIS_SELECTED, kRed, true, cellRect, kSel, std::nullopt, hiText},
        {"focused, no erase", GVIS_FOCUSED, CLR_DEFAULT, false, std::nullopt, std::nullopt, framed, black},
        {"focused, own back", GVIS_FOCUSED, kRed, false, widened, kRed, framed, black},
        {"focused and selected", GVIS_FOCUSED | GVIS_SELECTED, CLR_DEFAULT, false, widened, kSel, framed, hiText},
        {"drop highlighted", GVIS_DROPHILITED, CLR_DEFAULT, true, widened, white, framed, black},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CGridCore grid(3, 3, 1, 1);
        CGridCell cell;
        cell.SetGrid(&grid);
        cell.SetText(L"x");
        cell.SetState(c.state);
        cell.SetBackClr(c.back);
        RecordingCanvas canvas;
        ASSERT_TRUE(cell.Draw(canvas, 1, 1, cellRect, c.erase));
        auto fills = canvas.Of(DrawOp::Fill);
        if (c.fill) {
            ASSERT_EQ(fills.size(), 1u);
            EXPECT_EQ(fills[0].rect, *c.fill);
            EXPECT_EQ(fills[0].colour, *c.fillColour);
        } else {
            EXPECT_TRUE(fills.empty());
        }
        auto frames = canvas.Of(DrawOp::Frame);
        if (c.frame) {
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(frames[0].rect, *c.frame);
        } else {
            EXPECT_TRUE(frames.empty());
        }
        const DrawOp* text = canvas.TextOp(L"x");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->colour, c.textColour);
        EXPECT_EQ(canvas.Depth(), 0u) << "drawing state restored";
    }
}

TEST(GridCellDraw, HeaderSunkenOnlyInFocusRowOrColumnWhenTracking)
{
    for (bool track : {true, false}) {
        CGridCore grid(4, 4, 1, 1);
        FakeHost host;
        SetUpGrid(grid, host, 4, 4);
        grid.SetTrackFocusCell(track);
        grid.SetFocusCell(2, 2);
        for (int col : {2, 3}) {
            SCOPED_TRACE(testing::Message() << "track " << track << " col " << col);
            RecordingCanvas canvas;
            grid.PeekCell(0, col)->Draw(canvas, 0, col, CRect{0, 0, 59, 19}, false);
            auto lines = canvas.Of(DrawOp::Line);
            ASSERT_GE(lines.size(), 2u);
            // Sunken: the top-left edges are dark; raised: light.
            bool sunken = track && col == 2;
            EXPECT_EQ(lines[0].colour, sunken ? GridSystemColours{}.darkShadow3D : GridSystemColours{}.highlight3D);
        }
    }
}

TEST(GridCellDraw, SortArrowOnlyInRowZeroOfSortColumnWhenItFits)
{
    CGridCore grid(3, 3, 1, 1);
    FakeHost host;
    SetUpGrid(grid, host, 3, 3);
    grid.SetSortColumn(1);
    auto polygons = [&](int row, int col, CRect rc) {
        RecordingCanvas canvas;
        grid.PeekCell(row, col)->Draw(canvas, row, col, rc, true);
        return canvas.Of(DrawOp::Polygon).size();
    };
    EXPECT_EQ(polygons(0, 1, CRect{60, 0, 119, 19}), 2u);
    EXPECT_EQ(polygons(0, 2, CRect{120, 0, 179, 19}), 0u);
    EXPECT_EQ(polygons(1, 1, CRect{60, 20, 119, 39}), 0u);
    EXPECT_EQ(polygons(0, 1, CRect{60, 0, 63, 19}), 0u) << "too narrow";
}

TEST(GridCellDraw, HiddenAndDegenerateCells)
{
    CGridCore grid(3, 3);
    CGridCell cell;
    RecordingCanvas canvas;
    EXPECT_FALSE(cell.Draw(canvas, 0, 0, CRect{0, 0, 10, 10}, true)) << "no grid";
    cell.SetGrid(&grid);
    EXPECT_FALSE(cell.Draw(canvas, 0, 0, CRect{0, 0, 0, 10}, true)) << "empty rectangle";
    cell.Show(false);
    EXPECT_TRUE(cell.Draw(canvas, 0, 0, CRect{0, 0, 10, 10}, true));
    EXPECT_TRUE(canvas.ops.empty());
}

TEST(GridCells, DefaultsFallbackAssignAndReset)
{
    CGridCore grid(2, 2, 1, 1);
    CGridCell cell;
    cell.SetGrid(&grid);
    EXPECT_EQ(cell.GetFormat(), 0x8824u) << "default cell's format";
    EXPECT_EQ(cell.GetMargin(), 3u) << "no measurer: margin 3";
    EXPECT_EQ(cell.GetTextClr(), CLR_DEFAULT);
    EXPECT_TRUE(cell.IsDefaultFont());
    ASSERT_NE(cell.GetFont(), nullptr);

    LOGFONT lf;
    lf.lfFaceName = L"Arial";
    lf.lfHeight = -13;
    cell.SetFont(&lf);
    EXPECT_EQ(cell.GetFont()->lfFaceName, L"Arial");
    cell.SetFont(nullptr);
    EXPECT_TRUE(cell.IsDefaultFont());

    CGridDefaultCell* def = grid.GetDefaultCell(false, false);
    LOGFONT before = *def->GetFont();
    def->SetFont(nullptr);
    EXPECT_EQ(*def->GetFont(), before) << "null changes nothing on a default cell";
    EXPECT_EQ(def->GetWidth(), 40);
    EXPECT_EQ(def->GetHeight(), 16);
    EXPECT_TRUE(def->GetState() & GVIS_READONLY);

    CGridCell a, b;
    a.SetGrid(&grid);
    a.SetText(L"abc");
    a.SetPictureWidth(5);
    a.SetBorderSide(4);
    a.SetExtraValue2(9);
    b.SetPictureWidth(77);
    b = a;
    EXPECT_EQ(b.GetText(), L"abc");
    EXPECT_EQ(b.GetBorderSide(), 4);
    EXPECT_EQ(b.GetExtraValue2(), 9);
    EXPECT_EQ(b.GetPictureWidth(), 77) << "picture size is not copied";

    a.SetData(42);
    a.SetState(GVIS_SELECTED);
    a.Reset();
    EXPECT_EQ(a.GetText(), L"");
    EXPECT_EQ(a.GetState(), 0u);
    EXPECT_EQ(a.GetData(), 42) << "user data stays";
    EXPECT_EQ(a.GetGrid(), nullptr);
}

TEST(GridCells, DefaultCellMeasuredWithHostFont)
{
    CGridCore grid(2, 2);
    FakeHost host;
    grid.SetHost(&host);
    CGridDefaultCell* def = grid.GetDefaultCell(false, false);
    EXPECT_EQ(def->GetMargin(), 7u);
    EXPECT_EQ(def->GetWidth(), 14 * 7);
    EXPECT_EQ(def->GetHeight(), 13 * 3 / 2);
}

TEST(GridCells, TextExtentAddsMarginsAndHandlesWordBreak)
{
    CGridCore grid(2, 2);
    FakeHost host;
    grid.SetHost(&host);
    CGridCell cell;
    cell.SetGrid(&grid);
    cell.SetMargin(2);
    CSize one = cell.GetTextExtent(L"abcd", nullptr);
    EXPECT_EQ(one, (CSize{4 * 7 + 8, 13 + 4}));
    cell.SetFormat(DT_WORDBREAK);
    CSize two = cell.GetTextExtent(L"ab\nabcdef", nullptr);
    EXPECT_EQ(two, (CSize{6 * 7 + 8, 2 * 13 + 4}));
    EXPECT_EQ(cell.GetTextExtent(L"", nullptr), (CSize{98, 19})) << "empty text: default cell size";
}

TEST(FormattedText, AlignmentEllipsisAndWordBreak)
{
    FixedMeasurer m;
    const CRect rc{10, 0, 80, 30};  // 70 wide: 10 characters
    auto one = LayoutFormattedText(L"abc", rc, DT_RIGHT | DT_SINGLELINE | DT_VCENTER, m);
    ASSERT_EQ(one.lines.size(), 1u);
    EXPECT_EQ(one.lines[0].x, 80 - 21);
    EXPECT_EQ(one.lines[0].y, (30 - 13) / 2);
    auto centred = LayoutFormattedText(L"abcd", rc, DT_CENTER | DT_SINGLELINE, m);
    EXPECT_EQ(centred.lines[0].x, 10 + (70 - 28) / 2);
    auto cut = LayoutFormattedText(L"abcdefghijklmnop", rc, DT_SINGLELINE | DT_END_ELLIPSIS, m);
    EXPECT_EQ(cut.lines[0].text, L"abcdefg...");
    auto amp = LayoutFormattedText(L"A&B", rc, DT_SINGLELINE, m);
    EXPECT_EQ(amp.lines[0].text, L"A&B") << "& is literal";
    auto wrapped = LayoutFormattedText(L"aaa bbb ccc dddd", CRect{0, 0, 50, 100}, DT_WORDBREAK, m);
    ASSERT_EQ(wrapped.lines.size(), 3u);
    EXPECT_EQ(wrapped.lines[0].text, L"aaa bbb");
    EXPECT_EQ(wrapped.lines[1].text, L"ccc");
    EXPECT_EQ(wrapped.lines[2].text, L"dddd");
    EXPECT_EQ(wrapped.lines[2].y, 26);
    auto longWord = LayoutFormattedText(L"abcdefghij x", CRect{0, 0, 35, 100}, DT_WORDBREAK, m);
    ASSERT_EQ(longWord.lines.size(), 2u);
    EXPECT_EQ(longWord.lines[0].text, L"abcdefghij");
    auto single = LayoutFormattedText(L"a\nb", rc, DT_SINGLELINE, m);
    EXPECT_EQ(single.lines.size(), 1u);
    auto multi = LayoutFormattedText(L"a\r\nb", rc, 0, m);
    ASSERT_EQ(multi.lines.size(), 2u);
    EXPECT_EQ(multi.lines[0].text, L"a");
}

// A number that does not fit its cell shows '#' marks across the cell, never some of its
// digits; a number that fits, and any text, is drawn as it is (text may be cut or run over).
TEST(GridCellDraw, NumberTooWideIsShownAsMarks)
{
    struct NumberCase {
        const char* name;
        const wchar_t* text;
        bool number;
        unsigned format;
        int width;  // of the cell rectangle; the text area is 2 x 3 pixels margin less
        const wchar_t* shown;
    };
    const NumberCase cases[] = {
        // 13 characters of 7 pixels: 91 pixels of text.
        {"negative number that fits", L"-109.66796875", true, DT_RIGHT, 97, L"-109.66796875"},
        {"one pixel short", L"-109.66796875", true, DT_RIGHT, 96, L"############"},
        {"narrow column", L"-109.66796875", true, DT_RIGHT, 40, L"####"},
        {"left-aligned formula number", L"1234567", true, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS, 40, L"####"},
        {"too narrow for one mark", L"12", true, DT_RIGHT, 12, L""},
        {"text is cut, not marked", L"-109.66796875", false, DT_RIGHT, 40, L"-109.66796875"},
        {"text keeps its ellipsis", L"abcdefghij", false, DT_SINGLELINE | DT_END_ELLIPSIS, 40, L"a..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CGridCore grid(3, 3, 1, 1);
        CGridCell cell;
        cell.SetGrid(&grid);
        cell.SetText(c.text);
        cell.SetNumber(c.number);
        cell.SetFormat(c.format);
        cell.SetMargin(3);
        const CRect rect{100, 20, 100 + c.width, 39};
        for (bool print : {false, true}) {
            SCOPED_TRACE(print ? "printed" : "drawn");
            RecordingCanvas canvas;
            ASSERT_TRUE(print ? cell.PrintCell(canvas, 1, 1, rect) : cell.Draw(canvas, 1, 1, rect, true));
            const auto texts = canvas.Of(DrawOp::Text);
            if (*c.shown == 0) {
                EXPECT_TRUE(texts.empty());
                continue;
            }
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0].text, c.shown);
            if (c.number) {
                EXPECT_GE(texts[0].rect.left, rect.left + 3) << "inside the cell";
                EXPECT_LE(texts[0].rect.right, rect.right - 3) << "inside the cell";
            }
        }
        EXPECT_EQ(cell.GetText(), c.text) << "the cell keeps its value";
    }
}

TEST(GridCells, NumberMarkFollowsTheText)
{
    CGridCore grid(3, 3, 1, 1);
    ASSERT_TRUE(grid.SetItemText(1, 1, L"12"));
    ASSERT_TRUE(grid.SetItemNumber(1, 1, true));
    EXPECT_TRUE(grid.IsItemNumber(1, 1));
    CGridCell copy;
    copy = *grid.GetCell(1, 1);
    EXPECT_TRUE(copy.IsNumber()) << "copied with the cell";
    grid.SetItemText(1, 1, L"twelve");
    EXPECT_FALSE(grid.IsItemNumber(1, 1)) << "a new text is no number until marked";
    copy.Reset();
    EXPECT_FALSE(copy.IsNumber());
    EXPECT_FALSE(grid.IsItemNumber(2, 2));
}

}  // namespace
