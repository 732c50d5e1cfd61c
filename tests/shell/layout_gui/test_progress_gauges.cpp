// The bars of the repair, saving and multi-file pages move while the work they show goes on:
// each page is fed the shared progress and counters a worker writes, step by step, and its bar
// must rise with them and be drawn filled that far (read back from the screen).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "LayoutShots.h"
#include "controls/CProgressCtrl.h"
#include "engine/pipeline/ProcessStatus.h"
#include "shell/CViewManger.h"
#include "shell/CZRExcelDoc.h"
#include "shell/ShellCommands.h"
#include "shell/pages/CMFSRepairSaveProgressView.h"
#include "shell/pages/CSFSRepairProgressView.h"
#include "shell/pages/CSFSSavingProgressView.h"
#include "shell/wx/CMainFrame.h"

namespace fs = std::filesystem;

namespace {

CMainFrame& GaugeFrame() { return *ShellApp::App()->GetMainFrame(); }
CViewManger& GaugeViews() { return ShellApp::App()->GetViewManager(); }

// How many pixels of the bar's middle line the screen shows in the fill colour.
int FilledPixelsOnScreen(CProgressCtrl* bar, const std::string& shot) {
    Shot(shot);
    wxImage picture((fs::path(VX_BINARY_DIR) / "screenshots" / "pages" / (shot + ".png")).string());
    if (!picture.IsOk()) return -1;
    const wxRect r = bar->GetScreenRect();
    const wxPoint origin = GaugeFrame().GetScreenPosition();
    const wxColour fill = CProgressCtrl::FillColour();
    const int y = r.y - origin.y + r.height / 2;
    int filled = 0;
    for (int x = r.x - origin.x; x < r.GetRight() - origin.x; ++x)
        if (picture.GetRed(x, y) == fill.Red() && picture.GetGreen(x, y) == fill.Green() &&
            picture.GetBlue(x, y) == fill.Blue())
            ++filled;
    return filled;
}

// The bar's readings, one per step: they rise and its fill grows with them.
void ExpectRising(const std::vector<int>& values, const std::vector<int>& fills) {
    ASSERT_GE(values.size(), 3u);
    for (size_t i = 1; i < values.size(); ++i) {
        EXPECT_GT(values[i], values[i - 1]) << "step " << i;
        EXPECT_GT(fills[i], fills[i - 1]) << "step " << i;
    }
    EXPECT_GT(fills.front(), 0);
}

class ProgressGauges : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ShellApp::Started()) GTEST_SKIP() << "no X server (Xvfb)";
        GaugeFrame().SetSize(wxGetClientDisplayRect());
        Pump(100);
    }
    void TearDown() override {
        g_bParseRunning = false;
        g_bSaveRunning = false;
        g_nParseProgress = 0;
        g_nSaveProgress = 0;
        g_ProcessStatus.ResetCounters();
        GaugeViews().SetCCFSSelectFileView();
        GaugeViews().SwitchView();
        Pump(100);
    }
};

TEST_F(ProgressGauges, RepairBarRisesWhileTheCountersClimb) {
    // An .xls repair as the parse thread shows it: its range, then rising positions and counters.
    const fs::path source = ShellApp::Home() / "progress.xls";
    std::ofstream(source) << "not parsed here";
    CZRExcelDoc& doc = GaugeFrame().GetDocument();
    doc.SetSourceFileName(source);
    ASSERT_TRUE(doc.CreateExcelData());
    GaugeViews().SetRepairProgressView();
    GaugeViews().SwitchView();
    Pump(100);
    auto* page = dynamic_cast<CSFSRepairProgressView*>(GaugeViews().GetView(VxPage::RepairProgress));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetGauge()->GetValue(), 0);  // a new repair starts with an empty bar

    g_bParseRunning = true;
    page->GetParseProgressBar()->SetRange32(0, 80'000'000);
    std::vector<int> values, fills;
    std::vector<wxString> numbers;
    for (int step = 1; step <= 4; ++step) {
        g_nParseProgress = unsigned(step) * 18'000'000u;
        g_ProcessStatus.m_nNumericCells = unsigned(step) * 25'000u;
        g_ProcessStatus.m_nTextCells = unsigned(step) * 9'000u;
        page->Tick();
        Pump(50);
        values.push_back(page->GetGauge()->GetValue());
        fills.push_back(FilledPixelsOnScreen(page->GetGauge(), "progress_page1_step" + std::to_string(step)));
        numbers.push_back(page->GetCounter(2)->GetText());
    }
    ExpectRising(values, fills);
    EXPECT_EQ(numbers.back(), "Numeric cells: - 100000");
    EXPECT_NE(numbers.front(), numbers.back());
    // About nine tenths of the bar at 72 of 80 MB.
    EXPECT_NEAR(double(fills.back()) / (page->GetGauge()->GetSize().x - 2), 0.9, 0.02);
}

