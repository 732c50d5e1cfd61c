#include <gtest/gtest.h>

#include <memory>

#include "../../pipeline/PipelineTestUtil.h"
#include "ShellFakes.h"
#include "engine/pipeline/CShellState.h"
#include "engine/pipeline/ProcessStatus.h"
#include "shell/CCommandRouter.h"
#include "shell/CMainFrameCommands.h"
#include "shell/CViewManger.h"
#include "shell/CZRExcelDoc.h"
#include "shell/ShellCommands.h"

namespace {

// The frame's command chain as the main window builds it: page on show, document, frame.
class FrameCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        CShellState::SetSingleFileMode(true);
        CShellState::SetSourceFileName(L"");
        CShellState::SetProcessingFileName(L"");
        m_views.CreateViews(m_pages, nullptr);
        m_router.AddTarget([this]() -> ICommandTarget* { return m_views.GetActiveView(); });
        m_router.AddTarget(&m_doc);
        m_router.AddTarget(&m_frame);
    }
    void TearDown() override { CShellState::SetSingleFileMode(true); }

    void Show(int index) {
        m_views.SetSelectFileView();
        while (m_views.GetViewIndex() != index)
            if (!m_views.NextView()) m_views.SetSaveOptionView2007();
        m_views.SwitchView();
    }
    bool Enabled(int id) { return m_router.Update(id).bEnabled; }

    ScopedSettingsRoot m_settings;
    FakePageFactory m_pages;
    CViewManger m_views;
    CZRExcelDoc m_doc;
    RecordingFrameActions m_actions;
    CMainFrameCommands m_frame{m_views, m_doc, m_actions};
    CCommandRouter m_router;
};

TEST_F(FrameCommandsTest, OptionsIsDisabledOnlyOnTheSavingAndProgressPages) {
    for (int page = 0; page < 17; ++page) {
        Show(page);
        bool expected = page != 6 && page != 10 && page != 14;
        EXPECT_EQ(Enabled(VxCmd::Options), expected) << page;
    }
}

TEST_F(FrameCommandsTest, PreviewNeedsSingleFileModeStateOneAndAnotherPage) {
    struct Case {
        bool single;
        std::uint8_t state1;
        int page;
        bool enabled;
    };
    const Case cases[] = {
        {true, 1, 16, true}, {true, 0, 16, false}, {false, 1, 16, false},
        {true, 1, 3, false}, {true, 1, 4, true},   {false, 0, 3, false},
    };
    for (const Case& c : cases) {
        m_frame.SetSingleFileMode(c.single);
        m_frame.SetToolbarState(1, c.state1);
        Show(c.page);
        EXPECT_EQ(Enabled(VxCmd::Preview), c.enabled) << c.single << " " << int(c.state1) << " " << c.page;
    }
}

TEST_F(FrameCommandsTest, SaveCommandsFollowStateTwoAndTheRepairData) {
    Show(16);
    EXPECT_FALSE(Enabled(VxCmd::SaveRepaired));
    m_frame.SetToolbarState(2, 1);
    EXPECT_TRUE(Enabled(VxCmd::SaveRepaired));

    // Without repair data the frame's own Save has nothing to save: disabled, and a stray
    // command does not move to the save page.
    EXPECT_FALSE(Enabled(VxCmd::SaveFile));
    EXPECT_FALSE(Enabled(VxCmd::SaveMenu));
    m_router.Execute(VxCmd::SaveFile);
    EXPECT_EQ(m_views.GetActiveIndex(), 16);

}

