// The single-file road walked through the real application and the real engine: select, repair,
// preview (tabs, scrolling, formula bar), save, saved status and Repair new file, for an .xls and
// an .xlsx of the test fixtures and a damaged copy of each. Screenshots of every page go into the
// build tree; the saved workbooks are opened with xlrd / openpyxl.
#include <gtest/gtest.h>

#include <wx/html/htmlwin.h>
#include <wx/textctrl.h>
#include <wx/timer.h>


#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <vector>
#include <sstream>

#include <wx/aui/auibar.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/statusbr.h>
#include <wx/timer.h>

#include "GuiTestSupport.h"
#include "controls/CDlgProcesAlert.h"
#include "controls/CEditSourceFile.h"
#include "controls/AppFonts.h"
#include "controls/CHyperLink.h"
#include "controls/CTransparentStatic.h"
#include "controls/OpenExternal.h"
#include "engine/automation/CSaveProcessManagerExcel.h"
#include "controls/WxFileNames.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/CShellState.h"
#include "engine/pipeline/ProcessStatus.h"
#include "shell/CViewManger.h"
#include "shell/CSingleFileRules.h"
#include "shell/CZRExcelDoc.h"
#include "shell/ShellCommands.h"
#include "shell/pages/CCFSSelectFileView.h"
#include "shell/pages/CCustomTabCtrl.h"
#include "shell/pages/CSFSPreViewData.h"
#include "shell/pages/CSFSPreViewData2007.h"
#include "shell/pages/CSheetView.h"
#include "shell/pages/CSFSRepairProgressView.h"
#include "shell/pages/CSFSSaveOptionView.h"
#include "shell/pages/CSFSSavedStatusView.h"
#include "shell/pages/CPointerTip.h"
#include "shell/pages/PageParts.h"
#include "shell/wx/CMainFrame.h"
#include "shell/wx/WxCommandIds.h"
#include "tests/support/LeftOutWorkbook.h"
#include "tests/support/StreamedPackage.h"

// Last: the X headers define macros that clash with names above.
#include "ServerPixels.h"


namespace fs = std::filesystem;

namespace {

CMainFrame& WalkFrame() { return *ShellApp::App()->GetMainFrame(); }

// The main window on the screen as it is now, after it has painted itself anew.
void Shot(const std::string& name) {
    CMainFrame& frame = WalkFrame();
    frame.Raise();
    std::string shown;
    for (int i = 0; i < VxPage::Count; ++i)
        if (dynamic_cast<wxWindow*>(ShellApp::App()->GetViewManager().GetView(i))->IsShown()) shown += std::to_string(i) + " ";
    printf("SHOT %s shown: %s rect %d,%d %dx%d\n", name.c_str(), shown.c_str(), frame.GetScreenRect().x,
           frame.GetScreenRect().y, frame.GetScreenRect().width, frame.GetScreenRect().height);
    frame.Refresh();
    frame.Update();
    Pump(300);
    if (SaveServerPixels(frame.GetScreenRect(), fs::path(VX_BINARY_DIR) / "tests" / "shell" / "gui" / (name + ".png")))
        return;
    SaveScreenshot(&frame, name);
}
CViewManger& WalkViews() { return ShellApp::App()->GetViewManager(); }

// Pumps until done() or the time runs out; true when done.
bool PumpUntil(const std::function<bool()>& done, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        Pump(40);
    }
    return done();
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A damaged copy: a stretch in the second quarter overwritten with junk.
fs::path DamagedCopy(const fs::path& source, const fs::path& folder) {
    std::string bytes = ReadAll(source);
    const size_t from = bytes.size() / 3, to = std::min(bytes.size(), from + 1500);
    for (size_t i = from; i < to; ++i) bytes[i] = char((i * 37) & 0xFF);
    fs::path out = folder / ("damaged_" + source.filename().string());
    std::ofstream(out, std::ios::binary) << bytes;
    return out;
}

int Python(const std::string& code) {
    const std::string cmd = std::string(VX_PYTHON) + " -c \"" + code + "\" >/dev/null 2>&1";
    return std::system(cmd.c_str());
}

class SingleFileWalk : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ShellApp::Started()) GTEST_SKIP() << "no X server (Xvfb)";
        m_dir = ShellApp::Home() / ("walk_" + std::to_string(++s_count));
        fs::create_directories(m_dir / "out");
        CShellState::SetProgramFolder(VX_APP_DIR);
        SetStopConfirmation([] { return 0; });
    }
    void TearDown() override { SetStopConfirmation(nullptr); }

    template <class T>
    T* Page(int index) {
        return dynamic_cast<T*>(WalkViews().GetView(index));
    }

    // Start page → repair → the preview page of the file's kind; false when the parse failed.
    bool RepairFromStartPage(const fs::path& source, const std::string& shotPrefix) {
        WalkViews().SetCCFSSelectFileView();
        WalkViews().SwitchView();
        WalkFrame().GetDocument().SetSourceFileName(source);
        WalkFrame().GetDocument().UpdateAllViews();
        Pump(200);
        auto* start = Page<CCFSSelectFileView>(VxPage::Start);
        EXPECT_EQ(start->GetSourceEdit()->GetValue(), wxString(vxsf::ShownPath(source)));  // case kept
        if (!shotPrefix.empty()) Shot(shotPrefix + "_page16_start");
        EXPECT_TRUE(WalkFrame().ExecuteCommand(VxCmd::Repair));
        Pump(100);
        if (!shotPrefix.empty() && WalkViews().GetActiveIndex() == VxPage::RepairProgress)
            Shot(shotPrefix + "_page1_repairing");
        const bool ended = PumpUntil([] {
            const int page = WalkViews().GetActiveIndex();
            return !g_bParseRunning && page != VxPage::RepairProgress;
        });
        EXPECT_TRUE(ended);
        const int page = WalkViews().GetActiveIndex();
        return page == VxPage::Preview || page == VxPage::Preview2007;
    }

    // Save options → saving → saved status; returns the saved status page's index or -1.
    int SaveTo(const fs::path& folder, int optionsPage, const std::string& shotPrefix) {
        EXPECT_TRUE(WalkFrame().ExecuteCommand(61491));  // Save on the preview
        Pump(200);
        EXPECT_EQ(WalkViews().GetActiveIndex(), optionsPage);
        auto* options = Page<CSaveOptionPageBase>(optionsPage);
        // An empty destination is refused with a message.
        {
            ScriptedMessages messages;
            options->ClearDestination();
            WalkFrame().ExecuteCommand(61491);
            EXPECT_EQ(messages.m_shown.size(), 1u);
            EXPECT_EQ(WalkViews().GetActiveIndex(), optionsPage);
        }
        ScriptedDialogs dialogs;
        dialogs.m_files = {folder};
        WalkFrame().ExecuteCommand(61459);  // Browse
        EXPECT_EQ(options->GetDestination(), folder.wstring() + L"/");
        Pump(100);
        if (!shotPrefix.empty()) Shot(shotPrefix + "_page" + std::to_string(optionsPage) + "_options");
        ScriptedMessages messages;  // a failing save's message answers itself
        WalkFrame().ExecuteCommand(61491);
        Pump(60);
        if (!shotPrefix.empty() && g_bSaveRunning)
            Shot(shotPrefix + "_page" + std::to_string(optionsPage + 1) + "_saving");
        PumpUntil([&] {
            const int page = WalkViews().GetActiveIndex();
            return !g_bSaveRunning && page != optionsPage + 1;
        }, 120);
        const int page = WalkViews().GetActiveIndex();
        if (page != optionsPage + 2) {
            std::string said;
            for (const std::wstring& m : messages.m_shown) said += wxString(m).ToStdString() + " | ";
            ADD_FAILURE() << "save ended on page " << page << " with result " << g_nSaveResult.load() << ": " << said
                          << wxString(g_ProcessStatus.m_strSaveLog.Get()).ToStdString();
            return -1;
        }
        Pump(200);
        if (!shotPrefix.empty()) Shot(shotPrefix + "_page" + std::to_string(page) + "_saved");
        // Both saved pages grey the tool bar's Save, and a click on it writes nothing more.
        wxAuiToolBar* tools = WalkFrame().GetAuiToolBar();
        EXPECT_FALSE(tools->GetToolEnabled(VxWxId(VxCmd::SaveFile)));
        const auto files = [&] { return std::distance(fs::directory_iterator(folder), fs::directory_iterator()); };
        const auto before = files();
        const wxRect tool = tools->GetToolRect(VxWxId(VxCmd::SaveFile));
        RealClick(tools, wxPoint(tool.x + tool.width / 2, tool.y + tool.height / 2));
        PumpUntil([] { return !g_bSaveRunning; }, 30);
        EXPECT_EQ(WalkViews().GetActiveIndex(), page);
        EXPECT_EQ(files(), before);
        return page;
    }

    // check("large") in the window as large as the screen, then check("smallest") in the window
    // as small as it goes; the window is as large as before afterwards.
    void AtLargestAndSmallest(const std::function<void(const std::string&)>& check) {
        check("large");
        const wxSize large = WalkFrame().GetSize();
        WalkFrame().Maximize(false);
        WalkFrame().SetSize(WalkFrame().GetMinSize());
        Pump(400);
        check("smallest");
        WalkFrame().SetSize(large);
        Pump(400);
    }

    void RepairNewFile() {
        EXPECT_TRUE(WalkFrame().ExecuteCommand(61456));
        Pump(100);
        EXPECT_EQ(WalkViews().GetActiveIndex(), VxPage::Start);
    }

    fs::path m_dir;
    static inline int s_count = 0;
};

}  // namespace