TEST_F(ProgressGauges, SavingBarsRiseWithTheSave) {
    // Page 6 follows the .xls saver's progress within the range the saver gave.
    GaugeViews().SetSaveOptionView();
    GaugeViews().NextView();
    GaugeViews().SwitchView();
    Pump(100);
    auto* xls = dynamic_cast<CSFSSavingProgressView*>(GaugeViews().GetView(VxPage::SavingProgress));
    ASSERT_NE(xls, nullptr);
    g_bSaveRunning = true;
    xls->GetParseProgressBar()->SetRange32(0, 4000);
    std::vector<int> values, fills;
    for (int step = 1; step <= 3; ++step) {
        g_nSaveProgress = unsigned(step) * 1000u;
        xls->Tick();
        Pump(50);
        values.push_back(xls->GetGauge()->GetValue());
        fills.push_back(FilledPixelsOnScreen(xls->GetGauge(), "progress_page6_step" + std::to_string(step)));
    }
    ExpectRising(values, fills);

    // Page 14 has no measure of the .xlsx save: its bar steps on at every tick.
    GaugeViews().SetSaveOptionView2007();
    GaugeViews().NextView();
    GaugeViews().SwitchView();
    Pump(100);
    auto* xlsx = dynamic_cast<CSFSSavingProgressView2007*>(GaugeViews().GetView(VxPage::SavingProgress2007));
    ASSERT_NE(xlsx, nullptr);
    values.clear();
    fills.clear();
    for (int step = 1; step <= 30; ++step) {
        xlsx->Tick();
        if (step % 10) continue;
        Pump(50);
        values.push_back(xlsx->GetGauge()->GetValue());
        fills.push_back(FilledPixelsOnScreen(xlsx->GetGauge(), "progress_page14_step" + std::to_string(step)));
    }
    ExpectRising(values, fills);
}

TEST_F(ProgressGauges, MultiFileBarsRiseWithTheFileAndTheJob) {
    GaugeViews().SetMultiSaveProgressView();
    GaugeViews().SwitchView();
    Pump(100);
    auto* page = dynamic_cast<CMFSRepairSaveProgressView*>(GaugeViews().GetView(VxPage::MultiSaveProgress));
    ASSERT_NE(page, nullptr);
    // As the worker drives them: the current file's bar through its parse, the job's bar one
    // step per file.
    IVxProgressBar* current = page->GetCurrentProgress();
    current->SetRange32(0, 6'000'000);
    page->SetTotalProgressRange(0, 3);
    std::vector<int> fileValues, fileFills, jobValues, jobFills;
    for (int step = 1; step <= 3; ++step) {
        current->SetPos(step * 1'800'000);
        page->StepTotalProgress();
        Pump(50);
        fileValues.push_back(page->GetCurrentBar()->GetValue());
        jobValues.push_back(page->GetTotalBar()->GetValue());
        fileFills.push_back(FilledPixelsOnScreen(page->GetCurrentBar(), "progress_page10_file" + std::to_string(step)));
        jobFills.push_back(FilledPixelsOnScreen(page->GetTotalBar(), "progress_page10_job" + std::to_string(step)));
    }
    ExpectRising(fileValues, fileFills);
    ExpectRising(jobValues, jobFills);
    EXPECT_EQ(jobValues.back(), page->GetTotalBar()->GetRange());
}

}  // namespace
