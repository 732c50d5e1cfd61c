#include "controls/GuiThread.h"

#include <wx/app.h>
#include <wx/thread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

std::atomic<bool> g_bHandOverStopped{false};

// One hand-over: the GUI thread claims it before running the function, the waiting worker
// claims it before giving up, so the function never runs once its caller has left.
struct HandOver {
    enum State { Pending, Running, Done, Abandoned };
    std::mutex lock;
    std::condition_variable changed;
    State state = Pending;
};

} // namespace

bool RunOnGuiThread(const std::function<void()>& fn)
{
    if (wxIsMainThread()) {
        fn();
        return true;
    }
    wxAppConsole* app = wxAppConsole::GetInstance();
    if (!app || g_bHandOverStopped.load())
        return false;
    auto handOver = std::make_shared<HandOver>();
    const std::function<void()>* pFn = &fn;
    app->CallAfter([handOver, pFn] {
        {
            std::lock_guard<std::mutex> guard(handOver->lock);
            if (handOver->state != HandOver::Pending)
                return;
            if (g_bHandOverStopped.load()) {
                handOver->state = HandOver::Abandoned;
                handOver->changed.notify_all();
                return;
            }
            handOver->state = HandOver::Running;
        }
        // The caller waits while the function runs, so its reference is still good. A function
        // that throws still releases its caller (with false) before the exception goes on.
        auto finish = [&](HandOver::State state) {
            std::lock_guard<std::mutex> guard(handOver->lock);
            handOver->state = state;
            handOver->changed.notify_all();
        };
        try {
            (*pFn)();
        } catch (...) {
            finish(HandOver::Abandoned);
            throw;
        }
        finish(HandOver::Done);
    });
    std::unique_lock<std::mutex> guard(handOver->lock);
    for (;;) {
        if (handOver->state == HandOver::Done)
            return true;
        if (handOver->state == HandOver::Abandoned)
            return false;
        // Wake now and then to see whether the application has begun to shut down meanwhile;
        // a function already running is waited for.
        if (handOver->state == HandOver::Pending && g_bHandOverStopped.load()) {
            handOver->state = HandOver::Abandoned;
            return false;
        }
        handOver->changed.wait_for(guard, std::chrono::milliseconds(50));
    }
}

void StopGuiThreadHandOver()
{
    g_bHandOverStopped.store(true);
}
