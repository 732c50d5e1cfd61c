// The multi-file pages, the settings page and the Options dialog in the running application:
// a scripted worker shows how statuses reach pages 10 and 11, Skip and Skip All, a close asked
// for during a job, and what result rows open; a job with the real engine over corpus
// workbooks and damaged copies shows that every file ends and nothing hangs.
#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>

#include <wx/checkbox.h>
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include "../gui/GuiTestSupport.h"
#include "tests/support/LeftOutWorkbook.h"
#include "tests/support/NumberBook.h"

#include "../gui/ServerPixels.h"
#undef Status
#undef None
#undef Bool
#undef Success
#undef Always
#include "controls/CButtonCustomRadio.h"
#include "controls/CListCtrlFile.h"
#include "controls/CProgressCtrl.h"
#include "controls/CZRCheckBox.h"
#include "controls/OpenExternal.h"
#include "engine/automation/CSaveProcessManagerExcel.h"
#include "engine/pipeline/CMFSDataContainer.h"
#include "engine/pipeline/CMFSProcessManager.h"
#include "engine/pipeline/CRegManager.h"
#include "engine/pipeline/CShellState.h"
#include "engine/pipeline/ProcessStatus.h"
#include "shell/CMFSJobFlow.h"
#include "shell/CSingleFileRules.h"
#include "shell/CViewManger.h"
#include "shell/CZRExcelDoc.h"
#include "shell/ShellCommands.h"
#include "shell/pages/CMFSRSStatusListCtrl.h"
#include "shell/pages/CReasonTip.h"
#include "shell/pages/CMFSRepairSaveProgressView.h"
#include "shell/pages/CMFSRepairSavedStatusView.h"
#include "shell/pages/CMFSSaveOptionView.h"
#include "shell/pages/CMFSSelectFileView.h"
#include "shell/pages/CCFSSelectFileView.h"
#include "controls/CEditSourceFile.h"
#include <wx/listbox.h>
#include "shell/pages/CSettingView.h"
#include "shell/wx/CMainFrame.h"
#include "shell/wx/CSettingdlg.h"
#include "shell/wx/WxCommandIds.h"
#include "tests/support/StreamedPackage.h"

namespace fs = std::filesystem;

namespace {

const auto* const kApp = ::testing::AddGlobalTestEnvironment(new ShellApp);

CMainFrame& Frame() { return *ShellApp::App()->GetMainFrame(); }
CViewManger& Views() { return ShellApp::App()->GetViewManager(); }
CZRExcelDoc& Doc() { return Frame().GetDocument(); }

template <class Page>
Page* PageAt(int index) {
    return dynamic_cast<Page*>(Views().GetView(index));
}

// Pumps events until pred holds or ms have passed; whether it held.
template <class Pred>
bool WaitFor(Pred pred, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    }
    return pred();
}

// Clicks the page's button of the command.
void Click(wxWindow* page, int command) {
    wxWindow* button = wxWindow::FindWindowById(VxWxId(command), page);
    ASSERT_NE(button, nullptr) << command;
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

// Runs a real event loop for ms, so that the toolkit paints what it has queued.
void RunLoop(int ms) {
    wxGUIEventLoop loop;
    wxTimer stop;
    stop.Bind(wxEVT_TIMER, [&loop](wxTimerEvent&) { loop.Exit(); });
    stop.StartOnce(ms);
    loop.Run();
}

// A picture of the window as the X server shows it, read straight from the root window (a
// screen device context may hand back the pixels of its first capture). Saved as PNG beside the
// other window tests' pictures.
void Shot(wxWindow* window, const std::string& name) {
    window->Raise();
    window->Refresh();
    RunLoop(300);
    Pump(100);
    ASSERT_TRUE(SaveServerPixels(window->GetScreenRect(),
                                 fs::path(VX_BINARY_DIR) / "tests" / "shell" / "gui" / (name + ".png")));
}

void ShowPage8() {
    Views().SetMultiSaveOptionView();
    Views().PreviousView();
    Views().SwitchView();
    Pump(100);
}

// Catches the main window's close so that a test can see it asked for without losing the window.
class CloseCatcher : public wxEvtHandler {
public:
    CloseCatcher() {
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { ++m_nCloses; });
        Frame().PushEventHandler(this);
    }
    ~CloseCatcher() override { Frame().RemoveEventHandler(this); }
    int m_nCloses = 0;
};

// Stand-ins for the parse and save of each file, by its name: "wait..." parses until Skip,
// "bad..." fails to parse, anything else is repaired and its output written.
class ScriptedSteps : public CMFSProcessManager {
public:
    bool ParseStep(CMFSDataContainer* c) override {
        g_strMFSProgressText.Set(L"Current progress: Parsing file...");
        if (m_pView) m_pView->InvalidateStatusText();
        const std::string name = c->m_pCurrentData->GetSourcePath().filename().string();
        if (name.rfind("wait", 0) == 0) {
            while (!g_bParseCancelRequested.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return false;
        }
        return name.rfind("bad", 0) != 0;
    }
    bool SaveStep(CMFSDataContainer* c) override {
        g_strMFSProgressText.Set(L"Current progress: Saving file...");
        std::ofstream(c->m_pCurrentData->m_strDestinationPath) << "saved";
        return true;
    }
};

class MFSPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ShellApp::Started()) return;
        char pattern[] = "/tmp/vx-mfs-pages-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        Doc().DeleteMFSDataContainer();
        CRegManager().SetSaveValues(0xEF);
        CRegManager().SetSuffix(L"(Vexmora)");
    }
    void TearDown() override {
        if (!ShellApp::Started()) return;
        if (auto* page = PageAt<CMFSRepairSaveProgressView>(VxPage::MultiSaveProgress)) {
            page->SetProcessManagerFactory(nullptr);
            page->SetSkipAllQuestion(nullptr);
            page->SetTimerPeriod(2000);
        }
        WaitFor([] { return !g_bMFSWorkerRunning.load(); }, 60000);
        Views().SetCCFSSelectFileView();
        Views().SwitchView();
        Doc().DeleteMFSDataContainer();
        g_bCloseRequested = false;
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // Page 8 with the files, then page 9 with the folder picked, then Save.
    CMFSRepairSaveProgressView* StartJob(const std::vector<std::wstring>& files, bool screenshots = false) {
        ShowPage8();
        EXPECT_TRUE(Frame().GetControlDocument().AddDroppedFiles(files));
        auto* page8 = PageAt<CMFSSelectFileView>(VxPage::MultiSelectFile);
        EXPECT_EQ(page8->GetFileList()->GetItemCount(), static_cast<int>(files.size()));
        if (screenshots) Shot(&Frame(), "mfs_page8_selection");
        Click(page8, 61516);
        EXPECT_EQ(Views().GetActiveIndex(), VxPage::MultiSaveOption);
        auto* page9 = PageAt<CMFSSaveOptionView>(VxPage::MultiSaveOption);
        EXPECT_TRUE(page9->GetDestinationEdit()->GetValue().empty());
        ScriptedDialogs dialogs;
        dialogs.m_files = {m_dir / "Out Folder"};
        Click(page9, 61459);
        EXPECT_EQ(page9->GetDestinationEdit()->GetValue().ToStdWstring(), (m_dir / "Out Folder").wstring() + L"/");
        if (screenshots) Shot(&Frame(), "mfs_page9_save_options");
        Click(page9, 61491);
        EXPECT_EQ(Views().GetActiveIndex(), VxPage::MultiSaveProgress);
        return PageAt<CMFSRepairSaveProgressView>(VxPage::MultiSaveProgress);
    }

    fs::path m_dir;
};

