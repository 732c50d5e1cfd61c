// Smaller things the pages show: the folder dialog's title on every page that opens one (the
// Browse buttons clicked with the pointer), the sheet tabs' navigation tips and font, the row
// header of a long sheet, and the gripper sizes of the program's own command-bar look.
#include <gtest/gtest.h>

#include <map>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/uiaction.h>

#include "LayoutShots.h"
#include "controls/grid/WxGridCanvas.h"
#include "shell/CMFSJobFlow.h"
#include "shell/CViewManger.h"
#include "shell/ShellCommands.h"
#include "shell/pages/CCustomTabCtrl.h"
#include "shell/pages/CSFSPreViewData.h"
#include "shell/pages/CSheetView.h"
#include "shell/wx/CCobaltTheme.h"
#include "shell/wx/CMainFrame.h"
#include "shell/wx/WxCommandIds.h"
#include "tests/support/ImageInk.h"

namespace {

CViewManger& DetailViews() { return ShellApp::App()->GetViewManager(); }

void ClickWithThePointer(wxWindow* window) {
    wxUIActionSimulator pointer;
    pointer.MouseMove(window->ClientToScreen(wxPoint(window->GetClientSize().x / 2, window->GetClientSize().y / 2)));
    Pump(100);
    pointer.MouseClick();
    Pump(300);
}

TEST(FolderDialog, OneTitleOnEveryPage) {
    VX_REQUIRE_APP();
    ShellApp::App()->GetMainFrame()->SetSize(wxGetClientDisplayRect());
    struct PageBrowse {
        int page, browse;
    } pages[] = {{VxPage::SaveOption, 61459},
                 {VxPage::SaveOption2007, 61459},
                 {VxPage::MultiSaveOption, 61459},
                 {VxPage::Settings, 61490}};
    ScriptedDialogs dialogs;  // chooses nothing
    for (const PageBrowse& p : pages) {
        SCOPED_TRACE("page " + std::to_string(p.page));
        CViewManger& views = DetailViews();
        if (p.page == VxPage::SaveOption) views.SetSaveOptionView();
        if (p.page == VxPage::SaveOption2007) views.SetSaveOptionView2007();
        if (p.page == VxPage::MultiSaveOption) views.SetMultiSaveOptionView();
        if (p.page == VxPage::Settings) {
            views.SetMultiSavedStatusView();
            views.NextView();
        }
        views.SwitchView();
        Pump(200);
        auto* page = dynamic_cast<wxWindow*>(views.GetView(p.page));
        wxWindow* browse = wxWindow::FindWindowById(VxWxId(p.browse), page);
        ASSERT_NE(browse, nullptr);
        const size_t before = dialogs.m_titles.size();
        ClickWithThePointer(browse);
        ASSERT_EQ(dialogs.m_titles.size(), before + 1);
        EXPECT_EQ(dialogs.m_titles.back(), VxMFSText::FolderTitle);
    }
    DetailViews().SetCCFSSelectFileView();
    DetailViews().SwitchView();
}

TEST(SheetTabs, NavigationTipsAndLabelFont) {
    VX_REQUIRE_APP();
    const char* const tips[] = {"First", "Previous", "Next", "Last", "Close"};
    for (int item = -1; item >= -5; --item) EXPECT_EQ(CCustomTabCtrl::ButtonTip(item), tips[-1 - item]) << item;
    EXPECT_TRUE(CCustomTabCtrl::ButtonTip(0).empty());
    EXPECT_TRUE(CCustomTabCtrl::ButtonTip(-6).empty());
    auto* preview = dynamic_cast<CSFSPreViewData*>(DetailViews().GetView(VxPage::Preview));
    ASSERT_NE(preview, nullptr);
    const wxFont font = preview->GetTabCtrl()->GetFont();
    EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_NORMAL);
    EXPECT_FALSE(font.GetStyle() == wxFONTSTYLE_ITALIC);
    EXPECT_EQ(font.GetFamily(), wxFONTFAMILY_TELETYPE);
    EXPECT_NEAR(font.GetPixelSize().y, 15, 1);  // 15 pixels as asked, give or take the toolkit's rounding
    EXPECT_EQ(font.GetPixelSize(), CCustomTabCtrl::LabelFont().GetPixelSize());
}

