// Every page of the running application at the largest frame size (the whole 1280x1024 screen)
// and at the smallest one the main window allows: each control the page shows lies right of
// the page background's left band, below its banner, above its bottom strip and inside the
// page, and no two of them cover each other. A picture of every page at both sizes goes into
// the build tree.
#include <gtest/gtest.h>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>

#include <wx/gauge.h>
#include <wx/tooltip.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "LayoutShots.h"
#include "controls/AppFonts.h"
#include "controls/CTransparentStatic.h"
#include "engine/pipeline/ProcessStatus.h"
#include "shell/CViewManger.h"
#include "shell/CZRExcelDoc.h"
#include "shell/ShellCommands.h"
#include "shell/pages/CGenView.h"
#include "shell/pages/CCustomTabCtrl.h"
#include "shell/pages/CSFSPreViewData.h"
#include "controls/grid/WxGridCanvas.h"
#include "shell/pages/CSheetView.h"
#include "shell/wx/CAboutDlg.h"
#include "shell/wx/CMainFrame.h"

namespace fs = std::filesystem;

namespace {

const auto* const kApp = ::testing::AddGlobalTestEnvironment(new ShellApp);

CMainFrame& Frame() { return *ShellApp::App()->GetMainFrame(); }
CViewManger& Views() { return ShellApp::App()->GetViewManager(); }

std::string Describe(wxWindow* w) {
    std::ostringstream s;
    const wxRect r = w->GetRect();
    s << wxString(w->GetClassInfo()->GetClassName()).ToStdString() << " \"" << w->GetLabel().ToStdString() << "\" at " << r.x << "," << r.y
      << " " << r.width << "x" << r.height;
    return s.str();
}

// A label whose text needs more room than its rectangle gives.
std::vector<std::string> LabelClipped(CTransparentStatic* label) {
    wxClientDC dc(label);
    dc.SetFont(AppFonts().VerdanaFont());
    wxCoord width = 0, height = 0;
    dc.GetMultiLineTextExtent(label->GetLabel(), &width, &height);
    if (width <= label->GetClientSize().x && height <= label->GetClientSize().y) return {};
    return {Describe(label) + " clips its text (" + std::to_string(width) + "x" + std::to_string(height) + ")"};
}

// What is wrong with where the page's shown controls sit; empty when nothing is.
std::vector<std::string> LayoutFaults(wxWindow* page) {
    std::vector<std::string> faults;
    const wxSize client = page->GetClientSize();
    std::vector<wxWindow*> shown;
    for (wxWindow* child : page->GetChildren())
        if (child->IsShown() && !child->IsTopLevel() && child->GetSize().x > 0 && child->GetSize().y > 0)
            shown.push_back(child);
    for (wxWindow* w : shown) {
        const wxRect r = w->GetRect();
        if (r.x < g_nPageBandWidth) faults.push_back(Describe(w) + " reaches into the left band");
        if (r.y < g_nPageBannerHeight) faults.push_back(Describe(w) + " reaches into the banner");
        if (r.GetBottom() >= client.y - g_nPageFooterHeight)
            faults.push_back(Describe(w) + " reaches into the bottom strip");
        if (r.GetRight() >= client.x) faults.push_back(Describe(w) + " runs past the right edge");
    }
    // Labels paint their whole rectangle white: none reaches into the picture of the corner
    // piece at the top right, and each holds its whole text.
    const wxRect corner(client.x - 250, 0, 250, 250);
    for (wxWindow* w : shown) {
        auto* label = dynamic_cast<CTransparentStatic*>(w);
        if (!label) continue;
        if (label->GetRect().Intersects(corner)) faults.push_back(Describe(w) + " covers the corner picture");
        for (const std::string& fault : LabelClipped(label)) faults.push_back(fault);
    }
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j)
            if (shown[i]->GetRect().Intersects(shown[j]->GetRect()))
                faults.push_back(Describe(shown[i]) + " covers " + Describe(shown[j]));
    return faults;
}

// Shows a page through the switcher's own operations.
void ShowPage(int index) {
    CViewManger& views = Views();
    if (index <= VxPage::Settings) {
        views.SetSelectFileView();
        for (int i = 0; i < index; ++i) views.NextView();
    } else if (index <= VxPage::SavingProgress2007) {
        views.SetSaveOptionView2007();
        if (index == VxPage::SavingProgress2007) views.NextView();
    } else if (index == VxPage::SavedStatus2007) {
        views.SetSavedStatusView2007();
    } else {
        views.SetCCFSSelectFileView();
    }
    ASSERT_EQ(views.GetViewIndex(), index);
    views.SwitchView();
    Pump(150);
}

class PageLayout : public ::testing::TestWithParam<bool> {};

TEST_P(PageLayout, EveryPageKeepsItsControlsOffTheBandAndApart) {
    VX_REQUIRE_APP();
    const bool smallest = GetParam();
    CMainFrame& frame = Frame();
    if (smallest) {
        frame.Maximize(false);
        frame.SetSize(frame.GetMinSize());
    } else {
        frame.SetSize(wxGetClientDisplayRect());
    }
    Pump(400);
    const std::string size = smallest ? "smallest" : "1280x1024";
    wxWindow* start = dynamic_cast<wxWindow*>(Views().GetView(VxPage::Start));
    if (smallest) {
        // The smallest window still gives each page the room its controls need.
        EXPECT_EQ(start->GetClientSize().x, g_nPageMinWidth - 2);  // less the page's border
        EXPECT_GE(start->GetClientSize().y, g_nPageMinHeight - 2);
        // Smaller is refused.
        frame.SetSize(400, 300);
        Pump(200);
        EXPECT_GE(frame.GetSize().x, frame.GetMinSize().x);
        frame.SetSize(frame.GetMinSize());
        Pump(200);
    }
    for (int index = 0; index < VxPage::Count; ++index) {
        SCOPED_TRACE("page " + std::to_string(index) + " at " + size);
        ShowPage(index);
        auto* page = dynamic_cast<wxWindow*>(Views().GetView(index));
        ASSERT_NE(page, nullptr);
        for (const std::string& fault : LayoutFaults(page)) ADD_FAILURE() << fault;
        Shot("page" + std::to_string(index) + "_" + size);
    }
    ShowPage(VxPage::Start);
    frame.SetSize(wxGetClientDisplayRect());
    Pump(200);
}