std::vector<std::wstring> Statuses(const std::vector<CMFSRow>& rows) {
    std::vector<std::wstring> out;
    for (const CMFSRow& r : rows) out.push_back(r[3]);
    return out;
}

TEST_F(MFSPagesTest, SelectionPageNumbersRowsAndRemovesThem) {
    VX_REQUIRE_APP();
    ScriptedMessages messages;
    ShowPage8();
    auto* page = PageAt<CMFSSelectFileView>(VxPage::MultiSelectFile);
    ASSERT_NE(page, nullptr);
    // Repair and save of an empty job stays here with a message.
    Click(page, 61516);
    EXPECT_EQ(Views().GetActiveIndex(), VxPage::MultiSelectFile);
    EXPECT_EQ(messages.m_shown, std::vector<std::wstring>{VxMFSText::NoFiles});

    Frame().GetControlDocument().AddDroppedFiles({L"/d/b.xls", L"/d/10.xls", L"/d/2.xls", L"/d/A.XLSX"});
    CListCtrlFile* list = page->GetFileList();
    auto column = [list](int c) {
        std::vector<wxString> out;
        for (long i = 0; i < list->GetItemCount(); ++i) out.push_back(list->GetItemText(i, c));
        return out;
    };
    EXPECT_EQ(column(0), (std::vector<wxString>{"1", "2", "3", "4"}));
    EXPECT_EQ(column(1), (std::vector<wxString>{"/d/b.xls", "/d/10.xls", "/d/2.xls", "/d/A.XLSX"}));

    Click(page, 61480);  // nothing selected: nothing happens, no message
    EXPECT_EQ(list->GetItemCount(), 4);
    list->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    Click(page, 61480);
    EXPECT_EQ(column(0), (std::vector<wxString>{"1", "2", "3"}));
    EXPECT_EQ(column(1), (std::vector<wxString>{"/d/b.xls", "/d/2.xls", "/d/A.XLSX"}));
    Click(page, 61481);
    EXPECT_EQ(list->GetItemCount(), 0);
    Click(page, 61481);
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_EQ(messages.m_shown.size(), 1u);

    // The tool bar's and the menu's Save act as Repair and save here.
    Frame().ExecuteCommand(VxCmd::SaveFile);
    EXPECT_EQ(Views().GetActiveIndex(), VxPage::MultiSelectFile);
    EXPECT_EQ(messages.m_shown.size(), 2u);
    Frame().GetControlDocument().AddDroppedFiles({L"/d/b.xls"});
    for (int command : {VxCmd::SaveFile, VxCmd::SaveMenu}) {
        ShowPage8();
        EXPECT_TRUE(Frame().Router().Update(command).bEnabled);
        EXPECT_TRUE(Frame().ExecuteCommand(command));
        EXPECT_EQ(Views().GetActiveIndex(), VxPage::MultiSaveOption) << command;
    }
}