namespace {

// The box of the dark (label) pixels of a picture inside a rectangle; empty when none.
wxRect LabelInk(const wxImage& image, const wxRect& area) { return vxtest::InkBox(image, area, 110); }

// The ink of a label drawn alone, with room all round, in a font.
wxRect FreeLabelInk(const wxString& label, const wxFont& font) {
    wxBitmap bitmap(200, 80, 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetFont(font);
    dc.SetTextForeground(*wxBLACK);
    dc.DrawText(label, 20, 20);
    dc.SelectObject(wxNullBitmap);
    return LabelInk(bitmap.ConvertToImage(), wxRect(0, 0, 200, 80));
}

}  // namespace

// Every sheet tab's label stands whole inside the strip, accents included: "ÖÄÜ" shows its
// umlauts, with strip pixels above them, and "0" is not cut; the selected tab's bold label
// too, after a click with the pointer; and so with a font whose lines are taller than the strip.
TEST(SheetTabs, LabelsStandWholeInsideTheStrip) {
    VX_REQUIRE_APP();
    ShellApp::App()->GetMainFrame()->SetSize(wxGetClientDisplayRect());
    DetailViews().SetPreviewView();
    DetailViews().SwitchView();
    Pump(200);
    auto* preview = dynamic_cast<CSFSPreViewData*>(DetailViews().GetView(VxPage::Preview));
    ASSERT_NE(preview, nullptr);
    // The page's own strip (as a workbook's sheets fill it), where the page puts it.
    CCustomTabCtrl* tabs = preview->GetTabCtrl();
    const std::wstring labels[] = {L"\u00d6\u00c4\u00dc", L"0", L"OAU", L"Sheet1", L"gjpqy"};
    tabs->DeleteAllItems();
    for (const std::wstring& label : labels) tabs->InsertItem(tabs->GetItemCount(), label);
    tabs->SetCurSel(3);
    tabs->Show();
    preview->LayoutChildren();
    ShellApp::App()->GetMainFrame()->Raise();
    Pump(300);
    ASSERT_EQ(tabs->GetClientSize().y, 20);
    int changes = 0;
    tabs->Bind(vxEVT_TAB_SELCHANGE, [&](wxCommandEvent&) { ++changes; });
    // The columns of each tab, found with the strip's own hit test along its middle.
    auto columns = [&](int item) {
        int first = -1, last = -1;
        for (int x = 0; x < tabs->GetClientSize().x; ++x)
            if (tabs->HitTest(wxPoint(x, 10)) == item) {
                if (first < 0) first = x;
                last = x;
            }
        return std::make_pair(first, last);
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round == 0 ? "Sheet1 selected" : round == 1 ? "0 selected by a click" : "a tall font");
        const std::string name = round == 0 ? "sheet_tabs" : round == 1 ? "sheet_tabs_clicked" : "sheet_tabs_tall_font";
        if (round == 2) tabs->SetFont(wxFont(wxFontInfo(wxSize(0, 24)).FaceName("DejaVu Serif")));
        tabs->Refresh();
        tabs->Update();
        Pump(300);
        const auto file = std::filesystem::path(VX_BINARY_DIR) / "screenshots" / "pages" / (name + ".png");
        ASSERT_TRUE(SaveServerPixels(tabs->GetScreenRect(), file));
        wxImage strip(file.string());
        ASSERT_TRUE(strip.IsOk());
        const int height = strip.GetHeight();
        std::map<std::wstring, wxRect> inks;
        for (int i = 0; i < int(std::size(labels)); ++i) {
            SCOPED_TRACE(testing::Message() << "tab " << i);
            const auto [first, last] = columns(i);
            ASSERT_GE(first, 0);
            // Inside the tab's slanted sides.
            const wxRect ink = LabelInk(strip, wxRect(first + 6, 0, last - first - 11, height));
            ASSERT_FALSE(ink.IsEmpty());
            if (round < 2) {
                // The label is drawn whole in the font the strip fitted (the strip's own font
                // where that fits; a smaller one where the font that "Courier" names here has
                // letters taller than the strip).
                const wxRect whole = FreeLabelInk(labels[i], tabs->FittedFont(i == tabs->GetCurSel()));
                EXPECT_NEAR(ink.height, whole.height, 1) << "the whole label's height";
                EXPECT_NEAR(ink.width, whole.width, 1) << "the whole label's width";
            }
            EXPECT_GE(ink.y, 2) << "strip pixels above the label";
            EXPECT_LE(ink.GetBottom(), height - 3) << "strip pixels below the label";
            inks[labels[i]] = ink;
        }
        // The umlauts stand above the plain capitals, on the same line.
        const wxRect& accented = inks[labels[0]];
        const wxRect& plain = inks[labels[2]];
        EXPECT_EQ(accented.GetBottom(), plain.GetBottom());
        EXPECT_GE(plain.y - accented.y, 2) << "the umlauts are drawn";
        if (round == 0) {
            // A real click on the "0" tab selects it.
            const auto [first, last] = columns(1);
            RealClick(tabs, wxPoint((first + last) / 2, 10));
            for (int i = 0; i < 20 && tabs->GetCurSel() != 1; ++i) Pump(100);
            ASSERT_EQ(tabs->GetCurSel(), 1);
            EXPECT_EQ(changes, 1);
        }
    }
    tabs->SetFont(CCustomTabCtrl::LabelFont());
    tabs->DeleteAllItems();
    tabs->Hide();
    DetailViews().SetCCFSSelectFileView();
    DetailViews().SwitchView();
}

