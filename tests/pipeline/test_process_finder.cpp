#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/pipeline/CProcessManager.h"
#include "platform/process/VxProcess.h"
#include "tests/pipeline/PipelineTestUtil.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool ProcessGone(int pid) { return !fs::exists(fs::path("/proc") / std::to_string(pid)); }

// A long sleep under a program name of the test's own choosing, started by the test.
class ProbeProcess {
public:
    ProbeProcess(const fs::path& folder, const std::string& name) {
        const fs::path program = folder / name;
        fs::copy_file("/bin/sleep", program);
        fs::permissions(program, fs::perms::owner_all);
        std::string path = program.string();
        std::string seconds = "60";
        char* argv[] = {path.data(), seconds.data(), nullptr};
        if (posix_spawn(&m_pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) m_pid = -1;
    }
    ~ProbeProcess() {
        if (m_pid > 0 && !m_bReaped) {
            kill(m_pid, SIGKILL);
            Reap();
        }
    }
    int Reap() {
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_bReaped = true;
        return status;
    }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    bool m_bReaped = false;
};

std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

TEST(ProcessFinder, MatchesWholeNamesWithoutCaseAndEndsOnlyThoseProcesses) {
    TempDir dir;
    // Unique names, so no other process on the machine carries them.
    const std::string tag = std::to_string(getpid());
    const std::string name = "VxProbe" + tag + ".Exe";
    const std::string other = "VxOther" + tag + ".exe";
    ProbeProcess probe(dir.path(), name);
    ProbeProcess bystander(dir.path(), other);
    ASSERT_GT(probe.pid(), 0);
    ASSERT_GT(bystander.pid(), 0);

    CProcessManager finder;
    std::wstring found;
    ASSERT_TRUE(finder.GetProcessName(probe.pid(), found));
    EXPECT_EQ(found, Widen(name));

    struct Case {
        std::string name;
        bool matches;
    };
    const Case cases[] = {
        {name, true},
        {"vxprobe" + tag + ".exe", true},
        {"VXPROBE" + tag + ".EXE", true},
        {"xProbe" + tag + ".Exe", false},        // more characters before it in the real name
        {name + "x", false},                      // more characters after it
        {"VxProbe" + tag, false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(finder.IsProcessRunning(Widen(c.name)), c.matches) << c.name;

    // A name that matches nothing ends nothing.
    finder.TerminateProcesses(L"vxnothing" + Widen(tag) + L".exe");
    EXPECT_FALSE(ProcessGone(probe.pid()));

    finder.TerminateProcesses(Widen("VXPROBE" + tag + ".exe"));
    const int status = probe.Reap();
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(finder.IsProcessRunning(Widen(name)));
    EXPECT_TRUE(finder.IsProcessRunning(Widen(other))) << "the other process goes on";
}

TEST(ProcessFinder, NeverEndsItselfAndPassesOverProcessesThatAreGone) {
    CProcessManager finder;
    std::wstring self;
    ASSERT_TRUE(finder.GetProcessName(getpid(), self));
    EXPECT_FALSE(finder.TerminateProcessById(getpid()));
    std::wstring name = L"unchanged";
    EXPECT_FALSE(finder.GetProcessName(0, name));
    EXPECT_FALSE(finder.GetProcessName(0x7FFFFFF0, name));
    EXPECT_EQ(name, L"unchanged");
}

TEST(ChildProcess, OneArgumentExitStatusAndStandardError) {
    VxChildOptions options;
    options.program = "/bin/sh";
    const std::string argument = "T/a b'c\"dT/first T";
    options.arguments = {"-c", "printf '%s|%s|%s' \"$#\" \"$0\" \"$VX_PROBE_VALUE\" >&2; exit 7", argument};
    options.environment = {{"VX_PROBE_VALUE", "given"}};
    const VxChildResult run = VxRunChild(options);
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 7);
    EXPECT_EQ(run.errorText, "0|" + argument + "|given");
    EXPECT_TRUE(ProcessGone(run.pid)) << "reaped";
}

TEST(ChildProcess, MissingProgramIsNotStarted) {
    TempDir dir;
    VxChildOptions options;
    options.program = dir.path() / "no-such-program";
    const VxChildResult run = VxRunChild(options);
    EXPECT_FALSE(run.started);
    EXPECT_EQ(run.startError, ENOENT);
}

TEST(ChildProcess, StopEndsAChildThatIgnoresTheRequestAndReapsIt) {
    std::atomic<bool> stop{false};
    VxChildOptions options;
    options.program = "/bin/sh";
    options.arguments = {"-c", "trap '' TERM; exec sleep 60"};
    options.pStop = &stop;
    options.grace = 200ms;
    std::thread stopper([&] {
        std::this_thread::sleep_for(100ms);
        stop = true;
    });
    const auto start = std::chrono::steady_clock::now();
    const VxChildResult run = VxRunChild(options);
    const auto took = std::chrono::steady_clock::now() - start;
    stopper.join();
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.stopped);
    EXPECT_FALSE(run.exited);
    EXPECT_EQ(run.signal, SIGKILL);
    EXPECT_LT(took, 1s);
    EXPECT_TRUE(ProcessGone(run.pid)) << "no zombie is left";
}

TEST(ChildProcess, MuchStandardErrorNeverBlocksTheChild) {
    VxChildOptions options;
    options.program = "/bin/sh";
    options.arguments = {"-c", "head -c 2000000 /dev/zero | tr '\\0' x >&2; exit 0"};
    options.maxErrorBytes = 1000;
    const VxChildResult run = VxRunChild(options);
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errorText, std::string(1000, 'x'));
}