TEST_F(MFSPagesTest, ScriptedJobStatusesReachBothPagesSkipAndSkipAll) {
    VX_REQUIRE_APP();
    ScriptedMessages messages;
    auto* progress = PageAt<CMFSRepairSaveProgressView>(VxPage::MultiSaveProgress);
    ASSERT_NE(progress, nullptr);
    progress->SetProcessManagerFactory([] { return std::make_unique<ScriptedSteps>(); });
    progress->SetTimerPeriod(200);
    int questions = 0;
    progress->SetSkipAllQuestion([&] {
        ++questions;
        return true;
    });
    const std::vector<std::wstring> files = {L"/src/a.xls",    L"/src/wait1.xls", L"/src/c.txt",
                                             L"/src/bad.xls",  L"/src/wait2.xls", L"/src/f.xls"};
    ASSERT_EQ(StartJob(files), progress);
    // While the job runs the bars are greyed.
    EXPECT_FALSE(Frame().GetMenuBar()->IsEnabledTop(0));
    EXPECT_FALSE(Frame().GetAuiToolBar()->IsEnabled());

    ASSERT_TRUE(WaitFor([&] { return progress->GetRows().size() == 6 && progress->GetRows()[1][3] == L"Parsing"; }, 10000));
    std::vector<CMFSRow> rows = progress->GetRows();
    EXPECT_EQ(rows[0][3], L"Saved");
    const fs::path out = m_dir / "Out Folder";
    EXPECT_EQ(rows[0][2], (out / "a(Vexmora).xls").wstring());
    EXPECT_TRUE(WaitFor([&] { return progress->GetPercentText() == "(16%)"; }, 2000)) << progress->GetPercentText();
    EXPECT_EQ(progress->GetTotalBar()->GetValue(), 1);
    // Skip, clicked with the pointer.
    wxWindow* skip = wxWindow::FindWindowById(VxWxId(61482), progress);
    ASSERT_NE(skip, nullptr);
    EXPECT_TRUE(skip->IsEnabled());
    RealClick(skip);

    ASSERT_TRUE(WaitFor([&] { return progress->GetRows()[4][3] == L"Parsing"; }, 10000));
    rows = progress->GetRows();
    EXPECT_EQ(Statuses(rows), (std::vector<std::wstring>{L"Saved", L"Skipped", L"Failed", L"Failed", L"Parsing", L""}));
    // Only the saved file and the one in work name a destination: the others wrote nothing.
    EXPECT_EQ(rows[0][2], (out / "a(Vexmora).xls").wstring());
    for (int i : {1, 2, 3}) EXPECT_EQ(rows[i][2], L"") << i;
    EXPECT_EQ(rows[4][2], (out / "wait2(Vexmora).xls").wstring());
    // The text file's row says why it failed, in its own column as on the result page: the
    // list names a file that is not there.
    EXPECT_NE(progress->GetFailureReason(2).find(L"'/src/c.txt' does not exist"), std::wstring::npos)
        << progress->GetFailureReason(2);
    wxListCtrl* statusList = dynamic_cast<wxListCtrl*>(progress->GetStatusList());
    ASSERT_EQ(statusList->GetColumnCount(), 5);
    EXPECT_EQ(statusList->GetItemText(2, 4).ToStdWstring(), progress->GetFailureReason(2));
    EXPECT_EQ(statusList->GetItemText(0, 4), "");
    Shot(&Frame(), "mfs_page10_failed_rows");
    Click(progress, 61484);  // Skip All
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(progress->IsSkipAllChosen());

    ASSERT_TRUE(WaitFor([] { return Views().GetActiveIndex() == VxPage::MultiSavedStatus; }, 10000));
    // The file the job never reached has no status on page 10 and "Skipped" on page 11.
    EXPECT_EQ(Statuses(progress->GetRows()),
              (std::vector<std::wstring>{L"Saved", L"Skipped", L"Failed", L"Failed", L"Skipped", L""}));
    auto* results = PageAt<CMFSRepairSavedStatusView>(VxPage::MultiSavedStatus);
    CMFSRSStatusListCtrl* list = results->GetResultList();
    std::vector<CMFSRow> shown;
    for (long i = 0; i < list->GetItemCount(); ++i) {
        CMFSRow r;
        for (int c = 0; c < 4; ++c) r[c] = list->GetItemText(i, c).ToStdWstring();
        shown.push_back(r);
    }
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(Statuses(shown), (std::vector<std::wstring>{L"Saved", L"Skipped", L"Failed", L"Failed", L"Skipped", L"Skipped"}));
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(shown[i][0], std::to_wstring(i + 1));
        EXPECT_EQ(shown[i][1], files[i]);
    }
    EXPECT_TRUE(Frame().GetMenuBar()->IsEnabledTop(0));
    EXPECT_TRUE(Frame().GetAuiToolBar()->IsEnabled());

    // Only the saved row opens, and only its written output.
    RecordingLauncher launcher;
    auto activate = [list](long row) {
        list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        wxListEvent event(wxEVT_LIST_ITEM_ACTIVATED, list->GetId());
        event.SetEventObject(list);
        event.m_itemIndex = row;
        list->GetEventHandler()->ProcessEvent(event);
    };
    for (long row : {1L, 2L, 3L, 5L}) {
        activate(row);
        EXPECT_FALSE(list->SelectedResultFile()) << row;
    }
    EXPECT_TRUE(launcher.m_opened.empty());
    activate(0);
    EXPECT_EQ(launcher.m_opened, std::vector<std::wstring>{(out / "a(Vexmora).xls").wstring()});
    EXPECT_TRUE(messages.m_shown.empty());

    // Repair new file goes to the start page; a new job starts with Skip All not chosen.
    Click(results, 61456);
    EXPECT_EQ(Views().GetActiveIndex(), VxPage::Start);
    Views().SetMultiSaveProgressView();
    Views().SwitchView();
    EXPECT_FALSE(progress->IsSkipAllChosen());
}

