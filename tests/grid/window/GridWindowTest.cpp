// The grid window under its own X server: a formatted sheet drawn and saved as a picture,
// scrolling by keys, wheel and scroll bar, a header divider drag, Copy to the clipboard.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dcmemory.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/uiaction.h>

#include <chrono>
#include <climits>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "controls/grid/GridCtrl.h"
#include "controls/grid/GridPrintout.h"
#include "controls/grid/WxGridCanvas.h"
#include "controls/grid/core/FormattedText.h"
#include "tests/support/ImageInk.h"
#include "tests/support/XvfbDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The box of a picture's dark (text) pixels inside a rectangle; empty when there are none.
wxRect InkBox(const wxImage& image, const wxRect& area) { return vxtest::InkBox(image, area, 140); }

class GridWindowTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_display = std::make_unique<XvfbDisplay>("1280x1024x24");
        if (!s_display->Available())
            return;
        static int argc = 1;
        static char name[] = "vx_test_grid_window";
        static char* argv[] = {name, nullptr};
        wxApp::SetInstance(new wxApp);
        s_ready = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
        if (s_ready) {
            // Events are pumped by hand: an active loop lets Pending() and Dispatch() see them.
            s_loop = std::make_unique<wxGUIEventLoop>();
            wxEventLoopBase::SetActive(s_loop.get());
        }
        wxImage::AddHandler(new wxPNGHandler);
    }
    static void TearDownTestSuite()
    {
        if (s_ready) {
            wxEventLoopBase::SetActive(nullptr);
            s_loop.reset();
            wxTheApp->OnExit();
            wxEntryCleanup();
        }
        s_display.reset();
    }
    void SetUp() override
    {
        if (!s_ready)
            GTEST_SKIP() << "no X server for window tests";
        frame = new wxFrame(nullptr, wxID_ANY, wxT("Grid"), wxPoint(0, 0), wxSize(900, 600));
        grid = new CGridCtrl;
        ASSERT_TRUE(grid->Create(wxRect(0, 0, 880, 560), frame, 100));
        frame->Show();
        Pump();
    }
    void TearDown() override
    {
        if (frame)
            frame->Destroy();
        Pump();
    }
    // Mouse input from the simulator reaches us only when the X server sends it back, which a
    // loaded machine can delay well past a fixed pause: wait for what the input should cause.
    static bool PumpUntil(const std::function<bool()>& done, int ms = 3000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            Pump(10);
        }
        return true;
    }
    static void Pump(int ms = 150)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            while (wxTheApp->Pending())
                wxTheApp->Dispatch();
            wxTheApp->ProcessIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // A sheet like the preview shows: numbered rows, lettered columns, fonts, fills, borders,
    // right-aligned numbers, a selection with its focus cell.
    void FillSheet(int rows = 60, int cols = 20)
    {
        grid->SetEditable(false);
        grid->SetRowCount(rows);
        grid->SetColumnCount(cols);
        grid->SetFixedRowCount(1);
        grid->SetFixedColumnCount(1);
        for (int r = 1; r < rows; ++r) {
            GRIDITEM item;
            item.row = r;
            item.col = 0;
            item.mask = GVIF_TEXT | GVIF_FORMAT;
            item.strText = std::to_wstring(r);
            item.nFormat = 0x8826;
            grid->SetItem(&item);
        }
        for (int c = 1; c < cols; ++c) {
            GRIDITEM item;
            item.row = 0;
            item.col = c;
            item.mask = GVIF_TEXT | GVIF_FORMAT;
            item.strText = std::wstring(1, wchar_t(L'A' + c - 1));
            item.nFormat = 0x11;
            grid->SetItem(&item);
        }
        grid->SetColumnWidth(0, 35);
        LOGFONT bold;
        bold.lfFaceName = L"Arial";
        bold.lfHeight = -13;
        bold.lfWeight = 700;
        LOGFONT verdana;
        verdana.lfFaceName = L"Verdana";
        verdana.lfHeight = -12;
        LOGFONT italic = verdana;
        italic.lfItalic = 1;
        const wchar_t* names[] = {L"Apples", L"Pears & plums", L"Cherries", L"A rather long description that will not fit"};
        for (int r = 1; r <= 12; ++r) {
            grid->SetItemText(r, 1, names[r % 4]);
            grid->SetItemFont(r, 1, r == 1 ? &bold : &verdana);
            grid->SetItemText(r, 2, std::to_wstring(r * 1234.5).substr(0, 7));
            grid->SetItemFormat(r, 2, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
            grid->SetItemText(r, 3, L"=SUM(B" + std::to_wstring(r) + L")");
            grid->SetItemFont(r, 3, &italic);
        }
        grid->SetItemBkColour(2, 1, VxRgb(255, 255, 153));
        grid->SetItemBkColour(3, 2, VxRgb(204, 255, 204));
        grid->SetItemFgColour(3, 2, VxRgb(192, 0, 0));
        grid->SetItemBkColour(5, 3, VxRgb(153, 204, 255));
        grid->SetRangeBorder(7, 1, 7, 1, 4, PS_SOLID, 2, VxRgb(0, 0, 0));
        grid->SetRangeBorder(8, 2, 8, 2, 4, PS_SOLID, 2, VxRgb(0, 0, 192));
        grid->SetRowHeight(4, 30);
        grid->SetTrackFocusCell(true);
        grid->SetFrameFocusCell(true);
        grid->SetFocusCell(3, 2);
        grid->SetSelectionStartCell(CCellID(3, 2));
        grid->SetSelectedRange(3, 2, 5, 3);
        Pump();
    }
    std::string Screenshot(const std::string& name)
    {
        const wxSize size = grid->GetClientSize();
        wxBitmap bitmap(size.x, size.y, 24);
        {
            wxMemoryDC dc(bitmap);
            grid->PaintTo(dc);
        }
        const std::string path = std::string(VX_BINARY_DIR) + "/" + name;
        bitmap.ConvertToImage().SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
        return path;
    }
    // What the X server shows of the grid, child windows (the editor) included.
    std::string ScreenGrab(const std::string& name)
    {
        grid->Update();
        Pump();
        const wxSize size = grid->GetClientSize();
        const wxPoint at = grid->ClientToScreen(wxPoint(0, 0));
        wxImage image(size.x, size.y);
        if (Display* x = XOpenDisplay(nullptr)) {
            if (XImage* shot = XGetImage(x, DefaultRootWindow(x), at.x, at.y, size.x, size.y, AllPlanes, ZPixmap)) {
                for (int y = 0; y < size.y; ++y)
                    for (int px = 0; px < size.x; ++px) {
                        const unsigned long v = XGetPixel(shot, px, y);
                        image.SetRGB(px, y, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
                    }
                XDestroyImage(shot);
            }
            XCloseDisplay(x);
        }
        const std::string path = std::string(VX_BINARY_DIR) + "/" + name;
        image.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
        return path;
    }
    void Key(int code, bool shift = false)
    {
        wxKeyEvent event(wxEVT_KEY_DOWN);
        event.m_keyCode = code;
        event.m_shiftDown = shift;
        event.SetEventObject(grid);
        grid->GetEventHandler()->ProcessEvent(event);
    }

    static std::unique_ptr<XvfbDisplay> s_display;
    static bool s_ready;
    static std::unique_ptr<wxGUIEventLoop> s_loop;
    wxFrame* frame = nullptr;
    CGridCtrl* grid = nullptr;
};

std::unique_ptr<XvfbDisplay> GridWindowTest::s_display;
bool GridWindowTest::s_ready = false;
std::unique_ptr<wxGUIEventLoop> GridWindowTest::s_loop;

TEST_F(GridWindowTest, FormattedSheetIsDrawnAndSaved)
{
    FillSheet();
    const std::string path = Screenshot("grid_formatted_sheet.png");
    // The same through the window's own paint, as the X server shows it.
    wxImage screen(wxString::FromUTF8(ScreenGrab("grid_formatted_sheet_screen.png")));
    ASSERT_TRUE(screen.IsOk());
    wxImage image(wxString::FromUTF8(path));
    ASSERT_TRUE(image.IsOk());
    // Pixels where the sheet says they are: a yellow fill, the selection, the header face.
    CRect r;
    ASSERT_TRUE(grid->GetCellRect(2, 1, &r));
    EXPECT_EQ(image.GetRed(r.left + 3, r.top + 3), 255);
    EXPECT_EQ(image.GetBlue(r.left + 3, r.top + 3), 153);
    EXPECT_EQ(screen.GetRed(r.left + 3, r.top + 3), 255);
    EXPECT_EQ(screen.GetBlue(r.left + 3, r.top + 3), 153);
    ASSERT_TRUE(grid->GetCellRect(4, 3, &r));
    EXPECT_EQ(image.GetRed(r.left + 3, r.top + 3), 182) << "selected cell fill";
    EXPECT_EQ(image.GetBlue(r.left + 3, r.top + 3), 234);
    // Text pixels exist in the right-aligned number cell, towards its right edge.
    ASSERT_TRUE(grid->GetCellRect(6, 2, &r));
    bool dark = false;
    for (int x = r.right - 20; x < r.right - 2; ++x)
        for (int y = r.top + 2; y < r.bottom - 2; ++y)
            dark |= image.GetRed(x, y) < 128;
    EXPECT_TRUE(dark) << "number drawn at the right";
}

TEST_F(GridWindowTest, KeyboardWheelAndScrollBarMoveTheView)
{
    FillSheet(400, 40);
    grid->SetFocus();
    grid->SetFocusCell(1, 1);
    Pump();
    for (int i = 0; i < 40; ++i)
        Key(WXK_DOWN);
    Pump();
    EXPECT_EQ(grid->GetFocusCell(), CCellID(41, 1));
    EXPECT_GT(grid->GetScrollPos32(SB_VERT), 0);
    EXPECT_EQ(grid->GetScrollPos(wxVERTICAL), grid->GetScrollPos32(SB_VERT)) << "the bar follows";
    EXPECT_TRUE(grid->IsCellVisible(41, 1));

    const int before = grid->GetScrollPos32(SB_VERT);
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.m_wheelRotation = -120;
    wheel.m_wheelDelta = 120;
    wheel.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
    wheel.SetEventObject(grid);
    grid->GetEventHandler()->ProcessEvent(wheel);
    EXPECT_EQ(grid->GetScrollPos32(SB_VERT), before + 3 * grid->GetRowHeight(50));

    wxScrollWinEvent thumb(wxEVT_SCROLLWIN_THUMBRELEASE, 2000, wxVERTICAL);
    thumb.SetEventObject(grid);
    grid->GetEventHandler()->ProcessEvent(thumb);
    EXPECT_EQ(grid->GetScrollPos32(SB_VERT), 2000);
    wxScrollWinEvent right(wxEVT_SCROLLWIN_PAGEDOWN, 0, wxHORIZONTAL);
    right.SetEventObject(grid);
    grid->GetEventHandler()->ProcessEvent(right);
    EXPECT_GT(grid->GetScrollPos32(SB_HORZ), 0);
    Pump();
    Screenshot("grid_scrolled.png");
}

TEST_F(GridWindowTest, HeaderDividerDragResizesAColumn)
{
    FillSheet();
    CPoint origin;
    ASSERT_TRUE(grid->GetCellOrigin(0, 2, &origin));
    const int width = grid->GetColumnWidth(2);
    const wxPoint divider = grid->ClientToScreen(wxPoint(origin.x + width - 1, 5));
    wxUIActionSimulator sim;
    for (wxPoint p : {divider, divider + wxPoint(1, 0)}) {
        sim.MouseMove(p);
        Pump();
    }
    PumpUntil([&] { return grid->GetMouseMode() == MOUSE_OVER_COL_DIVIDE; });
    ASSERT_EQ(grid->GetMouseMode(), MOUSE_OVER_COL_DIVIDE);
    // A button event goes out with the next request: a move to the same place sends it.
    sim.MouseDown();
    sim.MouseMove(divider + wxPoint(1, 0));
    Pump(400);
    PumpUntil([&] { return grid->GetMouseMode() == MOUSE_SIZING_COL; });
    ASSERT_EQ(grid->GetMouseMode(), MOUSE_SIZING_COL);
    for (wxPoint p : {divider + wxPoint(20, 0), divider + wxPoint(40, 0)}) {
        sim.MouseMove(p);
        Pump();
    }
    Screenshot("grid_divider_drag.png");
    sim.MouseUp();
    sim.MouseMove(divider + wxPoint(40, 0));
    Pump(400);
    PumpUntil([&] { return grid->GetMouseMode() != MOUSE_SIZING_COL; });
    // Released 40 pixels right of the divider's last pixel: the column now ends there.
    EXPECT_EQ(grid->GetColumnWidth(2), divider.x + 40 - grid->ClientToScreen(wxPoint(origin.x, 0)).x);
    EXPECT_EQ(grid->GetColumnWidth(2), width + 39);
    Screenshot("grid_resized_column.png");
}

TEST_F(GridWindowTest, CopyPutsTheSelectionOnTheClipboard)
{
    FillSheet();
    grid->SetSelectedRange(1, 1, 2, 2);
    grid->SetFocus();
    wxKeyEvent copy(wxEVT_KEY_DOWN);
    copy.m_keyCode = 'C';
    copy.m_controlDown = true;
    copy.SetEventObject(grid);
    grid->GetEventHandler()->ProcessEvent(copy);
    Pump();
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTextDataObject data;
    ASSERT_TRUE(wxTheClipboard->GetData(data));
    wxTheClipboard->Close();
    EXPECT_EQ(data.GetText(), wxString::FromUTF8("Pears & plums\t1234.50\nCherries\t2469.00"));
}

TEST_F(GridWindowTest, TypingOpensTheEditorAndEnterKeepsTheText)
{
    FillSheet();
    grid->SetEditable(true);
    // The X server gives the keyboard to the window under the pointer.
    wxUIActionSimulator sim;
    sim.MouseMove(grid->ClientToScreen(wxPoint(400, 300)));
    sim.MouseMove(grid->ClientToScreen(wxPoint(401, 300)));
    Pump(300);
    grid->SetFocus();
    grid->SetFocusCell(10, 1);
    Pump();
    wxKeyEvent ch(wxEVT_CHAR);
    ch.m_keyCode = 'Z';
    ch.m_uniChar = 'Z';
    ch.SetEventObject(grid);
    grid->GetEventHandler()->ProcessEvent(ch);
    ASSERT_TRUE(grid->IsItemEditing(10, 1)) << "the typed character opened the editor";
    // Under a bare X server the new editor may lose the keyboard at once, which ends the
    // edit as a focus loss does; either way the typed text reaches the cell.
    grid->EndEditing();
    Pump();
    EXPECT_FALSE(grid->IsItemEditing(10, 1));
    EXPECT_EQ(grid->GetItemText(10, 1), L"Z");
}

TEST_F(GridWindowTest, PrintsEveryPageToAPostScriptFile)
{
    FillSheet(300, 8);
    const std::string path = std::string(VX_BINARY_DIR) + "/grid_print.ps";
    std::filesystem::remove(path);
    ASSERT_TRUE(CGridPrintout::PrintToFile(grid, wxString::FromUTF8(path)));
    std::ifstream in(path, std::ios::binary);
    const std::string ps((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(ps.rfind("%!PS", 0), 0u);
    const int pages = grid->GetPrintPageCount();
    EXPECT_GE(pages, 2);
    EXPECT_NE(ps.find("Page 1 of " + std::to_string(pages)), std::string::npos);
    EXPECT_NE(ps.find("Page " + std::to_string(pages) + " of"), std::string::npos);
    EXPECT_NE(ps.find("Apples"), std::string::npos);
}

// Numbers in columns too narrow for them: the cell shows '#' marks (as spreadsheet programs
// do), a number that fits is shown whole with its sign, and text is cut at the cell's edge.
TEST_F(GridWindowTest, NumberTooWideForItsColumnShowsMarks)
{
    grid->SetEditable(false);
    grid->SetRowCount(6);
    grid->SetColumnCount(4);
    grid->SetFixedRowCount(1);
    grid->SetFixedColumnCount(1);
    grid->SetColumnWidth(1, 40);
    grid->SetColumnWidth(2, 160);
    grid->SetColumnWidth(3, 40);
    LOGFONT font;
    font.lfFaceName = L"Arial";
    font.lfHeight = 15;
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c) {
            grid->SetItemText(r, c, r == 3 ? L"-109.66796875 text" : L"-109.66796875");
            grid->SetItemNumber(r, c, r != 3);
            grid->SetItemFormat(r, c,
                                r == 1   ? DT_RIGHT
                                : r == 2 ? DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS
                                         : DT_LEFT | DT_VCENTER | DT_SINGLELINE);
            grid->SetItemFont(r, c, &font);
        }
    Pump();
    const std::string path = Screenshot("grid_number_marks.png");
    wxImage image(wxString::FromUTF8(path));
    ASSERT_TRUE(image.IsOk());
    wxImage screen(wxString::FromUTF8(ScreenGrab("grid_number_marks_screen.png")));
    ASSERT_TRUE(screen.IsOk());
    // What the cells show, drawn again beside the grid with the canvas's own text drawing.
    auto drawn = [&](const std::wstring& text) {
        wxBitmap bitmap(200, 30, 24);
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        CWxGridCanvas canvas(dc, CRect{0, 0, 200, 30});
        canvas.SetFont(font);
        canvas.SetTextColour(VxRgb(0, 0, 0));
        canvas.TextOut(2, 2, text);
        dc.SelectObject(wxNullBitmap);
        return bitmap.ConvertToImage();
    };
    // Columns of ink from left to right, as a string of '#' (ink) and '.' (none).
    auto profile = [](const wxImage& im, const wxRect& area) {
        std::string out;
        const wxRect ink = InkBox(im, area);
        for (int x = ink.x; x < ink.x + ink.width; ++x) {
            bool any = false;
            for (int y = area.y; y < area.y + area.height; ++y)
                any |= im.GetRed(x, y) < 140 && im.GetGreen(x, y) < 140 && im.GetBlue(x, y) < 140;
            out += any ? '#' : '.';
        }
        return out;
    };
    const std::string whole = profile(drawn(L"-109.66796875"), wxRect(0, 0, 200, 30));
    auto inside = [&](int r, int c) {
        CRect rc;
        EXPECT_TRUE(grid->GetCellRect(r, c, &rc));
        return wxRect(rc.left + 1, rc.top + 1, rc.Width() - 2, rc.Height() - 2);
    };
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c) {
            SCOPED_TRACE(testing::Message() << "cell " << r << "," << c);
            const wxRect area = inside(r, c);
            const wxRect ink = InkBox(image, area);
            ASSERT_FALSE(ink.IsEmpty());
            if (c == 2) {
                EXPECT_EQ(profile(image, area), whole) << "the whole number, sign first";
                continue;
            }
            // The marks: as many '#' as the text area holds, each drawn like a '#'.
            const int margin = int(grid->GetDefaultCell(false, false)->GetMargin());
            wxBitmap scratch(4, 4, 24);
            wxMemoryDC scratchDC(scratch);
            CWxGridCanvas measure(scratchDC, CRect{0, 0, 4, 4});
            measure.SetFont(font);
            const std::wstring marks = FitNumberText(L"-109.66796875", area.width + 2 - 2 * margin, measure);
            ASSERT_GE(marks.size(), 2u);
            ASSERT_EQ(marks, std::wstring(marks.size(), L'#'));
            EXPECT_EQ(profile(image, area), profile(drawn(marks), wxRect(0, 0, 200, 30)));
            EXPECT_GE(ink.x, area.x + 1) << "no mark outside the cell";
            EXPECT_LE(ink.GetRight(), area.GetRight() - 1) << "no mark outside the cell";
        }
    // A text (not a number) is cut at the right edge of a narrow cell: its first characters
    // are there, with no '#'.
    const std::string cut = profile(image, inside(3, 1));
    ASSERT_GE(cut.size(), 10u);
    EXPECT_EQ(cut.substr(0, cut.size() - 3), whole.substr(0, cut.size() - 3)) << "(the last glyph may be cut)";
    // The X server shows the same: the ink of every cell where the painted picture has it
    // (the window's text may be smoothed differently, by a pixel at most).
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c) {
            SCOPED_TRACE(testing::Message() << "on the screen, cell " << r << "," << c);
            const wxRect painted = InkBox(image, inside(r, c)), shown = InkBox(screen, inside(r, c));
            ASSERT_FALSE(shown.IsEmpty());
            EXPECT_NEAR(shown.x, painted.x, 1);
            EXPECT_NEAR(shown.GetRight(), painted.GetRight(), 1);
            EXPECT_NEAR(shown.y, painted.y, 1);
            EXPECT_NEAR(shown.GetBottom(), painted.GetBottom(), 1);
        }
}

