// The one way a worker hands something to a window: the function runs on the GUI thread and the
// caller waits until it has run. Called on the GUI thread, it runs the function at once.
// Windows are touched on the GUI thread only; never call this while holding a lock the GUI
// thread may wait for.
#pragma once

#include <functional>

// Runs fn on the GUI thread and waits for it. Returns false (fn not run) when there is no
// running application or it is shutting down.
bool RunOnGuiThread(const std::function<void()>& fn);

// Marks the application as shutting down: later and pending hand-overs return without running,
// so no worker waits on a GUI thread that no longer serves its queue.
void StopGuiThreadHandOver();