// Skip clicked twice with the pointer while the second of six files saves: that file is skipped
// and every other file is saved. The second click finds the file skipped already and says so;
// it reaches no other file.
TEST_F(MFSPagesTest, TwoSkipsDuringASaveSkipOnlyTheFileShownInWork) {
    VX_REQUIRE_APP();
    ScriptedMessages messages;
    // A save that runs until the test lets it end, whatever Skip does meanwhile (as a save past
    // its last check point).
    static std::atomic<bool> s_bRelease{false};
    static std::atomic<int> s_nSaves{0};
    class SlowSave : public ScriptedSteps {
    public:
        bool SaveStep(CMFSDataContainer* c) override {
            ++s_nSaves;
            if (c->m_pCurrentData->GetSourcePath().filename().string().rfind("slow", 0) == 0) {
                g_strMFSProgressText.Set(L"Current progress: Saving file...");
                if (m_pView) m_pView->InvalidateStatusText();
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (!s_bRelease.load() && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return ScriptedSteps::SaveStep(c);
        }
    };
    s_bRelease = false;
    s_nSaves = 0;
    auto* progress = PageAt<CMFSRepairSaveProgressView>(VxPage::MultiSaveProgress);
    progress->SetProcessManagerFactory([] { return std::make_unique<SlowSave>(); });
    progress->SetTimerPeriod(200);
    const std::vector<std::wstring> files = {L"/src/a.xls", L"/src/slow.xls", L"/src/c.xls",
                                             L"/src/d.xls", L"/src/e.xls",    L"/src/f.xls"};
    ASSERT_EQ(StartJob(files), progress);
    ASSERT_TRUE(WaitFor([&] { return progress->GetRows().size() == 6 && progress->GetRows()[1][3] == L"Saving"; }, 10000));
    wxWindow* skip = wxWindow::FindWindowById(VxWxId(61482), progress);
    ASSERT_NE(skip, nullptr);
    EXPECT_EQ(progress->GetSkipNote(), "");
    RealClick(skip);
    EXPECT_TRUE(WaitFor([&] { return progress->GetSkipNote() == "Skipping 'slow.xls'."; }, 5000)) << progress->GetSkipNote();
    Pump(500);
    EXPECT_EQ(progress->GetRows()[1][3], L"Saving") << "the save goes on until it ends";
    RealClick(skip);
    EXPECT_TRUE(WaitFor([&] { return progress->GetSkipNote() == "'slow.xls' is being skipped already."; }, 5000))
        << progress->GetSkipNote();
    Shot(&Frame(), "mfs_page10_second_skip");
    s_bRelease = true;
    ASSERT_TRUE(WaitFor([] { return Views().GetActiveIndex() == VxPage::MultiSavedStatus; }, 20000));
    EXPECT_EQ(Statuses(progress->GetRows()),
              (std::vector<std::wstring>{L"Saved", L"Skipped", L"Saved", L"Saved", L"Saved", L"Saved"}));
    EXPECT_EQ(s_nSaves.load(), 6) << "every file was parsed and saved";
    const fs::path out = m_dir / "Out Folder";
    EXPECT_FALSE(fs::exists(out / "slow(Vexmora).xls")) << "the skipped file's output goes";
    for (const char* name : {"a", "c", "d", "e", "f"}) EXPECT_TRUE(fs::exists(out / (std::string(name) + "(Vexmora).xls"))) << name;
    Pump(200);
    Shot(&Frame(), "mfs_page11_after_two_skips");
    EXPECT_TRUE(messages.m_shown.empty());
}

TEST_F(MFSPagesTest, CloseAskedDuringAJobClosesInsteadOfShowingResults) {
    VX_REQUIRE_APP();
    ScriptedMessages messages;
    auto* progress = PageAt<CMFSRepairSaveProgressView>(VxPage::MultiSaveProgress);
    progress->SetProcessManagerFactory([] { return std::make_unique<ScriptedSteps>(); });
    progress->SetTimerPeriod(200);
    ASSERT_EQ(StartJob({L"/src/wait1.xls", L"/src/f.xls"}), progress);
    ASSERT_TRUE(WaitFor([&] { return !progress->GetRows().empty() && progress->GetRows()[0][3] == L"Parsing"; }, 10000));
    CloseCatcher catcher;
    g_bCloseRequested = true;
    RequestSkipAll();
    ASSERT_TRUE(WaitFor([&] { return catcher.m_nCloses > 0; }, 10000));
    EXPECT_EQ(catcher.m_nCloses, 1);
    EXPECT_EQ(Views().GetActiveIndex(), VxPage::MultiSaveProgress);
    EXPECT_FALSE(g_bMFSWorkerRunning.load());
}

TEST_F(MFSPagesTest, SaveRefusesAnEmptyJobAndAMissingFolder) {
    VX_REQUIRE_APP();
    ScriptedMessages messages;
    Views().SetMultiSaveOptionView();
    Views().SwitchView();
    auto* page9 = PageAt<CMFSSaveOptionView>(VxPage::MultiSaveOption);
    Frame().ExecuteCommand(VxCmd::SaveMenu);  // the menu's Save runs the page's Save
    EXPECT_EQ(Views().GetActiveIndex(), VxPage::MultiSaveOption);
    Frame().GetControlDocument().AddDroppedFiles({L"/src/a.xls"});
    Click(page9, 61491);
    EXPECT_EQ(Views().GetActiveIndex(), VxPage::MultiSaveOption);
    EXPECT_EQ(messages.m_shown, (std::vector<std::wstring>{VxMFSText::NoFiles, VxMFSText::NoDestination}));
    // The hidden boxes mirror SaveValues after Save.
    CRegManager().SetSaveValues(0xE7);
    Click(page9, 61491);
    const auto& boxes = page9->GetOptionBoxes();
    std::vector<bool> checked;
    for (CZRCheckBox* box : boxes) {
        checked.push_back(box->GetValue());
        EXPECT_FALSE(box->IsShown());
    }
    EXPECT_EQ(checked, (std::vector<bool>{true, true, true, false, true, true, true}));
    Click(page9, 61456);  // Back
    EXPECT_EQ(Views().GetActiveIndex(), VxPage::Start);
}

TEST_F(MFSPagesTest, SettingsPageReadsOnShowAndWritesOnApply) {
    VX_REQUIRE_APP();
    CRegManager reg;
    reg.SetStartUp(L"M");
    reg.SetSuffix(L"(Mine)");
    Views().SetMultiSavedStatusView();
    Views().NextView();
    Views().SwitchView();
    auto* page = PageAt<CSettingView>(VxPage::Settings);
    ASSERT_EQ(Views().GetActiveIndex(), VxPage::Settings);
    const int saved = Views().GetSavedIndex();
    EXPECT_TRUE(page->GetMultipleRadio()->GetValue());
    EXPECT_FALSE(page->GetSingleRadio()->GetValue());
    EXPECT_EQ(page->GetSuffixEdit()->GetValue(), "(Mine)");
    EXPECT_FALSE(Frame().Router().Update(VxCmd::Preview).bEnabled);

    ScriptedDialogs dialogs;
    dialogs.m_files = {m_dir / "Kept Case"};
    Click(page, 61490);
    EXPECT_EQ(page->GetLocationEdit()->GetValue().ToStdWstring(), (m_dir / "Kept Case").wstring());
    page->GetSuffixEdit()->ChangeValue("_Fixed");
    page->GetSingleRadio()->SetValue(true);
    Shot(&Frame(), "settings_page12");
    Click(page, 61477);
    EXPECT_EQ(Views().GetActiveIndex(), saved);
    EXPECT_EQ(reg.GetStartUp(), L"S");
    EXPECT_EQ(reg.GetRecLocation(), (m_dir / "Kept Case").wstring());
    EXPECT_EQ(reg.GetSuffix(), L"_Fixed");
}

TEST_F(MFSPagesTest, OptionsDialogShowsTheSettingsAndWritesOnlyOnSave) {
    VX_REQUIRE_APP();
    CRegManager reg;
    reg.SetSuffix(L"(Vexmora)");
    {
        CSettingdlg shown(&Frame());
        shown.Show();
        Shot(&shown, "options_dialog");
        // The short boxes stand in rows of two on one line each, none over another, all inside
        // the dialog and above its buttons.
        const auto& boxes = shown.GetOptionBoxes();
        const std::pair<int, int> rows[3] = {{1, 4}, {2, 6}, {3, 5}};
        for (const auto& [left, right] : rows) {
            EXPECT_EQ(boxes[left]->GetPosition().y, boxes[right]->GetPosition().y) << left << " " << right;
            EXPECT_EQ(boxes[left]->GetPosition().x, boxes[1]->GetPosition().x);
            EXPECT_EQ(boxes[right]->GetPosition().x, boxes[4]->GetPosition().x);
            EXPECT_LT(boxes[left]->GetRect().GetRight(), boxes[right]->GetPosition().x);
        }
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_GE(boxes[i]->GetSize().y, boxes[i]->GetBestSize().y) << i;
            EXPECT_LE(boxes[i]->GetRect().GetRight(), shown.GetClientSize().x) << i;
            for (std::size_t j = i + 1; j < boxes.size(); ++j)
                EXPECT_FALSE(boxes[i]->GetRect().Intersects(boxes[j]->GetRect())) << i << " " << j;
        }
        const wxWindow* save = shown.FindWindow(CSettingdlg::kSave);
        ASSERT_NE(save, nullptr);
        for (wxCheckBox* box : boxes) EXPECT_LT(box->GetRect().GetBottom(), save->GetPosition().y);
        EXPECT_LE(save->GetRect().GetBottom(), shown.GetClientSize().y);
        shown.Hide();
    }
    std::vector<bool> seen;
    wxTheApp->CallAfter([&] {
        CSettingdlg* dialog = nullptr;
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<CSettingdlg*>(w)) dialog = d;
        ASSERT_NE(dialog, nullptr);
        for (wxCheckBox* box : dialog->GetOptionBoxes()) seen.push_back(box->GetValue());
        dialog->GetOptionBoxes()[3]->SetValue(false);  // Save text
        dialog->GetSuffixEdit()->ChangeValue("");
        wxCommandEvent save(wxEVT_BUTTON, CSettingdlg::kSave);
        dialog->GetEventHandler()->ProcessEvent(save);
    });
    Frame().ExecuteCommand(VxCmd::Options);
    EXPECT_EQ(seen, std::vector<bool>(7, true));
    EXPECT_EQ(reg.GetSaveValues(), 0xE7u);
    EXPECT_EQ(reg.GetSuffix(), L"(Vexmora)");  // an empty suffix reads back as the default

    wxTheApp->CallAfter([&] {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<CSettingdlg*>(w)) {
                EXPECT_FALSE(d->GetOptionBoxes()[3]->GetValue());
                for (wxCheckBox* box : d->GetOptionBoxes()) box->SetValue(false);
                d->GetSuffixEdit()->ChangeValue("_Other");
                wxCommandEvent cancel(wxEVT_BUTTON, CSettingdlg::kCancel);
                d->GetEventHandler()->ProcessEvent(cancel);
            }
    });
    Frame().ExecuteCommand(VxCmd::Options);
    EXPECT_EQ(reg.GetSaveValues(), 0xE7u);
    EXPECT_EQ(reg.GetSuffix(), L"(Vexmora)");
}

