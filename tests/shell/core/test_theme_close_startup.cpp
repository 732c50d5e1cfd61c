/*
 * Tests three shell pieces through hand-written fakes: the theme choice made by menu commands, the
 * close sequence that weighs running workers and the user's answers, and the start-up checks for a
 * second copy and a running spreadsheet process. ScriptedCloseHost answers the close's questions
 * from a queue and records each one. CCloseSequence reads the worker flags through a callback and
 * sets a shared atomic close-requested flag. The start-up tests read the messages shown from a
 * ScriptedMessages object that is created in the test but never passed to VxRunStartUpChecks.
 */
#include <gtest/gtest.h>

#include <deque>

#include "ShellFakes.h"
#include "shell/CCloseSequence.h"
#include "shell/CInstanceChecker.h"
#include "shell/CStartUpChecks.h"
#include "shell/CThemeChoice.h"
#include "shell/IProcessProbe.h"
#include "shell/ShellCommands.h"

namespace {

// The cases run in order on one CThemeChoice, so each starts from the state the case before it
// left. The Office XP row still reports Luna colours because the Office 2003 Luna command just
// before it set them. Only ThemeOffice2003 gives colour option 1.
TEST(ThemeChoice, EachCommandSetsKindOptionAndMarks) {
    struct Case {
        int command;
        VxThemeKind kind;
        int option;
        bool luna;
    };
    const Case cases[] = {
        {VxCmd::ThemeOffice2000, VxThemeKind::Office2000, 0, false},
        {VxCmd::ThemeOffice2003Luna, VxThemeKind::Office2003, 0, true},
        {VxCmd::ThemeOfficeXP, VxThemeKind::OfficeXP, 0, true},  // Luna flag kept
        {VxCmd::ThemeOffice2003, VxThemeKind::Office2003, 1, false},
        {VxCmd::ThemeWindowsXP, VxThemeKind::WindowsXP, 0, false},
        {VxCmd::ThemeCustom, VxThemeKind::Cobalt, 0, false},
    };
    // Every theme command the cases use; after each Apply, exactly one of these six may be
    // checked, as with radio items.
    const int all[] = {VxCmd::ThemeOfficeXP, VxCmd::ThemeOffice2000, VxCmd::ThemeOffice2003Luna,
                       VxCmd::ThemeOffice2003, VxCmd::ThemeWindowsXP, VxCmd::ThemeCustom};
    CThemeChoice theme;
    EXPECT_EQ(theme.Kind(), VxThemeKind::OfficeXP);
    for (const Case& c : cases) {
        ASSERT_TRUE(theme.Apply(c.command));
        EXPECT_EQ(theme.Kind(), c.kind) << c.command;
        EXPECT_EQ(theme.ColourOption(), c.option) << c.command;
        EXPECT_EQ(theme.LunaColours(), c.luna) << c.command;
        int marked = 0;
        for (int id : all) marked += theme.IsChecked(id) ? 1 : 0;
        EXPECT_EQ(marked, 1) << c.command;
        EXPECT_TRUE(theme.IsChecked(c.command));
    }
    // A command that is not a theme is refused and changes nothing: the kind stays Cobalt, which
    // the last case set.
    EXPECT_FALSE(theme.Apply(VxCmd::Options));
    EXPECT_EQ(theme.Kind(), VxThemeKind::Cobalt);
}

// Answers the close's questions from a script and records what was asked.
class ScriptedCloseHost : public ICloseHost {
public:
    int StopParse() override { return Next("stop parse"); }
    int StopSave() override { return Next("stop save"); }
    void StopPreviewFill() override { m_asked.push_back("stop preview"); }
    int SkipAll() override { return Next("skip all"); }
    bool AskClose() override { return Next("close?") == 1; }