TEST_F(SingleFileWalk, XlsThroughPreviewSaveAndBack) {
    const fs::path fixture = fs::path(VX_TEST_DATA) / "xls" / "45365.xls";
    const fs::path source = m_dir / "Quarter.XLS.xls";
    fs::copy_file(fixture, source);

    ASSERT_TRUE(RepairFromStartPage(source, "walk_xls"));
    ASSERT_EQ(WalkViews().GetActiveIndex(), VxPage::Preview);
    auto* preview = Page<CSFSPreViewData>(VxPage::Preview);
    ASSERT_TRUE(PumpUntil([] { return !g_bPreviewRunning; }));
    Pump(300);
    CCustomTabCtrl* tabs = preview->GetTabCtrl();
    ASSERT_GE(tabs->GetItemCount(), 1);
    CSheetView* grid = preview->GetViewer()->GetCurrentView();
    ASSERT_NE(grid, nullptr);
    EXPECT_GE(grid->GetRowCount(), 100);
    EXPECT_EQ(grid->GetItemText(0, 1), L"A");
    EXPECT_EQ(grid->GetItemText(1, 0), L"1");
    // Text and numbers of the first row sit alike at the bottom of their cells (their formats say
    // nothing else), the numbers right.
    ASSERT_EQ(grid->GetItemText(1, 1), L"stuff");
    ASSERT_EQ(grid->GetItemText(1, 2), L"0");
    constexpr unsigned kVertical = DT_VCENTER | DT_BOTTOM;
    EXPECT_EQ(grid->GetItemFormat(1, 1) & kVertical, unsigned(DT_BOTTOM));
    EXPECT_EQ(grid->GetItemFormat(1, 2) & kVertical, unsigned(DT_BOTTOM));
    EXPECT_TRUE(grid->GetItemFormat(1, 2) & DT_RIGHT);
    Shot("walk_xls_page3_preview");

    // Select a cell: the formula bar shows its text.
    grid->SelectCells(CCellID(1, 1));
    EXPECT_EQ(preview->GetFormulaBarText(), wxString(grid->GetItemText(1, 1)));

    // Another tab (when there is one) shows its sheet; scrolling moves the grid.
    if (tabs->GetItemCount() > 1) {
        tabs->SetCurSel(1);
        preview->OnTabChange();
        ASSERT_TRUE(PumpUntil([] { return !g_bPreviewRunning; }));
        EXPECT_NE(preview->GetViewer()->GetCurrentView(), nullptr);
    }
    grid = preview->GetViewer()->GetCurrentView();
    wxScrollWinEvent down(wxEVT_SCROLLWIN_PAGEDOWN, 0, wxVERTICAL);
    down.SetEventObject(grid);
    grid->GetEventHandler()->ProcessEvent(down);
    Pump(200);
    Shot("walk_xls_page3_second_tab");

    const int saved = SaveTo(m_dir / "out", VxPage::SaveOption, "walk_xls");
    ASSERT_EQ(saved, VxPage::SavedStatus);
    const fs::path result = WalkFrame().GetDocument().GetExcelData()->m_strDestinationPath;
    EXPECT_EQ(result.parent_path(), m_dir / "out");
    EXPECT_EQ(result.filename(), "Quarter.XLS(Vexmora).xls");
    ASSERT_TRUE(fs::exists(result));
    EXPECT_EQ(Page<CSFSSavedStatusView>(VxPage::SavedStatus)->GetLinkTarget(), result.wstring());
    if (Python("import xlrd") == 0) {
        EXPECT_EQ(Python("import xlrd; xlrd.open_workbook('" + result.string() + "')"), 0);
    }
    RepairNewFile();

    // The same repair again: the proposed name is the same, the saved file must not be replaced.
    ASSERT_TRUE(RepairFromStartPage(source, ""));
    ASSERT_TRUE(PumpUntil([] { return !g_bPreviewRunning; }));
    ASSERT_EQ(SaveTo(m_dir / "out", VxPage::SaveOption, ""), VxPage::SavedStatus);
    EXPECT_EQ(WalkFrame().GetDocument().GetExcelData()->m_strDestinationPath.filename(), "Quarter.XLS(Vexmora)_0.xls");
    RepairNewFile();
}