// The real parse and save over the test fixtures, a larger workbook and damaged copies, Skip on
// one file and Skip All later: every file ends "Saved", "Failed" or "Skipped".
TEST_F(MFSPagesTest, RealEngineJobWithSkipAndSkipAll) {
    VX_REQUIRE_APP();
    const fs::path xls = fs::path(VX_TEST_DATA) / "xls", xlsx = fs::path(VX_TEST_DATA) / "xlsx";
#ifdef VX_APP_DIR
    CShellState::SetProgramFolder(VX_APP_DIR);
#endif
    ScriptedMessages messages;
    const fs::path damaged = m_dir / "damaged";
    fs::create_directories(damaged);
    auto truncatedCopy = [&](const fs::path& from, const std::string& name) {
        std::ifstream in(from, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(damaged / name, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
        return (damaged / name).wstring();
    };
    std::ofstream(damaged / "noise.xls", std::ios::binary) << std::string(3000, '\x5A');
    // A workbook large enough to be in work for a while: 300,000 numbers.
    const fs::path large = m_dir / "large.xls";
    ASSERT_TRUE(WriteXlsFile(vxtest::NumberBook(30000, 10), large));
    const std::vector<std::wstring> files = {
        (xls / "50756.xls").wstring(),
        large.wstring(),
        (xlsx / "51519.xlsx").wstring(),
        truncatedCopy(xls / "61045_govdocs1_626534.xls", "half 61045.xls"),
        (xlsx / "date1904.xlsx").wstring(),
        (damaged / "noise.xls").wstring(),
        (xls / "namesdemo.xls").wstring(),
        (xls / "45365.xls").wstring(),
        truncatedCopy(xlsx / "folder_entries.xlsx", "half folder_entries.xlsx"),
        (xls / "duprich1.xls").wstring(),
        (xls / "44010-SingleChart.xls").wstring(),
    };
    auto* progress = PageAt<CMFSRepairSaveProgressView>(VxPage::MultiSaveProgress);
    progress->SetTimerPeriod(300);
    progress->SetSkipAllQuestion([] { return true; });
    ASSERT_EQ(StartJob(files, true), progress);

    auto rowOf = [&](const std::wstring& source) -> CMFSRow {
        for (const CMFSRow& r : progress->GetRows())
            if (r[1] == source) return r;
        return {};
    };
    // Skip while the larger workbook is in work.
    ASSERT_TRUE(WaitFor([&] { return rowOf(files[1])[3] == L"Parsing" || rowOf(files[1])[3] == L"Saving"; }, 60000));
    Click(progress, 61482);
    // Skip All while a later file is in work; first a picture of the page mid-run.
    ASSERT_TRUE(WaitFor([&] { return !rowOf(files[6])[3].empty(); }, 60000));
    g_holdMFS.HoldIfRunning(g_bMFSWorkerRunning);
    Shot(&Frame(), "mfs_page10_running");
    g_holdMFS.Release();
    Click(progress, 61484);
    ASSERT_TRUE(WaitFor([] { return Views().GetActiveIndex() == VxPage::MultiSavedStatus; }, 120000))
        << "the job did not end";
    Pump(200);
    Shot(&Frame(), "mfs_page11_results");

    CMFSRSStatusListCtrl* list = PageAt<CMFSRepairSavedStatusView>(VxPage::MultiSavedStatus)->GetResultList();
    ASSERT_GE(list->GetItemCount(), static_cast<int>(files.size()));
    int saved = 0, skipped = 0;
    for (long i = 0; i < list->GetItemCount(); ++i) {
        const wxString status = list->GetItemText(i, 3);
        EXPECT_TRUE(status == "Saved" || status == "Failed" || status == "Skipped")
            << list->GetItemText(i, 1) << ": " << status;
        saved += status == "Saved";
        skipped += status == "Skipped";
        if (status == "Saved") {
            EXPECT_TRUE(fs::exists(fs::path(list->GetItemText(i, 2).ToStdString(wxConvUTF8))));
        }
    }
    EXPECT_GE(saved, 1);
    for (const std::wstring& text : messages.m_shown) std::wcerr << L"message: " << text << L"\n";
    EXPECT_TRUE(messages.m_shown.empty()) << "the job stops for no message box";
    // The files after Skip All were not started.
    EXPECT_EQ(rowOf(files.back())[3], L"");
    EXPECT_GE(skipped, 1);
}


// The start page in multiple-file mode, with the pointer: the radio button switches the mode and
// the controls, Add files fills the list, Remove files without a selection asks for one and with
// one removes exactly those files, Repair leads to the multi-file save options.
TEST_F(MFSPagesTest, StartPageInMultipleFileMode) {
    VX_REQUIRE_APP();
    ScriptedMessages messages;
    Views().SetCCFSSelectFileView();
    Views().SwitchView();
    Pump(200);
    auto* start = PageAt<CCFSSelectFileView>(VxPage::Start);
    auto control = [start](int command) { return wxWindow::FindWindowById(VxWxId(command), start); };
    ASSERT_TRUE(Frame().IsSingleFileMode());
    RealClick(control(61519));  // "Repair multiple files"
    EXPECT_FALSE(Frame().IsSingleFileMode());
    wxListBox* list = start->GetFileList();
    EXPECT_TRUE(list->IsEnabled());
    EXPECT_TRUE(control(61515)->IsEnabled());
    EXPECT_TRUE(control(61520)->IsEnabled());
    EXPECT_FALSE(start->GetSourceEdit()->IsEnabled());
    EXPECT_FALSE(control(VxCmd::Select)->IsEnabled());
    // No single-file Save in multiple-file mode.
    EXPECT_FALSE(Frame().Router().Update(VxCmd::SaveFile).bEnabled);

    {
        ScriptedDialogs dialogs;
        dialogs.m_files = {m_dir / "a.xls", m_dir / "b.xlsx", m_dir / "c.xls", m_dir / "d.xls"};
        RealClick(control(61515));  // Add files
    }
    ASSERT_EQ(list->GetCount(), 4u);
    EXPECT_EQ(list->GetString(1).ToStdWstring(), (m_dir / "b.xlsx").wstring());

    RealClick(control(61520));  // Remove files with nothing selected
    EXPECT_EQ(messages.m_shown, std::vector<std::wstring>{L"Please select file from the list."});
    EXPECT_EQ(list->GetCount(), 4u);
    list->SetSelection(1);
    list->SetSelection(3);
    RealClick(control(61520));
    ASSERT_EQ(list->GetCount(), 2u);
    EXPECT_EQ(list->GetString(0).ToStdWstring(), (m_dir / "a.xls").wstring());
    EXPECT_EQ(list->GetString(1).ToStdWstring(), (m_dir / "c.xls").wstring());
    EXPECT_EQ(*Doc().GetMFSDataContainer()->m_pSourceFiles,
              (std::vector<fs::path>{m_dir / "a.xls", m_dir / "c.xls"}));
    Shot(&Frame(), "mfs_page16_multiple");

    RealClick(control(VxCmd::Repair));
    EXPECT_EQ(Views().GetActiveIndex(), VxPage::MultiSaveOption);
    EXPECT_EQ(messages.m_shown.size(), 1u);

    // Back on the start page, the single-file radio brings the single-file controls back.
    Views().SetCCFSSelectFileView();
    Views().SwitchView();
    RealClick(control(61518));
    EXPECT_TRUE(Frame().IsSingleFileMode());
    EXPECT_FALSE(list->IsEnabled());
    EXPECT_TRUE(start->GetSourceEdit()->IsEnabled());
}

namespace {

// A whole job through the start page with the real engine: the files, then the folder, then
// Save; waits for the result page. The rows of page 10 as the job ended.
std::vector<CMFSRow> RunRealJob(const std::vector<fs::path>& files, const fs::path& folder, const std::string& shot,
                                const std::vector<fs::path>& dropped = {}) {
    Views().SetCCFSSelectFileView();
    Views().SwitchView();
    auto* start = PageAt<CCFSSelectFileView>(VxPage::Start);
    if (Frame().IsSingleFileMode()) RealClick(wxWindow::FindWindowById(VxWxId(61519), start));
    // The previous job's files go as a user removes them.
    wxListBox* list = start->GetFileList();
    if (list->GetCount() > 0) {
        for (unsigned i = 0; i < list->GetCount(); ++i) list->SetSelection(static_cast<int>(i));
        RealClick(wxWindow::FindWindowById(VxWxId(61520), start));
    }
    {
        ScriptedDialogs dialogs;
        dialogs.m_files = files;
        RealClick(wxWindow::FindWindowById(VxWxId(61515), start));
    }
    // Add files takes workbooks only; other files come in by a drop.
    for (const fs::path& file : dropped) EXPECT_TRUE(Frame().GetControlDocument().AddDroppedFiles({file.wstring()}));
    EXPECT_EQ(list->GetCount(), files.size() + dropped.size());
    RealClick(wxWindow::FindWindowById(VxWxId(VxCmd::Repair), start));
    EXPECT_EQ(Views().GetActiveIndex(), VxPage::MultiSaveOption);
    auto* page9 = PageAt<CMFSSaveOptionView>(VxPage::MultiSaveOption);
    {
        ScriptedDialogs dialogs;
        dialogs.m_files = {folder};
        RealClick(wxWindow::FindWindowById(VxWxId(61459), page9));
    }
    RealClick(wxWindow::FindWindowById(VxWxId(61491), page9));
    auto* progress = PageAt<CMFSRepairSaveProgressView>(VxPage::MultiSaveProgress);
    EXPECT_EQ(Views().GetActiveIndex(), VxPage::MultiSaveProgress);
    if (!shot.empty()) {
        WaitFor([&] { return !progress->GetRows().empty() && !progress->GetRows()[0][3].empty(); }, 20000);
        Shot(&Frame(), shot + "_page10");
    }
    EXPECT_TRUE(WaitFor([] { return Views().GetActiveIndex() == VxPage::MultiSavedStatus; }, 120000));
    Pump(200);
    if (!shot.empty()) Shot(&Frame(), shot + "_page11");
    return progress->GetRows();
}

// The result list's rows, five columns.
std::vector<CMFSResultRow> ResultListRows() {
    CMFSRSStatusListCtrl* list = PageAt<CMFSRepairSavedStatusView>(VxPage::MultiSavedStatus)->GetResultList();
    std::vector<CMFSResultRow> rows;
    for (long i = 0; i < list->GetItemCount(); ++i) {
        CMFSResultRow r;
        for (int c = 0; c < 5 && c < list->GetColumnCount(); ++c) r[c] = list->GetItemText(i, c).ToStdWstring();
        rows.push_back(r);
    }
    return rows;
}

// The result list's first four columns.
std::vector<CMFSRow> ResultRows() {
    std::vector<CMFSRow> rows;
    for (const CMFSResultRow& r : ResultListRows()) rows.push_back({r[0], r[1], r[2], r[3]});
    return rows;
}

}  // namespace

// Two jobs in a row into two folders: every row of the second job names its own output in the
// second folder, on page 10 and on page 11, and the saved rows open those files.
TEST_F(MFSPagesTest, TwoRealJobsInARowShowOnlyTheirOwnOutputs) {
    VX_REQUIRE_APP();
    CShellState::SetProgramFolder(VX_APP_DIR);
    ScriptedMessages messages;
    const fs::path data = fs::path(VX_TEST_DATA) / "xls";
    const fs::path first = m_dir / "First Job", second = m_dir / "Second Job";
    RunRealJob({data / "namesdemo.xls", data / "50756.xls", data / "duprich1.xls"}, first, "");
    const std::vector<fs::path> files = {data / "duprich1.xls", data / "namesdemo.xls"};
    RealClick(wxWindow::FindWindowById(VxWxId(61456), dynamic_cast<wxWindow*>(Views().GetView(VxPage::MultiSavedStatus))));
    ASSERT_EQ(Views().GetActiveIndex(), VxPage::Start);
    // The third file names no output: its row must not show one of the first job's.
    const fs::path text = m_dir / "notes.txt";
    std::ofstream(text) << "a text file";
    const std::vector<CMFSRow> rows = RunRealJob(files, second, "mfs_second_job", {text});
    const std::vector<std::wstring> expected = {(second / "duprich1(Vexmora).xls").wstring(),
                                                (second / "namesdemo(Vexmora).xls").wstring(), L""};
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i][0], std::to_wstring(i + 1));
        EXPECT_EQ(rows[i][1], i < files.size() ? files[i].wstring() : text.wstring());
        EXPECT_EQ(rows[i][2], expected[i]);
        EXPECT_EQ(rows[i][3], i < files.size() ? L"Saved" : L"Failed");
        if (i < files.size()) {
            EXPECT_TRUE(fs::exists(fs::path(expected[i])));
        }
    }
    EXPECT_EQ(ResultRows(), rows);
    CMFSRSStatusListCtrl* list = PageAt<CMFSRepairSavedStatusView>(VxPage::MultiSavedStatus)->GetResultList();
    list->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    ASSERT_TRUE(list->SelectedResultFile());
    EXPECT_EQ(*list->SelectedResultFile(), fs::path(expected[1]));
    EXPECT_TRUE(messages.m_shown.empty());
}

