/*
 * Drives CZRExcelDoc without a display: scripted file dialogs supply the chosen paths, scripted
 * message boxes collect what the document reports, and a callback counts the document's refreshes
 * of its pages. The tests cover choosing one workbook, adding files by dialog and by drop, the
 * multi-file container's lifetime and destination folder, and replacing the repair data with its
 * global counters.
 */
#include <gtest/gtest.h>

#include "../../pipeline/PipelineTestUtil.h"
#include "ShellFakes.h"
#include "engine/pipeline/CRegManager.h"
#include "engine/pipeline/CShellState.h"
#include "engine/pipeline/ProcessStatus.h"
#include "shell/CZRExcelDoc.h"
#include "shell/ShellCommands.h"

namespace fs = std::filesystem;

namespace {

class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_doc = std::make_unique<CZRExcelDoc>();
        m_doc->SetUpdateAllViews([this] { ++m_updates; });
    }
    // Returns an empty list while no container exists, so tests can compare sources without
    // checking for null first.
    std::vector<fs::path> Sources() const {
        CMFSDataContainer* c = m_doc->GetMFSDataContainer();
        return c ? *c->m_pSourceFiles : std::vector<fs::path>{};
    }

    // Members are destroyed in reverse order, so the document goes before the scripted dialogs and
    // messages restore the earlier handlers.
    ScopedSettingsRoot m_settings;
    ScriptedMessages m_messages;
    ScriptedDialogs m_dialogs;
    std::unique_ptr<CZRExcelDoc> m_doc;
    int m_updates = 0;
};

// The cases run in order on one document, and the Cancel case relies on the source left by the
// case before it; a workbook path is kept with its case, while a .xlsm or a name with no extension
// clears the source, and every command refreshes exactly once.
TEST_F(DocumentTest, SingleFileDialogKeepsWorkbooksInAnyCaseAndClearsOthers) {
    struct Case {
        fs::path chosen;  // empty = Cancel
        fs::path source;
    };
    const Case cases[] = {
        {"/data/Damaged Book.XLS", "/data/Damaged Book.XLS"},  // case of the path kept
        {"", "/data/Damaged Book.XLS"},                        // Cancel keeps the source
        {"/data/book.xlsx", "/data/book.xlsx"},
        {"/data/macro.xlsm", ""},
        {"/data/book.xlsx", "/data/book.xlsx"},
        {"/data/noext", ""},
    };
    int updates = 0;
    for (const Case& c : cases) {
        m_dialogs.m_files.clear();
        if (!c.chosen.empty()) m_dialogs.m_files.push_back(c.chosen);
        m_doc->OnCommand(VxCmd::SelectFile);
        EXPECT_EQ(m_doc->GetSourceFileName(), c.source) << c.chosen;
        EXPECT_EQ(m_updates, ++updates);
    }
    EXPECT_EQ(m_dialogs.m_titles.front(), L"Select MS Excel file to repair");
}

// The .txt file is skipped, the second "a.xls" is reported, and "A.xls" is added because names
// that differ only in case count as different files; the whole batch refreshes once.
TEST_F(DocumentTest, AddFilesSkipsOtherFilesAndReportsDuplicates) {
    m_dialogs.m_files = {"/data/a.xls", "/data/notes.txt", "/data/B.XLSX", "/data/a.xls", "/data/A.xls"};
    m_doc->AddFiles();
    EXPECT_EQ(Sources(), (std::vector<fs::path>{"/data/a.xls", "/data/B.XLSX", "/data/A.xls"}));
    EXPECT_EQ(m_messages.m_shown, std::vector<std::wstring>{L"/data/a.xls already exists in the list."});
    EXPECT_EQ(m_updates, 1);
    EXPECT_EQ(m_dialogs.m_titles.back(), L"Add MS Excel files");

    // The same file again through a drop: reported, not added.
    m_messages.m_shown.clear();
    // Drops skip no extension, so readme.txt is added while the duplicate B.XLSX is only reported.
    EXPECT_TRUE(m_doc->AddDroppedFiles({"/data/B.XLSX", "/data/readme.txt"}));
    EXPECT_EQ(Sources().size(), 4u);
    EXPECT_EQ(Sources().back(), fs::path("/data/readme.txt"));  // drops take any file
    EXPECT_EQ(m_messages.m_shown, std::vector<std::wstring>{L"/data/B.XLSX already exists in the list."});
}

// Neither call creates a container, yet each still refreshes, which gives the count of 2.
TEST_F(DocumentTest, EmptyDropAndCancelledDialogStillRefreshThePages) {
    EXPECT_FALSE(m_doc->AddDroppedFiles({}));
    EXPECT_EQ(m_doc->GetMFSDataContainer(), nullptr);
    m_doc->AddFiles();  // Cancel
    EXPECT_EQ(m_doc->GetMFSDataContainer(), nullptr);
    EXPECT_EQ(m_updates, 2);
}

// The default destination is the settings' recovery location; a folder set before the first drop
// is carried into the container that the drop creates, and later drops reuse that same container.
TEST_F(DocumentTest, ContainerTakesTheRecoveredFolderAndLivesOn) {
    EXPECT_EQ(m_doc->GetDestinationFolder(), fs::path(CRegManager().GetRecLocation()));
    m_doc->SetDestinationFolder("/out/chosen");
    m_doc->AddDroppedFiles({"/data/x.xls"});
    CMFSDataContainer* container = m_doc->GetMFSDataContainer();
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->m_strDestinationFolder, fs::path("/out/chosen"));
    m_doc->AddDroppedFiles({"/data/y.xls"});
    EXPECT_EQ(m_doc->GetMFSDataContainer(), container);
}

// Replacing the repair data deletes the earlier data's working copy from disk, points CShellState
// at the new source and puts the global sheet and formula counters back to zero.
TEST_F(DocumentTest, NewRepairDataReplacesTheOldAndResetsTheCounters) {
    TempDir dir;
    fs::path working = dir.path() / "working.tmp";
    { std::ofstream(working) << "x"; }

    m_doc->SetSourceFileName("/data/First.xls");
    m_doc->CreateExcelData();
    m_doc->GetExcelData()->SetWorkingCopyPath(working);
    g_ProcessStatus.m_nSheets = 4;
    g_ProcessStatus.m_nFormulaCells = 9;

    m_doc->SetSourceFileName("/data/Second.xlsx");
    EXPECT_TRUE(m_doc->CreateExcelData());
    EXPECT_FALSE(fs::exists(working));  // the old data took its working copy with it
    EXPECT_EQ(m_doc->GetExcelData()->GetSourcePath(), fs::path("/data/Second.xlsx"));
    EXPECT_EQ(CShellState::GetSourceFileName(), L"/data/Second.xlsx");
    EXPECT_EQ(g_ProcessStatus.m_nSheets.load(), 0u);
    EXPECT_EQ(g_ProcessStatus.m_nFormulaCells.load(), 0u);

    m_doc->DeleteExcelData();
    EXPECT_EQ(m_doc->GetExcelData(), nullptr);
}

// FileNew refreshes the pages once and keeps the existing CExcelData object.
TEST_F(DocumentTest, NewDocumentRefreshesAndKeepsTheRepairData) {
    m_doc->SetSourceFileName("/data/a.xls");
    m_doc->CreateExcelData();
    CExcelData* data = m_doc->GetExcelData();
    ASSERT_TRUE(m_doc->HasCommand(VxCmd::FileNew));
    m_doc->OnCommand(VxCmd::FileNew);
    EXPECT_EQ(m_doc->GetExcelData(), data);
    EXPECT_EQ(m_updates, 1);
}

}  // namespace