namespace {
// The centre of a tool bar button, in the tool bar's client coordinates.
wxPoint ToolCentre(int command) {
    const wxRect r = WalkFrame().GetAuiToolBar()->GetToolRect(VxWxId(command));
    return wxPoint(r.x + r.width / 2, r.y + r.height / 2);
}
bool ToolEnabled(int command) { return WalkFrame().GetAuiToolBar()->GetToolEnabled(VxWxId(command)); }
}  // namespace

// The tool bar's Save saves the workbook that was repaired: once another source is chosen it
// is greyed and a click on it does nothing until that one is repaired; the save page names the
// source of the workbook it saves, its long path shortened in the middle to fit the line.
TEST_F(SingleFileWalk, ToolbarSaveBelongsToTheRepairedWorkbook) {
    const fs::path deep = m_dir / ("a folder with a name much longer than the line " + std::string(120, 'x')) / "and one more";
    fs::create_directories(deep);
    const fs::path a = m_dir / "Alpha.xls", b = deep / "Beta.xls";
    fs::copy_file(fs::path(VX_TEST_DATA) / "xls" / "namesdemo.xls", a);
    fs::copy_file(fs::path(VX_TEST_DATA) / "xls" / "namesdemo.xls", b);
    ASSERT_TRUE(RepairFromStartPage(a, ""));
    ASSERT_TRUE(PumpUntil([] { return !g_bPreviewRunning; }));
    wxAuiToolBar* tools = WalkFrame().GetAuiToolBar();

    // Back to the start page, B chosen in the open dialog by a click on Select file.
    WalkViews().SetCCFSSelectFileView();
    WalkViews().SwitchView();
    Pump(200);
    EXPECT_TRUE(ToolEnabled(VxCmd::SaveFile));
    auto* start = Page<CCFSSelectFileView>(VxPage::Start);
    {
        ScriptedDialogs dialogs;
        dialogs.m_files = {b};
        RealClick(wxWindow::FindWindowById(VxWxId(VxCmd::Select), start));
    }
    EXPECT_EQ(WalkFrame().GetDocument().GetSourceFileName(), b);
    Pump(300);
    // The status bar names the source chosen, not the one repaired before.
    EXPECT_EQ(WalkFrame().GetStatusBar()->GetStatusText(1).ToStdString(), b.string());
    EXPECT_FALSE(ToolEnabled(VxCmd::SaveFile));
    RealClick(tools, ToolCentre(VxCmd::SaveFile));
    EXPECT_EQ(WalkViews().GetActiveIndex(), VxPage::Start);
    Shot("toolbar_save_greyed_after_another_source");

    // B repaired: Save leads to the save page that names B.
    ASSERT_TRUE(RepairFromStartPage(b, ""));
    ASSERT_TRUE(PumpUntil([] { return !g_bPreviewRunning; }));
    Pump(300);
    EXPECT_TRUE(ToolEnabled(VxCmd::SaveFile));
    RealClick(tools, ToolCentre(VxCmd::SaveFile));
    EXPECT_EQ(WalkViews().GetActiveIndex(), VxPage::SaveOption);
    CTransparentStatic* line = Page<CSaveOptionPageBase>(VxPage::SaveOption)->GetWorkbookLine();
    const std::string text = line->GetLabel().ToStdString();
    EXPECT_EQ(text.rfind("Source file: /", 0), 0u) << text;
    EXPECT_NE(text.find("..."), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 22), "/and one more/Beta.xls") << text;
    EXPECT_EQ(line->GetToolTipText().ToStdString(), b.string());
    {
        wxClientDC dc(line);
        dc.SetFont(AppFonts().VerdanaFont());
        EXPECT_LE(dc.GetTextExtent(line->GetLabel()).x, line->GetClientSize().x);
        EXPECT_GT(dc.GetTextExtent(line->GetLabel()).x, line->GetClientSize().x - 30) << "the line is used";
        EXPECT_GT(line->GetClientSize().x, 600);
    }
    Shot("save_page_names_its_workbook");
    WalkViews().SetCCFSSelectFileView();
    WalkViews().SwitchView();
}

// While the repair page holds the tool bar, its buttons look as disabled as they are.
TEST_F(SingleFileWalk, ToolBarLooksDisabledOnTheRepairPage) {
    WalkViews().SetRepairProgressView();
    WalkViews().SwitchView();
    Pump(300);
    for (int command : {VxCmd::Repair, VxCmd::SaveFile, VxCmd::Options, VxCmd::Help})
        EXPECT_FALSE(ToolEnabled(command)) << command;
    Shot("toolbar_greyed_on_the_repair_page");
    WalkViews().SetCCFSSelectFileView();
    WalkViews().SwitchView();
    Pump(300);
    EXPECT_TRUE(ToolEnabled(VxCmd::Options));
    EXPECT_TRUE(ToolEnabled(VxCmd::Help));
    // A click on Options now opens the dialog (a timer closes it as Cancel does).
    bool shown = false;
    wxTimer closer;
    closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* top : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<wxDialog*>(top); dialog && dialog->IsModal()) {
                shown = true;
                dialog->EndModal(wxID_CANCEL);
            }
    });
    closer.Start(100);
    RealClick(WalkFrame().GetAuiToolBar(), ToolCentre(VxCmd::Options));
    EXPECT_TRUE(PumpUntil([&] { return shown; }, 10));
    closer.Stop();
}

