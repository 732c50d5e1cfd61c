// The window tests' toolkit: one private X server and one wx application for the whole test
// program, an event pump, and screenshots of windows saved as PNG in the build tree.
#pragma once

#include "tests/support/XvfbDisplay.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/window.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace wxtest {

class Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_display = std::make_unique<XvfbDisplay>("1280x1024x24");
        if (!m_display->Available())
            return;
        static char name[] = "vx_controls_window_tests";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        // A GUI application object of our own; without one the toolkit is never started.
        wxApp::SetInstance(new wxApp());
        if (!wxEntryStart(argc, argv))
            return;
        wxTheApp->SetAppName("Vexmora for Excel");
        // Tests close their windows one after another; the last one closing ends nothing.
        wxTheApp->SetExitOnFrameDelete(false);
        // A failed toolkit assertion fails the test instead of opening a message box.
        wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                              const wxString& msg) {
            ADD_FAILURE_AT(file.utf8_str().data(), line) << func << ": " << cond << " " << msg;
        });
        wxInitAllImageHandlers();
        m_loop = std::make_unique<wxGUIEventLoop>();
        wxEventLoopBase::SetActive(m_loop.get());
        s_bReady = true;
    }
    void TearDown() override
    {
        if (s_bReady) {
            s_bReady = false;
            wxEventLoopBase::SetActive(nullptr);
            m_loop.reset();
            wxEntryCleanup();
        }
        m_display.reset();
    }
    static bool Ready() { return s_bReady; }

private:
    std::unique_ptr<XvfbDisplay> m_display;
    std::unique_ptr<wxGUIEventLoop> m_loop;
    static inline bool s_bReady = false;
};

// Runs the event loop until the condition holds or the time is up; true when it held.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 3000)
{
    auto* loop = wxEventLoopBase::GetActive();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done && done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        while (loop && loop->Pending())
            loop->Dispatch();
        if (wxTheApp) {
            wxTheApp->ProcessPendingEvents();
            // Idle time also deletes the top-level windows that were destroyed.
            wxTheApp->ProcessIdle();
        }
        wxMilliSleep(5);
    }
}

// Lets the windows settle (map, size, paint).
inline void Pump(int ms = 200)
{
    PumpUntil(nullptr, ms);
}

// The window's pixels as the X server shows them, read from the root window.
wxImage Grab(wxWindow* window);

inline std::filesystem::path ShotPath(const std::string& name)
{
    std::filesystem::path folder = std::filesystem::path(VX_BINARY_DIR) / "screenshots" / "controls";
    std::filesystem::create_directories(folder);
    return folder / (name + ".png");
}

inline wxImage SaveShot(wxWindow* window, const std::string& name)
{
    wxImage image = Grab(window);
    image.SaveFile(ShotPath(name).string(), wxBITMAP_TYPE_PNG);
    return image;
}

} // namespace wxtest

#define VX_REQUIRE_DISPLAY()                                   \
    do {                                                       \
        if (!wxtest::Environment::Ready())                     \
            GTEST_SKIP() << "no X server for window tests";    \
    } while (0)