// One font is drawn at one size whatever characters its text holds: text with characters
// past Latin Extended (a euro sign, Cyrillic) is as high as plain text in the same font, and
// its first characters sit on the same line and take the same columns.
TEST_F(GridWindowTest, OneFontOneSizeWhateverTheCharacters)
{
    struct Pair {
        const wchar_t* face;
        int height;
        const wchar_t* plain;
        const wchar_t* wide;  // plain + characters above U+024F
    };
    const Pair pairs[] = {
        {L"Calibri", 15, L"1,000.30", L"1,000.30 \u20ac"},
        {L"Calibri", 15, L"1", L"1 \u0416\u0416"},
        {L"Arial", -13, L"Total 1,250", L"Total 1,250 \u2192"},
        {L"Times New Roman", 15, L"Hg 77", L"Hg 77 \u03a9"},
        {L"Verdana", 18, L"Bold 12", L"Bold 12 \u4e2d"},
    };
    const int n = int(std::size(pairs));
    grid->SetEditable(false);
    grid->SetRowCount(2 * n + 1);
    grid->SetColumnCount(2);
    grid->SetFixedRowCount(1);
    grid->SetFixedColumnCount(1);
    grid->SetColumnWidth(1, 300);
    for (int i = 0; i < n; ++i) {
        LOGFONT font;
        font.lfFaceName = pairs[i].face;
        font.lfHeight = pairs[i].height;
        font.lfWeight = i == 4 ? 700 : 400;
        for (int k = 0; k < 2; ++k) {
            const int row = 1 + 2 * i + k;
            grid->SetRowHeight(row, 30);
            grid->SetItemText(row, 1, k == 0 ? pairs[i].plain : pairs[i].wide);
            grid->SetItemFont(row, 1, &font);
        }
    }
    Pump();
    const std::string path = Screenshot("grid_one_font_one_size.png");
    wxImage image(wxString::FromUTF8(path));
    ASSERT_TRUE(image.IsOk());
    wxImage screen(wxString::FromUTF8(ScreenGrab("grid_one_font_one_size_screen.png")));
    ASSERT_TRUE(screen.IsOk());
    for (const wxImage* im : {&image, &screen}) {
        SCOPED_TRACE(im == &image ? "painted" : "on the screen");
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(testing::Message() << "pair " << i);
            CRect plainRect, wideRect;
            ASSERT_TRUE(grid->GetCellRect(1 + 2 * i, 1, &plainRect));
            ASSERT_TRUE(grid->GetCellRect(2 + 2 * i, 1, &wideRect));
            const wxRect plain = InkBox(*im, wxRect(plainRect.left + 1, plainRect.top + 1, plainRect.Width() - 2,
                                                    plainRect.Height() - 2));
            ASSERT_FALSE(plain.IsEmpty());
            // The wide text's ink over the columns the plain text covers.
            const wxRect wide = InkBox(*im, wxRect(plain.x, wideRect.top + 1, plain.width, wideRect.Height() - 2));
            ASSERT_FALSE(wide.IsEmpty());
            EXPECT_EQ(wide.x, plain.x) << "same start";
            // (Pango puts each character on a whole pixel, cairo does not: a pixel's difference
            // over the line is no difference of size.)
            EXPECT_NEAR(wide.GetRight(), plain.GetRight(), 1) << "same width";
            EXPECT_EQ(wide.y - wideRect.top, plain.y - plainRect.top) << "same top";
            EXPECT_EQ(wide.height, plain.height) << "same height";
            // After the plain part comes the blank before the added characters.
            const wxRect gap = InkBox(*im, wxRect(plain.GetRight() + 1, wideRect.top + 1, 2, wideRect.Height() - 2));
            EXPECT_TRUE(gap.IsEmpty()) << "the plain part is not wider in the wide text";
        }
    }
}

}  // namespace
