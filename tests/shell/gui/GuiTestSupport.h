// The application under test: one Xvfb display, an isolated home and settings folder, and the
// real application object started with scripted single-instance and process answers. Window
// tests take screenshots of what they show into the build tree.
#pragma once

#include "platform/text/VxUtf8.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/uiaction.h>
#include <wx/window.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../core/ShellFakes.h"
#include "controls/OpenExternal.h"
#include "platform/settings/VxSettingsStore.h"
#include "shell/CInstanceChecker.h"
#include "shell/IProcessProbe.h"
#include "shell/wx/CZRExcelApp.h"
#include "support/XvfbDisplay.h"

class NoOtherCopy : public IInstanceGuard {
public:
    bool IsAlreadyRunning(const std::wstring& name) override { return false; }
};

class NoExcel : public IProcessProbe {
public:
    bool IsProcessRunning(const std::wstring& name) override { return false; }
};

// Records what the links, the banner and the result lists would have opened.
class RecordingLauncher : public IVxExternalLauncher {
public:
    RecordingLauncher() { m_previous = SetExternalLauncher(this); }
    ~RecordingLauncher() override { SetExternalLauncher(m_previous); }
    bool OpenAddress(const std::wstring& address) override {
        m_opened.push_back(address);
        return true;
    }
    bool OpenFile(const std::filesystem::path& file) override {
        m_opened.push_back(VxPathText(file));
        return true;
    }
    std::vector<std::wstring> m_opened;

private:
    IVxExternalLauncher* m_previous = nullptr;
};

// Lets the toolkit handle what is queued (paints, sizes, idle updates) for about ms.
inline void Pump(int ms = 300) {
    for (int waited = 0; waited < ms; waited += 20) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        wxTheApp->ProcessIdle();
        wxMilliSleep(20);
    }
}

// A real click of the left button at a point of the window's client area: the pointer moves
// there and the button goes down and up through the X server, as a user's click does.
inline void RealClick(wxWindow* window, const wxPoint& client) {
    wxWindow* top = wxGetTopLevelParent(window);
    if (top) top->Raise();
    Pump(100);
    const wxPoint screen = window->ClientToScreen(client);
    wxUIActionSimulator sim;
    sim.MouseMove(screen);
    Pump(60);
    sim.MouseMove(screen);
    Pump(60);
    sim.MouseClick();
    Pump(250);
}

// A real click in the middle of the window.
inline void RealClick(wxWindow* window) {
    const wxSize size = window->GetClientSize();
    RealClick(window, wxPoint(size.x / 2, size.y / 2));
}

// The window's pixels as the screen shows them, saved as PNG in the build tree; returns the path.
inline std::filesystem::path SaveScreenshot(wxWindow* window, const std::string& name) {
    Pump(200);
    const wxRect r = window->GetScreenRect();
    wxBitmap shot(r.width, r.height, 24);
    {
        wxScreenDC screen;
        wxMemoryDC memory(shot);
        memory.Blit(0, 0, r.width, r.height, &screen, r.x, r.y);
    }
    std::filesystem::path path = std::filesystem::path(VX_BINARY_DIR) / "tests" / "shell" / "gui" / (name + ".png");
    shot.SaveFile(path.string(), wxBITMAP_TYPE_PNG);
    return path;
}

class ShellApp : public ::testing::Environment {
public:
    static ShellApp* Instance() { return s_pInstance; }
    static CZRExcelApp* App() { return s_pInstance ? s_pInstance->m_pApp : nullptr; }
    static bool Started() { return s_pInstance && s_pInstance->m_bStarted; }
    static const std::filesystem::path& Home() { return s_pInstance->m_home; }

    void SetUp() override {
        s_pInstance = this;
        m_pDisplay = std::make_unique<XvfbDisplay>("1280x1024x24");
        if (!m_pDisplay->Available()) return;
        char pattern[] = "/tmp/vx-shell-gui-XXXXXX";
        if (!mkdtemp(pattern)) return;
        m_home = pattern;
        setenv("HOME", pattern, 1);
        setenv("XDG_CONFIG_HOME", (m_home / ".config").c_str(), 1);
        // As the program keeps them: the toolkit's dialog settings in memory, without a session bus.
        setenv("GSETTINGS_BACKEND", "memory", 0);
        VxSettingsStore::SetRootFolder(m_home / "config");
        m_pApp = new CZRExcelApp(&m_guard, &m_processes);
        wxApp::SetInstance(m_pApp);
        static int argc = 1;
        static char name[] = "vx_test_shell_gui";
        static char* argv[] = {name, nullptr};
        if (!wxEntryStart(argc, argv)) return;
        m_bStarted = m_pApp->CallOnInit();
        Pump(500);
    }

    void TearDown() override {
        if (m_bStarted) {
            ScriptedMessages yes;
            yes.m_answers = {VxAnswer::Yes};
            if (wxWindow* frame = wxTheApp->GetTopWindow()) frame->Close();
            Pump(200);
            wxTheApp->OnExit();
            wxEntryCleanup();
        }
        VxSettingsStore::SetRootFolder({});
        std::error_code ec;
        if (!m_home.empty()) std::filesystem::remove_all(m_home, ec);
        m_pDisplay.reset();
    }

private:
    static inline ShellApp* s_pInstance = nullptr;
    std::unique_ptr<XvfbDisplay> m_pDisplay;
    std::filesystem::path m_home;
    NoOtherCopy m_guard;
    NoExcel m_processes;
    CZRExcelApp* m_pApp = nullptr;
    bool m_bStarted = false;
};

#define VX_REQUIRE_APP()                                              \
    do {                                                              \
        if (!ShellApp::Started()) GTEST_SKIP() << "no X server (Xvfb)"; \
    } while (0)