// A name that is not UTF-8 (bytes FF FE) in a multi-file list: listed escaped, repaired and
// saved under a name of the same bytes, its result row opening that very file.
TEST_F(MFSPagesTest, NameThatIsNotUtf8RepairsAndSavesInAList) {
    VX_REQUIRE_APP();
    CShellState::SetProgramFolder(VX_APP_DIR);
    ScriptedMessages messages;
    const fs::path data = fs::path(VX_TEST_DATA) / "xls";
    const fs::path odd = m_dir / "\xff\xfe list.xls";
    fs::copy_file(data / "namesdemo.xls", odd);
    const fs::path folder = m_dir / "Odd Job";
    const std::vector<CMFSRow> rows = RunRealJob({odd, data / "duprich1.xls"}, folder, "mfs_oddname");
    const fs::path output = folder / "\xff\xfe list(Vexmora).xls";
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1], vxsf::ShownPath(odd));
    EXPECT_NE(rows[0][1].find(L"/\\xFF\\xFE list.xls"), std::wstring::npos);
    EXPECT_EQ(rows[0][2], vxsf::ShownPath(output));
    EXPECT_EQ(rows[0][3], L"Saved");
    EXPECT_EQ(rows[1][3], L"Saved");
    ASSERT_TRUE(fs::is_regular_file(output));
    EXPECT_GT(fs::file_size(output), 1000u);
    EXPECT_EQ(ResultRows(), rows);
    CMFSRSStatusListCtrl* list = PageAt<CMFSRepairSavedStatusView>(VxPage::MultiSavedStatus)->GetResultList();
    list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    ASSERT_TRUE(list->SelectedResultFile());
    EXPECT_EQ(list->SelectedResultFile()->native(), output.native());
    EXPECT_TRUE(messages.m_shown.empty());
    EXPECT_TRUE(Frame().IsShown());
}