    std::deque<int> m_answers;
    std::vector<std::string> m_asked;

private:
    // The question is recorded before it is answered. Once the script runs out, every further
    // answer is 1, so an unscripted question is answered with yes or stop.
    int Next(const char* what) {
        m_asked.push_back(what);
        int answer = m_answers.empty() ? 1 : m_answers.front();
        if (!m_answers.empty()) m_answers.pop_front();
        return answer;
    }
};

TEST(CloseSequence, ModeRunningWorkerAndAnswersGiveTheDecision) {
    struct Case {
        const char* name;
        bool single;
        CWorkerFlags running;   // when the close starts
        CWorkerFlags afterAsk;  // after the questions
        std::deque<int> answers;
        CloseDecision decision;
        std::vector<std::string> asked;
    };
    const CWorkerFlags none;
    CWorkerFlags parse;
    parse.bParse = true;
    CWorkerFlags save;
    save.bSave = true;
    CWorkerFlags preview;
    preview.bPreviewFill = true;
    CWorkerFlags multi;
    multi.bMultiFile = true;
    // Reading one row: in "parse stopped, still running" the answer 1 stops the parse and the next
    // 1 confirms the close. The parse flag is still set after the questions, so the close is
    // deferred rather than done at once.
    const Case cases[] = {
        {"idle yes", true, none, none, {1}, CloseDecision::CloseNow, {"close?"}},
        {"idle no", true, none, none, {0}, CloseDecision::Stay, {"close?"}},
        {"parse declined", true, parse, parse, {0}, CloseDecision::Stay, {"stop parse"}},
        {"parse stopped, close no", true, parse, parse, {1, 0}, CloseDecision::Stay, {"stop parse", "close?"}},
        {"parse stopped, still running", true, parse, parse, {1, 1}, CloseDecision::CloseDeferred, {"stop parse", "close?"}},
        {"parse ended meanwhile", true, parse, none, {1, 1}, CloseDecision::CloseNow, {"stop parse", "close?"}},
        {"save declined", true, save, save, {0}, CloseDecision::Stay, {"stop save"}},
        {"save stopped", true, save, save, {1, 1}, CloseDecision::CloseDeferred, {"stop save", "close?"}},
        // The fill goes on while the question is open; only a confirmed close stops it.
        {"preview fill", true, preview, preview, {1}, CloseDecision::CloseDeferred, {"close?", "stop preview"}},
        {"preview fill, close no", true, preview, preview, {0}, CloseDecision::Stay, {"close?"}},
        {"preview fill ended meanwhile", true, preview, none, {1}, CloseDecision::CloseNow, {"close?"}},
        {"multi declined", false, multi, multi, {0}, CloseDecision::Stay, {"skip all"}},
        {"multi skipped", false, multi, multi, {1, 1}, CloseDecision::CloseDeferred, {"skip all", "close?"}},
        {"multi mode idle", false, none, none, {1}, CloseDecision::CloseNow, {"close?"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> closeRequested{false};
        int calls = 0;
        CWorkerFlags before = c.running, after = c.afterAsk;
        // The first call returns the flags from when the close starts and every later call returns
        // the flags after the questions. This lets "ended meanwhile" rows turn CloseDeferred into
        // CloseNow.
        CCloseSequence close([&] { return calls++ == 0 ? before : after; }, closeRequested);
        ScriptedCloseHost host;
        host.m_answers = c.answers;
        EXPECT_EQ(close.Run(c.single, host), c.decision);
        EXPECT_EQ(host.m_asked, c.asked);
        // The close-requested flag is raised for both kinds of close and stays down only for Stay.
        EXPECT_EQ(closeRequested.load(), c.decision != CloseDecision::Stay);
    }
}

TEST(CloseSequence, ARequestedCloseEndsWithoutAskingOnceTheWorkersHaveEnded) {
    std::atomic<bool> closeRequested{false};
    CWorkerFlags flags;
    flags.bParse = true;
    // The lambda captures the flags by reference, so clearing bParse between the two runs is seen
    // by the second run.
    CCloseSequence close([&] { return flags; }, closeRequested);
    ScriptedCloseHost host;
    // The empty script answers 1 to both questions. The first run defers the close because the
    // parse is still running.
    ASSERT_EQ(close.Run(true, host), CloseDecision::CloseDeferred);

    // The repair page's timer sees the parse end and closes the window again.
    flags.bParse = false;
    host.m_asked.clear();
    // With the close already requested and the workers ended, the sequence closes at once and asks
    // nothing.
    EXPECT_EQ(close.Run(true, host), CloseDecision::CloseNow);
    EXPECT_TRUE(host.m_asked.empty());
    EXPECT_TRUE(closeRequested.load());
}

class FakeGuard : public IInstanceGuard {
public:
    bool IsAlreadyRunning(const std::wstring& name) override {
        m_name = name;
        return m_bRunning;
    }
    bool m_bRunning = false;
    std::wstring m_name;
};

class FakeProcesses : public IProcessProbe {
public:
    bool IsProcessRunning(const std::wstring& name) override {
        m_names.push_back(name);
        // This is a post-decrement, so a count of 2 answers running, running, then not running.
        // The checks therefore probe three times and ask twice before going on.
        return m_nRunningFor-- > 0;
    }
    int m_nRunningFor = 0;  // answers "running" this many times
    std::vector<std::wstring> m_names;
};

const std::wstring kExcelQuestion =
    L"An instance of excel is running on your system. Please close all the instances of excel and then Click Ok.";

// When the guard reports a running copy, the checks return 1 after one message and before any
// process is probed. The guard is asked about a name whose last 22 characters are checked.
TEST(StartUpChecks, SecondCopyIsToldAndExitsOneBeforeTheExcelTest) {
    ScriptedMessages messages;
    FakeGuard guard;
    guard.m_bRunning = true;
    FakeProcesses processes;
    processes.m_nRunningFor = 5;
    EXPECT_EQ(VxRunStartUpChecks(guard, processes), 1);
    EXPECT_EQ(messages.m_shown, std::vector<std::wstring>{L"Application is already running"});
    EXPECT_EQ(messages.m_captions, std::vector<std::wstring>{L"Vexmora for Excel"});
    EXPECT_TRUE(processes.m_names.empty());
    EXPECT_EQ(guard.m_name.substr(guard.m_name.size() - 22), L"_VexmoraForExcelv11.05");
}

TEST(StartUpChecks, ExcelQuestionRepeatsOnOkAndCancelExits) {
    {
        ScriptedMessages messages;
        messages.m_answers = {VxAnswer::Ok, VxAnswer::Ok};
        FakeGuard guard;
        FakeProcesses processes;
        processes.m_nRunningFor = 2;
        // A return of -1 means start-up goes on: the third probe finds nothing running after two
        // Ok answers.
        EXPECT_EQ(VxRunStartUpChecks(guard, processes), -1);
        EXPECT_EQ(messages.m_shown, (std::vector<std::wstring>{kExcelQuestion, kExcelQuestion}));
        EXPECT_EQ(processes.m_names.size(), 3u);
        EXPECT_EQ(processes.m_names[0], L"excel.exe");
    }
    {
        ScriptedMessages messages;
        messages.m_answers = {VxAnswer::Ok, VxAnswer::Cancel};
        FakeGuard guard;
        FakeProcesses processes;
        processes.m_nRunningFor = 10;
        // Cancel at the second question ends start-up with 1, even though the process still counts
        // as running.
        EXPECT_EQ(VxRunStartUpChecks(guard, processes), 1);
        EXPECT_EQ(messages.m_shown.size(), 2u);
    }
    {
        ScriptedMessages messages;
        FakeGuard guard;
        FakeProcesses processes;
        EXPECT_EQ(VxRunStartUpChecks(guard, processes), -1);
        EXPECT_TRUE(messages.m_shown.empty());
    }
}

}  // namespace

// Each argument becomes text. Valid UTF-8 is decoded, while the invalid leading bytes and the tab
// come out as escaped text, as the expected list shows.
TEST(StartUpChecks, ToolkitArgumentsAreTextWhateverTheirBytes) {
    const char* argv[] = {"/opt/vx/VexmoraExcel", "--display=:1", "\xff\xfe odd.xls", "Gr\xc3\xb6\xc3\x9f" "e.xls",
                          "a\tb", nullptr};
    const std::vector<std::wstring> expected = {L"/opt/vx/VexmoraExcel", L"--display=:1", L"\\xFF\\xFE odd.xls",
                                                L"Gr\u00f6\u00dfe.xls", L"a\\tb"};
    EXPECT_EQ(VxToolkitArguments(5, argv), expected);
    // A count of zero with no list at all gives an empty result.
    EXPECT_TRUE(VxToolkitArguments(0, nullptr).empty());
    // A count past the list's end stops at its end.
    EXPECT_EQ(VxToolkitArguments(9, argv).size(), 5u);
}
