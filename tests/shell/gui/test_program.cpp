// The real program under Xvfb: started with its own home folder, refused as a second copy, and
// closed through the window manager's close request.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <iterator>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "GuiTestSupport.h"

#include <wx/aui/auibar.h>

#include "shell/CViewManger.h"
#include "shell/CZRExcelDoc.h"
#include "shell/ShellCommands.h"
#include "shell/wx/CMainFrame.h"
#include "shell/wx/WxCommandIds.h"

// Last: the X headers define macros that clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include "ServerPixels.h"
#include <fcntl.h>

extern char** environ;

using Clock = std::chrono::steady_clock;

namespace {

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
            // Tool tips and menus (override-redirect windows) are no windows of the program's own.
            if (!XGetWindowAttributes(m_display, children[i], &attributes) || attributes.map_state != IsViewable ||
                attributes.override_redirect)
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

    // The window's top-left corner on the screen.
    wxPoint OriginOf(Window window) {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
        return wxPoint(x, y);
    }

    void Raise(Window window) {
        XRaiseWindow(m_display, window);
        XFlush(m_display);
    }

    // Gives the window the keyboard and types the text, then presses Return.
    bool TypeAndReturn(Window window, const std::string& text) {
        std::string id = std::to_string(window);
        return Run({"xdotool", "windowfocus", "--sync", id.c_str()}) == 0 &&
               Run({"xdotool", "type", "--delay", "30", text.c_str()}) == 0 && Run({"xdotool", "key", "Return"}) == 0;
    }

    // The window's pixels, saved as PNG in the build tree.
    void Screenshot(Window window, const std::string& name) {
        SaveServerPixels(wxRect(OriginOf(window), SizeOf(window)),
                         std::filesystem::path(VX_BINARY_DIR) / "tests" / "shell" / "gui" / (name + ".png"));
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

// The process's processor time so far (user and system ticks).
long long CpuTicks(pid_t pid) {
    std::string stat = [&] {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }();
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return utime + stime;
}

// True while any process has pid as its parent (the package engine, a converter).
bool HasChildren(pid_t pid) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        std::ifstream in(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 2));
        std::string state;
        long long parent = 0;
        if (fields >> state >> parent && parent == pid) return true;
    }
    return false;
}

// Waits until the program has done its work: no child runs and its processor time stood still
// for a second. False when that did not happen within the time.
bool WaitSettled(pid_t pid, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    long long last = -2;
    int still = 0;
    while (Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const long long now = CpuTicks(pid);
        if (now < 0) return false;
        still = (now == last && !HasChildren(pid)) ? still + 1 : 0;
        last = now;
        if (still >= 4) return true;
    }
    return false;
}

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

// Where a user clicks: the centres of the tool bar's buttons and of the page buttons, as offsets
// from the main window's top-left corner, read from this process's own main window (the same
// build, display and size as the program's).
struct ClickMap {
    std::map<std::string, wxPoint> at;
};

ClickMap MeasureClicks() {
    ClickMap map;
    CMainFrame& frame = *ShellApp::App()->GetMainFrame();
    CViewManger& views = ShellApp::App()->GetViewManager();
    const wxPoint origin = frame.GetScreenPosition();
    wxAuiToolBar* tools = frame.GetAuiToolBar();
    for (auto [name, command] : {std::pair<const char*, int>{"repair", VxCmd::Repair}, {"save", VxCmd::SaveFile}}) {
        const wxRect r = tools->GetToolRect(VxWxId(command));
        map.at[name] = tools->ClientToScreen(r.GetPosition() + wxPoint(r.width / 2, r.height / 2)) - origin;
    }
    auto page = [&](int index, const char* name, int command) {
        wxWindow* window = dynamic_cast<wxWindow*>(views.GetView(index));
        wxWindow* button = wxWindow::FindWindowById(VxWxId(command), window);
        if (!button) return;
        const wxSize size = button->GetClientSize();
        map.at[name] = button->ClientToScreen(wxPoint(size.x / 2, size.y / 2)) - origin;
    };
    const std::pair<void (*)(CViewManger&), int> shows[] = {
        {[](CViewManger& v) { v.SetSaveOptionView(); }, VxPage::SaveOption},
        {[](CViewManger& v) { v.SetSaveOptionView2007(); }, VxPage::SaveOption2007},
        {[](CViewManger& v) {
             v.SetSaveOptionView();
             v.NextView();
             v.NextView();
         },
         VxPage::SavedStatus},
        {[](CViewManger& v) { v.SetSavedStatusView2007(); }, VxPage::SavedStatus2007},
    };
    for (const auto& [show, index] : shows) {
        show(views);
        views.SwitchView();
        Pump(200);
        const std::string suffix = "_" + std::to_string(index);
        page(index, ("browse" + suffix).c_str(), 61459);
        page(index, ("save" + suffix).c_str(), 61491);
        page(index, ("new" + suffix).c_str(), 61456);
    }
    views.SetCCFSSelectFileView();
    views.SwitchView();
    Pump(200);
    return map;
}