// A package past the package engine's bound on folders in a list: both its rows are saved and
// say in the result list's last column what the bound left out of each result, naming it; the
// workbook beside it, left whole, says nothing.
TEST_F(MFSPagesTest, AResultABoundCutSaysSoOnItsRow) {
    VX_REQUIRE_APP();
    CShellState::SetProgramFolder(VX_APP_DIR);
    ScriptedMessages messages;
    const fs::path package = m_dir / "Folders.xlsx";
    vxtest::WriteFoldersPackage(package, 2, 20000);
    const std::vector<CMFSRow> rows =
        RunRealJob({fs::path(VX_TEST_DATA) / "xls" / "namesdemo.xls", package}, m_dir / "out", "mfs_bound_note");
    EXPECT_EQ(Statuses(rows), (std::vector<std::wstring>{L"Saved", L"Saved", L"Saved"}));
    const std::vector<CMFSResultRow> results = ResultListRows();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0][4], L"");
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i][4].find(fs::path(results[i][2]).filename().wstring() +
                                     L": A bound on what the salvage writes was reached"),
                  0u)
            << wxString(results[i][4]);
        EXPECT_EQ(results[i][4].find(L'\n'), std::wstring::npos);
    }
    EXPECT_TRUE(messages.m_shown.empty());
}

// An .xls result that could not hold all of its source says in the result list's last column
// what it left out and renamed, as a result a bound cut does; the workbook held whole says
// nothing.
TEST_F(MFSPagesTest, AnXlsResultThatCouldNotHoldItsSourceSaysSoOnItsRow) {
    VX_REQUIRE_APP();
    ScriptedMessages messages;
    using Book = vxtest::LeftOutWorkbook;
    const fs::path wide = Book::Write(m_dir / "Wide.xls");
    const std::vector<CMFSRow> rows =
        RunRealJob({wide, fs::path(VX_TEST_DATA) / "xls" / "namesdemo.xls"}, m_dir / "out", "mfs_xls_left_out");
    EXPECT_EQ(Statuses(rows), (std::vector<std::wstring>{L"Saved", L"Saved"}));
    const std::vector<CMFSResultRow> results = ResultListRows();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0][4], CSaveProcessManagerExcel::LeftOutNote(Book::kCellsBeyond, Book::kSheetsRenamed));
    EXPECT_NE(results[0][4].find(L"left out: 3 cells beyond column IV"), std::wstring::npos) << wxString(results[0][4]);
    EXPECT_EQ(results[1][4], L"");
    EXPECT_TRUE(messages.m_shown.empty());
}