TEST_F(SingleFileWalk, DamagedXlsAndRepairDuringAFill) {
    const fs::path fixture = fs::path(VX_TEST_DATA) / "xls" / "45365.xls";
    const fs::path source = DamagedCopy(fixture, m_dir);
    if (!RepairFromStartPage(source, "walk_damaged_xls")) {
        // A copy the engine cannot read leads back to the start page.
        EXPECT_EQ(WalkViews().GetActiveIndex(), VxPage::Start);
        return;
    }
    Shot("walk_damaged_xls_page3_preview");
    // Back while (or after) the grid fills: the start page comes within about a second.
    WalkFrame().ExecuteCommand(61456);
    ASSERT_TRUE(PumpUntil([] { return WalkViews().GetActiveIndex() == VxPage::Start; }, 5));
    // Repair at once again: the new repair data replaces the old only once no fill runs.
    ASSERT_TRUE(RepairFromStartPage(source, ""));
    ASSERT_TRUE(PumpUntil([] { return !g_bPreviewRunning; }));
    const int saved = SaveTo(m_dir / "out", VxPage::SaveOption, "walk_damaged_xls");
    if (saved == VxPage::SavedStatus) {
        const fs::path result = WalkFrame().GetDocument().GetExcelData()->m_strDestinationPath;
        if (Python("import xlrd") == 0) {
            EXPECT_EQ(Python("import xlrd; xlrd.open_workbook('" + result.string() + "')"), 0);
        }
        RepairNewFile();
    } else {
        // A failed save comes back to the save options.
        EXPECT_EQ(WalkViews().GetActiveIndex(), VxPage::SaveOption);
    }
}

TEST_F(SingleFileWalk, XlsxThroughPreviewSaveAndBack) {
    for (const char* kind : {"intact", "damaged"}) {
        SCOPED_TRACE(kind);
        const fs::path book = fs::path(VX_TEST_DATA) / "xlsx" / "51519.xlsx";
        ASSERT_TRUE(fs::exists(book)) << book;
        fs::path source = m_dir / (std::string(kind) + "_Book.xlsx");
        if (std::string(kind) == "intact")
            fs::copy_file(book, source);
        else
            source = DamagedCopy(book, m_dir);
        const std::string shots = std::string("walk_xlsx_") + kind;
        ScriptedMessages messages;  // the road's failure box, if any
        if (!RepairFromStartPage(source, shots)) {
            EXPECT_EQ(WalkViews().GetActiveIndex(), VxPage::Start);
            continue;
        }
        ASSERT_EQ(WalkViews().GetActiveIndex(), VxPage::Preview2007);
        auto* preview = Page<CSFSPreViewData2007>(VxPage::Preview2007);
        ASSERT_TRUE(PumpUntil([&] { return !preview->IsLoading(); }, 20));
        Pump(300);
        EXPECT_TRUE(preview->GetHtml(1)->IsShown());
        Shot(shots + "_page4_preview");
        const int saved = SaveTo(m_dir / "out", VxPage::SaveOption2007, shots);
        ASSERT_EQ(saved, VxPage::SavedStatus2007);
        auto* status = Page<CSFSSavedStatusView2007>(VxPage::SavedStatus2007);
        fs::path first, second;
        WalkFrame().GetDocument().GetExcelData()->GetIntermediateFiles()->GetSavedFiles(first, second);
        for (const fs::path& p : {first, second})
            if (!p.empty() && fs::exists(p) && Python("import openpyxl") == 0) {
                EXPECT_EQ(Python("import openpyxl; openpyxl.load_workbook('" + p.string() + "')"), 0) << p;
            }
        EXPECT_TRUE(status->IsLinkShown(0) || status->IsLinkShown(1));
        // As on the .xls result page, the tool bar's and the menu's Save lead nowhere here.
        EXPECT_FALSE(WalkFrame().Router().Update(VxCmd::SaveMenu).bEnabled);
        WalkFrame().ExecuteCommand(VxCmd::SaveMenu);
        EXPECT_EQ(WalkViews().GetActiveIndex(), VxPage::SavedStatus2007);
        RepairNewFile();
        // Showing page 15 again after Repair new file shows no stale link.
        WalkViews().SetSavedStatusView2007();
        WalkViews().SwitchView();
        Pump(100);
        EXPECT_FALSE(status->IsLinkShown(0));
        EXPECT_FALSE(status->IsLinkShown(1));
        WalkViews().SetCCFSSelectFileView();
        WalkViews().SwitchView();
    }
}

// A package past the package engine's bound on folders: both results are saved, and the saved
// page says under their links what the bound left out of each, naming it.
TEST_F(SingleFileWalk, XlsxWhoseRepairReachedABoundSaysSoOnTheSavedPage) {
    const fs::path source = m_dir / "Folders.xlsx";
    vxtest::WriteFoldersPackage(source, 3, 20000);
    ScriptedMessages messages;
    ASSERT_TRUE(RepairFromStartPage(source, ""));
    ASSERT_EQ(WalkViews().GetActiveIndex(), VxPage::Preview2007);
    auto* preview = Page<CSFSPreViewData2007>(VxPage::Preview2007);
    ASSERT_TRUE(PumpUntil([&] { return !preview->IsLoading(); }, 20));
    ASSERT_EQ(SaveTo(m_dir / "out", VxPage::SaveOption2007, ""), VxPage::SavedStatus2007);
    Pump(200);
    Shot("walk_xlsx_bound_page15_saved");
    auto* status = Page<CSFSSavedStatusView2007>(VxPage::SavedStatus2007);
    fs::path first, second;
    WalkFrame().GetDocument().GetExcelData()->GetIntermediateFiles()->GetSavedFiles(first, second);
    EXPECT_TRUE(status->IsLinkShown(0));
    EXPECT_TRUE(status->IsLinkShown(1));
    EXPECT_TRUE(status->AreNotesShown());
    const std::wstring notes = status->GetNotesText();
    for (const fs::path& result : {first, second})
        EXPECT_NE(notes.find(result.filename().wstring() + L": A bound on what the salvage writes was reached"),
                  std::wstring::npos)
            << wxString(notes);
    // The save log says it too.
    EXPECT_NE(g_ProcessStatus.m_strSaveLog.Get().find(second.filename().wstring() + L": A bound on what the salvage"),
              std::wstring::npos);
    EXPECT_TRUE(messages.m_shown.empty());
    RepairNewFile();
    // A page shown again after Repair new file holds no stale note.
    WalkViews().SetSavedStatusView2007();
    WalkViews().SwitchView();
    Pump(100);
    EXPECT_FALSE(status->AreNotesShown());
    WalkViews().SetCCFSSelectFileView();
    WalkViews().SwitchView();
}

