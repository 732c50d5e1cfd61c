#include "controls/GuiThread.h"

#include <wx/app.h>
#include <wx/thread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

namespace {
std::atomic<bool> g_bHandOverStopped{false};
}

bool RunOnGuiThread(const std::function<void()>& fn)
{
    if (wxIsMainThread()) {
        fn();
        return true;
    }
    wxAppConsole* app = wxAppConsole::GetInstance();
    if (!app || g_bHandOverStopped.load())
        return false;
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> result = done->get_future();
    app->CallAfter([fn, done] {
        if (g_bHandOverStopped.load()) {
            done->set_value(false);
            return;
        }
        fn();
        done->set_value(true);
    });
    // Wake now and then to see whether the application has begun to shut down meanwhile.
    while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (g_bHandOverStopped.load())
            return false;
    }
    return result.get();
}

void StopGuiThreadHandOver()
{
    g_bHandOverStopped.store(true);
}
