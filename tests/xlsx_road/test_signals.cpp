// xlsrepair told to stop by a signal: the package engine it runs is ended and reaped, and no
// temporary or partial file is left; a later run removes what a killed one left.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <thread>

#include "platform/cmdline/PackageEngineCommandLine.h"
#include "tests/package_engine/PackageTestSupport.h"
#include "tests/support/DeadPid.h"
#include "tests/xlsx_road/LargeWorkbook.h"
#include "tests/xlsx_road/XlsxRoadTestUtil.h"

using xlsxroad::Eventually;
using xlsxroad::LargeWorkbook;
using xlsxroad::ReadFile;
using xlsxroad::TempDir;
using xlsxroad::WriteFile;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(fs::relative(it->path(), folder).string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& n : names) text += n + "\n";
    return text;
}

bool ProcessGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// One run of xlsrepair with TMPDIR of its own and its output in a file.
class ToolRun {
public:
    // program: the xlsrepair to run (a copy may sit beside a stand-in engine).
    ToolRun(const fs::path& program, const std::vector<std::string>& args, const fs::path& tmp,
            const fs::path& outFile) {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setenv("TMPDIR", tmp.c_str(), 1);
            if (std::freopen(outFile.c_str(), "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr)
                ::_exit(127);
            std::vector<char*> argv = {const_cast<char*>(program.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
    }
    ~ToolRun() {
        if (m_pid > 0 && !m_bReaped) {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
    }
    pid_t pid() const { return m_pid; }
    // The wait status.
    int Wait() {
        int status = 0;
        if (!m_bReaped) {
            ::waitpid(m_pid, &status, 0);
            m_status = status;
            m_bReaped = true;
        }
        return m_status;
    }

private:
    pid_t m_pid = -1;
    bool m_bReaped = false;
    int m_status = 0;
};

class Signals : public ::testing::Test {
protected:
    void SetUp() override {
        tmp = dir.path() / "tmp";
        out = dir.path() / "out";
        fs::create_directories(tmp);
        fs::create_directories(out);
    }
    // A copy of xlsrepair beside a stand-in package engine (a shell script running body).
    fs::path ToolWithEngine(const std::string& body) {
        const fs::path bin = dir.path() / "bin";
        fs::create_directories(bin);
        fs::copy_file(VX_XLSREPAIR_PATH, bin / "xlsrepair", fs::copy_options::overwrite_existing);
        xlsxroad::WriteFakeEngine(bin, body);
        return bin / "xlsrepair";
    }

    TempDir dir;
    fs::path tmp, out;
};

}  // namespace

TEST_F(Signals, EachSignalEndsAndReapsTheEngineAndLeavesNoFile) {
    struct Case {
        int signal;
        const char* engine;  // what the stand-in engine does once it has made its work files
    };
    const Case cases[] = {
        {SIGTERM, "exec sleep 60"},
        {SIGINT, "exec sleep 60"},
        {SIGHUP, "exec sleep 60"},
        // An engine that does not end when asked is killed after the grace period.
        {SIGTERM, "trap '' TERM; exec sleep 60"},
    };
    fs::path source = dir.path() / "book.xlsx";
    WriteFile(source, "PK");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + ", engine: " + c.engine);
        const fs::path program =
            ToolWithEngine("echo $$ > \"$here/engine.pid\"\necho work > \"$TMPDIR/VexmoraForExcelU-run/part\"\n" +
                           std::string(c.engine));
        fs::remove(dir.path() / "bin" / "engine.pid");
        ToolRun run(program, {source.string(), out.string()}, tmp, dir.path() / "stdout");
        ASSERT_TRUE(Eventually([&] { return !ReadFile(dir.path() / "bin" / "engine.pid").empty(); }));
        const pid_t engine = std::stoi(ReadFile(dir.path() / "bin" / "engine.pid"));
        ASSERT_TRUE(Eventually([&] { return !Entries(tmp).empty() && Joined(Entries(tmp)).find("part") != std::string::npos; }));

        ::kill(run.pid(), c.signal);
        const int status = run.Wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        EXPECT_TRUE(ProcessGone(engine)) << "the engine was ended and reaped";
        EXPECT_EQ(Joined(Entries(tmp)), "") << "no temporary file is left";
        EXPECT_EQ(Joined(Entries(out)), "");
        EXPECT_EQ(ReadFile(dir.path() / "stdout"), "") << "nothing is reported of the broken-off run";
    }
}

TEST_F(Signals, SigtermDuringAnXlsxSaveLeavesNoPartialFile) {
    // The real engine on a workbook large enough that its save takes a while; the program is
    // held the moment the save's first partial file appears, and told to stop.
    const fs::path source = dir.path() / "large.xlsx";
    WriteFile(source, xlsxroad::LargeWorkbook(60000));
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, out.c_str(), IN_CREATE), 0);
    ToolRun run(VX_XLSREPAIR_PATH, {source.string(), out.string()}, tmp, dir.path() / "stdout");
    std::string partial;
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (partial.empty() && std::chrono::steady_clock::now() < end) {
        pollfd pfd{watch, POLLIN, 0};
        ::poll(&pfd, 1, 100);
        alignas(inotify_event) char buffer[4096];
        const ssize_t n = ::read(watch, buffer, sizeof buffer);
        for (ssize_t pos = 0; n > 0 && pos < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + pos);
            if (event->len > 0 && std::string(event->name).rfind(".vx-save-", 0) == 0) {
                ::kill(run.pid(), SIGSTOP);
                partial = event->name;
                break;
            }
            pos += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    ASSERT_FALSE(partial.empty()) << "the save made no partial file; output: " << ReadFile(dir.path() / "stdout");
    EXPECT_TRUE(fs::exists(out / partial)) << "held while the partial file exists";
    EXPECT_EQ(ReadFile(dir.path() / "stdout"), "") << "held before the save ended";

    ::kill(run.pid(), SIGTERM);
    ::kill(run.pid(), SIGCONT);
    const int status = run.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(Joined(Entries(out)), "") << "no partial (and no unfinished) result is left";
    EXPECT_EQ(Joined(Entries(tmp)), "");
}

TEST_F(Signals, ALaterRunRemovesWhatAKilledRunOfThisUserLeft) {
    const fs::path book = fs::path(VX_TEST_DATA) / "xls" / "50756.xls";
    ASSERT_TRUE(fs::exists(book)) << book;
    // What killed runs left: their private folder below TMPDIR and partial files in the
    // destination, both named with their process id; beside them names of a running process
    // (this one) and names of other forms, which stay.
    // A run whose id looks gone but that holds its locks (a run of another process id namespace
    // sharing the folders) keeps its folder and partial file; so do folders of the user's that
    // only look like ours.
    const pid_t dead = VxTestDeadPid();
    const std::string alive = std::to_string(::getpid());
    const std::string gone = std::to_string(dead);
    fs::create_directories(tmp / ("VexmoraExcel-" + gone + "-0123456789abcdef") / "x_work");
    WriteFile(tmp / ("VexmoraExcel-" + gone + "-0123456789abcdef") / "x_work" / "sheet1.xml", "<x/>");
    fs::create_directories(tmp / ("VexmoraExcel-" + gone + "-00112233445566ff-gone"));
    fs::create_directories(tmp / ("VexmoraExcel-" + alive + "-d4e5f6d4e5f6d4e5"));
    fs::create_directories(tmp / ("VexmoraExcel-" + gone + "-fedcba9876543210"));
    fs::create_directories(tmp / ("VexmoraExcel-" + gone + "-mydata"));
    fs::create_directories(tmp / ("VexmoraExcel-" + gone + "-0123456789abcdef-data"));
    fs::create_directories(tmp / "VexmoraExcel-notapid");
    WriteFile(out / (".vx-save-" + gone + "-0123456789abcdef.xlsx"), "partial");
    WriteFile(out / (".vx-save-" + gone + "-0123456789abcdef.tmp"), "partial");
    WriteFile(out / (".vx-save-" + alive + "-0123456789abcdef.xlsx"), "being written");
    WriteFile(out / (".vx-save-" + gone + "-fedcba9876543210.xlsx"), "being written elsewhere");
    WriteFile(out / (".vx-save-" + gone + "-short.xlsx"), "other form");
    WriteFile(out / "report.xlsx", "the user's");
    VxTestLockHolder heldFolder(tmp / ("VexmoraExcel-" + gone + "-fedcba9876543210"));
    VxTestLockHolder heldPartial(out / (".vx-save-" + gone + "-fedcba9876543210.xlsx"));
    ASSERT_TRUE(heldFolder.Held() && heldPartial.Held());

    ToolRun run(VX_XLSREPAIR_PATH, {book.string(), out.string()}, tmp, dir.path() / "stdout");
    const int status = run.Wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(dir.path() / "stdout");

    std::vector<std::string> kept = {"VexmoraExcel-" + alive + "-d4e5f6d4e5f6d4e5",
                                     "VexmoraExcel-" + gone + "-fedcba9876543210",
                                     "VexmoraExcel-" + gone + "-mydata",
                                     "VexmoraExcel-" + gone + "-0123456789abcdef-data", "VexmoraExcel-notapid"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(Joined(Entries(tmp)), Joined(kept));
    // The result and what stays.
    std::vector<std::string> left;
    int results = 0;
    for (const std::string& name : Entries(out)) {
        if (name.rfind("50756", 0) == 0 && fs::path(name).extension() == ".xls")
            ++results;
        else
            left.push_back(name);
    }
    EXPECT_EQ(results, 1);
    std::vector<std::string> expected = {".vx-save-" + alive + "-0123456789abcdef.xlsx",
                                         ".vx-save-" + gone + "-fedcba9876543210.xlsx",
                                         ".vx-save-" + gone + "-short.xlsx", "report.xlsx"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Joined(left), Joined(expected));
}

TEST_F(Signals, ACleanupRunInAnotherProcessIdNamespaceLeavesALiveRunAlone) {
    if (std::system("unshare --pid --fork true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no new process id namespace may be made here";
    const fs::path book = dir.path() / "book.xlsx";
    WriteFile(book, LargeWorkbook(2000));
    // The live run, held still once its private folder exists and is locked (a folder swept
    // before its maker locked it is made again under another name).
    ToolRun live(VX_XLSREPAIR_PATH, {book.string(), out.string()}, tmp, dir.path() / "live-stdout");
    const std::string prefix = "VexmoraExcel-" + std::to_string(live.pid()) + "-";
    std::string folder;
    auto lockedByAnother = [&](const std::string& name) {
        const int fd = ::open((tmp / name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);  // a lock taken here goes with the descriptor
        return held;
    };
    ASSERT_TRUE(Eventually([&] {
        for (const std::string& name : Entries(tmp))
            if (name.rfind(prefix, 0) == 0 && name.find('/') == std::string::npos && lockedByAnother(name)) folder = name;
        return !folder.empty();
    }));
    ::kill(live.pid(), SIGSTOP);
    const std::vector<std::string> before = Entries(out);

    // A run in a namespace of its own, sharing the temporary and the destination folder: there
    // the live run's process id names no process.
    const fs::path small = dir.path() / "small.xlsx";
    WriteFile(small, LargeWorkbook(10));
    ToolRun other("/usr/bin/unshare", {"--pid", "--fork", VX_XLSREPAIR_PATH, small.string(), out.string()}, tmp,
                  dir.path() / "other-stdout");
    const int otherStatus = other.Wait();
    EXPECT_TRUE(WIFEXITED(otherStatus) && WEXITSTATUS(otherStatus) == 0) << ReadFile(dir.path() / "other-stdout");
    EXPECT_TRUE(fs::is_directory(tmp / folder)) << "the live run's private folder stays";
    for (const std::string& name : before) EXPECT_TRUE(fs::exists(out / name)) << name << " stays";

    ::kill(live.pid(), SIGCONT);
    const int status = live.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(dir.path() / "live-stdout");
    int results = 0;
    for (const std::string& name : Entries(out)) results += name.rfind("book", 0) == 0 ? 1 : 0;
    EXPECT_EQ(results, 2) << Joined(Entries(out));
}

// The package engine started while its starter is killed: it ends at once, whether the starter
// was gone before the engine's main began or dies as the engine starts, and writes nothing.
TEST_F(Signals, TheEngineEndsWithAStarterKilledAsItStarts) {
    const fs::path book = dir.path() / "book.xlsx";
    WriteFile(book, LargeWorkbook(60000));
    const fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    fs::copy_file(VX_XLSREPAIR_PATH, bin / "xlsrepair");
    fs::copy_file(VX_PACKAGE_ENGINE_PROGRAM_PATH, bin / fs::path(VX_PACKAGE_ENGINE_PROGRAM_PATH).filename());
    // Orphans come to this process, which can then see them end.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    struct Subreaper {
        ~Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    } subreaper;

    // Every file below TMPDIR that is neither a folder nor empty: what the engine wrote.
    auto written = [&] {
        std::vector<std::string> files;
        for (const std::string& name : Entries(tmp)) {
            std::error_code ec;
            if (fs::is_regular_file(tmp / name, ec) && fs::file_size(tmp / name, ec) > 0) files.push_back(name);
        }
        return files;
    };
    auto reaped = [](pid_t pid) {
        return Eventually([pid] {
            int status = 0;
            return ::waitpid(pid, &status, WNOHANG) == pid;
        }, 5s);
    };

    {
        SCOPED_TRACE("the starter gone before the engine's main");
        const fs::path first = tmp / "First.xlsx";
        const fs::path second = tmp / "Second.xlsx";
        const std::string dead = std::to_string(VxTestDeadPid());
        const std::string parameters = VxBuildPackageEngineParameters(book.string(), first.string(), second.string());
        const pid_t engine = ::fork();
        if (engine == 0) {
            ::setenv("VX_STARTER_PID", dead.c_str(), 1);
            ::setenv("TMPDIR", tmp.c_str(), 1);
            ::execl(VX_PACKAGE_ENGINE_PROGRAM_PATH, VX_PACKAGE_ENGINE_PROGRAM_PATH, parameters.c_str(), nullptr);
            ::_exit(127);
        }
        int status = 0;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(::waitpid(engine, &status, 0), engine);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_EQ(Joined(written()), "");
    }

    struct Case {
        const char* name;
        std::chrono::milliseconds after;  // how long the engine has run when its starter is killed
    } cases[] = {{"the starter killed as it starts the engine", 0ms}, {"the starter killed once the engine runs", 300ms}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(tmp);
        fs::create_directories(tmp);
        ToolRun starter(bin / "xlsrepair", {book.string(), out.string()}, tmp, dir.path() / "stdout");
        // The engine: the starter's child, whichever thread started it.
        pid_t engine = -1;
        ASSERT_TRUE(Eventually([&] {
            std::error_code ec;
            for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(starter.pid()) + "/task", ec)) {
                std::istringstream children(ReadFile(task.path() / "children"));
                if (children >> engine) return true;
            }
            return false;
        }, 20s));
        std::this_thread::sleep_for(c.after);
        ::kill(starter.pid(), SIGKILL);
        starter.Wait();
        EXPECT_TRUE(reaped(engine)) << "the engine outlived its starter";
        EXPECT_EQ(Joined(written()), "") << "the engine wrote for a starter that is gone";
        EXPECT_EQ(Joined(Entries(out)), "");
    }
}