INSTANTIATE_TEST_SUITE_P(FrameSizes, PageLayout, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Smallest" : "Largest");
                         });

TEST(AboutBox, EveryTextFitsItsLabel) {
    VX_REQUIRE_APP();
    CAboutDlg about(&Frame());
    about.Show();
    Pump(300);
    int labels = 0;
    for (wxWindow* child : about.GetChildren())
        if (auto* label = dynamic_cast<CTransparentStatic*>(child)) {
            ++labels;
            for (const std::string& fault : LabelClipped(label)) ADD_FAILURE() << fault;
        }
    EXPECT_EQ(labels, 3);
    ShotWindow(about, "about_box");
    about.Hide();
}

TEST(HelpCommand, SaysSoWhenThereIsNoHelpFile) {
    VX_REQUIRE_APP();
    // The test program has no help file beside it.
    ScriptedMessages messages;
    Frame().ExecuteCommand(VxCmd::Help);
    ASSERT_EQ(messages.m_shown.size(), 1u);
    EXPECT_NE(messages.m_shown[0].find(L"Vexmora for Excel.html"), std::wstring::npos);
}

}  // namespace

namespace {

// The .xls preview with a repaired workbook in it, at both frame sizes: the caption, formula
// bar, grid, tabs and buttons keep their places and apart.
TEST(PageLayoutWithAWorkbook, XlsPreviewAtBothSizes) {
    VX_REQUIRE_APP();
    const fs::path corpus = fs::path(VX_TEST_DATA) / "xls" / "57003-FixedFunctionTestCaseData.xls";
    const fs::path source = ShellApp::Home() / "Fixed.xls";
    fs::copy_file(corpus, source, fs::copy_options::overwrite_existing);
    CMainFrame& frame = Frame();
    frame.SetSize(wxGetClientDisplayRect());
    ShowPage(VxPage::Start);
    frame.GetDocument().SetSourceFileName(source);
    frame.GetDocument().UpdateAllViews();
    ASSERT_TRUE(frame.ExecuteCommand(VxCmd::Repair));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end &&
           (g_bParseRunning || g_bPreviewRunning || Views().GetActiveIndex() == VxPage::RepairProgress))
        Pump(50);
    ASSERT_EQ(Views().GetActiveIndex(), VxPage::Preview);
    Pump(300);
    auto* page = dynamic_cast<wxWindow*>(Views().GetView(VxPage::Preview));
    for (bool smallest : {false, true}) {
        SCOPED_TRACE(smallest ? "smallest" : "1280x1024");
        if (smallest) frame.SetSize(frame.GetMinSize());
        Pump(300);
        for (const std::string& fault : LayoutFaults(page)) ADD_FAILURE() << fault;
        Shot(std::string("page3_workbook_") + (smallest ? "smallest" : "1280x1024"));
    }
    // The second sheet (formulas and values in one font).
    auto* preview = dynamic_cast<CSFSPreViewData*>(page);
    CCustomTabCtrl* tabs = preview->GetTabCtrl();
    ASSERT_GE(tabs->GetItemCount(), 2);
    tabs->SetCurSel(1);
    preview->OnTabChange();
    const auto filled = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do Pump(100);
    while (std::chrono::steady_clock::now() < filled && g_bPreviewRunning);
    EXPECT_EQ(tabs->GetCurSel(), 1);
    Pump(300);
    Shot("page3_workbook_second_sheet");
    // The sheet is in one 11-point font: formula cells carry it, the other cells take the
    // grid's default, and all are drawn at one size.
    CSheetView* grid = preview->GetViewer()->GetCurrentView();
    ASSERT_NE(grid, nullptr);
    std::set<int> sizes;
    int own = 0, takenDefault = 0;
    // Measured as the grid measures its texts.
    wxBitmap bitmap(4, 4);
    wxMemoryDC memory(bitmap);
    CWxGridCanvas measure(memory, CRect{0, 0, 4, 4});
    for (int r = 1; r < 12; ++r)
        for (int c = 1; c < 4; ++c) {
            CGridCellBase* cell = grid->GetCell(r, c);
            if (!cell || cell->GetText().empty() || !cell->GetFont()) continue;
            const LOGFONT* font = cell->GetFont();
            if (font->lfWeight >= 600) continue;  // the bold headings
            (cell->IsDefaultFont() ? takenDefault : own)++;
            measure.SetFont(*font);
            sizes.insert(measure.TextWidth(L"0123456789 Expected Result"));
        }
    EXPECT_GT(own, 0);
    EXPECT_GT(takenDefault, 0);
    EXPECT_EQ(sizes.size(), 1u);
    frame.SetSize(wxGetClientDisplayRect());
    ShowPage(VxPage::Start);
}

}  // namespace