// The frame's Save (tool bar and menu) leads somewhere only for a single-file repair that
// succeeded while no worker runs; it goes to the save page of the repair data's kind.
TEST_F(FrameCommandsTest, SaveFileOnlyForASucceededSingleFileRepairWithNothingRunning) {
    enum class Running { Nothing, Parse, Save, MultiFile, PreviewFill };
    struct Case {
        const char* source;  // nullptr: no repair data
        bool succeeded;
        bool single;
        Running running;
        int page;  // where Save leads; 16 (stays) when disabled
    };
    const Case cases[] = {
        {nullptr, false, true, Running::Nothing, 16},
        {"/data/book.xls", false, true, Running::Nothing, 16},  // a failed or unfinished repair
        {"/data/book.xls", true, true, Running::Nothing, VxPage::SaveOption},
        {"/data/book.xlsx", true, true, Running::Nothing, VxPage::SaveOption2007},
        {"/data/book.xls", true, false, Running::Nothing, 16},  // multi-file mode
        {"/data/book.xls", true, true, Running::Parse, 16},
        {"/data/book.xls", true, true, Running::Save, 16},
        {"/data/book.xls", true, true, Running::MultiFile, 16},
        {"/data/book.xls", true, true, Running::PreviewFill, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source ? c.source : "no data") + (c.succeeded ? " succeeded" : "") +
                     (c.single ? " single" : " multi") + " running " + std::to_string(int(c.running)));
        m_doc.DeleteExcelData();
        if (c.source) {
            m_doc.SetSourceFileName(c.source);
            m_doc.CreateExcelData();
            m_doc.SetRepairSucceeded(c.succeeded);
        }
        m_frame.SetSingleFileMode(c.single);
        g_bParseRunning = c.running == Running::Parse;
        g_bSaveRunning = c.running == Running::Save;
        g_bMFSWorkerRunning = c.running == Running::MultiFile;
        g_bPreviewRunning = c.running == Running::PreviewFill;
        Show(16);
        const bool enabled = c.page != 16;
        EXPECT_EQ(Enabled(VxCmd::SaveFile), enabled);
        EXPECT_EQ(Enabled(VxCmd::SaveMenu), enabled);
        m_router.Execute(VxCmd::SaveMenu);
        EXPECT_EQ(m_views.GetActiveIndex(), c.page);
        g_bParseRunning = g_bSaveRunning = g_bMFSWorkerRunning = g_bPreviewRunning = false;
    }
    // Where Save is asked for: on both saved pages it leads nowhere (their workbook is saved);
    // on the .xls preview its fill does not hold it, as the page's own Save is not held.
    struct OnPage {
        int page;
        Running running;
        bool enabled;
    };
    const OnPage pages[] = {
        {VxPage::SavedStatus, Running::Nothing, false},  {VxPage::SavedStatus2007, Running::Nothing, false},
        {VxPage::Preview, Running::PreviewFill, true},    {VxPage::Preview, Running::Nothing, true},
        {VxPage::Preview, Running::Save, false},          {VxPage::Preview2007, Running::PreviewFill, false},
        {16, Running::PreviewFill, false},
    };
    for (const OnPage& c : pages) {
        SCOPED_TRACE("page " + std::to_string(c.page) + " running " + std::to_string(int(c.running)));
        m_doc.DeleteExcelData();
        m_doc.SetSourceFileName("/data/book.xls");
        m_doc.CreateExcelData();
        m_doc.SetRepairSucceeded(true);
        m_frame.SetSingleFileMode(true);
        g_bSaveRunning = c.running == Running::Save;
        g_bPreviewRunning = c.running == Running::PreviewFill;
        Show(c.page);
        EXPECT_EQ(Enabled(VxCmd::SaveFile), c.enabled);
        m_router.Execute(VxCmd::SaveFile);
        EXPECT_EQ(m_views.GetActiveIndex(), c.enabled ? VxPage::SaveOption : c.page);
        g_bSaveRunning = g_bPreviewRunning = false;
    }
    // New repair data has not succeeded yet.
    m_doc.SetRepairSucceeded(true);
    m_doc.CreateExcelData();
    EXPECT_FALSE(m_doc.IsRepairSucceeded());
}

// Save belongs to the workbook that was repaired: once another source is chosen it is disabled
// until that one is repaired, and it never leads to the earlier workbook's save page.
TEST_F(FrameCommandsTest, SaveFileIsForTheSelectedSourceOnly) {
    m_frame.SetSingleFileMode(true);
    m_doc.SetSourceFileName("/data/A.xls");
    m_doc.CreateExcelData();
    m_doc.SetRepairSucceeded(true);
    Show(VxPage::Start);
    EXPECT_TRUE(Enabled(VxCmd::SaveFile));

    for (const char* other : {"/data/B.xls", "/data/B.xlsx", ""}) {
        SCOPED_TRACE(other);
        m_doc.SetSourceFileName(other);
        Show(VxPage::Start);
        EXPECT_FALSE(Enabled(VxCmd::SaveFile));
        EXPECT_FALSE(Enabled(VxCmd::SaveMenu));
        m_router.Execute(VxCmd::SaveFile);
        EXPECT_EQ(m_views.GetActiveIndex(), VxPage::Start);
    }
    // Choosing A again makes its repair the one to save.
    m_doc.SetSourceFileName("/data/A.xls");
    EXPECT_TRUE(Enabled(VxCmd::SaveFile));

    // B repaired: its own save page.
    m_doc.SetSourceFileName("/data/B.xlsx");
    m_doc.CreateExcelData();
    EXPECT_FALSE(Enabled(VxCmd::SaveFile));
    m_doc.SetRepairSucceeded(true);
    EXPECT_TRUE(Enabled(VxCmd::SaveFile));
    m_router.Execute(VxCmd::SaveFile);
    EXPECT_EQ(m_views.GetActiveIndex(), VxPage::SaveOption2007);
    EXPECT_EQ(m_doc.GetExcelData()->GetSourcePath(), std::filesystem::path("/data/B.xlsx"));
}