// An .xls whose result cannot hold it all: the saved page says under its link what the result
// left out and renamed, whole and readable between the link and Repair new file; the result of a
// workbook that it holds whole shows no note.
TEST_F(SingleFileWalk, XlsWhoseResultCouldNotHoldItAllSaysSoOnTheSavedPage) {
    using Book = vxtest::LeftOutWorkbook;
    const fs::path source = Book::Write(m_dir / "Wide.xls");
    ASSERT_TRUE(RepairFromStartPage(source, ""));
    ASSERT_EQ(WalkViews().GetActiveIndex(), VxPage::Preview);
    ASSERT_TRUE(PumpUntil([] { return !g_bPreviewRunning; }));
    ASSERT_EQ(SaveTo(m_dir / "out", VxPage::SaveOption, ""), VxPage::SavedStatus);
    Pump(200);
    auto* status = Page<CSFSSavedStatusView>(VxPage::SavedStatus);
    const std::wstring note = CSaveProcessManagerExcel::LeftOutNote(Book::kCellsBeyond, Book::kSheetsRenamed);
    EXPECT_EQ(WalkFrame().GetDocument().GetExcelData()->m_strSaveNote, note);
    EXPECT_TRUE(status->AreNotesShown());
    EXPECT_EQ(status->GetNotesText(), note);

    // Below the link, above Repair new file, inside the page, and tall enough for every line the
    // note wraps into: in the window as large as the screen and as small as it goes.
    const auto checkPlace = [&](const std::string& size) {
        SCOPED_TRACE(size);
        wxTextCtrl* field = status->GetNotesField();
        const wxRect notes = field->GetRect();
        const wxRect link = status->GetLink()->GetRect();
        const wxRect button = wxWindow::FindWindowById(VxWxId(61456), status)->GetRect();
        EXPECT_TRUE(field->IsShownOnScreen());
        EXPECT_GE(notes.GetTop(), link.GetBottom());
        EXPECT_LT(notes.GetBottom(), button.GetTop());
        EXPECT_TRUE(wxRect(status->GetClientSize()).Contains(notes));
        EXPECT_EQ(notes.GetLeft(), link.GetLeft());
        wxClientDC dc(field);
        dc.SetFont(field->GetFont());
        const wxSize text = dc.GetTextExtent(note);
        // Word wrapping loses at most a word a line; the frame and margins take some 30 pixels.
        const int usable = field->GetClientSize().x - 30;
        ASSERT_GT(usable, 200);
        const int lines = text.x / usable + 2;
        EXPECT_LE(lines * text.y, field->GetClientSize().y) << lines << " lines";
        Shot("walk_xls_left_out_page7_saved_" + size);
    };
    AtLargestAndSmallest(checkPlace);
    RepairNewFile();

    // A workbook its result holds whole: no note, the field hidden.
    const fs::path whole = Book::Write(m_dir / "Whole.xls", false, false);
    ASSERT_TRUE(RepairFromStartPage(whole, ""));
    ASSERT_TRUE(PumpUntil([] { return !g_bPreviewRunning; }));
    ASSERT_EQ(SaveTo(m_dir / "out", VxPage::SaveOption, ""), VxPage::SavedStatus);
    Pump(200);
    EXPECT_TRUE(WalkFrame().GetDocument().GetExcelData()->m_strSaveNote.empty());
    EXPECT_FALSE(status->AreNotesShown());
    EXPECT_EQ(status->GetNotesText(), L"");
    Shot("walk_xls_whole_page7_saved");
    RepairNewFile();
}

// A result saved under a long folder: the saved page's link shows the path shortened in its
// middle, so that its start and the result's name can be read, within the page at the largest
// and the smallest window size; the pointer over it brings the whole path as its tip, and a
// click opens the result itself.
TEST_F(SingleFileWalk, SavedPageShortensALongPathInItsMiddleWithTheWholePathInItsTip) {
    const fs::path source = m_dir / "Accounts.xls";
    fs::copy_file(fs::path(VX_TEST_DATA) / "xls" / "namesdemo.xls", source);
    // A destination folder deep enough that the result's path is 235 characters long.
    fs::path folder = m_dir / "out";
    const std::size_t resultName = std::string("/Accounts(Vexmora).xls").size();
    for (int level = 0; folder.string().size() + resultName < 235; ++level) {
        const std::size_t left = 235 - resultName - folder.string().size() - 1;
        folder /= std::string(std::min<std::size_t>(left, 40), char('a' + level));
    }
    fs::create_directories(folder);
    ASSERT_TRUE(RepairFromStartPage(source, ""));
    ASSERT_TRUE(PumpUntil([] { return !g_bPreviewRunning; }));
    ASSERT_EQ(SaveTo(folder, VxPage::SaveOption, ""), VxPage::SavedStatus);
    const fs::path result = WalkFrame().GetDocument().GetExcelData()->m_strDestinationPath;
    ASSERT_EQ(result, folder / "Accounts(Vexmora).xls");
    ASSERT_EQ(result.string().size(), 235u);
    auto* status = Page<CSFSSavedStatusView>(VxPage::SavedStatus);
    CHyperLink* link = status->GetLink();

    const auto check = [&](const std::string& size) {
        SCOPED_TRACE(size);
        Pump(300);
        const std::wstring shown = link->ShownText();
        const std::wstring whole = result.wstring();
        ASSERT_NE(shown, whole) << "the path fits the page: it is too short for this test";
        const std::size_t dots = shown.find(L"...");
        ASSERT_NE(dots, std::wstring::npos) << wxString(shown);
        EXPECT_EQ(whole.compare(0, dots, shown, 0, dots), 0) << "the start of the path";
        const std::wstring tail = shown.substr(dots + 3);
        EXPECT_TRUE(whole.size() >= tail.size() && whole.compare(whole.size() - tail.size(), tail.size(), tail) == 0);
        EXPECT_NE(tail.find(L"Accounts(Vexmora).xls"), std::wstring::npos) << "the result's name stays";
        // The text fits its link, and the link the page.
        wxClientDC dc(link);
        dc.SetFont(AppFonts().VerdanaFont());
        EXPECT_LE(dc.GetTextExtent(shown).x, link->GetClientSize().x);
        EXPECT_LE(link->GetRect().GetRight(), status->GetClientSize().x - 25);

        // The pointer resting on the link: its tip shows the whole path, in lines within the
        // screen; off the link, the tip goes.
        CPointerTip* tip = nullptr;
        for (wxWindow* child : link->GetChildren())
            if (auto* found = dynamic_cast<CPointerTip*>(child)) tip = found;
        ASSERT_NE(tip, nullptr);
        const wxPoint over = link->ClientToScreen(wxPoint(link->GetClientSize().x / 2, link->GetClientSize().y / 2));
        wxUIActionSimulator sim;
        sim.MouseMove(over - wxPoint(0, 60));
        Pump(200);
        sim.MouseMove(over - wxPoint(4, 0));
        Pump(100);
        sim.MouseMove(over);
        EXPECT_TRUE(PumpUntil([&] { return !tip->GetShownText().empty(); }, 5)) << "no tip came";
        wxString joined = tip->GetShownText();
        joined.Replace("\n", "");
        EXPECT_EQ(joined.ToStdWstring(), whole);
        EXPECT_TRUE(wxRect(wxPoint(0, 0), wxGetDisplaySize()).Contains(tip->GetScreenRect()));
        // The screen as it is (a raised main window would hide the tip).
        Pump(200);
        EXPECT_TRUE(SaveServerPixels(wxRect(wxPoint(0, 0), wxGetDisplaySize()),
                                     fs::path(VX_BINARY_DIR) / "tests" / "shell" / "gui" /
                                         ("walk_xls_long_path_page7_saved_" + size + ".png")));
        sim.MouseMove(over - wxPoint(0, 120));
        EXPECT_TRUE(PumpUntil([&] { return tip->GetShownText().empty(); }, 5)) << "the tip stayed";
    };
    AtLargestAndSmallest(check);

    // A click on the shortened link opens the result whole.
    RecordingLauncher launcher;
    RealClick(link);
    EXPECT_EQ(launcher.m_opened, std::vector<std::wstring>{result.wstring()});
    RepairNewFile();
}

