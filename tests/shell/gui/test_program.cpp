// The real program under Xvfb: started with its own home folder, refused as a second copy, and
// closed through the window manager's close request.
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "GuiTestSupport.h"

#include <wx/aui/auibar.h>
#include <wx/textctrl.h>

#include "engine/automation/CSaveProcessManagerExcel.h"
#include "shell/CViewManger.h"
#include "shell/CZRExcelDoc.h"
#include "shell/ShellCommands.h"
#include "shell/pages/CSFSSavedStatusView.h"
#include "shell/wx/CMainFrame.h"
#include "shell/wx/WxCommandIds.h"
#include "engine/automation/WorkbookFileSetup.h"
#include "platform/xlsxreader/PackageWorkbookReader.h"
#include "shell/CSingleFileRules.h"
#include "tests/support/LeftOutWorkbook.h"
#include "platform/zip/ZipReader.h"
#include "platform/zip/ZipWriter.h"
#include "tests/support/RowsPackage.h"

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
    // tmp: the program's TMPDIR when not empty; bin: a folder searched before PATH; arguments:
    // its command line after its name.
    Program(const std::filesystem::path& home, const std::filesystem::path& log,
            const std::filesystem::path& tmp = {}, const std::filesystem::path& bin = {},
            std::vector<std::string> arguments = {}) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_CONFIG_HOME=", 0) == 0) continue;
            if (!tmp.empty() && entry.rfind("TMPDIR=", 0) == 0) continue;
            if (!bin.empty() && entry.rfind("PATH=", 0) == 0) entry = "PATH=" + bin.string() + ":" + entry.substr(5);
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
        std::vector<char*> argv = {exe};
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, exe, &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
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

// The mapped top-level windows of a process, newest last (found through _NET_WM_PID), and what
// a user or a window manager does with them.
class XClient {
public:
    XClient() : m_display(XOpenDisplay(nullptr)) {}
    ~XClient() {
        if (m_display && m_own) XDestroyWindow(m_display, m_own);
        if (m_display) XCloseDisplay(m_display);
    }
    bool Ok() const { return m_display != nullptr; }

    // Under a window manager each window sits in a frame of the manager's: the root window's
    // children and theirs are searched.
    std::vector<Window> WindowsOf(pid_t pid) {
        std::vector<Window> found;
        Collect(DefaultRootWindow(m_display), pid, 2, found);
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

    // Puts the text into the location field of the file dialog that is the window, whole, then
    // presses Return. Typed keys can go astray (the first ones may reach the dialog before its
    // location field has the keyboard), so the field's text is read back before the Return: its
    // selected text is the X server's primary selection. False when the field never held the
    // text whole.
    bool TypeAndReturn(Window window, const std::string& text) {
        std::string id = std::to_string(window);
        // Ctrl+L opens the location field; it is pressed once, as a second press closes it.
        if (Run({"xdotool", "windowfocus", "--sync", id.c_str()}) != 0 ||
            Run({"xdotool", "key", "--clearmodifiers", "ctrl+l"}) != 0)
            return false;
        for (int attempt = 0; attempt < 4; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            // Typing replaces what the field holds selected.
            if (Run({"xdotool", "windowfocus", "--sync", id.c_str()}) != 0 ||
                Run({"xdotool", "key", "--clearmodifiers", "ctrl+a"}) != 0 ||
                Run({"xdotool", "type", "--delay", "30", text.c_str()}) != 0)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            TakePrimary();
            if (Run({"xdotool", "key", "--clearmodifiers", "ctrl+a"}) != 0) return false;
            if (WaitForPrimary(std::chrono::seconds(3)) == text)
                return Run({"xdotool", "key", "Return"}) == 0;
        }
        return false;
    }

    // The window's pixels, saved as PNG in the build tree.
    void Screenshot(Window window, const std::string& name) {
        SaveServerPixels(wxRect(OriginOf(window), SizeOf(window)),
                         std::filesystem::path(VX_BINARY_DIR) / "tests" / "shell" / "gui" / (name + ".png"));
    }

    // The window with its frame, as the screen shows it.
    wxRect OuterRect(Window window) {
        int x = 0, y = 0;
        Window child = 0;
        XWindowAttributes attributes{};
        XGetWindowAttributes(m_display, window, &attributes);
        XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
        long extents[4] = {0, 0, 0, 0};  // left, right, top, bottom
        Atom type;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, window, XInternAtom(m_display, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                               XA_CARDINAL, &type, &format, &items, &after, &data) == Success && data) {
            if (items == 4)
                for (int i = 0; i < 4; ++i) extents[i] = reinterpret_cast<long*>(data)[i];
            XFree(data);
        }
        return wxRect(x - int(extents[0]), y - int(extents[2]), attributes.width + int(extents[0] + extents[1]),
                      attributes.height + int(extents[2] + extents[3]));
    }

    bool IsMaximized(Window window) {
        const Atom vert = XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
        Atom type;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        bool maximized = false;
        if (XGetWindowProperty(m_display, window, XInternAtom(m_display, "_NET_WM_STATE", False), 0, 32, False,
                               XA_ATOM, &type, &format, &items, &after, &data) == Success && data) {
            for (unsigned long i = 0; i < items; ++i) maximized |= reinterpret_cast<Atom*>(data)[i] == vert;
            XFree(data);
        }
        return maximized;
    }

