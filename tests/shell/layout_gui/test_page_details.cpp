// Smaller things the pages show: the folder dialog's title on every page that opens one (the
// Browse buttons clicked with the pointer), the sheet tabs' navigation tips and font, the row
// header of a long sheet, and the gripper sizes of the program's own command-bar look.
#include <gtest/gtest.h>

#include <wx/dcclient.h>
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
