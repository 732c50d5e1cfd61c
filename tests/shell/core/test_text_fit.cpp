// Text fitted to its place: a path shortened in its middle, a tip broken into lines within the
// screen, and the width those lines may take.
#include <gtest/gtest.h>

#include <sstream>

#include "shell/TextFit.h"

namespace {

// Every character 7 pixels wide but "W" (14) and CJK ideographs (13), lines 13 pixels high.
class Measurer : public ITextMeasurer {
public:
    int TextWidth(std::wstring_view text) override {
        int width = 0;
        for (wchar_t c : text) width += c == L'W' ? 14 : (c >= 0x4E00 && c <= 0x9FFF) ? 13 : 7;
        return width;
    }
    int LineHeight() override { return 13; }
};

std::vector<std::wstring> Lines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    std::wstringstream in(text);
    for (std::wstring line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(TextFit, MiddleEllipsisKeepsStartAndFileName) {
    Measurer m;
    const std::wstring path = L"/home/user/Documents/Quarterly reports/2026/Region North/Book of accounts.xls";
    struct Case {
        std::wstring text;
        int width;
        std::wstring expected;
    } cases[] = {
        {path, 7 * int(path.size()), path},  // fits exactly: whole
        {path, 7 * 40, L"/home/user/D...orth/Book of accounts.xls"},
        {path, 7 * 30, L"/home/use...ok of accounts.xls"},
        {L"/a/WWWW.xls", 7 * 8, L"/....xls"},  // wide letters count by their width
        {L"/short.xls", 7 * 2, L"..."},        // not even the ellipsis fits: it alone stays
        {L"", 0, L""},
        {L"/\u4E2D\u6587/\u8868\u683C.xls", 7 * 7, L"/...xls"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()) + " in " + std::to_string(c.width));
        const std::wstring shown = vxfit::MiddleEllipsis(c.text, c.width, m);
        EXPECT_EQ(shown, c.expected);
        if (shown != c.text && c.width >= 21) {
            EXPECT_LE(m.TextWidth(shown), c.width);
            // One character more would not have fitted.
            EXPECT_GT(m.TextWidth(shown) + 7, c.width - 7);
        }
    }
}

TEST(TextFit, WrapLinesStaysWithinTheWidthAndLosesNothing) {
    Measurer m;
    const std::wstring reason =
        L"The file '/tmp/vx-mfs-pages-abc123/a folder with a rather long name/another/deeper/letter.xls' is not an "
        L"Excel 97-2003 workbook and cannot be repaired.";
    for (int width : {7 * 20, 7 * 33, 7 * 60, 600}) {
        SCOPED_TRACE(width);
        const std::wstring wrapped = vxfit::WrapLines(reason, width, m);
        std::wstring joined;
        for (const std::wstring& line : Lines(wrapped)) {
            EXPECT_LE(m.TextWidth(line), width) << std::string(line.begin(), line.end());
            EXPECT_FALSE(line.empty());
            joined += line;
        }
        // Only blanks at the breaks go: every other character is there, in order.
        std::wstring kept;
        for (wchar_t c : reason)
            if (c != L' ') kept += c;
        std::wstring shown;
        for (wchar_t c : joined)
            if (c != L' ') shown += c;
        EXPECT_EQ(shown, kept);
    }
    // A path too wide for one line breaks after a "/"; its own line breaks stay.
    EXPECT_EQ(Lines(vxfit::WrapLines(L"/tmp/aaaa/bbbb/cccc.xls", 7 * 12, m)),
              (std::vector<std::wstring>{L"/tmp/aaaa/", L"bbbb/", L"cccc.xls"}));
    EXPECT_EQ(Lines(vxfit::WrapLines(L"one\ntwo three", 7 * 5, m)), (std::vector<std::wstring>{L"one", L"two", L"three"}));
    // No "/" to break after: cut where the width ends.
    EXPECT_EQ(Lines(vxfit::WrapLines(L"abcdefghij", 7 * 4, m)), (std::vector<std::wstring>{L"abcd", L"efgh", L"ij"}));
    EXPECT_EQ(vxfit::WrapLines(L"short", 600, m), L"short");
}

TEST(TextFit, TipsStayOnTheScreen) {
    const std::pair<int, int> widths[] = {{1600, 600}, {1280, 600}, {1024, 472}, {640, 280}, {0, 100}};
    for (const auto& [screen, width] : widths) EXPECT_EQ(vxfit::TipLineWidth(screen), width) << screen;

    using Box = vxfit::TipBox;
    const Box screen{0, 0, 1280, 1024};
    struct Case {
        int x, y, width, height;
        Box expected;
    } cases[] = {
        {100, 100, 300, 80, {112, 120, 300, 80}},     // room below and right
        {1230, 300, 612, 130, {668, 320, 612, 130}},  // at the right edge: left of it
        {600, 1000, 300, 80, {612, 912, 300, 80}},    // at the bottom: above the pointer
        {1275, 1020, 612, 130, {668, 882, 612, 130}}, // in the corner: both
        {5, 5, 2000, 2000, {0, 0, 2000, 2000}},       // larger than the screen: from its corner
    };
    for (const Case& c : cases) {
        const Box tip = vxfit::PlaceTip(c.x, c.y, c.width, c.height, screen);
        EXPECT_EQ(tip, c.expected) << c.x << "," << c.y;
        if (c.width <= screen.width && c.height <= screen.height) {
            EXPECT_GE(tip.x, 0);
            EXPECT_LE(tip.x + tip.width, 1280);
            EXPECT_LE(tip.y + tip.height, 1024);
        }
    }
    // On a second screen to the right of the first.
    EXPECT_EQ(vxfit::PlaceTip(2550, 50, 400, 60, Box{1280, 0, 1280, 1024}), (Box{2160, 70, 400, 60}));
}
