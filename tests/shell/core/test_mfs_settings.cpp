/*
 * Tests the multi-file repair flow and the settings editors without a display. They check
 * conversion between the save-option bit mask and its seven check boxes, the options dialog and
 * settings page through CSettingsEditor, and CMFSJobFlow's helpers for folder text, column widths,
 * list rows, timer and progress bar decisions, skips and result rows. Fixtures build every page
 * from FakePageFactory into a CViewManger and reach the page under test with a Set...View call
 * followed by SwitchView. ScriptedMessages collects each message box text so a test can count
 * refusals.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "../../pipeline/PipelineTestUtil.h"
#include "ShellFakes.h"
#include "engine/pipeline/CMFSRSThreadManager.h"
#include "engine/pipeline/CRegManager.h"
#include "engine/pipeline/ProcessStatus.h"
#include "shell/CMFSJobFlow.h"
#include "shell/CSettingsEditor.h"
#include "shell/CViewManger.h"
#include "shell/CZRExcelDoc.h"
#include "shell/SaveOptionBoxes.h"

namespace fs = std::filesystem;

namespace {

// Traced from the table: bit 0x10 has no box, so 0xFF gives all seven boxes but comes back as
// 0xEF; 0xE7 clears only box 3 (0x08); 0x41 sets boxes 0 and 5; 127 (0x7F) sets boxes 0 to 5 and
// comes back as 0x6F, so only masks without 0x10 survive the round trip unchanged.
TEST(SaveOptionBoxes, BitsAndBoxesBothWays) {
    struct Case {
        std::uint32_t bits;
        CSaveOptionBoxes boxes;
        std::uint32_t back;  // the bits the boxes give
    };
    const Case cases[] = {
        {0xEF, {true, true, true, true, true, true, true}, 0xEF},
        {0xFF, {true, true, true, true, true, true, true}, 0xEF},  // blank cells have no box
        {0x10, {false, false, false, false, false, false, false}, 0x00},
        {0xE7, {true, true, true, false, true, true, true}, 0xE7},
        {0x41, {true, false, false, false, false, true, false}, 0x41},
        {0x80, {false, false, false, false, false, false, true}, 0x80},
        {127, {true, true, true, true, true, true, false}, 0x6F},
    };
    // Each case checks both directions, bits to boxes and boxes back to bits.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        EXPECT_EQ(SaveOptionBoxesFromBits(c.bits), c.boxes);
        EXPECT_EQ(SaveOptionBitsFromBoxes(c.boxes), c.back);
    }
}

// The settings page is reached as the page after the multi-file result page, which
// CancelSettingsPage and ApplySettingsPage later leave for Start.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_views.CreateViews(m_pages, nullptr);
        m_views.SetMultiSavedStatusView();
        m_views.NextView();  // the settings page follows the result page
        m_views.SwitchView();
    }
    ScopedSettingsRoot m_settings;
    FakePageFactory m_pages;
    CViewManger m_views;
};

// LoadOptions returns a plain copy of the mask and suffix, so edits to it reach the settings only
// through SaveOptions.
TEST_F(SettingsTest, OptionsDialogShowsTheStartValueAndWritesOnlyOnSave) {
    CRegManager reg;
    reg.SetSaveValues(0xEF);
    COptionsValues values = CSettingsEditor::LoadOptions();
    EXPECT_EQ(values.boxes, CSaveOptionBoxes({true, true, true, true, true, true, true}));
    EXPECT_EQ(values.strSuffix, L"(Vexmora)");

    values.boxes[3] = false;  // Save text
    values.strSuffix = L"_Fixed(Copy)";
    // Nothing is written before Save: a dialog that is cancelled leaves the settings alone.
    EXPECT_EQ(reg.GetSaveValues(), 0xEFu);
    // Box 3 cleared: 0xEF without 0x08 gives 0xE7.
    CSettingsEditor::SaveOptions(values);
    EXPECT_EQ(reg.GetSaveValues(), 0xE7u);
    EXPECT_EQ(reg.GetSuffix(), L"_Fixed(Copy)");  // case kept

    // An empty suffix is saved, yet loading gives the default suffix back.
    values.strSuffix.clear();
    CSettingsEditor::SaveOptions(values);
    EXPECT_EQ(CSettingsEditor::LoadOptions().strSuffix, L"(Vexmora)");
}

TEST_F(SettingsTest, PageApplyWritesAndReturnsToTheSavedPageCancelOnlyReturns) {
    ASSERT_EQ(m_views.GetActiveIndex(), VxPage::Settings);
    CSettingsPageValues values = CSettingsEditor::LoadSettingsPage();
    EXPECT_FALSE(values.bMultipleMode);
    const std::wstring defaultLocation = values.strLocation;

    values.bMultipleMode = true;
    values.strLocation = L"/Data/Recovered Books";
    values.strSuffix = L"-OK";
    // Cancel changes pages only: the location and mode read back as they were before the edits.
    CSettingsEditor::CancelSettingsPage(m_views);
    EXPECT_EQ(m_views.GetActiveIndex(), VxPage::Start);
    EXPECT_EQ(CSettingsEditor::LoadSettingsPage().strLocation, defaultLocation);
    EXPECT_FALSE(CSettingsEditor::LoadSettingsPage().bMultipleMode);

    // Swapping with the saved page and switching brings the settings page back so that the same
    // values can be applied.
    m_views.SwapWithSavedView();
    m_views.SwitchView();
    ASSERT_EQ(m_views.GetActiveIndex(), VxPage::Settings);
    // Apply writes the mode as "M", the location as typed and the suffix, then returns to the
    // start page and shows it.
    CSettingsEditor::ApplySettingsPage(values, m_views);
    EXPECT_EQ(m_views.GetActiveIndex(), VxPage::Start);
    EXPECT_TRUE(m_pages.Page(VxPage::Start).m_bVisible);
    CRegManager reg;
    EXPECT_EQ(reg.GetStartUp(), L"M");
    EXPECT_EQ(reg.GetRecLocation(), L"/Data/Recovered Books");  // stored without a separator
    EXPECT_EQ(reg.GetSuffix(), L"-OK");
    EXPECT_TRUE(CSettingsEditor::LoadSettingsPage().bMultipleMode);
}

// Any run of trailing separators becomes exactly one, a path without one gains it, and an empty
// text stays empty rather than becoming the root.
TEST(MFSJobFlow, OneTrailingSeparator) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"/tmp/Out", L"/tmp/Out/"}, {L"/tmp/Out/", L"/tmp/Out/"}, {L"/tmp/Out///", L"/tmp/Out/"},
        {L"/", L"/"},                {L"///", L"/"},               {L"", L""},
        {L"Rel/Dir", L"Rel/Dir/"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(CMFSJobFlow::WithOneTrailingSeparator(in), out) << in;
}

// Worked numbers: number 50, status 100 and a 20-pixel margin are fixed, and the other three share
// the rest; at 790 that leaves 620, which is 206 each with 2 left over, and the last column takes
// them for 208; at 1055 it leaves 885, which is exactly 295 each.
TEST(MFSJobFlow, PathColumnsShareTheListWidth) {
    // The progress and result lists: number and status keep theirs, the two paths and the
    // reason share the rest, none under 150 pixels (a narrower list scrolls).
    struct Case {
        int list;
        std::array<int, 5> widths;
    } cases[] = {
        {1055, {50, 295, 295, 100, 295}},  // a wide list: no empty band right of the columns
        {790, {50, 206, 206, 100, 208}},
        {400, {50, 150, 150, 100, 150}},
        {0, {50, 150, 150, 100, 150}},
    };
    for (const Case& c : cases) {
        const std::array<int, 5> w = CMFSJobFlow::ResultColumnWidths(c.list);
        EXPECT_EQ(w, c.widths) << c.list;
        // 620 is 20 + 50 + 100 + 3 × 150, the narrowest list the columns fill exactly; below it
        // every shared column stays at 150 and the total exceeds the list.
        if (c.list >= 620) {
            EXPECT_EQ(w[0] + w[1] + w[2] + w[3] + w[4] + 20, c.list);
        }
    }
}

// An empty status counts as still in work, so only Failed and Skipped rows leave the destination
// blank.
TEST(MFSJobFlow, OnlyARowStillInWorkOrSavedNamesItsDestination) {
    for (const wchar_t* status : {L"", L"Parsing", L"Saving", L"Saved"}) EXPECT_TRUE(CMFSJobFlow::NamesDestination(status));
    for (const wchar_t* status : {L"Failed", L"Skipped"}) EXPECT_FALSE(CMFSJobFlow::NamesDestination(status));
}

// Starts on the multi-file save-option page; m_updates counts the document's refreshes, and
// TempDir holds the folders that Save really creates.
class MFSFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_views.CreateViews(m_pages, nullptr);
        m_doc.SetUpdateAllViews([this] { ++m_updates; });
        m_views.SetMultiSaveOptionView();
        m_views.SwitchView();
    }
    void AddFiles(std::initializer_list<const char*> names) {
        std::vector<fs::path> files;
        for (const char* n : names) files.emplace_back(n);
        m_doc.AddDroppedFiles(files);
    }
    // Picks column c from any fixed-width row type, so one helper serves both the source rows and
    // the result rows.
    template <std::size_t N>
    std::vector<std::wstring> Column(const std::vector<std::array<std::wstring, N>>& rows, int c) {
        std::vector<std::wstring> out;
        for (const auto& r : rows) out.push_back(r[c]);
        return out;
    }

    ScopedSettingsRoot m_settings;
    TempDir m_dir;
    ScriptedMessages m_messages;
    FakePageFactory m_pages;
    CViewManger m_views;
    CZRExcelDoc m_doc;
    int m_updates = 0;
};

TEST_F(MFSFlowTest, RowsAreNumberedInListOrderAfterEveryChange) {
    AddFiles({"/d/b.xls", "/d/A.xlsx", "/d/10.xls", "/d/2.xls"});
    CMFSDataContainer* c = m_doc.GetMFSDataContainer();
    using V = std::vector<std::wstring>;
    // Never sorted: "10" stays before "2" only because the user added it first.
    EXPECT_EQ(Column(CMFSJobFlow::SourceRows(c), 0), (V{L"1", L"2", L"3", L"4"}));
    EXPECT_EQ(Column(CMFSJobFlow::SourceRows(c), 1), (V{L"/d/b.xls", L"/d/A.xlsx", L"/d/10.xls", L"/d/2.xls"}));

    // The steps share one container and run in order, each expecting the list the step before it
    // left.
    struct Step {
        int remove;  // row to remove; -2 = Remove all
        bool changed;
        V paths;
    };
    const Step steps[] = {
        {1, true, {L"/d/b.xls", L"/d/10.xls", L"/d/2.xls"}},
        {-1, false, {L"/d/b.xls", L"/d/10.xls", L"/d/2.xls"}},  // nothing selected
        {3, false, {L"/d/b.xls", L"/d/10.xls", L"/d/2.xls"}},   // past the end
        {0, true, {L"/d/10.xls", L"/d/2.xls"}},
        {-2, true, {}},
        {-2, false, {}},  // Remove all on an empty list
        {0, false, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.remove);
        // -2 means Remove all, and any other value is a row index; -1, 3 on three rows and 0 on an
        // empty list change nothing and return false.
        bool changed = s.remove == -2 ? CMFSJobFlow::RemoveAll(c) : CMFSJobFlow::RemoveSelected(c, s.remove);
        EXPECT_EQ(changed, s.changed);
        std::vector<CMFSRow> rows = CMFSJobFlow::SourceRows(c);
        EXPECT_EQ(Column(rows, 1), s.paths);
        // After every removal the numbers are recomputed from position, so the remaining rows
        // always count 1 to n.
        for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i][0], std::to_wstring(i + 1));
    }
    // No removal shows a message, not even one that changed nothing.
    EXPECT_TRUE(m_messages.m_shown.empty());
}

// List entries of names that are not UTF-8 or hold tabs and line feeds: shown escaped, removed by
// their row, the paths kept byte for byte.
TEST_F(MFSFlowTest, OddNamesAreListedEscapedAndKeptByteForByte) {
    // The paths are built from raw bytes: a non-UTF-8 pair, and a tab and a line feed inside a
    // name.
    const std::vector<fs::path> files = {fs::path("/d/\xff\xfe.xls"), fs::path("/d/a\tb\n.xls"),
                                         fs::path("/d/\xff\xfe.xlsx")};
    m_doc.AddDroppedFiles(files);
    CMFSDataContainer* c = m_doc.GetMFSDataContainer();
    using V = std::vector<std::wstring>;
    // The display text escapes each byte that is not UTF-8 as \xFF and control characters as \t
    // and \n.
    EXPECT_EQ(Column(CMFSJobFlow::SourceRows(c), 1), (V{L"/d/\\xFF\\xFE.xls", L"/d/a\\tb\\n.xls", L"/d/\\xFF\\xFE.xlsx"}));
    ASSERT_EQ(c->m_pSourceFiles->size(), 3u);
    // The stored paths keep their original bytes, not the escaped text.
    EXPECT_EQ((*c->m_pSourceFiles)[0].native(), "/d/\xff\xfe.xls");
    EXPECT_EQ((*c->m_pSourceFiles)[1].native(), "/d/a\tb\n.xls");

    // The same name again is refused with a message naming it as the list shows it.
    m_doc.AddDroppedFiles({fs::path("/d/\xff\xfe.xls")});
    // The duplicate is detected on the stored bytes, while the message quotes the escaped form the
    // list shows.
    EXPECT_EQ(c->m_pSourceFiles->size(), 3u);
    ASSERT_EQ(m_messages.m_shown.size(), 1u);
    EXPECT_NE(m_messages.m_shown[0].find(L"/d/\\xFF\\xFE.xls"), std::wstring::npos) << m_messages.m_shown[0];

    // Removing row 0 shifts the rest up, and the .xlsx entry keeps its bytes in its new place.
    EXPECT_TRUE(CMFSJobFlow::RemoveSelected(c, 0));
    EXPECT_EQ(Column(CMFSJobFlow::SourceRows(c), 1), (V{L"/d/a\\tb\\n.xls", L"/d/\\xFF\\xFE.xlsx"}));
    EXPECT_EQ((*c->m_pSourceFiles)[1].native(), "/d/\xff\xfe.xlsx");
}

// A destination folder whose name is not UTF-8, chosen and shown escaped, is the folder written.
TEST_F(MFSFlowTest, AnOddDestinationFolderIsTheOneMade) {
    AddFiles({"/d/b.xls"});
    // The folder name holds a byte that is not UTF-8 and a tab.
    const fs::path out = m_dir.path() / "out\xff\t";
    m_doc.SetDestinationFolder(out);
    int started = 0;
    auto start = [&started] { ++started; };
    // Save receives the escaped text that PathText gives, and the checks below look at the
    // raw-byte path, so the text must map back to exactly these bytes.
    EXPECT_EQ(CMFSJobFlow::Save(m_doc, m_views, CMFSJobFlow::PathText(out), start), MFSSaveResult::Started);
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(fs::is_directory(out));
    // The container keeps the folder's bytes plus one trailing separator.
    EXPECT_EQ(m_doc.GetMFSDataContainer()->m_strDestinationFolder.native(), out.native() + "/");
}

TEST_F(MFSFlowTest, AnEmptyJobIsRefusedBeforeAnyPageChange) {
    int started = 0;
    auto start = [&] { ++started; };
    m_views.SetMultiSaveOptionView();
    m_views.PreviousView();  // page 8 lies before page 9
    m_views.SwitchView();
    // With no files, RepairAndSave returns false and the page stays where it was.
    EXPECT_FALSE(CMFSJobFlow::RepairAndSave(m_doc, m_views));
    EXPECT_EQ(m_views.GetActiveIndex(), VxPage::MultiSelectFile);

    m_views.SetMultiSaveOptionView();
    m_views.SwitchView();
    EXPECT_EQ(CMFSJobFlow::Save(m_doc, m_views, (m_dir.path() / "out").wstring(), start), MFSSaveResult::NoFiles);
    AddFiles({"/d/a.xls"});
    CMFSJobFlow::RemoveAll(m_doc.GetMFSDataContainer());
    EXPECT_EQ(CMFSJobFlow::Save(m_doc, m_views, (m_dir.path() / "out").wstring(), start), MFSSaveResult::NoFiles);
    EXPECT_EQ(m_views.GetActiveIndex(), VxPage::MultiSaveOption);
    EXPECT_EQ(started, 0);
    EXPECT_FALSE(fs::exists(m_dir.path() / "out"));
    // One message for each of the three refusals, the first being the no-files text; nothing was
    // started and no folder was made.
    ASSERT_EQ(m_messages.m_shown.size(), 3u);
    EXPECT_EQ(m_messages.m_shown[0], VxMFSText::NoFiles);

    AddFiles({"/d/a.xls"});
    m_views.SetMultiSaveOptionView();
    m_views.PreviousView();  // page 8 lies before page 9
    m_views.SwitchView();
    // With one file in the list, RepairAndSave moves on to the multi-file save-option page.
    EXPECT_TRUE(CMFSJobFlow::RepairAndSave(m_doc, m_views));
    EXPECT_EQ(m_views.GetActiveIndex(), VxPage::MultiSaveOption);
}

TEST_F(MFSFlowTest, SaveAsksForTheFolderCreatesItAndStartsTheJobWithTheSettingsBits) {
    AddFiles({"/d/a.xls", "/d/b.xlsx"});
    CRegManager().SetSaveValues(0xEF);
    int started = 0;
    // The callback checks the order of steps: the progress page must be on show and refreshed
    // before the job starts.
    auto start = [&] {
        ++started;
        // The progress page is on show and refreshed before the worker starts.
        EXPECT_EQ(m_views.GetActiveIndex(), VxPage::MultiSaveProgress);
        EXPECT_GT(m_updates, 0);
    };

    // An empty folder text is refused with its own message.
    EXPECT_EQ(CMFSJobFlow::Save(m_doc, m_views, L"", start), MFSSaveResult::NoDestination);
    ASSERT_EQ(m_messages.m_shown.size(), 1u);
    EXPECT_EQ(m_messages.m_shown[0], VxMFSText::NoDestination);

    // A file where a folder level should be: the folder cannot be made, the page stays.
    WriteTextFile(m_dir.path() / "file", "x");
    // A directory cannot be made under a regular file, so Save reports FolderFailed, stays on the
    // page and never calls start.
    EXPECT_EQ(CMFSJobFlow::Save(m_doc, m_views, (m_dir.path() / "file" / "Sub").wstring(), start),
              MFSSaveResult::FolderFailed);
    EXPECT_EQ(m_views.GetActiveIndex(), VxPage::MultiSaveOption);
    EXPECT_EQ(started, 0);

    const fs::path out = m_dir.path() / "New Folder" / "Deep";
    // Missing parent folders are created, and the trailing "//" becomes one "/" in both the
    // document and the container.
    EXPECT_EQ(CMFSJobFlow::Save(m_doc, m_views, out.wstring() + L"//", start), MFSSaveResult::Started);
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(fs::is_directory(out));
    CMFSDataContainer* c = m_doc.GetMFSDataContainer();
    EXPECT_EQ(m_doc.GetDestinationFolder().wstring(), out.wstring() + L"/");
    EXPECT_EQ(c->m_strDestinationFolder.wstring(), out.wstring() + L"/");
    // The setting decides what is saved: no blank cells.
    EXPECT_EQ(c->m_pSaveOption->GetOptions(), 0xEF);
}

TEST_F(MFSFlowTest, TimerAndCurrentBar) {
    // When the first flag is true the answer is Poll whatever the second is; when it is false, the
    // second flag chooses PostClose over ShowResults.
    EXPECT_EQ(CMFSJobFlow::TimerStep(true, false), MFSTimerAction::Poll);
    EXPECT_EQ(CMFSJobFlow::TimerStep(true, true), MFSTimerAction::Poll);
    EXPECT_EQ(CMFSJobFlow::TimerStep(false, false), MFSTimerAction::ShowResults);
    EXPECT_EQ(CMFSJobFlow::TimerStep(false, true), MFSTimerAction::PostClose);

    // Neither flag gives no position; the first flag selects the first value, otherwise the second
    // flag selects the second, and 0xFFFFFFFF is clamped to 0x7FFFFFFF, the largest int.
    EXPECT_EQ(CMFSJobFlow::CurrentBarPosition(false, 5, false, 7), std::nullopt);
    EXPECT_EQ(CMFSJobFlow::CurrentBarPosition(true, 5, false, 7), 5);
    EXPECT_EQ(CMFSJobFlow::CurrentBarPosition(false, 5, true, 7), 7);
    EXPECT_EQ(CMFSJobFlow::CurrentBarPosition(true, 0xFFFFFFFFu, false, 0), 0x7FFFFFFF);

    // The results come on show only when the user stayed on the progress page.
    m_views.SetMultiSaveProgressView();
    m_views.SwitchView();
    // Called while the progress page is active, ShowResults switches to the result page; after
    // another page has been set it does not, and the active page ends up as Start.
    CMFSJobFlow::ShowResults(m_doc, m_views);
    EXPECT_EQ(m_views.GetActiveIndex(), VxPage::MultiSavedStatus);
    m_views.SetCCFSSelectFileView();
    CMFSJobFlow::ShowResults(m_doc, m_views);
    EXPECT_EQ(m_views.GetActiveIndex(), VxPage::Start);
}

TEST_F(MFSFlowTest, SkipAllOnlyOnYes) {
    CMFSRSThreadManager worker;
    g_bMFSSkipAll = false;
    g_bParseCancelRequested = false;
    g_bSaveCancelRequested = false;
    // Marks file 0 as in work, so there is a file for Skip All to skip and for MFSFileSkipped to
    // report.
    SignalMFSFileStart(0);  // the file in work, which Skip All skips
    bool chosen = false;
    int asked = 0;
    // When the question is answered no, SkipAll returns 0 and sets neither chosen nor any flag.
    EXPECT_EQ(CMFSJobFlow::SkipAll(worker, [&] { ++asked; return false; }, chosen), 0);
    EXPECT_FALSE(chosen);
    EXPECT_FALSE(g_bMFSSkipAll.load());
    EXPECT_FALSE(g_bParseCancelRequested.load());
    // When it is answered yes, SkipAll returns 1 and sets the skip-all flag and both cancel
    // requests; the question is asked once per call, which gives 2.
    EXPECT_EQ(CMFSJobFlow::SkipAll(worker, [&] { ++asked; return true; }, chosen), 1);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(chosen);
    EXPECT_TRUE(g_bMFSSkipAll.load());
    EXPECT_TRUE(g_bParseCancelRequested.load());
    EXPECT_TRUE(g_bSaveCancelRequested.load());
    EXPECT_TRUE(MFSFileSkipped());
    // Ending the skip and clearing the flags returns the process-wide state for the tests that
    // follow.
    g_MFSFileSkip.End();
    g_bMFSSkipAll = false;
    g_bParseCancelRequested = false;
    g_bSaveCancelRequested = false;
}

TEST_F(MFSFlowTest, ResultRowsAndWhatTheyOpen) {
    AddFiles({"/d/a.xls"});
    CMFSDataContainer* c = m_doc.GetMFSDataContainer();
    // Only a.xls's output is recorded as written by this job, which ResultFile relies on below.
    c->m_pDestinationFiles->push_back("/o/a(Vexmora).xls");
    const std::vector<CMFSRow> progress = {
        {L"1", L"/d/a.xls", L"/o/a(Vexmora).xls", L"Saved"},
        {L"2", L"/d/b.xls", L"/o/b(Vexmora).xls", L"Failed"},
        {L"3", L"/d/c.xls", L"/o/c(Vexmora).xls", L"Skipped"},
        {L"4", L"/d/d.xls", L"", L""},
        {L"5", L"/d/e.xls", L"/o/e(Vexmora).xls", L"Saved"},  // not written by this job
    };
    using V = std::vector<std::wstring>;
    // With false an empty status stays empty; with true it becomes Skipped, as row 4 shows.
    EXPECT_EQ(Column(CMFSJobFlow::ResultRows(progress, false), 3), (V{L"Saved", L"Failed", L"Skipped", L"", L"Saved"}));
    EXPECT_EQ(Column(CMFSJobFlow::ResultRows(progress, true), 3),
              (V{L"Saved", L"Failed", L"Skipped", L"Skipped", L"Saved"}));
    // Only a saved row names the output; only a failed row gives a reason, the one stored for it.
    const auto reasons = [](int row) { return L"reason of row " + std::to_wstring(row); };
    // Reasons are asked for by 0-based row index and only for the Failed row, so row 1 gets
    // "reason of row 1".
    const std::vector<CMFSResultRow> results = CMFSJobFlow::ResultRows(progress, true, reasons);
    EXPECT_EQ(Column(results, 2), (V{L"/o/a(Vexmora).xls", L"", L"", L"", L"/o/e(Vexmora).xls"}));
    EXPECT_EQ(Column(results, 4), (V{L"", L"reason of row 1", L"", L"", L""}));
    // A saved row says what a bound left out of its result, in the same column.
    const auto notes = [](int row) { return L"note of row " + std::to_wstring(row); };
    // Notes fill the same column for the Saved rows 0 and 4, while the Failed row still shows its
    // reason.
    EXPECT_EQ(Column(CMFSJobFlow::ResultRows(progress, true, reasons, notes), 4),
              (V{L"note of row 0", L"reason of row 1", L"", L"", L"note of row 4"}));
    EXPECT_EQ(Column(results, 1), Column(progress, 1));

    // A path is returned only for a Saved row whose output is in the container's destination list;
    // row 5 is Saved but not listed, and a null container gives nothing.
    EXPECT_EQ(CMFSJobFlow::ResultFile(progress[0], c), fs::path("/o/a(Vexmora).xls"));
    for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_EQ(CMFSJobFlow::ResultFile(progress[i], c), std::nullopt) << i;
    EXPECT_EQ(CMFSJobFlow::ResultFile(progress[0], nullptr), std::nullopt);
}

}  // namespace

// What the progress page says after a Skip names the file it meant, and says plainly when the
// Skip did nothing.
TEST(MFSSkipNote, EachOutcomeNamesTheFileOrSaysNothingWasSkipped) {
    using O = CMFSFileSkip::Outcome;
    // The notes quote only the file name, not its folder.
    const std::filesystem::path source = "/data/in/Book 3.xls";
    const std::pair<O, std::wstring> cases[] = {
        {O::Skipped, L"Skipping 'Book 3.xls'."},
        {O::AlreadySkipped, L"'Book 3.xls' is being skipped already."},
        {O::TooLate, L"Skip came too late for 'Book 3.xls': it had finished. Nothing was skipped."},
        {O::NoFile, L"No file was in work: nothing was skipped."},
    };
    for (const auto& [outcome, text] : cases) EXPECT_EQ(CMFSJobFlow::SkipNote(outcome, source), text);
}