TEST_F(SingleFileWalk, SelectionPageRefusesEmptyAndMissingPaths) {
    WalkViews().SetSelectFileView();
    WalkViews().SwitchView();
    WalkFrame().GetDocument().SetSourceFileName({});
    WalkFrame().GetDocument().UpdateAllViews();
    Pump(100);
    ScriptedMessages messages;
    WalkFrame().ExecuteCommand(VxCmd::Repair);
    WalkFrame().GetDocument().SetSourceFileName(m_dir / "gone.xls");
    WalkFrame().GetDocument().UpdateAllViews();
    WalkFrame().ExecuteCommand(VxCmd::Repair);
    ASSERT_EQ(messages.m_shown.size(), 2u);
    EXPECT_EQ(messages.m_shown[0], L"Please select the corrupt file using [Select file] and \nclick [Repair].");
    EXPECT_EQ(messages.m_shown[1], L"File does not exist. Please select the file\n using [Select file] button.");
    EXPECT_EQ(WalkViews().GetActiveIndex(), VxPage::SelectFile);
    Shot("walk_page0_select");
    WalkViews().SetCCFSSelectFileView();
    WalkViews().SwitchView();
}

namespace {

// LibreOffice's CSV of each workbook (its first sheet), converted in one run with a profile of
// its own; the texts by file name, empty for a file it could not open.
std::map<std::string, std::string> LibreOfficeCsv(const std::vector<fs::path>& files, const fs::path& outDir) {
    std::string cmd = "cd '" + outDir.string() + "' && HOME='" + outDir.string() +
                      "' timeout 300 soffice --headless --norestore -env:UserInstallation=file://" + outDir.string() +
                      "/profile --convert-to csv --outdir '" + outDir.string() + "'";
    for (const fs::path& f : files) cmd += " '" + f.string() + "'";
    cmd += " >/dev/null 2>&1";
    std::map<std::string, std::string> texts;
    if (std::system(cmd.c_str()) != 0) return texts;
    for (const fs::path& f : files) texts[f.filename().string()] = ReadAll(outDir / (f.stem().string() + ".csv"));
    return texts;
}

class InteropSingleFileWalk : public SingleFileWalk {};

}  // namespace

// The workbooks the single-file road saves open in LibreOffice: an .xls and a damaged copy, an
// .xlsx and a damaged copy, each repaired and saved through the pages.
TEST_F(InteropSingleFileWalk, SavedWorkbooksOpenInLibreOffice) {
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    const fs::path xls = fs::path(VX_TEST_DATA) / "xls" / "45365.xls", xlsx = fs::path(VX_TEST_DATA) / "xlsx" / "51519.xlsx";
    fs::create_directories(m_dir / "in");
    const fs::path sources[] = {xls, DamagedCopy(xls, m_dir / "in"), xlsx, DamagedCopy(xlsx, m_dir / "in")};
    std::vector<fs::path> saved;
    for (const fs::path& source : sources) {
        SCOPED_TRACE(source.string());
        ScriptedMessages messages;
        if (!RepairFromStartPage(source, "")) continue;  // a copy the engine cannot read
        const bool isXls = WalkViews().GetActiveIndex() == VxPage::Preview;
        if (isXls) {
            ASSERT_TRUE(PumpUntil([] { return !g_bPreviewRunning; }));
        }
        if (!isXls) {
            ASSERT_TRUE(PumpUntil([&] { return !Page<CSFSPreViewData2007>(VxPage::Preview2007)->IsLoading(); }, 20));
        }
        const int page = SaveTo(m_dir / "out", isXls ? VxPage::SaveOption : VxPage::SaveOption2007, "");
        if (page < 0) continue;
        if (isXls) {
            saved.push_back(WalkFrame().GetDocument().GetExcelData()->m_strDestinationPath);
        } else {
            fs::path first, second;
            WalkFrame().GetDocument().GetExcelData()->GetIntermediateFiles()->GetSavedFiles(first, second);
            for (const fs::path& p : {first, second})
                if (!p.empty() && fs::exists(p)) saved.push_back(p);
        }
        RepairNewFile();
    }
    // Both intact workbooks at least were saved (the first .xls one, the .xlsx one or two).
    ASSERT_GE(saved.size(), 2u);
    fs::create_directories(m_dir / "csv");
    const auto texts = LibreOfficeCsv(saved, m_dir / "csv");
    for (const fs::path& p : saved) {
        auto it = texts.find(p.filename().string());
        ASSERT_NE(it, texts.end()) << "LibreOffice did not run for " << p;
        EXPECT_FALSE(it->second.empty()) << "LibreOffice could not open " << p;
    }
}

namespace {

// A point inside the tab of that index, or (-1, -1).
wxPoint TabPoint(CCustomTabCtrl* tabs, int index) {
    const wxSize size = tabs->GetClientSize();
    for (int x = 0; x < size.x; x += 3)
        if (tabs->HitTest(wxPoint(x, size.y / 2)) == index) return wxPoint(x + 6, size.y / 2);
    return wxPoint(-1, -1);
}

}  // namespace

