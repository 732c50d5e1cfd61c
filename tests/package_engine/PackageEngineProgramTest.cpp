/*
 * Tests the package engine end to end, from how its one parameter is built and split to what the
 * built program leaves behind. Params joins three paths into the single argument, and RunProgram
 * spawns the program with that argument and a chosen TMPDIR. The tests then check the exit status,
 * the standard error text, the First and Second packages, and whether the work folder under TMPDIR
 * is gone. MovePackage and OnSysCommand are called on the dialog class directly, without a run.
 * Runs within one test share a TempDir, so each later run sees the files that earlier runs left.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <sstream>

#include "PackageTestSupport.h"
#include "tests/support/WriteFailures.h"
#include "package_engine/app/CParserEngineApp.h"
#include "package_engine/app/CParserEngineDlg.h"
#include "platform/cmdline/PackageEngineCommandLine.h"
#include "platform/ui/UiBridge.h"

using namespace vxtest;

namespace {

// Converts each path to its narrow string and joins the three with the separator token, giving the
// exact text the program gets as argv[1].
std::string Params(const std::filesystem::path& s, const std::filesystem::path& f, const std::filesystem::path& t)
{
    return VxBuildPackageEngineParameters(s.string(), f.string(), t.string());
}

// A minimal package with a content-types part and one sheet holding 42 in A1 but no
// xl/workbook.xml part, so finding that part in the Second package (see the first program test)
// shows the engine wrote it.
std::string SmallWorkbook()
{
    const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    return ZipBuilder()
        .Add("[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>")
        .Add("xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + ns +
                                             "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>42</v></c></row></sheetData></worksheet>")
        .Finish();
}

} // namespace

TEST(PackageEngineCommandLine, BuildAndSplitAgree)
{
    const std::string token = VX_PACKAGE_ENGINE_SEPARATOR;
    // The later refusal checks cut the token at 24 characters, which relies on it being 25 long.
    ASSERT_EQ(token.size(), 25u);
    // The token holds no blank, so blanks inside paths and after a quoted program name are never
    // mistaken for separators.
    EXPECT_EQ(token.find(' '), std::string::npos);
    struct Case {
        std::string source, first, second;
    } cases[] = {
        {"/data/Book 1, final.xlsx", "/tmp/a First.xlsx", "/tmp/b Second.xlsx"},
        {"/d/\xC3\xBC" "bersicht.xlsx", "/t/1.xlsx", "/t/2.xlsx"},
        {"", "", ""},
    };
    // The cases cover blanks and commas, UTF-8 bytes, and three empty fields; empty fields still
    // build to three bare tokens that split back into three empty strings.
    for (const Case& c : cases) {
        const std::string text = VxBuildPackageEngineParameters(c.source, c.first, c.second);
        // Building does no quoting or escaping: the text is token plus field, three times in a
        // row.
        EXPECT_EQ(text, token + c.source + token + c.first + token + c.second);
        std::string s, f, t;
        // Text before the first token, here a quoted program path followed by a blank, is skipped
        // by the split.
        ASSERT_TRUE(VxSplitPackageEngineCommandLine("\"/opt/VexmoraForExcelU\" " + text, s, f, t));
        EXPECT_EQ(s, c.source);
        EXPECT_EQ(f, c.first);
        EXPECT_EQ(t, c.second);
    }
    // The Second path is everything after the third token, trailing blanks included.
    std::string s, f, t;
    // No trimming is done: the third field runs to the end of the text, so "c d " keeps its
    // trailing blank.
    ASSERT_TRUE(VxSplitPackageEngineCommandLine(token + "a" + token + "b" + token + "c d ", s, f, t));
    EXPECT_EQ(t, "c d ");
    // Fewer or more than three tokens: no fields.
    for (const std::string& text : {token + "a" + token + "b", token + "a" + token + "b" + token + "c " + token + "d",
                                    token + "a" + token + token + token}) {
        // The cases are two tokens, four tokens with a non-empty fourth field, and four tokens
        // whose last three fields are empty.
        EXPECT_FALSE(VxSplitPackageEngineCommandLine(text, s, f, t)) << text;
        // The outputs still hold "a", "b", "c d " from the split above, so this proves that a
        // failed split clears them instead of leaving stale values.
        EXPECT_TRUE(s.empty() && f.empty() && t.empty());
    }
    // A path holding the token is what the starter refuses.
    EXPECT_TRUE(VxSplitsPackageEngineField("/d/a" + token + "b.xlsx"));
    // A token missing its first character does not count as a separator, so such a path is let
    // through.
    EXPECT_FALSE(VxSplitsPackageEngineField(token.substr(1)));
    EXPECT_TRUE(VxSplitsPackageEngineField(std::wstring(L"x") + VX_PACKAGE_ENGINE_SEPARATOR_W));
    EXPECT_FALSE(VxSplitPackageEngineCommandLine(std::string("no tokens at all"), s, f, t));
    // The wide form is the same text.
    std::wstring ws, wf, wt;
    EXPECT_TRUE(VxSplitPackageEngineCommandLine(VxBuildPackageEngineParameters(std::wstring(L"x"), std::wstring(L"y"),
                                                                                std::wstring(L"z")),
                                                ws, wf, wt));
    EXPECT_EQ(ws + wf + wt, L"xyz");
    const char* argv[] = {"prog", "a", "b  c"};
    // JoinArguments leaves out argv[0] and joins the rest with one blank, keeping blanks inside an
    // argument: {"a", "b  c"} gives "a b  c".
    EXPECT_EQ(CParserEngineApp::JoinArguments(3, argv), "a b  c");
}

TEST(PackageEngineProgram, LeavesBothPackagesAndExitsZero)
{
    TempDir dir;
    WriteFile(dir / "in put, \xC3\xA4.xlsx", SmallWorkbook());
    std::filesystem::create_directories(dir / "tmp");
    // In the first run the out folder is missing, so moving a package to its target fails and the
    // run exits with 1.
    const ProgramRun run = RunProgram(Params(dir / "in put, \xC3\xA4.xlsx", dir / "out/First 1.xlsx", dir / "out/Second 1.xlsx"),
                                      dir / "tmp");
    // The target folder does not exist: nothing is created for it, the move fails with a message.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.stderrText.find("Parser Engine: "), std::string::npos);

    // The same parameters succeed once the target folder exists, which shows the earlier failure
    // was only the missing folder.
    std::filesystem::create_directories(dir / "out");
    const ProgramRun ok = RunProgram(Params(dir / "in put, \xC3\xA4.xlsx", dir / "out/First 1.xlsx", dir / "out/Second 1.xlsx"),
                                     dir / "tmp");
    EXPECT_EQ(ok.exitCode, 0) << ok.stderrText;
    EXPECT_TRUE(ok.stderrText.empty()) << ok.stderrText;
    EXPECT_EQ(ReadPackage(dir / "out/First 1.xlsx").count("xl/worksheets/sheet1.xml"), 1u);
    const auto second = ReadPackage(dir / "out/Second 1.xlsx");
    EXPECT_EQ(second.count("xl/workbook.xml"), 1u);
    // The private work folders are gone.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
}

TEST(PackageEngineProgram, RefusesToOverwriteAndReportsFailures)
{
    TempDir dir;
    WriteFile(dir / "in.xlsx", SmallWorkbook());
    WriteFile(dir / "First.xlsx", "existing first");
    // TMPDIR is the test folder itself, so the engine's work folder sits next to the target files.
    const ProgramRun exists = RunProgram(Params(dir / "in.xlsx", dir / "First.xlsx", dir / "Second.xlsx"), dir.path);
    EXPECT_EQ(exists.exitCode, 1);
    EXPECT_NE(exists.stderrText.find("already exists"), std::string::npos) << exists.stderrText;
    EXPECT_EQ(ReadFile(dir / "First.xlsx"), "existing first");
    // The run stops at the first refused target, so the Second package is never moved.
    EXPECT_FALSE(std::filesystem::exists(dir / "Second.xlsx")); // the remaining move is not made

    // For a missing source the message names the file and neither target is created.
    const ProgramRun missing = RunProgram(Params(dir / "missing.xlsx", dir / "F.xlsx", dir / "S.xlsx"), dir.path);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.stderrText.find("missing.xlsx"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "F.xlsx"));
    EXPECT_FALSE(std::filesystem::exists(dir / "S.xlsx"));

    // Text without three tokens exits with 2, which is kept apart from the 1 of a run that started
    // and failed.
    const ProgramRun usage = RunProgram("just one field", dir.path);
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.stderrText.find("Usage"), std::string::npos);
}

TEST(PackageEngineProgram, AnArgumentOfFourPartsIsRefusedAndNothingRuns)
{
    // A source named "in.xlsx<TOKEN>First.xlsx" joined as it is: read by three tokens, the
    // engine would salvage in.xlsx and write its First package to First.xlsx.
    TempDir dir;
    WriteFile(dir / "in.xlsx", SmallWorkbook());
    std::filesystem::create_directories(dir / "tmp");
    const std::string token = VX_PACKAGE_ENGINE_SEPARATOR;
    // The four fields could be read as a source whose name holds a token followed by three fields;
    // the program must refuse the whole argument, with exit status 2.
    const ProgramRun run = RunProgram(token + (dir / "in.xlsx").string() + token + (dir / "First.xlsx").string() + token +
                                          (dir / "F.xlsx").string() + token + (dir / "S.xlsx").string(),
                                      dir / "tmp");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.stderrText.find("exactly three fields"), std::string::npos) << run.stderrText;
    for (const char* name : {"First.xlsx", "F.xlsx", "S.xlsx"})
        EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
    // The refusal happens before any work folder is made.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
}

TEST(PackageEngineProgram, MovesAcrossFileSystems)
{
    TempDir dir;
    WriteFile(dir / "package", "package bytes");
    const std::filesystem::path shm = "/dev/shm";
    struct stat a {}, b {};
    // The test runs only when /dev/shm is a different device from the temp folder, since a plain
    // rename fails across file systems and MovePackage then has to copy the file and remove the
    // source.
    if (::stat(shm.c_str(), &b) != 0 || ::stat(dir.path.c_str(), &a) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm to move across";
    const std::filesystem::path target = shm / ("vx-move-test-" + std::to_string(::getpid()));
    // Clears any file left at this path by an earlier process with the same pid.
    std::filesystem::remove(target);
    std::wstring error;
    // The wide error text is narrowed character by character, only so it can be shown in the
    // failure message.
    ASSERT_TRUE(CParserEngineDlg::MovePackage(dir / "package", target, error)) << std::string(error.begin(), error.end());
    EXPECT_EQ(ReadFile(target), "package bytes");
    EXPECT_FALSE(std::filesystem::exists(dir / "package"));
    // Onto an existing file it refuses, and the source stays.
    WriteFile(dir / "again", "again");
    // The refusal leaves both the earlier target bytes and the new source file in place.
    EXPECT_FALSE(CParserEngineDlg::MovePackage(dir / "again", target, error));
    EXPECT_EQ(ReadFile(target), "package bytes");
    EXPECT_TRUE(std::filesystem::exists(dir / "again"));
    std::filesystem::remove(target);
}

TEST(PackageEngineProgram, AboutBoxOnSystemCommand)
{
    class Sink : public IVxMessageSink {
    public:
        VxAnswer Show(const std::wstring& text, const std::wstring& caption, VxButtons) override
        {
            shown.push_back(caption + L"|" + text);
            return VxAnswer::Ok;
        }
        std::vector<std::wstring> shown;
    } sink;
    // The previous sink is put back before any ASSERT, so a failing assertion cannot leave the
    // global sink pointing at this local object.
    IVxMessageSink* previous = VxSetMessageSink(&sink);
    CParserEngineDlg dlg;
    // Exactly one of these two commands may bring up a message, and it must be the about box,
    // whose caption and text are joined with "|".
    dlg.OnSysCommand(0x13); // low four bits ignored
    dlg.OnSysCommand(0x20);
    VxSetMessageSink(previous);
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0], L"About PallumetForExcel|PallumetForExcel Version 1.0");
}

TEST(PackageEngineProgram, MessagesCarryNonAsciiPathsWhateverTheLocale)
{
    TempDir dir;
    const std::string name = "fehlt-\xC3\xB6.xlsx"; // "ö"
    // No locale is set in the child, yet the UTF-8 bytes of the name must reach standard error
    // unchanged.
    const ProgramRun run = RunProgram(Params(dir / name, dir / "F.xlsx", dir / "S.xlsx"), dir.path);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.stderrText.find(name), std::string::npos) << run.stderrText;
    // Every line of the report has its text.
    std::istringstream lines(run.stderrText);
    // Each line must be longer than the prefix, so no line carries the prefix with an empty
    // message.
    for (std::string line; std::getline(lines, line);)
        EXPECT_GT(line.size(), std::strlen("Parser Engine: ")) << run.stderrText;
}

TEST(PackageEngineProgram, PartNamesThatReadersRefuseAreEncodedAndReported)
{
    // One flipped bit turns "/" into "?" or "l" into "|"; readers refuse a package holding any part
    // name with one of these characters, even a part that nothing refers to.
    const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    ZipBuilder b;
    b.Add("[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
    b.Add("xl/worksheets/sheet1.xml",
          "<worksheet xmlns=\"" + ns + "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>42</v></c></row></sheetData></worksheet>");
    // Maps each refused name to its expected percent-encoded form, one for each of ?, |, <, > and
    // ".
    const std::map<std::string, std::string> names = {
        {"xl?worksheets/sheet2.xml", "xl%3Fworksheets/sheet2.xml"}, {"xl/theme/theme|.xml", "xl/theme/theme%7C.xml"},
        {"xl/a<b.xml", "xl/a%3Cb.xml"}, {"xl/a>b.xml", "xl/a%3Eb.xml"}, {"xl/a\"b.xml", "xl/a%22b.xml"}};
    // The bad parts go in after a sound sheet, and the run must still exit with 0.
    for (const auto& [bad, good] : names)
        b.Add(bad, "<x/>");
    TempDir dir;
    WriteFile(dir / "in.xlsx", b.Finish());
    const ProgramRun run = RunProgram(Params(dir / "in.xlsx", dir / "First.xlsx", dir / "Second.xlsx"), dir.path);
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    const auto first = ReadPackage(dir / "First.xlsx");
    const auto second = ReadPackage(dir / "Second.xlsx");
    for (const auto& [bad, good] : names) {
        EXPECT_EQ(first.count(bad), 0u) << bad;
        EXPECT_EQ(first.count(good), 1u) << good;
        EXPECT_EQ(second.count(good), 1u) << good;
        // Each encoded name must appear in the report between single quotes.
        EXPECT_NE(run.stderrText.find("'" + good + "'"), std::string::npos) << run.stderrText;
    }
    // The sound sheet is carried into the Second package with its value intact.
    EXPECT_EQ(second.at("xl/worksheets/sheet1.xml").find("<v>42</v>") != std::string::npos, true);
}

TEST(PackageEngineProgram, ABoundReachedIsReportedAndInTheExitStatus)
{
    // More data-descriptor signatures than the scan keeps: the rest of the file is not looked at.
    ZipBuilder b;
    b.Add("[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
    // 4 × 65536 + 10 = 262154 signatures, ten more than the 262144 the report says the scan
    // stopped at.
    for (int i = 0; i < 4 * 65536 + 10; ++i)
        b.Raw(std::string("PK\x07\x08", 4));
    TempDir dir;
    WriteFile(dir / "in.xlsx", b.bytes);
    const ProgramRun run = RunProgram(Params(dir / "in.xlsx", dir / "First.xlsx", dir / "Second.xlsx"), dir.path);
    // The exit status is the numeric value of EEngineResult::BoundReached, which sets this run
    // apart from both success and failure.
    EXPECT_EQ(run.exitCode, static_cast<int>(EEngineResult::BoundReached)) << run.stderrText;
    EXPECT_NE(run.stderrText.find("Parser Engine: The scan stopped after 262144 signatures"), std::string::npos)
        << run.stderrText;
    // Both packages are there all the same.
    EXPECT_EQ(ReadPackage(dir / "First.xlsx").count("[Content_Types].xml"), 1u);
    EXPECT_TRUE(std::filesystem::exists(dir / "Second.xlsx"));
}

TEST(PackageEngineProgram, FolderEntriesStopAtTheirBoundAndSaySo)
{
    // Folder entries cost a folder each and no data: past 4,096 folders the entries are left
    // out, as at the other bounds.
    ZipBuilder b;
    b.Add("[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
    // 5000 stored folder entries with empty data, more than the 4096 allowed in the report.
    for (int i = 0; i < 5000; ++i)
        b.Add("f" + std::to_string(i) + "/", "", false);
    b.Add("xl/worksheets/sheet1.xml", "<worksheet/>");
    TempDir dir;
    WriteFile(dir / "in.xlsx", b.Finish());
    const ProgramRun run = RunProgram(Params(dir / "in.xlsx", dir / "First.xlsx", dir / "Second.xlsx"), dir.path);
    EXPECT_EQ(run.exitCode, static_cast<int>(EEngineResult::BoundReached)) << run.stderrText;
    EXPECT_NE(run.stderrText.find("Parser Engine: A bound on what the salvage writes was reached (65000 parts, 4096 "
                                  "folders,"),
              std::string::npos)
        << run.stderrText;
    const auto first = ReadPackage(dir / "First.xlsx");
    EXPECT_EQ(first.count("[Content_Types].xml"), 1u);
    // The sheet added after the folders is past the bound and left out, while the content-types
    // part added before them stays.
    EXPECT_EQ(first.count("xl/worksheets/sheet1.xml"), 0u);
    EXPECT_TRUE(std::filesystem::exists(dir / "Second.xlsx"));
}

TEST(PackageEngineProgram, ATerminatedRunLeavesNoWorkFolder)
{
    // Parts without recorded sizes are compressed anew, which keeps the run busy for a while.
    std::mt19937 rng(3);
    ZipBuilder b;
    for (int i = 0; i < 12; ++i) {
        ZipBuilder::Entry e;
        e.name = "xl/media/image" + std::to_string(i) + ".bin";
        // Twelve parts of 4 MiB each, 48 MiB in all, keep the run busy long enough for the signal
        // to arrive mid-work.
        e.data.resize(4u << 20);
        for (char& c : e.data)
            c = static_cast<char>(rng() & 0x3F);
        e.deflate = false;
        e.descriptor = true;
        // The parts are stored with flag bit 3, zero sizes in the local header and no descriptor,
        // so the engine has to find where each part ends on its own.
        e.writeDescriptor = false;
        b.Add(e);
    }
    TempDir dir;
    WriteFile(dir / "in.xlsx", b.bytes);
    std::filesystem::create_directories(dir / "tmp");
    // The signals are sent in turn and all three reuse the same folders, so whatever one run
    // leaves behind fails the check in the next.
    for (const int nSignal : {SIGTERM, SIGINT, SIGHUP}) {
        const std::string params = Params(dir / "in.xlsx", dir / "First.xlsx", dir / "Second.xlsx");
        const std::string program = VX_PACKAGE_ENGINE_PROGRAM_PATH;
        std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(params.c_str()), nullptr};
        const std::string tmp = "TMPDIR=" + (dir / "tmp").string();
        // Unlike RunProgram, the environment here holds only TMPDIR.
        std::vector<char*> envp = {const_cast<char*>(tmp.c_str()), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
        // Wait until the run is writing parts into its work folder (on a loaded machine, under the
        // sanitizers, that may take many seconds).
        bool bBusy = false;
        // Polls every 2 ms up to 60000 times, waiting at most about 120 seconds for the first
        // regular file.
        for (int i = 0; i < 60000 && !bBusy; ++i) {
            std::error_code ec;
            // The error_code form is used because the program creates and removes entries while
            // the loop walks the folder.
            for (std::filesystem::recursive_directory_iterator it(dir / "tmp", ec), end; !ec && it != end; it.increment(ec))
                if (it->is_regular_file(ec))
                    bBusy = true;
            if (!bBusy)
                ::usleep(2000);
        }
        EXPECT_TRUE(bBusy);
        ::kill(pid, nSignal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The child must end by the signal itself rather than by calling exit, and it must still
        // leave no work folder.
        ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << nSignal << ", status " << status;
        EXPECT_EQ(WTERMSIG(status), nSignal);
        std::string left;
        for (const auto& item : std::filesystem::recursive_directory_iterator(dir / "tmp"))
            left += item.path().string() + "\n";
        EXPECT_TRUE(left.empty()) << "signal " << nSignal << ":\n" << left;
        // A killed run never moves a package to its target.
        EXPECT_FALSE(std::filesystem::exists(dir / "First.xlsx"));
    }
}

TEST(PackageEngineProgram, AFullDiskFailsTheRunWithItsReason)
{
    // The engine's work folder cannot take the sheet part: the run fails (exit status 1) with the
    // reason on standard error, no package reaches its target and the work folder is gone.
    TempDir dir;
    const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    ZipBuilder::Entry sheet;
    sheet.name = "xl/worksheets/sheet1.xml";
    // The deflated sheet is small, but the engine writes its text out at full size, which is above
    // the 64 KiB limit below.
    sheet.data = SheetRows(8000); // about 700 KB of text, far less deflated
    WriteFile(dir / "in.xlsx", ZipBuilder().Add("[Content_Types].xml", "<Types/>").Add(sheet).Finish());
    const auto check = [&](const ProgramRun& run, const std::filesystem::path& tmp, const std::string& reason) {
        EXPECT_EQ(run.exitCode, static_cast<int>(EEngineResult::Failed)) << run.stderrText;
        EXPECT_NE(run.stderrText.find("Parser Engine: "), std::string::npos) << run.stderrText;
        EXPECT_NE(run.stderrText.find(reason), std::string::npos) << run.stderrText;
        EXPECT_FALSE(std::filesystem::exists(dir / "First.xlsx"));
        EXPECT_FALSE(std::filesystem::exists(dir / "Second.xlsx"));
        EXPECT_TRUE(std::filesystem::is_empty(tmp));
    };
    {
        // Every file the engine writes is limited to 64 KiB, as on a disk with that much room.
        std::filesystem::create_directories(dir / "tmp");
        ProgramRun run;
        {
            // The limit is set only around the run and ends when this block closes, before check
            // reads any file.
            ScopedFileSizeLimit limit(64u << 10);
            ASSERT_TRUE(limit.Active());
            run = RunProgram(Params(dir / "in.xlsx", dir / "First.xlsx", dir / "Second.xlsx"), dir / "tmp");
        }
        // The reason text must be the C library's own text for EFBIG.
        check(run, dir / "tmp", std::strerror(EFBIG));
    }
    // A 256 KiB tmpfs used as TMPDIR; this part is skipped when the process may not mount one.
    ScopedTinyFileSystem tiny(dir / "tiny", 256u << 10);
    if (!tiny.Active())
        GTEST_SKIP() << "no tmpfs can be mounted here (it needs the right to mount)";
    const ProgramRun run = RunProgram(Params(dir / "in.xlsx", dir / "First.xlsx", dir / "Second.xlsx"), dir / "tiny");
    // On the full file system the reason is the text for ENOSPC, and the tiny folder must again be
    // empty.
    check(run, dir / "tiny", std::strerror(ENOSPC));
}

// The starter's refusal and the engine's parse agree: every path the starter lets through comes
// back whole in each of the three places, and every path it refuses would come back otherwise in
// one of them. The candidates end with, begin with and hold each part of the token.
TEST(PackageEngineCommandLineAgreement, RefusalMatchesWhatTheParseGetsWrong)
{
    const std::string token = VX_PACKAGE_ENGINE_SEPARATOR;
    // The token ends with "#", so "#", "##" and token + token probe partial and doubled
    // separators.
    std::vector<std::string> candidates = {"/d/a.xlsx", "#", "##", "/d/#.xlsx", token + token};
    // k runs from 0 to 25 inclusive, so every prefix and suffix of the token, from empty to whole,
    // is tried.
    for (std::size_t k = 0; k <= token.size(); ++k) {
        candidates.push_back("/d/a" + token.substr(0, k));
        candidates.push_back(token.substr(k) + "/d/a.xlsx");
        candidates.push_back("/d/" + token.substr(0, k) + "/" + token.substr(k) + ".xlsx");
        candidates.push_back("/d/a" + token.substr(0, k) + "#");
    }
    for (const std::string& path : candidates) {
        // Each candidate is placed as source, then as First, then as Second, with sound paths in
        // the other two fields.
        const std::string fields[3][3] = {{path, "/t/1.xlsx", "/t/2.xlsx"},
                                          {"/s.xlsx", path, "/t/2.xlsx"},
                                          {"/s.xlsx", "/t/1.xlsx", path}};
        bool anyWrong = false;
        for (const auto& f : fields) {
            std::string s, a, b;
            const bool split = VxSplitPackageEngineCommandLine(VxBuildPackageEngineParameters(f[0], f[1], f[2]), s, a, b);
            // A placement counts as wrong when the split fails or any of the three fields comes
            // back changed.
            anyWrong = anyWrong || !split || s != f[0] || a != f[1] || b != f[2];
        }
        // The starter must refuse a path exactly when at least one of its three placements would
        // come back wrong.
        EXPECT_EQ(VxSplitsPackageEngineField(path), anyWrong) << path;
    }
    // The token less its last "#" at the end is refused in both widths.
    EXPECT_TRUE(VxSplitsPackageEngineField("/d/a" + token.substr(0, token.size() - 1)));
    EXPECT_TRUE(VxSplitsPackageEngineField(std::wstring(L"/d/a") +
                                           std::wstring(VX_PACKAGE_ENGINE_SEPARATOR_W).substr(0, 24)));
}
