// The real program under Xvfb: started with its own home folder, refused as a second copy, and
// closed through the window manager's close request.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "GuiTestSupport.h"

// Last: the X headers define macros that clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

class Program {
public:
    // tmp: the program's TMPDIR when not empty.
    Program(const std::filesystem::path& home, const std::filesystem::path& log,
            const std::filesystem::path& tmp = {}) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_CONFIG_HOME=", 0) == 0) continue;
            if (!tmp.empty() && entry.rfind("TMPDIR=", 0) == 0) continue;
            env.push_back(entry);
        }
        env.push_back("HOME=" + home.string());
        if (!tmp.empty()) env.push_back("TMPDIR=" + tmp.string());
        env.push_back("ASAN_OPTIONS=detect_leaks=1:exitcode=66");
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
        char exe[] = VX_SHELL_EXE;
        char* argv[] = {exe, nullptr};
        if (posix_spawn(&m_pid, exe, &actions, nullptr, argv, envp.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (m_pid > 0 && !m_bExited) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t Pid() const { return m_pid; }
    // The exit code, or -1 when it has not ended within the time.
    int WaitExit(std::chrono::seconds limit) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_bExited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

private:
    pid_t m_pid = -1;
    bool m_bExited = false;
};

// The mapped top-level windows of a process, newest last (found through _NET_WM_PID).
class XClient {
public:
    XClient() : m_display(XOpenDisplay(nullptr)) {}
    ~XClient() {
        if (m_display) XCloseDisplay(m_display);
    }
    bool Ok() const { return m_display != nullptr; }

    std::vector<Window> WindowsOf(pid_t pid) {
        std::vector<Window> found;
        Atom pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
        Window root = DefaultRootWindow(m_display), parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, root, &root, &parent, &children, &count)) return found;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(m_display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            Atom type;
            int format;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(m_display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                                   &items, &after, &data) == Success && data) {
                if (items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid)
                    found.push_back(children[i]);
                XFree(data);
            }
        }
        if (children) XFree(children);
        return found;
    }

    std::vector<Window> WaitForWindows(pid_t pid, size_t atLeast, std::chrono::seconds limit) {
        const auto end = Clock::now() + limit;
        std::vector<Window> windows;
        while (Clock::now() < end) {
            windows = WindowsOf(pid);
            if (windows.size() >= atLeast) return windows;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return windows;
    }

    wxSize SizeOf(Window window) {
        XWindowAttributes attributes;
        XGetWindowAttributes(m_display, window, &attributes);
        return wxSize(attributes.width, attributes.height);
    }

    // What a window manager sends when the user closes a window.
    void RequestClose(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, window, False, NoEventMask, &event);
        XFlush(m_display);
    }

    // Gives the window the keyboard and presses Return through the test extension.
    bool PressReturn(Window window) {
        std::string id = std::to_string(window);
        return Run({"xdotool", "windowfocus", "--sync", id.c_str()}) == 0 && Run({"xdotool", "key", "Return"}) == 0;
    }

private:
    static int Run(std::vector<const char*> args) {
        args.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, args[0], nullptr, nullptr, const_cast<char**>(args.data()), environ) != 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    Display* m_display;
};

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Program, SecondCopyIsRefusedAndTheFirstClosesThroughTheCloseRequest) {
    VX_REQUIRE_APP();
    if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
    const std::filesystem::path home = ShellApp::Home() / "program-home";
    std::filesystem::create_directories(home);
    const std::filesystem::path log = ShellApp::Home() / "program.log";
    XClient x;
    ASSERT_TRUE(x.Ok());

    Program first(home, log);
    ASSERT_GT(first.Pid(), 0);
    std::vector<Window> frame = x.WaitForWindows(first.Pid(), 1, std::chrono::seconds(30));
    ASSERT_EQ(frame.size(), 1u) << ReadText(log);
    EXPECT_GE(x.SizeOf(frame[0]).x, 1000);

    // The second copy says so in a message box and ends with 1 once it is closed.
    {
        Program second(home, log);
        std::vector<Window> box = x.WaitForWindows(second.Pid(), 1, std::chrono::seconds(30));
        ASSERT_EQ(box.size(), 1u) << ReadText(log);
        EXPECT_LT(x.SizeOf(box[0]).x, 800);  // a message box, not a main window
        x.RequestClose(box[0]);
        EXPECT_EQ(second.WaitExit(std::chrono::seconds(20)), 1) << ReadText(log);
    }

    // The window manager's close: the program asks whether to close; Return answers Yes.
    x.RequestClose(frame[0]);
    std::vector<Window> withQuestion = x.WaitForWindows(first.Pid(), 2, std::chrono::seconds(20));
    ASSERT_EQ(withQuestion.size(), 2u) << ReadText(log);
    Window question = withQuestion[0] == frame[0] ? withQuestion[1] : withQuestion[0];
    ASSERT_TRUE(x.PressReturn(question));
    EXPECT_EQ(first.WaitExit(std::chrono::seconds(30)), 0) << ReadText(log);
    const std::string output = ReadText(log);
    EXPECT_EQ(output.find("ERROR: AddressSanitizer"), std::string::npos) << output;
    EXPECT_EQ(output.find("ERROR: LeakSanitizer"), std::string::npos) << output;
    EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
}

TEST(Program, EachSignalEndsTheProgramOnItsWindowThreadAndLeavesNoTemporaryFile) {
    VX_REQUIRE_APP();
    XClient x;
    ASSERT_TRUE(x.Ok());
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const std::filesystem::path home = ShellApp::Home() / "signal-home";
        const std::filesystem::path tmp = ShellApp::Home() / "signal-tmp";
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(tmp);
        const std::filesystem::path log = ShellApp::Home() / "signal.log";
        Program program(home, log, tmp);
        ASSERT_GT(program.Pid(), 0);
        ASSERT_EQ(x.WaitForWindows(program.Pid(), 1, std::chrono::seconds(30)).size(), 1u) << ReadText(log);
        kill(program.Pid(), signal);
        EXPECT_EQ(program.WaitExit(std::chrono::seconds(20)), 128 + signal) << ReadText(log);
        EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "the private temporary folder went with the program";
        std::filesystem::remove_all(tmp);
    }
}

}  // namespace