// The pointer on the .xls preview's sheet tab shows that sheet; on the saved page's link it asks
// the opener for the written workbook. Save on the tool bar is offered only for a repair that
// succeeded.
TEST_F(SingleFileWalk, PointerClicksOnASheetTabAndOnTheResultLink) {
    const fs::path source = m_dir / "Names.xls";
    fs::copy_file(fs::path(VX_TEST_DATA) / "xls" / "namesdemo.xls", source);
    ASSERT_TRUE(RepairFromStartPage(source, ""));
    ASSERT_EQ(WalkViews().GetActiveIndex(), VxPage::Preview);
    ASSERT_TRUE(PumpUntil([] { return !g_bPreviewRunning; }));
    Pump(300);
    EXPECT_TRUE(WalkFrame().Router().Update(VxCmd::SaveFile).bEnabled);
    EXPECT_TRUE(WalkFrame().Commands().CanSaveFile());

    auto* preview = Page<CSFSPreViewData>(VxPage::Preview);
    CCustomTabCtrl* tabs = preview->GetTabCtrl();
    ASSERT_EQ(tabs->GetItemCount(), 4);
    EXPECT_TRUE(tabs->IsEnabled());
    EXPECT_EQ(tabs->GetCurSel(), 0);
    CSheetView* first = preview->GetViewer()->GetCurrentView();
    ASSERT_NE(first, nullptr);
    const wxPoint third = TabPoint(tabs, 2);
    ASSERT_GE(third.x, 0);
    RealClick(tabs, third);
    ASSERT_TRUE(PumpUntil([&] { return tabs->GetCurSel() == 2 && !g_bPreviewRunning; }, 20));
    Pump(300);
    CSheetView* shown = preview->GetViewer()->GetCurrentView();
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(shown, first);
    EXPECT_TRUE(shown->IsShown());
    EXPECT_GE(shown->GetRowCount(), 27);  // "Sheet3" has 27 rows, the first sheet 12
    Shot("click_page3_third_sheet");

    ASSERT_EQ(SaveTo(m_dir / "out", VxPage::SaveOption, ""), VxPage::SavedStatus);
    const fs::path written = WalkFrame().GetDocument().GetExcelData()->m_strDestinationPath;
    ASSERT_TRUE(fs::exists(written));
    CHyperLink* link = Page<CSFSSavedStatusView>(VxPage::SavedStatus)->GetLink();
    ASSERT_TRUE(link->IsShown());
    EXPECT_TRUE(link->IsEnabled());
    // On the .xls result page the tool bar's Save leads nowhere and is greyed.
    EXPECT_FALSE(WalkFrame().Router().Update(VxCmd::SaveFile).bEnabled);
    Shot("click_page7_saved");
    RecordingLauncher opener;
    RealClick(link, wxPoint(8, link->GetClientSize().y / 2));
    EXPECT_EQ(opener.m_opened, std::vector<std::wstring>{written.wstring()});
    RepairNewFile();

    // A repair that fails leaves nothing to save.
    const fs::path junk = m_dir / "junk.xls";
    std::ofstream(junk, std::ios::binary) << std::string(5000, 'j');
    ScriptedMessages messages;
    EXPECT_FALSE(RepairFromStartPage(junk, ""));
    EXPECT_EQ(WalkViews().GetActiveIndex(), VxPage::Start);
    EXPECT_EQ(messages.m_shown.size(), 1u);  // single-file mode says why
    EXPECT_FALSE(WalkFrame().Router().Update(VxCmd::SaveFile).bEnabled);
    EXPECT_FALSE(WalkFrame().Router().Update(VxCmd::SaveMenu).bEnabled);
    WalkFrame().ExecuteCommand(VxCmd::SaveFile);
    EXPECT_EQ(WalkViews().GetActiveIndex(), VxPage::Start);
}

// A name that is not UTF-8 (bytes FF FE) on the whole single-file road: chosen by the dialog and
// by a drop, repaired by a click, saved, and the saved page's link opens the very file. The
// fields and pages show the name escaped; the program never throws on it.
TEST_F(SingleFileWalk, NameThatIsNotUtf8RepairsAndSaves) {
    const fs::path source = m_dir / "\xff\xfe book.xls";
    fs::copy_file(fs::path(VX_TEST_DATA) / "xls" / "namesdemo.xls", source);
    WalkViews().SetCCFSSelectFileView();
    WalkViews().SwitchView();
    Pump(200);
    auto* start = Page<CCFSSelectFileView>(VxPage::Start);
    if (!WalkFrame().IsSingleFileMode()) RealClick(wxWindow::FindWindowById(VxWxId(61518), start));
    // A drop: wx hands the name over decoded by its file-name conversion.
    WalkFrame().GetDocument().SetSourceFileName({});
    const wxString dropped(source.c_str(), *wxConvFileName);
    EXPECT_EQ(WxNamePath(dropped).native(), source.native());
    ASSERT_TRUE(start->GetSourceEdit()->DropFiles({VxPathText(WxNamePath(dropped))}));
    EXPECT_EQ(WalkFrame().GetDocument().GetSourceFileName().native(), source.native());
    // The open dialog's choice.
    WalkFrame().GetDocument().SetSourceFileName({});
    {
        ScriptedDialogs dialogs;
        dialogs.m_files = {source};
        RealClick(wxWindow::FindWindowById(VxWxId(VxCmd::Select), start));
    }
    EXPECT_EQ(WalkFrame().GetDocument().GetSourceFileName().native(), source.native());
    Pump(200);
    const std::wstring shown = start->GetSourceEdit()->GetValue().ToStdWstring();
    EXPECT_NE(shown.find(L"/\\xFF\\xFE book.xls"), std::wstring::npos) << wxString(shown).ToStdString();
    Shot("oddname_page16_start");

    RealClick(wxWindow::FindWindowById(VxWxId(VxCmd::Repair), start));
    ASSERT_TRUE(PumpUntil([] { return !g_bParseRunning && WalkViews().GetActiveIndex() != VxPage::RepairProgress; }));
    ASSERT_EQ(WalkViews().GetActiveIndex(), VxPage::Preview);
    ASSERT_TRUE(PumpUntil([] { return !g_bPreviewRunning; }));
    EXPECT_EQ(WalkFrame().GetDocument().GetExcelData()->GetSourcePath().native(), source.native());

    ASSERT_EQ(SaveTo(m_dir / "out", VxPage::SaveOption, "oddname"), VxPage::SavedStatus);
    const fs::path written = WalkFrame().GetDocument().GetExcelData()->m_strDestinationPath;
    EXPECT_EQ(written.filename().native(), std::string("\xff\xfe book(Vexmora).xls"));
    ASSERT_TRUE(fs::is_regular_file(written));
    EXPECT_GT(fs::file_size(written), 1000u);
    CHyperLink* link = Page<CSFSSavedStatusView>(VxPage::SavedStatus)->GetLink();
    ASSERT_TRUE(link->IsShown());
    RecordingLauncher opener;
    RealClick(link, wxPoint(8, link->GetClientSize().y / 2));
    ASSERT_EQ(opener.m_opened.size(), 1u);
    EXPECT_EQ(VxTextPath(opener.m_opened[0]).native(), written.native());
    EXPECT_TRUE(WalkFrame().IsShown());
    RepairNewFile();
}