TEST(SheetGrid, RowHeaderHoldsTheLargestRowNumber) {
    VX_REQUIRE_APP();
    DetailViews().SetPreviewView();
    DetailViews().SwitchView();
    Pump(100);
    auto* preview = dynamic_cast<CSFSPreViewData*>(DetailViews().GetView(VxPage::Preview));
    ASSERT_NE(preview, nullptr);
    auto* grid = new CSheetView();
    grid->Setup(nullptr, nullptr, nullptr, preview);
    const int shortSheet = grid->GetColumnWidth(0);
    EXPECT_EQ(shortSheet, 35);
    for (int rows : {1001, 10001, 60101}) {
        grid->Reformat(rows, 27);
        const std::wstring largest = std::to_wstring(rows - 1);
        wxClientDC dc(grid);
        CGridDefaultCell* header = grid->GetDefaultCell(false, true);
        dc.SetFont(CWxGridCanvas::FontFor(*header->GetFont()));
        const int text = dc.GetTextExtent(largest).x;
        // The number and the cell margins on both sides fit: nothing is cut to "60…".
        EXPECT_GE(grid->GetColumnWidth(0), text + 2 * int(header->GetMargin())) << rows;
    }
    grid->Destroy();
    DetailViews().SetCCFSSelectFileView();
    DetailViews().SwitchView();
}

TEST(CobaltTheme, GripperSizes) {
    struct Case {
        int barType;
        bool drawing;
        wxSize size;
    } cases[] = {
        {CCobaltTheme::kBarTypePopup, false, wxSize(8, 8)},   {CCobaltTheme::kBarTypeNormal, false, wxSize(6, 6)},
        {CCobaltTheme::kBarTypeMenuBar, false, wxSize(6, 6)}, {CCobaltTheme::kBarTypePopup, true, wxSize(0, 0)},
        {CCobaltTheme::kBarTypeNormal, true, wxSize(0, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CCobaltTheme::GripperSize(c.barType, c.drawing), c.size) << c.barType << " " << c.drawing;
    CCobaltTheme theme;
    EXPECT_EQ(theme.GetElementSize(wxAUI_TBART_GRIPPER_SIZE), 6);
}

}  // namespace