TEST_F(FrameCommandsTest, APageOnShowHandlesACommandBeforeTheFrame) {
    m_pages.Page(0).m_commands = {VxCmd::SaveFile, VxCmd::Repair};
    Show(0);
    EXPECT_TRUE(Enabled(VxCmd::Repair));
    EXPECT_TRUE(Enabled(VxCmd::SaveFile));  // the page decides, not the frame
    EXPECT_TRUE(m_router.Execute(VxCmd::SaveFile));
    EXPECT_EQ(m_pages.Page(0).m_executed, std::vector<int>{VxCmd::SaveFile});
    EXPECT_EQ(m_views.GetActiveIndex(), 0);

    // Repair and Select exist only on pages; elsewhere nobody answers and they are greyed.
    Show(16);
    EXPECT_FALSE(Enabled(VxCmd::Repair));
    EXPECT_FALSE(Enabled(VxCmd::Select));
    EXPECT_FALSE(m_router.Execute(VxCmd::Repair));
    EXPECT_TRUE(Enabled(VxCmd::Help));
    EXPECT_TRUE(Enabled(VxCmd::SelectFile));  // the document's dialog
}

TEST_F(FrameCommandsTest, PreviewGoesToThePageOfTheSourceKind) {
    Show(2);
    m_doc.SetSourceFileName("/data/Book.XLS");
    m_doc.CreateExcelData();
    m_router.Execute(VxCmd::Preview);
    EXPECT_EQ(m_views.GetActiveIndex(), 3);
    EXPECT_EQ(m_actions.m_log, std::vector<std::string>{"preview sheet"});

    m_doc.SetSourceFileName("/data/book.xlsx");
    m_doc.CreateExcelData();
    m_router.Execute(VxCmd::PreviewButton);
    EXPECT_EQ(m_views.GetActiveIndex(), 4);
    EXPECT_EQ(m_actions.m_log.size(), 1u);
}

TEST_F(FrameCommandsTest, ModeCommandsAndTheirMarks) {
    m_router.Execute(VxCmd::MultiFileMode);
    EXPECT_FALSE(m_frame.IsSingleFileMode());
    EXPECT_EQ(m_router.Update(VxCmd::MultiFileMode).nCheck, 1);
    EXPECT_EQ(m_router.Update(VxCmd::SingleFileMode).nCheck, 0);
    CCommandState multi = m_router.Update(VxCmd::MultiFileSelection);
    EXPECT_TRUE(multi.bRadio);

    // The selection commands change mode and run the start page's operation only when the
    // mode changes.
    m_router.Execute(VxCmd::MultiFileSelection);
    EXPECT_TRUE(m_actions.m_log.empty());
    m_router.Execute(VxCmd::SingleFileSelection);
    EXPECT_TRUE(m_frame.IsSingleFileMode());
    m_router.Execute(VxCmd::MultiFileSelection);
    EXPECT_EQ(m_actions.m_log, (std::vector<std::string>{"start single", "start multi"}));
    EXPECT_FALSE(m_router.Update(VxCmd::SingleFileSelection).bRadio);
}

TEST_F(FrameCommandsTest, ToolbarStateBytesOutsideZeroToTwoAreIgnored) {
    m_frame.SetToolbarState(3, 1);
    m_frame.SetToolbarState(-1, 1);
    EXPECT_EQ(m_frame.GetToolbarState(3), 0);
    EXPECT_EQ(m_frame.GetToolbarState(-1), 0);
    m_frame.SetToolbarState(0, 7);
    EXPECT_EQ(m_frame.GetToolbarState(0), 7);
}