// The pop-up windows on the screen (mapped and not managed by a window manager: tips, menus),
// as the X server has them.
std::vector<wxRect> PopupsOnScreen() {
    std::vector<wxRect> popups;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return popups;
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable && a.override_redirect)
                popups.emplace_back(a.x, a.y, a.width, a.height);
        }
        if (children) XFree(children);
    }
    XCloseDisplay(display);
    return popups;
}

// Files that are no workbook in the list: the run goes on to its end with no message box; their
// rows read "Failed", the status line and the page give the reason, whose tip stays on the
// screen however long the reason is.
TEST_F(MFSPagesTest, FilesThatAreNoWorkbookFailWithoutAMessageBox) {
    VX_REQUIRE_APP();
    CShellState::SetProgramFolder(VX_APP_DIR);
    ScriptedMessages messages;
    // A folder whose name alone is wider than the screen.
    const fs::path in = m_dir / ("in_" + std::string(150, 'f') + "_folder");
    fs::create_directories(in);
    std::ofstream(in / "letter.xls") << std::string(3000, 'L');
    std::ofstream(in / "notes.txt") << "a text file";
    const std::vector<fs::path> files = {fs::path(VX_TEST_DATA) / "xls" / "namesdemo.xls", in / "letter.xls"};
    const std::vector<CMFSRow> rows = RunRealJob(files, m_dir / "out", "mfs_text_file", {in / "notes.txt"});
    EXPECT_EQ(Statuses(rows), (std::vector<std::wstring>{L"Saved", L"Failed", L"Failed"}));
    // The text file named .xls names no result on page 10, where it was never written.
    EXPECT_EQ(rows[1][2], L"");
    EXPECT_FALSE(fs::exists(m_dir / "out" / "letter(Vexmora).xls"));
    auto* progress = PageAt<CMFSRepairSaveProgressView>(VxPage::MultiSaveProgress);
    // Text is told to be no workbook at all, whatever its name, as the status line tells it.
    EXPECT_EQ(progress->GetFailureReason(1),
              L"The file '" + (in / "letter.xls").wstring() +
                  L"' is not a workbook at all: it holds neither Excel records nor ZIP entries; it cannot be repaired.");
    EXPECT_EQ(progress->GetFailureReason(2),
              L"The file '" + (in / "notes.txt").wstring() +
                  L"' is not a workbook at all: it holds neither Excel records nor ZIP entries; it cannot be repaired.");
    EXPECT_EQ(g_strMFSProgressText.Get(), L"Failed: " + progress->GetFailureReason(2));
    EXPECT_TRUE(messages.m_shown.empty()) << wxString(messages.m_shown.front());
    EXPECT_EQ(Statuses(ResultRows()), Statuses(rows));
    // The result page: a failed row names no output and says why in its own column.
    const std::vector<CMFSResultRow> results = ResultListRows();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0][2], rows[0][2]);
    EXPECT_EQ(results[0][4], L"");
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i][2], L"");
        EXPECT_EQ(results[i][4], progress->GetFailureReason(i));
        EXPECT_FALSE(results[i][4].empty());
    }
    // What the user sees: the reason column is on screen, wide enough to read.
    CMFSRSStatusListCtrl* list = PageAt<CMFSRepairSavedStatusView>(VxPage::MultiSavedStatus)->GetResultList();
    wxRect reason;
    ASSERT_TRUE(list->GetSubItemRect(1, 4, reason));
    EXPECT_GE(reason.width, 150);
    EXPECT_LE(reason.GetRight(), list->GetClientSize().x);

    // The pointer rests on the reason near the screen's right edge: its tip shows it whole, in
    // lines, within the screen.
    // No tip of the button last clicked stays.
    wxUIActionSimulator sim;
    sim.MouseMove(Frame().GetScreenRect().GetBottomLeft() + wxPoint(5, -5));
    EXPECT_TRUE(WaitFor([] { return PopupsOnScreen().empty(); }, 3000));
    CReasonTip* tip = nullptr;
    for (wxWindow* child : list->GetChildren())
        if (auto* found = dynamic_cast<CReasonTip*>(child)) tip = found;
    ASSERT_NE(tip, nullptr);
    const wxPoint inReason = list->ClientToScreen(wxPoint(reason.GetRight() - 10, reason.y + reason.height / 2));
    sim.MouseMove(inReason - wxPoint(4, 0));
    Pump(100);
    sim.MouseMove(inReason);
    std::vector<wxRect> popups;
    EXPECT_TRUE(WaitFor([&] { return !(popups = PopupsOnScreen()).empty(); }, 5000)) << "no tip came";
    wxString joined = tip->GetShownText();
    EXPECT_NE(joined.Find('\n'), wxNOT_FOUND);
    joined.Replace("\n", "");
    std::wstring whole = results[1][4];
    whole.erase(std::remove(whole.begin(), whole.end(), L' '), whole.end());
    joined.Replace(" ", "");
    EXPECT_EQ(joined.ToStdWstring(), whole) << "the tip shows the reason whole";
    const wxRect screen(wxPoint(0, 0), wxGetDisplaySize());
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_TRUE(screen.Contains(popups[0])) << popups[0].x << "," << popups[0].y << " " << popups[0].width << "x" << popups[0].height;
    EXPECT_GT(popups[0].height, 40) << "the reason in more than one line";
    ASSERT_TRUE(SaveServerPixels(screen, fs::path(VX_BINARY_DIR) / "tests" / "shell" / "gui" / "mfs_reason_tip.png"));
    // The pointer off the row: the tip goes.
    sim.MouseMove(Frame().GetScreenRect().GetBottomLeft() + wxPoint(5, -5));
    EXPECT_TRUE(WaitFor([] { return PopupsOnScreen().empty(); }, 3000));
    EXPECT_EQ(tip->GetShownText(), "");
}

}  // namespace