// The built program, started from the build's own folder with nothing pointed elsewhere, repairs a
// small .xls and a small .xlsx to their saved pages, driven by the pointer and the keyboard only.
TEST(Program, RepairsAnXlsAndAnXlsxToTheirSavedPagesFromTheBuildLayout) {
    VX_REQUIRE_APP();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The walk times its clicks for the program as users run it; under a sanitizer's slowdown
    // a click meant for one page can reach the next, so it runs in the plain build only.
    GTEST_SKIP() << "the plain build walks the program";
#endif
    if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
    namespace fs = std::filesystem;
    const fs::path exe = VX_SHELL_EXE;
    // The build puts the package engine beside the application.
    ASSERT_TRUE(fs::exists(exe.parent_path() / "VexmoraForExcelU"));

    const fs::path home = ShellApp::Home() / "layout-home";
    const fs::path in = home / "in";
    fs::create_directories(in);
    fs::copy_file(fs::path(VX_TEST_DATA) / "xls" / "namesdemo.xls", in / "Names.xls");
    fs::copy_file(fs::path(VX_TEST_DATA) / "xlsx" / "51519.xlsx", in / "Book.xlsx");
    const fs::path log = ShellApp::Home() / "layout.log";
    const ClickMap clicks = MeasureClicks();
    CMainFrame& mine = *ShellApp::App()->GetMainFrame();
    const wxSize mySize = mine.GetSize();
    // This process's window steps aside while the program's takes the clicks.
    struct Aside {
        CMainFrame& frame;
        explicit Aside(CMainFrame& f) : frame(f) {
            frame.Hide();
            Pump(200);
        }
        ~Aside() {
            frame.Show();
            Pump(300);
        }
    } aside(mine);

    XClient x;
    ASSERT_TRUE(x.Ok());
    Program program(home, log);
    ASSERT_GT(program.Pid(), 0);
    std::vector<Window> frame = x.WaitForWindows(program.Pid(), 1, std::chrono::seconds(30));
    ASSERT_EQ(frame.size(), 1u) << ReadText(log);
    ASSERT_TRUE(WaitSettled(program.Pid(), std::chrono::seconds(30)));
    EXPECT_EQ(x.SizeOf(frame[0]), mySize);
    wxUIActionSimulator sim;
    auto click = [&](const std::string& name) {
        auto it = clicks.at.find(name);
        ASSERT_NE(it, clicks.at.end()) << name;
        x.Raise(frame[0]);
        const wxPoint at = x.OriginOf(frame[0]) + it->second;
        sim.MouseMove(at);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        sim.MouseMove(at);
        sim.MouseClick();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Away from the button, so that no tool tip stays.
        sim.MouseMove(x.OriginOf(frame[0]) + wxPoint(5, x.SizeOf(frame[0]).y - 5));
    };
    // Answers the dialog the program opened with a typed path.
    auto answerDialog = [&](const std::string& path) {
        std::vector<Window> windows = x.WaitForWindows(program.Pid(), 2, std::chrono::seconds(20));
        ASSERT_EQ(windows.size(), 2u) << "no dialog came " << ReadText(log);
        const Window dialog = windows[0] == frame[0] ? windows[1] : windows[0];
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_TRUE(x.TypeAndReturn(dialog, path));
        // A folder chooser may first go into the typed folder; a second Return takes it.
        for (int i = 0; i < 2 && x.WindowsOf(program.Pid()).size() > 1; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            if (x.WindowsOf(program.Pid()).size() > 1) x.PressReturn(dialog);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(x.WindowsOf(program.Pid()).size(), 1u) << "the dialog stayed";
    };

    struct Road {
        const char* file;
        int options, saved;
        std::vector<std::string> outputs;
    };
    const Road roads[] = {
        {"Names.xls", VxPage::SaveOption, VxPage::SavedStatus, {"Names(Vexmora).xls"}},
        {"Book.xlsx", VxPage::SaveOption2007, VxPage::SavedStatus2007, {"Book(Vexmora)_01.xlsx", "Book(Vexmora)_02.xlsx"}},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.file);
        const std::string stem = fs::path(road.file).extension() == ".xls" ? "program_xls" : "program_xlsx";
        const fs::path out = home / ("out " + stem);
        fs::create_directories(out);
        // Select (Alt+S), the file typed into the open dialog.
        std::string id = std::to_string(frame[0]);
        x.Raise(frame[0]);
        ASSERT_EQ(std::system(("xdotool windowfocus --sync " + id + " key alt+s").c_str()), 0);
        answerDialog((in / road.file).string());
        click("repair");
        ASSERT_TRUE(WaitSettled(program.Pid(), std::chrono::seconds(120)));
        x.Screenshot(frame[0], stem + "_preview");
        ASSERT_EQ(x.WindowsOf(program.Pid()).size(), 1u) << "a message box came " << ReadText(log);
        click("save");
        ASSERT_TRUE(WaitSettled(program.Pid(), std::chrono::seconds(30)));
        click("browse_" + std::to_string(road.options));
        answerDialog(out.string() + "/");
        click("save_" + std::to_string(road.options));
        ASSERT_TRUE(WaitSettled(program.Pid(), std::chrono::seconds(120)));
        x.Screenshot(frame[0], stem + "_saved");
        ASSERT_EQ(x.WindowsOf(program.Pid()).size(), 1u) << "a message box came " << ReadText(log);
        for (const std::string& name : road.outputs) {
            EXPECT_TRUE(fs::exists(out / name)) << name;
            EXPECT_GT(fs::exists(out / name) ? fs::file_size(out / name) : 0u, 0u) << name;
        }
        click("new_" + std::to_string(road.saved));
        ASSERT_TRUE(WaitSettled(program.Pid(), std::chrono::seconds(30)));
    }

    // Closed as the window manager closes it; Return answers Yes.
    x.RequestClose(frame[0]);
    std::vector<Window> withQuestion = x.WaitForWindows(program.Pid(), 2, std::chrono::seconds(20));
    if (withQuestion.size() == 2) x.PressReturn(withQuestion[0] == frame[0] ? withQuestion[1] : withQuestion[0]);
    EXPECT_EQ(program.WaitExit(std::chrono::seconds(30)), 0) << ReadText(log);
}

}  // namespace