// Stop on the repair page and on both saving pages, clicked with the pointer while the worker
// is held at its first check point: the question is asked; No lets the worker go on to its end,
// Yes stops it.
TEST_F(SingleFileWalk, StopOnTheRepairAndSavingPages) {
    const fs::path xls = m_dir / "Names.xls";
    fs::copy_file(fs::path(VX_TEST_DATA) / "xls" / "namesdemo.xls", xls);
    int asked = 0;
    int answer = 0;
    SetStopConfirmation([&] {
        ++asked;
        return answer;
    });
    auto clickStop = [](int page) {
        wxWindow* stop = wxWindow::FindWindowById(VxWxId(61450), dynamic_cast<wxWindow*>(WalkViews().GetView(page)));
        ASSERT_NE(stop, nullptr);
        EXPECT_TRUE(stop->IsEnabled());
        RealClick(stop);
    };

    // Page 1: the parse waits at its first check point.
    for (int yes : {1, 0}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        asked = 0;
        answer = yes;
        g_holdParse.Hold();
        WalkViews().SetCCFSSelectFileView();
        WalkViews().SwitchView();
        WalkFrame().GetDocument().SetSourceFileName(xls);
        WalkFrame().GetDocument().UpdateAllViews();
        ASSERT_TRUE(WalkFrame().ExecuteCommand(VxCmd::Repair));
        ASSERT_TRUE(PumpUntil([] { return WalkViews().GetActiveIndex() == VxPage::RepairProgress && g_bParseRunning; }, 10));
        clickStop(VxPage::RepairProgress);
        EXPECT_EQ(asked, 1);
        g_holdParse.Release();
        const int next = yes ? VxPage::Start : VxPage::Preview;
        ASSERT_TRUE(PumpUntil([&] { return !g_bParseRunning && WalkViews().GetActiveIndex() == next; }, 20)) << WalkViews().GetActiveIndex() << " asked " << asked;
        ASSERT_TRUE(PumpUntil([] { return !g_bPreviewRunning; }));
    }

    // Pages 6 and 14: the save waits at its first check point.
    for (int saving : {VxPage::SavingProgress, VxPage::SavingProgress2007}) {
        SCOPED_TRACE(saving);
        const int options = saving - 1, saved = saving + 1;
        if (saving == VxPage::SavingProgress2007) {
            ScriptedMessages messages;
            ASSERT_TRUE(RepairFromStartPage(fs::path(VX_TEST_DATA) / "xlsx" / "51519.xlsx", ""));
            ASSERT_TRUE(PumpUntil([&] { return !Page<CSFSPreViewData2007>(VxPage::Preview2007)->IsLoading(); }, 20));
        }
        EXPECT_TRUE(WalkFrame().ExecuteCommand(61491));  // the preview's Save
        Pump(200);
        ASSERT_EQ(WalkViews().GetActiveIndex(), options);
        for (int yes : {0, 1}) {
            SCOPED_TRACE(yes ? "Yes" : "No");
            if (WalkViews().GetActiveIndex() != options) {
                if (options == VxPage::SaveOption)
                    WalkViews().SetSaveOptionView();
                else
                    WalkViews().SetSaveOptionView2007();
                WalkViews().SwitchView();
            }
            ScriptedDialogs dialogs;
            dialogs.m_files = {m_dir / ("stop " + std::to_string(saving) + std::to_string(yes))};
            fs::create_directories(dialogs.m_files[0]);
            WalkFrame().ExecuteCommand(61459);
            asked = 0;
            answer = yes;
            g_holdSave.Hold();
            ScriptedMessages messages;
            WalkFrame().ExecuteCommand(61491);
            ASSERT_TRUE(PumpUntil([&] { return WalkViews().GetActiveIndex() == saving && g_bSaveRunning; }, 10));
            // Nothing to save while a save runs.
            EXPECT_FALSE(WalkFrame().Commands().CanSaveFile());
            clickStop(saving);
            EXPECT_EQ(asked, 1);
            EXPECT_EQ(g_bSaveCancelRequested.load(), yes == 1);
            g_holdSave.Release();
            // A stopped save goes back to the save options; one let go ends on the result page.
            const int next = yes ? options : saved;
            ASSERT_TRUE(PumpUntil([&] { return !g_bSaveRunning && WalkViews().GetActiveIndex() == next; }, 60));
        }
    }
    SetStopConfirmation([] { return 0; });
    WalkViews().SetCCFSSelectFileView();
    WalkViews().SwitchView();
}

// A close asked for while a save runs: the stop question is up only while the save runs; when
// the save ends under it, it goes by itself, the result page shows, and the close question
// follows.
TEST_F(SingleFileWalk, StopQuestionOfACloseGoesWhenTheSaveEnds) {
    const fs::path xls = m_dir / "Names.xls";
    fs::copy_file(fs::path(VX_TEST_DATA) / "xls" / "namesdemo.xls", xls);
    ASSERT_TRUE(RepairFromStartPage(xls, ""));
    ASSERT_TRUE(PumpUntil([] { return !g_bPreviewRunning; }));
    EXPECT_TRUE(WalkFrame().ExecuteCommand(61491));
    Pump(200);
    ScriptedDialogs dialogs;
    dialogs.m_files = {m_dir / "out"};
    WalkFrame().ExecuteCommand(61459);
    g_holdSave.Hold();
    WalkFrame().ExecuteCommand(61491);
    ASSERT_TRUE(PumpUntil([] { return WalkViews().GetActiveIndex() == VxPage::SavingProgress && g_bSaveRunning; }, 10));

    SetStopConfirmation(nullptr);  // the real question box
    bool questionSeen = false;
    wxTimer release;
    release.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* w : wxTopLevelWindows)
            if (dynamic_cast<CDlgProcesAlert*>(w) && w->IsShown()) questionSeen = true;
        if (questionSeen) {
            release.Stop();
            g_holdSave.Release();  // the save runs to its end under the question
        }
    });
    release.Start(200);
    ScriptedMessages messages;
    messages.m_answers = {VxAnswer::No};  // keep the program open
    WalkFrame().Close();
    release.Stop();
    g_holdSave.Release();
    EXPECT_TRUE(questionSeen);
    ASSERT_TRUE(PumpUntil([] { return !g_bSaveRunning && WalkViews().GetActiveIndex() == VxPage::SavedStatus; }, 20));
    EXPECT_FALSE(g_bSaveCancelRequested.load());
    EXPECT_TRUE(fs::exists(WalkFrame().GetDocument().GetExcelData()->m_strDestinationPath));
    EXPECT_EQ(messages.m_shown, std::vector<std::wstring>{L"Do you want to close the application?"});
    for (wxWindow* w : wxTopLevelWindows) EXPECT_EQ(dynamic_cast<CDlgProcesAlert*>(w), nullptr);
    g_bCloseRequested = false;
    SetStopConfirmation([] { return 0; });
    RepairNewFile();
}
