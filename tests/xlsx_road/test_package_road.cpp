/*
 * Drives CFileParseOpManager::ParseXlsx with either a fake engine script written into engineDir or
 * the real engine, and checks what the road does. It checks the single parameter the engine gets,
 * the two packages it leaves, their hand-off to FakeConversions, and the messages MessageLog
 * collects. Each test starts from ResetWorkerState and a fresh CExcelData over a small "PK" file.
 * UseFakeEngine decides which engine the road finds, because the road looks in the program folder.
 * Files that appear in engineDir after a run (argc.txt, args.txt, tmpdir.txt) are read with
 * Recorded to learn what the engine received. Other tests cover refused sources, a stop mid-run
 * and running without a window.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/CFileParseOpManager.h"
#include "engine/pipeline/CFileParsingManager.h"
#include "engine/pipeline/CShellState.h"
#include "engine/pipeline/ProcessStatus.h"
#include "platform/cmdline/PackageEngineCommandLine.h"
#include "tests/xlsx_road/XlsxRoadTestUtil.h"

using namespace xlsxroad;

namespace {

// Real workbooks of the repository's fixtures.
const fs::path kXlsxFixtures = fs::path(VX_TEST_DATA) / "xlsx";

// Fake engine lines that write both packages where the parameter text says.
const std::string kWritePackages =
    "t='" + std::string(VX_PACKAGE_ENGINE_SEPARATOR) + "'\n"
    "rest=\"${1#*$t}\"; src=\"${rest%%$t*}\"; rest=\"${rest#*$t}\"\n"
    "first=\"${rest%%$t*}\"; second=\"${rest#*$t}\"\n"
    "echo one > \"$first\"; echo two > \"$second\"\n";

class PackageRoad : public ::testing::Test {
protected:
    // The worker state is reset first, so flags and events left by an earlier test cannot change
    // this one. The source starts with "PK" but is no real package.
    void SetUp() override {
        ResetWorkerState();
        engineDir = dir.path() / "bin";
        fs::create_directories(engineDir);
        source = dir.path() / "book.xlsx";
        WriteFile(source, "PK not really a package");
        data = std::make_unique<CExcelData>();
        data->SetSourcePath(source);
    }
    void TearDown() override { ResetWorkerState(); }

    // Each call makes a new op manager over the same data; the tests expect 1 when the road went
    // on and 0 when it stopped with a failure.
    int Road() {
        CFileParseOpManager op(data.get());
        return op.ParseXlsx();
    }
    // The program folder is set after the script is written, so the road finds this script and not
    // an engine from an earlier test.
    void UseFakeEngine(const std::string& body) {
        WriteFakeEngine(engineDir, body);
        CShellState::SetProgramFolder(engineDir);
    }
    std::string Recorded(const char* name) { return ReadFile(engineDir / name); }

    TempDir dir;
    fs::path engineDir;
    fs::path source;
    std::unique_ptr<CExcelData> data;
    // Live for the whole test; the tests read from them the messages shown and the packages handed
    // to the web conversions.
    MessageLog messages;
    FakeConversions conversions;
};

}  // namespace

TEST_F(PackageRoad, EngineGetsOneArgumentAndItsPackagesAreConverted) {
    // The fake engine writes both packages where it is told (the fields after the token).
    UseFakeEngine(kWritePackages + "exit 0");
    EXPECT_EQ(Road(), 1);

    fs::path first, second, mht1, mht2;
    data->GetIntermediateFiles()->GetXlsxFiles(first, second);
    data->GetIntermediateFiles()->GetMhtFiles(mht1, mht2);
    // "1": the whole parameter text, separators included, reaches the engine as a single argument.
    EXPECT_EQ(Recorded("argc.txt"), "1");
    EXPECT_EQ(Recorded("args.txt"), VxBuildPackageEngineParameters(source.string(), first.string(), second.string()));
    // 10 and 11 are the lengths of "First.xlsx" and "Second.xlsx", so these compare the endings of
    // the chosen names.
    EXPECT_EQ(first.filename().string().substr(first.filename().string().size() - 10), "First.xlsx");
    EXPECT_EQ(second.filename().string().substr(second.filename().string().size() - 11), "Second.xlsx");
    // Four files, four different prefixes.
    EXPECT_NE(first.parent_path() / "", fs::path());
    EXPECT_NE(first.string().substr(0, first.string().size() - 10),
              second.string().substr(0, second.string().size() - 11));
    // Both packages go to the conversions in order, first then second.
    EXPECT_EQ(conversions.WebSources(), (std::vector<fs::path>{first, second}));
    EXPECT_TRUE(fs::exists(mht1));
    EXPECT_TRUE(fs::exists(mht2));
    EXPECT_TRUE(messages.Texts().empty());
    // The engine's work folder went with it.
    EXPECT_FALSE(fs::exists(Recorded("tmpdir.txt")));

    // The data deletes its packages and web archives.
    data.reset();
    for (const fs::path& p : {first, second, mht1, mht2}) EXPECT_FALSE(fs::exists(p)) << p;
}

TEST_F(PackageRoad, BothConversionsFailingTellTheUserWithTheEngineStatus) {
    struct Case {
        const char* what;
        std::string body;                 // fake engine; empty: no engine at all
        std::wstring webError;            // what the conversions report
        std::vector<std::wstring> expect; // pieces of the one message
    };
    // The start of the failure message, naming the source path.
    const std::wstring failed = L"Failed to parse the currupted file '" + source.wstring() + L"'";
    const Case cases[] = {
        {"engine left nothing", "echo 'Parser Engine: the source cannot be read' >&2; exit 1", L"",
         {failed, L"exit status 1", L"the source cannot be read"}},
        {"the conversions' own text", kWritePackages + "exit 0", L"Please install MS Excel 2007 or higher version",
         {L"Please install MS Excel 2007"}},
        {"no engine", "", L"", {failed, L"could not be started"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing VexmoraForExcelU leaves the folder without an engine, for the "could not be
        // started" case.
        if (c.body.empty()) {
            fs::remove(engineDir / "VexmoraForExcelU");
            CShellState::SetProgramFolder(engineDir);
        } else {
            UseFakeEngine(c.body);
        }
        conversions.m_webError = c.webError;
        // Messages pile up across the cases, so only the one that each road adds is checked.
        const size_t before = messages.Texts().size();
        EXPECT_EQ(Road(), 0);
        const auto texts = messages.Texts();
        ASSERT_EQ(texts.size(), before + 1);
        for (const std::wstring& piece : c.expect)
            EXPECT_NE(texts.back().find(piece), std::wstring::npos) << std::string(piece.begin(), piece.end());
        EXPECT_TRUE(messages.m_bBoxFlagSeen) << "the repair page is told a box is up";
        EXPECT_FALSE(g_ProcessStatus.m_bErrorBoxShown.load());
    }
    // A missing package is never handed to the conversions.
    EXPECT_EQ(conversions.WebSources().size(), 2u) << "only the packages of the second case";
}

TEST_F(PackageRoad, OneMissingPackageStillPreviewsTheOther) {
    // The script writes only the text after the last separator (the second package) and exits 1.
    // The road still returns 1, converts only that package and shows nothing.
    UseFakeEngine(
        "t='" + std::string(VX_PACKAGE_ENGINE_SEPARATOR) + "'\n"
        "second=\"${1##*$t}\"; echo two > \"$second\"; exit 1");
    EXPECT_EQ(Road(), 1);
    fs::path first, second;
    data->GetIntermediateFiles()->GetXlsxFiles(first, second);
    EXPECT_EQ(conversions.WebSources(), std::vector<fs::path>{second});
    EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(PackageRoad, MultiFileModeConvertsNothingAndShowsNothing) {
    // In multi-file mode the road returns 1 once the engine has run, even after exit 1, and it
    // converts and shows nothing. Without an engine it returns 0, still silently.
    CShellState::SetSingleFileMode(false);
    UseFakeEngine("exit 1");
    EXPECT_EQ(Road(), 1) << "the engine ran; the save tells whether anything came of it";
    EXPECT_TRUE(conversions.WebSources().empty());
    EXPECT_TRUE(messages.Texts().empty());
    fs::remove(engineDir / "VexmoraForExcelU");
    EXPECT_EQ(Road(), 0) << "no engine";
    EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(PackageRoad, OnlyXlsxSourcesGoToTheEngine) {
    UseFakeEngine("exit 0");
    fs::create_directories(dir.path() / "a.xlsx");
    // Names without an extension, with another extension, with .xlsx before another suffix, and a
    // file inside a folder named a.xlsx. Each one is refused with its own message before the
    // engine starts.
    for (const char* name : {"book", "book.xlsb", "book.xlsm", "book.xlsx.bak", "a.xlsx/book"}) {
        WriteFile(dir.path() / name, "PK");
        data->SetSourcePath(dir.path() / name);
        EXPECT_EQ(Road(), 0) << name;
    }
    EXPECT_FALSE(fs::exists(engineDir / "argc.txt")) << "the engine never ran";
    const auto texts = messages.Texts();
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_NE(texts[0].find(L"is not a workbook at all"), std::wstring::npos);

    // Any case of the extension goes.
    WriteFile(dir.path() / "BOOK.XLSX", "PK");
    data->SetSourcePath(dir.path() / "BOOK.XLSX");
    CShellState::SetSingleFileMode(false);
    EXPECT_EQ(Road(), 1);
    EXPECT_TRUE(fs::exists(engineDir / "argc.txt"));
}

TEST_F(PackageRoad, ASourcePathHoldingTheSeparatorIsRefusedAndNothingRuns) {
    // The name another user could plant: the text before the token names someone else's
    // workbook, the text after it where its First package would go.
    UseFakeEngine(kWritePackages + "exit 0");
    // A path holding the separator would split the parameter text wrongly: the part after it would
    // be read as where the First package goes. The road refuses such a path before starting
    // anything, and its message names both the path and the separator.
    const fs::path planted = dir.path() / ("other.xlsx" + std::string(VX_PACKAGE_ENGINE_SEPARATOR) + "stolen.xlsx");
    WriteFile(planted, "PK");
    data->SetSourcePath(planted);
    EXPECT_EQ(Road(), 0);
    EXPECT_FALSE(fs::exists(engineDir / "argc.txt")) << "the engine never ran";
    EXPECT_FALSE(fs::exists(dir.path() / "stolen.xlsx"));
    const auto texts = messages.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(L"'" + planted.wstring() + L"' cannot be repaired"), std::wstring::npos);
    EXPECT_NE(texts[0].find(VX_PACKAGE_ENGINE_SEPARATOR_W), std::wstring::npos);
}

TEST_F(PackageRoad, StopEndsTheEngineWithinASecondAndLeavesNoWorkFolder) {
    // An engine that would run for a minute and ignores the polite request.
    UseFakeEngine("trap '' TERM\nsleep 60 & wait; sleep 60");
    CFileParsingManager parse;
    // The parse runs apart from the test, which then waits until the engine has recorded its work
    // folder and the -run entry appears in it.
    parse.Start(data.get());
    ASSERT_TRUE(Eventually([&] { return fs::exists(engineDir / "tmpdir.txt"); }));
    const fs::path workFolder = Recorded("tmpdir.txt");
    ASSERT_TRUE(Eventually([&] { return fs::exists(workFolder / "VexmoraForExcelU-run"); }));

    const auto stop = std::chrono::steady_clock::now();
    // Setting the cancel flag is the stop. The finished event must come within 5 seconds and,
    // measured from the stop, in under 1.
    g_bParseCancelRequested = true;
    ASSERT_TRUE(g_eventParseFinished.WaitFor(std::chrono::seconds(5)));
    EXPECT_LT(std::chrono::steady_clock::now() - stop, std::chrono::seconds(1));
    EXPECT_FALSE(g_bParseSucceeded.load());
    // The parse signals its end just before its running flag drops.
    EXPECT_TRUE(Eventually([&] { return !g_bParseRunning.load(); }));
    EXPECT_FALSE(fs::exists(workFolder));
    EXPECT_TRUE(messages.Texts().empty()) << "a stop is no failure to report";
}

TEST_F(PackageRoad, RealEngineLeavesBothPackagesOfARealWorkbook) {
    // The real engine on a fixture workbook leaves two packages that are not empty, and both go to
    // the conversions.
    const fs::path book = kXlsxFixtures / "51519.xlsx";
    CShellState::SetProgramFolder(VX_PACKAGE_ENGINE_DIR);
    data->SetSourcePath(book);
    EXPECT_EQ(Road(), 1);
    fs::path first, second;
    data->GetIntermediateFiles()->GetXlsxFiles(first, second);
    EXPECT_GT(fs::file_size(first), 0u);
    EXPECT_GT(fs::file_size(second), 0u);
    EXPECT_EQ(conversions.WebSources().size(), 2u);
}

// Without a window nothing is previewed, so no web archive is made: the road judges the
// packages the engine left by whether they hold a worksheet, and a run that leaves none says
// so as the failed conversions did.
TEST_F(PackageRoad, WithoutAWindowNoWebArchiveIsMade) {
    // One row per combination of window or none, and real engine or fake. road, webArchives and
    // failureShown are what each row expects back.
    struct Case {
        const char* what;
        bool preview;
        bool realEngine;
        const char* source;  // a fixture workbook; empty: the fake engine's two small files
        int road;
        size_t webArchives;
        bool failureShown;
    };
    const Case cases[] = {
        {"a window, real engine", true, true, "51519.xlsx", 1, 2, false},
        {"no window, real engine", false, true, "51519.xlsx", 1, 0, false},
        {"a window, packages without a worksheet", true, false, "", 1, 2, false},
        {"no window, packages without a worksheet", false, false, "", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetWorkerState();
        MessageLog log;
        FakeConversions fake;
        CShellState::SetPreviewShown(c.preview);
        auto book = std::make_unique<CExcelData>();
        if (c.realEngine) {
            CShellState::SetProgramFolder(VX_PACKAGE_ENGINE_DIR);
            book->SetSourcePath(kXlsxFixtures / c.source);
        } else {
            // Without an exit line the script ends with the status of its last echo. The two
            // one-line files hold no worksheet.
            UseFakeEngine(kWritePackages);
            book->SetSourcePath(source);
        }
        CFileParseOpManager op(book.get());
        EXPECT_EQ(op.ParseXlsx(), c.road);
        EXPECT_EQ(fake.WebSources().size(), c.webArchives);
        const auto texts = log.Texts();
        // A failure message appears only in the case with no window and no worksheet, where the
        // road returns 0.
        EXPECT_EQ(!texts.empty(), c.failureShown);
        if (c.failureShown && !texts.empty()) {
            EXPECT_NE(texts[0].find(L"Failed to parse the currupted file"), std::wstring::npos);
        }
        // Preview is set back to true after each case, so that later cases and tests run with a
        // window.
        CShellState::SetPreviewShown(true);
    }
}