TEST_F(FrameCommandsTest, StatusPaneTexts) {
    m_doc.SetSourceFileName("/data/book.xls");
    m_doc.CreateExcelData();
    CShellState::SetProcessingFileName(L"/data/batch/two.xls");
    struct Case {
        bool single;
        int page;
        std::wstring text;
    };
    const Case cases[] = {
        {true, 0, L""},
        {true, 16, L"/data/book.xls"},
        {true, 1, L"/data/book.xls"},
        {false, 0, L"/data/batch/two.xls"},
        {false, 10, L"/data/batch/two.xls"},
    };
    for (const Case& c : cases) {
        m_frame.SetSingleFileMode(c.single);
        Show(c.page);
        EXPECT_EQ(m_frame.StatusPaneText(), c.text) << c.single << " " << c.page;
    }
    // Another source chosen: the pane names it at once, before it is repaired; a name that is
    // not UTF-8 escaped.
    m_frame.SetSingleFileMode(true);
    Show(16);
    m_doc.SetSourceFileName("/data/other.xls");
    EXPECT_EQ(m_frame.StatusPaneText(), L"/data/other.xls");
    m_doc.SetSourceFileName("/data/\xff.xls");
    EXPECT_EQ(m_frame.StatusPaneText(), L"/data/\\xFF.xls");
    m_doc.SetSourceFileName({});
    EXPECT_EQ(m_frame.StatusPaneText(), L"");
}

TEST_F(FrameCommandsTest, NextAndBackSwitchThroughTheFrame) {
    Show(1);
    m_router.Execute(VxCmd::Back);
    EXPECT_EQ(m_views.GetActiveIndex(), 16);
    m_router.Execute(VxCmd::Next);  // refused at 16
    EXPECT_EQ(m_views.GetActiveIndex(), 16);
    Show(2);
    m_router.Execute(VxCmd::Next);
    EXPECT_EQ(m_views.GetActiveIndex(), 3);
}

TEST(BannerPlacement, SitsAt295OnNarrowToolBarsElseByTheRightEdge) {
    struct Case {
        int width, height, x, h;
    };
    const Case cases[] = {{0, 56, 295, 54}, {300, 56, 295, 54}, {440, 56, 295, 54},
                          {441, 56, 295, 54}, {442, 40, 296, 38}, {1280, 58, 1134, 56}};
    for (const Case& c : cases) {
        CBannerRect r = CMainFrameCommands::BannerPlacement(c.width, c.height);
        EXPECT_EQ(r.x, c.x) << c.width;
        EXPECT_EQ(r.y, 1);
        EXPECT_EQ(r.width, 145);
        EXPECT_EQ(r.height, c.h);
    }
}

TEST(PlaceWithin, ARestoredWindowLiesWithinTheWorkArea) {
    struct Case {
        CBannerRect window, area, placed;
    };
    const CBannerRect screen{0, 0, 1600, 1000};
    const Case cases[] = {
        {{801, 528, 720, 527}, screen, {801, 473, 720, 527}},     // below the bottom edge
        {{1200, 100, 720, 527}, screen, {880, 100, 720, 527}},    // past the right edge
        {{-40, -19, 800, 600}, screen, {0, 0, 800, 600}},         // above and left of it
        {{0, 0, 1602, 1002}, screen, {0, 0, 1600, 1000}},         // larger than the screen
        {{300, 200, 800, 600}, screen, {300, 200, 800, 600}},     // within it: unchanged
        {{5000, 5000, 800, 600}, {1600, 0, 1280, 1024}, {2080, 424, 800, 600}},  // a second display
        {{100, 100, 900, 700}, {0, 0, 640, 480}, {0, 0, 720, 500}},  // never below the smallest size
    };
    for (const Case& c : cases) {
        const CBannerRect r = CMainFrameCommands::PlaceWithin(c.window, c.area, 720, 500);
        EXPECT_EQ(r.x, c.placed.x) << c.window.x << "," << c.window.y;
        EXPECT_EQ(r.y, c.placed.y) << c.window.x << "," << c.window.y;
        EXPECT_EQ(r.width, c.placed.width) << c.window.x << "," << c.window.y;
        EXPECT_EQ(r.height, c.placed.height) << c.window.x << "," << c.window.y;
    }
}

}  // namespace