    // Asks the window manager to maximise the window or to restore it, as its title bar's
    // button does.
    void Maximize(Window window, bool maximize) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(m_display, "_NET_WM_STATE", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = maximize ? 1 : 0;
        event.xclient.data.l[1] = static_cast<long>(XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
        event.xclient.data.l[2] = static_cast<long>(XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
        event.xclient.data.l[3] = 1;
        XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        XFlush(m_display);
    }

    // Moves the window, as dragging its title bar does.
    void Move(Window window, const wxPoint& to) {
        XMoveWindow(m_display, window, to.x, to.y);
        XFlush(m_display);
    }

    // Forgets the primary selection, so that only text selected after this call is read.
    void ForgetPrimary() { TakePrimary(); }
    // The primary selection's text once a client other than this one selected some; "" when
    // none did within the time.
    std::string SelectedText(std::chrono::seconds limit) { return WaitForPrimary(limit); }

    // Gives the window the keyboard and presses Return through the test extension.
    bool PressReturn(Window window) {
        std::string id = std::to_string(window);
        return Run({"xdotool", "windowfocus", "--sync", id.c_str()}) == 0 && Run({"xdotool", "key", "Return"}) == 0;
    }

private:
    void Collect(Window parent, pid_t pid, int depth, std::vector<Window>& found) {
        Window root = 0, up = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, parent, &root, &up, &children, &count)) return;
        const Atom pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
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
            bool mine = false;
            if (XGetWindowProperty(m_display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                   &after, &data) == Success && data) {
                mine = items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
                XFree(data);
            }
            if (mine)
                found.push_back(children[i]);
            else if (depth > 1)
                Collect(children[i], pid, depth - 1, found);
        }
        if (children) XFree(children);
    }

    // A window of this client's own, to own and receive the primary selection.
    Window OwnWindow() {
        if (!m_own) m_own = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        return m_own;
    }

    // Makes this client the owner of the primary selection, so that an old selection of the
    // program cannot pass for a new one.
    void TakePrimary() {
        XSetSelectionOwner(m_display, XA_PRIMARY, OwnWindow(), CurrentTime);
        XSync(m_display, False);
    }

    // The primary selection's text once another client has taken it; "" when none did in time.
    std::string WaitForPrimary(std::chrono::seconds limit) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            const Window owner = XGetSelectionOwner(m_display, XA_PRIMARY);
            if (owner != None && owner != OwnWindow()) return ReadPrimary(end);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }

    std::string ReadPrimary(Clock::time_point end) {
        const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        const Atom into = XInternAtom(m_display, "VX_TEST_PRIMARY", False);
        XConvertSelection(m_display, XA_PRIMARY, utf8, into, OwnWindow(), CurrentTime);
        XFlush(m_display);
        while (Clock::now() < end) {
            XEvent event;
            if (!XCheckTypedWindowEvent(m_display, OwnWindow(), SelectionNotify, &event)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            if (event.xselection.property == None) return {};
            Atom type;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            std::string text;
            if (XGetWindowProperty(m_display, OwnWindow(), into, 0, 1 << 16, True, AnyPropertyType, &type, &format,
                                   &items, &after, &data) == Success && data) {
                if (format == 8) text.assign(reinterpret_cast<const char*>(data), items);
                XFree(data);
            }
            return text;
        }
        return {};
    }

    static int Run(std::vector<const char*> args) {
        args.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, args[0], nullptr, nullptr, const_cast<char**>(args.data()), environ) != 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    Display* m_display;
    Window m_own = 0;
};

// The whole of a small file under /proc, or "" when it cannot be read: the process it describes
// may end at any moment, and a read of an ended process's files fails (ESRCH) half-way.
std::string ReadProcFile(const std::filesystem::path& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) text.clear();
        break;
    }
    close(fd);
    return text;
}

// The fields of /proc/<pid>/stat after the command name, or none when the process is gone.
std::vector<std::string> StatFields(const std::filesystem::path& stat) {
    std::vector<std::string> fields;
    const std::string text = ReadProcFile(stat);
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 > text.size()) return fields;
    std::istringstream in(text.substr(close + 2));
    for (std::string field; in >> field;) fields.push_back(field);
    return fields;
}

// The process's processor time so far (user and system ticks), -1 when it has ended.
long long CpuTicks(pid_t pid) {
    // Fields from the third: state, parent, ..., utime (14th), stime (15th).
    const std::vector<std::string> fields = StatFields("/proc/" + std::to_string(pid) + "/stat");
    if (fields.size() < 13 || fields[0] == "Z") return -1;
    return std::stoll(fields[11]) + std::stoll(fields[12]);
}

// True while a live process has pid as its parent (the package engine, a converter). A child
// that has ended and waits to be reaped does no work.
bool HasChildren(pid_t pid) {
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        const std::vector<std::string> fields = StatFields(it->path() / "stat");
        if (fields.size() >= 2 && fields[0] != "Z" && fields[1] == std::to_string(pid)) return true;
    }
    return false;
}

// Waits until the program has done its work: no child runs and it used at most one tick of
// processor time in a whole second (a page timer's poll may cost one on a loaded machine).
// False when that did not happen within the time, or when the program ended.
bool WaitSettled(pid_t pid, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    std::vector<long long> samples;
    while (Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const long long now = CpuTicks(pid);
        if (now < 0) return false;
        if (HasChildren(pid)) {
            samples.clear();
            continue;
        }
        samples.push_back(now);
        if (samples.size() >= 5 && samples.back() - samples[samples.size() - 5] <= 1) return true;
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
    for (auto [name, command] : {std::pair<const char*, int>{"repair", VxCmd::Repair},
                                 {"save", VxCmd::SaveFile},
                                 {"help", VxCmd::Help}}) {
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
        {[](CViewManger& v) { v.SetPreviewView2007(); }, VxPage::Preview2007},
    };
    for (const auto& [show, index] : shows) {
        show(views);
        views.SwitchView();
        Pump(200);
        const std::string suffix = "_" + std::to_string(index);
        page(index, ("browse" + suffix).c_str(), 61459);
        page(index, ("save" + suffix).c_str(), 61491);
        page(index, ("new" + suffix).c_str(), 61456);
        // The notes under the results' links: left of the field at their first line, and below
        // their last line near the field's lower right corner.
        if (auto* saved = dynamic_cast<CSavedStatusPageBase*>(views.GetView(index))) {
            const wxRect field = saved->GetNotesField()->GetRect();
            map.at["note_start" + suffix] = saved->ClientToScreen(field.GetTopLeft() + wxPoint(-10, 10)) - origin;
            map.at["note_end" + suffix] = saved->ClientToScreen(field.GetBottomRight() - wxPoint(30, 10)) - origin;
        }
        // The .xlsx preview's note under its two panes, left of the buttons: left of its first
        // line, and inside it near its lower right corner.
        if (index == VxPage::Preview2007) {
            auto* preview = dynamic_cast<wxWindow*>(views.GetView(index));
            const wxSize c = preview->GetClientSize();
            const vxsf::PaneRect lower = vxsf::CalcPanes(c.x, c.y, true).second;
            map.at["note_start" + suffix] = preview->ClientToScreen(wxPoint(lower.left - 10, lower.bottom + 14)) - origin;
            map.at["note_end" + suffix] = preview->ClientToScreen(wxPoint(c.x - 25 - 207 - 60, c.y - 12)) - origin;
        }
    }
    views.SetCCFSSelectFileView();
    views.SwitchView();
    Pump(200);
    page(VxPage::Start, "select_16", VxCmd::Select);
    return map;
}

// This process's window steps aside while the program's takes the clicks.
struct MainWindowAside {
    CMainFrame& frame;
    explicit MainWindowAside(CMainFrame& f) : frame(f) {
        frame.Hide();
        Pump(200);
    }
    ~MainWindowAside() {
        frame.Show();
        Pump(300);
    }
};

// A click of the pointer at a point of the program's main window (an offset from its corner),
// then the pointer away from the button, so that no tool tip stays.
void ClickIn(XClient& x, Window frame, const wxPoint& offset) {
    wxUIActionSimulator sim;
    x.Raise(frame);
    const wxPoint at = x.OriginOf(frame) + offset;
    sim.MouseMove(at);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    sim.MouseMove(at);
    sim.MouseClick();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sim.MouseMove(x.OriginOf(frame) + wxPoint(5, x.SizeOf(frame).y - 5));
}

// A drag of the pointer with the left button held between two points of the program's main
// window (offsets from its corner), as a user selects text.
void DragIn(XClient& x, Window frame, const wxPoint& from, const wxPoint& to) {
    wxUIActionSimulator sim;
    x.Raise(frame);
    const wxPoint origin = x.OriginOf(frame);
    sim.MouseMove(origin + from);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    sim.MouseMove(origin + from);
    sim.MouseDown();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int step = 1; step <= 10; ++step) {
        sim.MouseMove(origin + from + (to - from) * step / 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    sim.MouseUp();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// The program started as a user starts it prints nothing (no toolkit warning either), and
// Help opens the help page installed beside it through the desktop's opener; where the
// opener fails, a message box says so.
TEST(Program, HelpOpensThePageBesideTheProgramAndTheProgramPrintsNothing) {
    VX_REQUIRE_APP();
    if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
    namespace fs = std::filesystem;
    const fs::path page = fs::path(VX_SHELL_EXE).parent_path() / "Vexmora for Excel.html";
    ASSERT_TRUE(fs::exists(page)) << "the build puts the help page beside the program";
    EXPECT_NE(ReadText(page).find("<h1>Vexmora for Excel</h1>"), std::string::npos);

    const fs::path home = ShellApp::Home() / "help-home";
    const fs::path bin = home / "bin";
    fs::create_directories(bin);
    // The desktop's opener, as the program finds it on PATH: it notes what it was asked to open.
    {
        std::ofstream opener(bin / "xdg-open");
        opener << "#!/bin/sh\nprintf '%s' \"$1\" > \"$HOME/opened.part\" && mv \"$HOME/opened.part\" \"$HOME/opened\"\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const fs::path log = ShellApp::Home() / "help.log";
    fs::remove(log);
    const ClickMap clicks = MeasureClicks();
    MainWindowAside aside(*ShellApp::App()->GetMainFrame());

    XClient x;
    ASSERT_TRUE(x.Ok());
    // Started with names on its command line that are not UTF-8, or not ASCII: the toolkit shows
    // no box that it could not read them.
    Program program(home, log, {}, bin, {"\xff\xfe odd.xls", "Gr\xc3\xb6\xc3\x9f" "e.xls"});
    ASSERT_GT(program.Pid(), 0);
    std::vector<Window> frame = x.WaitForWindows(program.Pid(), 1, std::chrono::seconds(30));
    ASSERT_EQ(frame.size(), 1u) << ReadText(log);
    ASSERT_TRUE(WaitSettled(program.Pid(), std::chrono::seconds(30)));
    // The one window is the main window, and no other comes.
    EXPECT_EQ(x.WaitForWindows(program.Pid(), 2, std::chrono::seconds(3)).size(), 1u) << "a box came at the start";
    EXPECT_GT(x.SizeOf(frame[0]).x, 700) << "the window is a box, not the main window";
    // A sanitizer's runtime may print notes of its own; there only its reports count.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const bool plainBuild = false;
#else
    const bool plainBuild = true;
#endif
    if (plainBuild) EXPECT_EQ(ReadText(log), "") << "a start prints nothing";
    x.Screenshot(frame[0], "program_started");

    ClickIn(x, frame[0], clicks.at.at("help"));
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (!fs::exists(home / "opened") && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ReadText(home / "opened"), page.string());
    ASSERT_TRUE(WaitSettled(program.Pid(), std::chrono::seconds(30)));
    EXPECT_EQ(x.WindowsOf(program.Pid()).size(), 1u) << "no message box came";

    // Where the desktop has no program for the page, the opener says so on standard error and
    // ends with status 3: a message box comes and names the page.
    {
        std::ofstream opener(bin / "xdg-open.part");
        opener << "#!/bin/sh\necho 'xdg-open: no method available for opening' \"$1\" >&2\nexit 3\n";
    }
    fs::permissions(bin / "xdg-open.part", fs::perms::owner_all);
    fs::rename(bin / "xdg-open.part", bin / "xdg-open");
    ClickIn(x, frame[0], clicks.at.at("help"));
    std::vector<Window> withMessage = x.WaitForWindows(program.Pid(), 2, std::chrono::seconds(20));
    ASSERT_EQ(withMessage.size(), 2u) << "no message came " << ReadText(log);
    const Window message = withMessage[0] == frame[0] ? withMessage[1] : withMessage[0];
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x.Screenshot(message, "program_help_opener_failed");
    x.PressReturn(message);
    ASSERT_TRUE(WaitSettled(program.Pid(), std::chrono::seconds(30)));
    EXPECT_EQ(x.WindowsOf(program.Pid()).size(), 1u);

    x.RequestClose(frame[0]);
    std::vector<Window> withQuestion = x.WaitForWindows(program.Pid(), 2, std::chrono::seconds(20));
    if (withQuestion.size() == 2) x.PressReturn(withQuestion[0] == frame[0] ? withQuestion[1] : withQuestion[0]);
    EXPECT_EQ(program.WaitExit(std::chrono::seconds(30)), 0) << ReadText(log);
    // Only the failing opener's own line.
    std::string output = ReadText(log);
    const std::string openerLine = "xdg-open: no method available for opening " + page.string() + "\n";
    EXPECT_NE(output.find(openerLine), std::string::npos) << output;
    if (output.find(openerLine) != std::string::npos) output.erase(output.find(openerLine), openerLine.size());
    if (plainBuild) EXPECT_EQ(output, "") << "the program printed something";
    EXPECT_EQ(output.find("ERROR: AddressSanitizer"), std::string::npos) << output;
    EXPECT_EQ(output.find("ERROR: LeakSanitizer"), std::string::npos) << output;
    EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
}

// A walk times its clicks for the program as users run it; under a sanitizer's slowdown a click
// meant for one page can reach the next, so the walks run in the plain build only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kWalksRun = false;
#else
constexpr bool kWalksRun = true;
#endif
#define VX_REQUIRE_PROGRAM_WALK()                                                                   \
    do {                                                                                            \
        VX_REQUIRE_APP();                                                                           \
        if (!kWalksRun) GTEST_SKIP() << "the plain build walks the program";                        \
        if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";     \
    } while (0)

// The program of a test, started from the build layout with its own home folder, driven by the
// pointer at the places MeasureClicks found and by the keyboard only where a dialog takes a
// path (which is read back before it is taken).
class ProgramWalk {
public:
    // bin: a folder searched before PATH (a desktop opener of the test's own), when not empty.
    ProgramWalk(const std::filesystem::path& home, const std::filesystem::path& log,
                const std::filesystem::path& bin = {})
        : m_log(log), m_clicks(MeasureClicks()), m_aside(*ShellApp::App()->GetMainFrame()),
          m_program(home, log, {}, bin) {}

    // The program's main window has come and settled, as large as this process's own.
    void WaitForStart(const wxSize& size) {
        ASSERT_TRUE(m_x.Ok());
        ASSERT_GT(m_program.Pid(), 0);
        std::vector<Window> frame = m_x.WaitForWindows(m_program.Pid(), 1, std::chrono::seconds(30));
        ASSERT_EQ(frame.size(), 1u) << ReadText(m_log);
        m_frame = frame[0];
        ASSERT_TRUE(WaitSettled(m_program.Pid(), std::chrono::seconds(30)));
        EXPECT_EQ(m_x.SizeOf(m_frame), size);
    }

    void Click(const std::string& name) {
        auto it = m_clicks.at.find(name);
        ASSERT_NE(it, m_clicks.at.end()) << name;
        ClickIn(m_x, m_frame, it->second);
    }

    // Answers the dialog the program opened with a typed path.
    void AnswerDialog(const std::string& path) {
        std::vector<Window> windows = m_x.WaitForWindows(m_program.Pid(), 2, std::chrono::seconds(20));
        ASSERT_EQ(windows.size(), 2u) << "no dialog came " << ReadText(m_log);
        const Window dialog = windows[0] == m_frame ? windows[1] : windows[0];
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_TRUE(m_x.TypeAndReturn(dialog, path));
        // A folder chooser may first go into the typed folder; a second Return takes it.
        for (int i = 0; i < 2 && m_x.WindowsOf(m_program.Pid()).size() > 1; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            if (m_x.WindowsOf(m_program.Pid()).size() > 1) m_x.PressReturn(dialog);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(m_x.WindowsOf(m_program.Pid()).size(), 1u) << "the dialog stayed";
    }

    // Start page to saved page: the source chosen in the open dialog (Alt+S), Repair, Save, the
    // destination folder chosen, Save; pictures of the preview and of the saved page, named
    // after stem.
    void RepairAndSave(const std::filesystem::path& source, const std::filesystem::path& out, int optionsPage,
                       const std::string& stem) {
        std::filesystem::create_directories(out);
        m_x.Raise(m_frame);
        ASSERT_EQ(std::system(("xdotool windowfocus --sync " + std::to_string(m_frame) + " key alt+s").c_str()), 0);
        AnswerDialog(source.string());
        Click("repair");
        ASSERT_TRUE(WaitSettled(m_program.Pid(), std::chrono::seconds(120)));
        m_x.Screenshot(m_frame, stem + "_preview");
        ASSERT_EQ(m_x.WindowsOf(m_program.Pid()).size(), 1u) << "a message box came " << ReadText(m_log);
        Click("save");
        ASSERT_TRUE(WaitSettled(m_program.Pid(), std::chrono::seconds(30)));
        Click("browse_" + std::to_string(optionsPage));
        AnswerDialog(out.string() + "/");
        Click("save_" + std::to_string(optionsPage));
        ASSERT_TRUE(WaitSettled(m_program.Pid(), std::chrono::seconds(120)));
        m_x.Screenshot(m_frame, stem + "_saved");
        ASSERT_EQ(m_x.WindowsOf(m_program.Pid()).size(), 1u) << "a message box came " << ReadText(m_log);
    }

    void Settle(std::chrono::seconds limit) { ASSERT_TRUE(WaitSettled(m_program.Pid(), limit)); }

    // Closed as the window manager closes it; Return answers Yes. The exit code.
    int Close() {
        m_x.RequestClose(m_frame);
        std::vector<Window> withQuestion = m_x.WaitForWindows(m_program.Pid(), 2, std::chrono::seconds(20));
        if (withQuestion.size() == 2) m_x.PressReturn(withQuestion[0] == m_frame ? withQuestion[1] : withQuestion[0]);
        return m_program.WaitExit(std::chrono::seconds(30));
    }

    XClient& X() { return m_x; }
    Window Frame() const { return m_frame; }
    pid_t Pid() const { return m_program.Pid(); }
    const ClickMap& Clicks() const { return m_clicks; }

private:
    std::filesystem::path m_log;
    ClickMap m_clicks;
    MainWindowAside m_aside;
    XClient m_x;
    Program m_program;
    Window m_frame = 0;
};

// The built program, started from the build's own folder with nothing pointed elsewhere, repairs a
// small .xls and a small .xlsx to their saved pages, driven by the pointer and the keyboard only.
TEST(Program, RepairsAnXlsAndAnXlsxToTheirSavedPagesFromTheBuildLayout) {
    VX_REQUIRE_PROGRAM_WALK();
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
    const wxSize mySize = ShellApp::App()->GetMainFrame()->GetSize();
    ProgramWalk walk(home, log);
    walk.WaitForStart(mySize);
    ASSERT_FALSE(HasFatalFailure());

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
        walk.RepairAndSave(in / road.file, out, road.options, stem);
        ASSERT_FALSE(HasFatalFailure());
        for (const std::string& name : road.outputs) {
            EXPECT_TRUE(fs::exists(out / name)) << name;
            EXPECT_GT(fs::exists(out / name) ? fs::file_size(out / name) : 0u, 0u) << name;
        }
        walk.Click("new_" + std::to_string(road.saved));
        walk.Settle(std::chrono::seconds(30));
    }

    EXPECT_EQ(walk.Close(), 0) << ReadText(log);
    // Two repairs with their file dialogs print nothing, no toolkit warning either.
    EXPECT_EQ(ReadText(log), "");
}

// The built program repairs an .xls that its result cannot hold whole: the saved page says under
// the result's link what was left out and renamed, the text the repair tool puts on its status
// line. Selected by a drag of the pointer from below its end to the left of its start, the note
// is the whole text.
TEST(Program, SavedPageOfAnXlsResultThatCouldNotHoldItAllShowsItsNote) {
    VX_REQUIRE_PROGRAM_WALK();
    namespace fs = std::filesystem;
    using Book = vxtest::LeftOutWorkbook;
    const fs::path home = ShellApp::Home() / "left-out-home";
    fs::create_directories(home / "in");
    const fs::path source = Book::Write(home / "in" / "Wide.xls");
    const fs::path log = ShellApp::Home() / "left-out.log";
    const wxSize mySize = ShellApp::App()->GetMainFrame()->GetSize();
    ProgramWalk walk(home, log);
    walk.WaitForStart(mySize);
    ASSERT_FALSE(HasFatalFailure());
    walk.RepairAndSave(source, home / "out", VxPage::SaveOption, "program_xls_left_out");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(fs::exists(home / "out" / "Wide(Vexmora).xls"));

    const std::wstring note = CSaveProcessManagerExcel::LeftOutNote(Book::kCellsBeyond, Book::kSheetsRenamed);
    walk.X().ForgetPrimary();
    const std::string page = std::to_string(VxPage::SavedStatus);
    DragIn(walk.X(), walk.Frame(), walk.Clicks().at.at("note_end_" + page), walk.Clicks().at.at("note_start_" + page));
    EXPECT_EQ(walk.X().SelectedText(std::chrono::seconds(5)), VxToUtf8(note));
    walk.Settle(std::chrono::seconds(30));
    walk.X().Screenshot(walk.Frame(), "program_xls_left_out_note_selected");

    EXPECT_EQ(walk.Close(), 0) << ReadText(log);
    EXPECT_EQ(ReadText(log), "");
}

// A field of /proc/<pid>/status in bytes (VmRSS: resident now; VmHWM: the resident peak), -1
// when it cannot be read.
double StatusBytes(pid_t pid, const std::string& field) {
    std::istringstream status(ReadProcFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) * 1024.0;
    return -1;
}

// The built program previews a package of three sheets of 40,000 rows x 5 columns twice, with
// Back between: each time the note under the panes says that the preview shows the first
// 2,000 rows of each sheet and names the sheets shown in part, the program's peak memory stays
// within 512 MiB + 64 times the package's size, and Back gives back what the preview took. The
// results saved after the second preview hold every cell of the package.
TEST(Program, LargePackagePreviewSaysWhereItIsCutStaysWithinItsMemoryAndSavesEveryCell) {
    VX_REQUIRE_PROGRAM_WALK();
    namespace fs = std::filesystem;
    constexpr unsigned kSheets = 3, kRows = 40000, kCols = 5;
    const fs::path home = ShellApp::Home() / "large-preview-home";
    fs::create_directories(home / "in");
    const fs::path source = home / "in" / "Large.xlsx";
    ASSERT_TRUE(vxtest::WriteRowsPackage(source, kSheets, kRows, kCols));
    const double bound = 512.0 * (1 << 20) + 64.0 * double(fs::file_size(source));
    const fs::path log = ShellApp::Home() / "large-preview.log";
    const wxSize mySize = ShellApp::App()->GetMainFrame()->GetSize();
    ProgramWalk walk(home, log);
    walk.WaitForStart(mySize);
    ASSERT_FALSE(HasFatalFailure());

    const std::string preview = std::to_string(VxPage::Preview2007);
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        walk.Click("select_" + std::to_string(VxPage::Start));
        walk.AnswerDialog(source.string());
        ASSERT_FALSE(HasFatalFailure());
        const double before = StatusBytes(walk.Pid(), "VmRSS");
        walk.Click("repair");
        walk.Settle(std::chrono::seconds(300));
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(walk.X().WindowsOf(walk.Pid()).size(), 1u) << "the wait box or a message stayed " << ReadText(log);
        walk.X().Screenshot(walk.Frame(), "program_xlsx_large_preview_" + std::to_string(pass));
        const double previewed = StatusBytes(walk.Pid(), "VmRSS");
        EXPECT_LE(StatusBytes(walk.Pid(), "VmHWM"), bound) << "peak over the bound of " << bound / (1 << 20) << " MiB";

        walk.X().ForgetPrimary();
        DragIn(walk.X(), walk.Frame(), walk.Clicks().at.at("note_end_" + preview),
               walk.Clicks().at.at("note_start_" + preview));
        const std::string note = walk.X().SelectedText(std::chrono::seconds(5));
        EXPECT_EQ(note.rfind("The preview shows the first 2,000 rows of each sheet; the repaired files hold every row.", 0),
                  0u) << note;
        // Each pane names its package's sheets (the rebuilt one names them anew).
        EXPECT_NE(note.find("\nUpper pane: Shown in part: S1, S2 and S3.\n"), std::string::npos) << note;
        EXPECT_NE(note.find("\nLower pane: Shown in part: Recovered_Sheet1, Recovered_Sheet2 and Recovered_Sheet3."),
                  std::string::npos)
            << note;
        std::printf("preview %d: resident %.0f MiB (%.0f before), peak %.0f MiB, bound %.0f MiB\n", pass,
                    previewed / (1 << 20), before / (1 << 20), StatusBytes(walk.Pid(), "VmHWM") / (1 << 20),
                    bound / (1 << 20));
        walk.Settle(std::chrono::seconds(30));
        walk.X().Screenshot(walk.Frame(), "program_xlsx_large_preview_note_" + std::to_string(pass));
        if (pass == 2) break;

        walk.Click("new_" + preview);  // Back
        walk.Settle(std::chrono::seconds(30));
        const double back = StatusBytes(walk.Pid(), "VmRSS");
        std::printf("after Back: resident %.0f MiB\n", back / (1 << 20));
        EXPECT_LT(back, before + (previewed - before) / 4)
            << "before " << before / (1 << 20) << " MiB, previewed " << previewed / (1 << 20) << " MiB, after Back "
            << back / (1 << 20) << " MiB";
    }

    const fs::path out = home / "out";
    fs::create_directories(out);
    const std::string options = std::to_string(VxPage::SaveOption2007);
    walk.Click("save");
    walk.Settle(std::chrono::seconds(30));
    walk.Click("browse_" + options);
    walk.AnswerDialog(out.string() + "/");
    ASSERT_FALSE(HasFatalFailure());
    walk.Click("save_" + options);
    walk.Settle(std::chrono::seconds(300));
    walk.X().Screenshot(walk.Frame(), "program_xlsx_large_saved");
    for (const char* name : {"Large(Vexmora)_01.xlsx", "Large(Vexmora)_02.xlsx"}) {
        SCOPED_TRACE(name);
        VxXlWorkbook book;
        std::wstring error;
        ASSERT_TRUE(VxReadWorkbookPackage(out / name, 0, DefaultPaletteRgb(), book, error));
        ASSERT_EQ(book.SheetCount(), kSheets);
        // Every cell of the source at its place with its value, and no other.
        uint64_t kept = 0, differ = 0;
        for (unsigned s = 0; s < kSheets; ++s) {
            book.Sheet(s).ForEachRow([&](unsigned r, const VxXlRow& row) {
                for (const VxXlCell& c : row.cells) {
                    const bool ok = c.col < kCols && r < kRows &&
                                    (c.col % 2 == 0 ? c.kind == VxXlCellKind::Number && c.number == (r + 1) * 10.0 + c.col
                                                    : c.kind == VxXlCellKind::Text &&
                                                          book.Text(c.text) == L"s" + std::to_wstring(s + 1) + L" r" +
                                                                                   std::to_wstring(r + 1) + L" c" +
                                                                                   std::to_wstring(c.col));
                    ++(ok ? kept : differ);
                }
            });
        }
        EXPECT_EQ(kept, uint64_t(kSheets) * kRows * kCols);
        EXPECT_EQ(differ, 0u);
    }
    EXPECT_EQ(walk.Close(), 0) << ReadText(log);
    EXPECT_EQ(ReadText(log), "");
}

// The built program on a package whose only worksheet part is deflated noise (no XML): the
// repair, started by a click on Repair, ends in a box with the reason the repair tool's status
// line gives, and the program goes back to the start page rather than preview an empty workbook
// and offer its Save; nothing is written.
TEST(Program, AnXlsxWhoseResultWouldHoldNoCellFailsWithItsReason) {
    VX_REQUIRE_PROGRAM_WALK();
    namespace fs = std::filesystem;
    const fs::path home = ShellApp::Home() / "no-cell-home";
    fs::create_directories(home / "in");
    const fs::path source = home / "in" / "NoXml.xlsx";
    {
        HZIP in = ZipReaderOpenFile(fs::path(VX_TEST_DATA) / "xlsx" / "date1904.xlsx");
        ASSERT_NE(in, nullptr);
        HZIP out = ZipWriterCreate(source);
        unsigned seed = 5;
        for (int i = 0; i < ZipReaderGetEntryCount(in); ++i) {
            ZipEntryInfo info;
            std::string bytes;
            ZipReaderGetEntry(in, i, &info);
            ZipReaderExtractEntryToMemory(in, i, bytes);
            if (info.m_strName == "xl/worksheets/sheet1.xml") {
                bytes.assign(3000, '\0');
                for (char& c : bytes) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
            }
            ZipWriterAddMemory(out, info.m_strName, bytes.data(), bytes.size());
        }
        ZipReaderClose(in);
        ZipWriterClose(out);
    }
    const fs::path log = ShellApp::Home() / "no-cell.log";
    const wxSize mySize = ShellApp::App()->GetMainFrame()->GetSize();
    ProgramWalk walk(home, log);
    walk.WaitForStart(mySize);
    ASSERT_FALSE(HasFatalFailure());
    walk.X().Raise(walk.Frame());
    walk.Click("select_" + std::to_string(VxPage::Start));
    walk.AnswerDialog(source.string());
    ASSERT_FALSE(HasFatalFailure());
    walk.Click("repair");
    const std::vector<Window> windows = walk.X().WaitForWindows(walk.Pid(), 2, std::chrono::seconds(120));
    ASSERT_EQ(windows.size(), 2u) << "no box came " << ReadText(log);
    const Window box = windows[0] == walk.Frame() ? windows[1] : windows[0];
    // The repair page polls under the box: a moment for the box to paint, not a settled program.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    walk.X().Screenshot(box, "program_xlsx_no_cell_box");
    walk.X().Screenshot(walk.Frame(), "program_xlsx_no_cell_under_box");
    // OK, the box's one button along its lower edge, takes a click of the pointer.
    const wxSize boxSize = walk.X().SizeOf(box);
    ClickIn(walk.X(), box, wxPoint(boxSize.x / 2, boxSize.y - 17));
    for (int i = 0; i < 200 && walk.X().WindowsOf(walk.Pid()).size() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(walk.X().WindowsOf(walk.Pid()).size(), 1u) << "the box stayed";
    walk.Settle(std::chrono::seconds(60));
    walk.X().Screenshot(walk.Frame(), "program_xlsx_no_cell_after");
    // Save on the tool bar leads nowhere: no result is written anywhere below the home folder.
    walk.Click("save");
    walk.Settle(std::chrono::seconds(60));
    EXPECT_EQ(walk.X().WindowsOf(walk.Pid()).size(), 1u) << "Save opened something";
    std::size_t results = 0;
    for (const auto& entry : fs::recursive_directory_iterator(home))
        if (entry.path().filename().string().find("(Vexmora)") != std::string::npos) ++results;
    EXPECT_EQ(results, 0u);

    EXPECT_EQ(walk.Close(), 0) << ReadText(log);
    EXPECT_EQ(ReadText(log), "");
}

// The children of a process: those that have ended and wait to be reaped (<defunct> in a
// process list) when endedOnly, else all.
std::vector<pid_t> ChildrenOf(pid_t parent, bool endedOnly) {
    std::vector<pid_t> found;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        const std::vector<std::string> fields = StatFields(it->path() / "stat");
        if (fields.size() >= 2 && fields[1] == std::to_string(parent) && (!endedOnly || fields[0] == "Z"))
            found.push_back(std::stoi(name));
    }
    return found;
}

// While it exists, every thread of this process and of its children (the X server, the
// program), and what they start meanwhile, runs on the processor this thread runs on.
class OneProcessor {
public:
    OneProcessor() {
        sched_getaffinity(0, sizeof m_before, &m_before);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        RunOn(one);
    }
    ~OneProcessor() { RunOn(m_before); }

private:
    static void RunOn(const cpu_set_t& processors) {
        std::vector<pid_t> pids = ChildrenOf(getpid(), false);
        pids.push_back(getpid());
        for (pid_t pid : pids) {
            std::error_code error;
            const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
            for (std::filesystem::directory_iterator it(tasks, error), end; !error && it != end; it.increment(error))
                sched_setaffinity(std::stoi(it->path().filename().string()), sizeof processors, &processors);
        }
    }
    cpu_set_t m_before;
};

// The signal lines of each of the program's threads, for a failure's message.
std::string SignalState(pid_t pid) {
    std::string text;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (std::filesystem::directory_iterator it(tasks, error), end; !error && it != end; it.increment(error)) {
        std::istringstream in(ReadProcFile(it->path() / "status"));
        text += it->path().filename().string() + ":";
        for (std::string line; std::getline(in, line);)
            if (line.rfind("Sig", 0) == 0 || line.rfind("ShdPnd", 0) == 0 || line.rfind("Name", 0) == 0) text += " " + line;
        text += "\n";
    }
    return text;
}

// After the package engine repaired an .xlsx, a desktop opener that fails is still told each
// time, and each opener is reaped: the package engine's end leaves the toolkit able to see the
// end of the children it starts, whatever came before.
TEST(Program, AfterAnXlsxRepairAnOpenerThatFailsIsToldEachTimeAndReaped) {
    VX_REQUIRE_PROGRAM_WALK();
    namespace fs = std::filesystem;
    const fs::path home = ShellApp::Home() / "opener-home";
    const fs::path bin = home / "bin";
    fs::create_directories(bin);
    fs::create_directories(home / "in");
    fs::copy_file(fs::path(VX_TEST_DATA) / "xlsx" / "51519.xlsx", home / "in" / "Book.xlsx");
    // A desktop with no program for the page: the opener says so and ends with status 3.
    {
        std::ofstream opener(bin / "xdg-open");
        opener << "#!/bin/sh\necho 'xdg-open: no method available for opening' \"$1\" >&2\nexit 3\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const fs::path log = ShellApp::Home() / "opener.log";
    fs::remove(log);
    const wxSize mySize = ShellApp::App()->GetMainFrame()->GetSize();
    ProgramWalk walk(home, log, bin);
    walk.WaitForStart(mySize);
    ASSERT_FALSE(HasFatalFailure());
    // The package engine's end reaches the worker thread that started it; on one processor
    // shared with the X server and this test, the window thread that this wakes runs at once:
    // the moment at which a signal handler shared by all children lost the openers' ends for
    // good.
    const OneProcessor oneProcessor;

    // Help clicked, the failure's message answered; once before the repair (when the toolkit
    // starts its first child), twice after it.
    const auto helpFails = [&](const std::string& shot) {
        walk.Click("help");
        std::vector<Window> windows = walk.X().WaitForWindows(walk.Pid(), 2, std::chrono::seconds(20));
        ASSERT_EQ(windows.size(), 2u) << "no message came " << ReadText(log) << SignalState(walk.Pid());
        const Window message = windows[0] == walk.Frame() ? windows[1] : windows[0];
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        walk.X().Screenshot(message, shot);
        const wxSize size = walk.X().SizeOf(message);
        ClickIn(walk.X(), message, wxPoint(size.x / 2, size.y - 17));
        for (int i = 0; i < 100 && walk.X().WindowsOf(walk.Pid()).size() > 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(walk.X().WindowsOf(walk.Pid()).size(), 1u) << "the message stayed";
        walk.Settle(std::chrono::seconds(30));
        EXPECT_EQ(ChildrenOf(walk.Pid(), true), std::vector<pid_t>{}) << "an opener was left unreaped";
    };
    helpFails("program_opener_failed_at_start");
    ASSERT_FALSE(HasFatalFailure());

    walk.X().Raise(walk.Frame());
    walk.Click("select_" + std::to_string(VxPage::Start));
    walk.AnswerDialog((home / "in" / "Book.xlsx").string());
    ASSERT_FALSE(HasFatalFailure());
    walk.Click("repair");
    walk.Settle(std::chrono::seconds(120));
    ASSERT_FALSE(HasFatalFailure());
    walk.X().Screenshot(walk.Frame(), "program_opener_xlsx_preview");
    ASSERT_EQ(walk.X().WindowsOf(walk.Pid()).size(), 1u) << "a message box came " << ReadText(log);
    EXPECT_EQ(ChildrenOf(walk.Pid(), true), std::vector<pid_t>{}) << "the package engine was left unreaped";

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        helpFails("program_opener_failed_after_xlsx_" + std::to_string(round));
        ASSERT_FALSE(HasFatalFailure());
    }

    EXPECT_EQ(walk.Close(), 0) << ReadText(log);
}

// A display of its own with a window manager (openbox) on it, while it exists: DISPLAY points
// at it, and back at the test's own display afterwards.
class ManagedDisplay {
public:
    explicit ManagedDisplay(const char* screen) {
        if (const char* d = getenv("DISPLAY")) m_previous = d;
        m_xvfb = std::make_unique<XvfbDisplay>(screen);
        if (!m_xvfb->Available()) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        char exe[] = "/usr/bin/openbox";
        char* argv[] = {exe, nullptr};
        if (posix_spawn(&m_wm, exe, &actions, nullptr, argv, environ) != 0) m_wm = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The manager is up once it names its check window on the root window.
        Display* display = XOpenDisplay(nullptr);
        if (!display) return;
        const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
        for (int i = 0; i < 200 && m_wm > 0 && !m_ready; ++i) {
            Atom type;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                                   &items, &after, &data) == Success && data) {
                m_ready = items == 1;
                XFree(data);
            }
            if (!m_ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        XCloseDisplay(display);
    }
    ~ManagedDisplay() {
        if (m_wm > 0) {
            kill(m_wm, SIGTERM);
            waitpid(m_wm, nullptr, 0);
        }
        m_xvfb.reset();
        if (!m_previous.empty()) setenv("DISPLAY", m_previous.c_str(), 1);
    }
    bool Ready() const { return m_ready; }

private:
    std::string m_previous;
    std::unique_ptr<XvfbDisplay> m_xvfb;
    pid_t m_wm = -1;
    bool m_ready = false;
};

// Pixels that differ between two pictures of the same size.
long DifferentPixels(const wxImage& a, const wxImage& b) {
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize()) return -1;
    long differ = 0;
    const unsigned char* p = a.GetData();
    const unsigned char* q = b.GetData();
    for (long i = 0, n = long(a.GetWidth()) * a.GetHeight(); i < n; ++i, p += 3, q += 3)
        differ += p[0] != q[0] || p[1] != q[1] || p[2] != q[2];
    return differ;
}

// Under a window manager the program starts maximised without a toolkit warning; restored, it
// lies within the screen, also after it was moved partly off it; maximised again, its page
// shows at once as it did at the start.
TEST(Program, UnderAWindowManagerStartsWithoutWarningsAndRestoresWithinTheScreen) {
    VX_REQUIRE_APP();
    if (access("/usr/bin/openbox", X_OK) != 0) GTEST_SKIP() << "openbox is not installed";
    namespace fs = std::filesystem;
    ManagedDisplay managed("1600x1000x24");
    ASSERT_TRUE(managed.Ready()) << "the window manager did not start";
    const fs::path home = ShellApp::Home() / "managed-home";
    fs::create_directories(home);
    const fs::path log = ShellApp::Home() / "managed.log";
    fs::remove(log);
    const wxRect screen(0, 0, 1600, 1000);

    XClient x;
    ASSERT_TRUE(x.Ok());
    Program program(home, log);
    ASSERT_GT(program.Pid(), 0);
    auto frameOf = [&]() -> Window {
        const std::vector<Window> windows = x.WindowsOf(program.Pid());
        return windows.size() == 1 ? windows[0] : 0;
    };
    Window frame = 0;
    for (int i = 0; i < 300 && !frame; ++i) {
        frame = frameOf();
        if (!frame) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(frame, 0u) << ReadText(log);
    ASSERT_TRUE(WaitSettled(program.Pid(), std::chrono::seconds(30)));
    EXPECT_TRUE(x.IsMaximized(frame));
    const std::string started = ReadText(log);
    EXPECT_EQ(started.find("Gtk-CRITICAL"), std::string::npos) << started;
    EXPECT_EQ(started.find("Gtk-WARNING"), std::string::npos) << started;
    const wxImage atStart = ServerPixels(screen);
    SaveServerPixels(screen, fs::path(VX_BINARY_DIR) / "tests" / "shell" / "gui" / "program_managed_started.png");

    auto waitFor = [&](const std::function<bool()>& done) {
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (!done() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return done();
    };
    auto within = [&](const wxRect& r) { return screen.Contains(r); };
    // Restored: within the screen.
    x.Maximize(frame, false);
    ASSERT_TRUE(waitFor([&] { return !x.IsMaximized(frame); }));
    ASSERT_TRUE(WaitSettled(program.Pid(), std::chrono::seconds(30)));
    wxRect restored = x.OuterRect(frame);
    EXPECT_TRUE(within(restored)) << restored.x << "," << restored.y << " " << restored.width << "x" << restored.height;
    SaveServerPixels(screen, fs::path(VX_BINARY_DIR) / "tests" / "shell" / "gui" / "program_managed_restored.png");
    // Moved partly off the screen, maximised and restored again: back within the screen.
    x.Move(frame, wxPoint(900, 600));
    ASSERT_TRUE(waitFor([&] { return x.OuterRect(frame).x > 800; })) << "the window did not move";
    x.Maximize(frame, true);
    ASSERT_TRUE(waitFor([&] { return x.IsMaximized(frame); }));
    ASSERT_TRUE(WaitSettled(program.Pid(), std::chrono::seconds(30)));
    x.Maximize(frame, false);
    ASSERT_TRUE(waitFor([&] { return !x.IsMaximized(frame); }));
    EXPECT_TRUE(waitFor([&] { return within(x.OuterRect(frame)); }));
    restored = x.OuterRect(frame);
    EXPECT_TRUE(within(restored)) << restored.x << "," << restored.y << " " << restored.width << "x" << restored.height;
    ASSERT_TRUE(WaitSettled(program.Pid(), std::chrono::seconds(30)));
    SaveServerPixels(screen, fs::path(VX_BINARY_DIR) / "tests" / "shell" / "gui" / "program_managed_restored_moved.png");

    // Maximised again: once the program has settled, the screen shows the page as at the start.
    // (How soon depends on the machine's load: the picture is taken again until it matches or
    // ten seconds have passed.)
    x.Maximize(frame, true);
    ASSERT_TRUE(waitFor([&] { return x.IsMaximized(frame); }));
    ASSERT_TRUE(WaitSettled(program.Pid(), std::chrono::seconds(30)));
    const long allowed = long(screen.width) * screen.height / 100;
    long differ = -1;
    waitFor([&] {
        differ = DifferentPixels(atStart, ServerPixels(screen));
        return differ >= 0 && differ < allowed;
    });
    SaveServerPixels(screen, fs::path(VX_BINARY_DIR) / "tests" / "shell" / "gui" / "program_managed_maximized_again.png");
    EXPECT_GE(differ, 0);
    EXPECT_LT(differ, allowed) << "the page kept another layout";

    kill(program.Pid(), SIGTERM);
    EXPECT_EQ(program.WaitExit(std::chrono::seconds(30)), 128 + SIGTERM) << ReadText(log);
    const std::string output = ReadText(log);
    EXPECT_EQ(output.find("Gtk-CRITICAL"), std::string::npos) << output;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_EQ(output, "") << "the program printed something";
#endif
}

}  // namespace
