// Cleans up after an interrupted run: once installed, a SIGTERM, SIGINT or SIGHUP (the application's
// Stop ends the engine with SIGTERM) makes the program remove every registered work folder before
// it ends, as the signal's default action would have ended it.
#pragma once

#include <filesystem>

class CInterruptCleanup {
public:
    // Blocks the three signals in the calling thread and starts the thread that waits for them.
    // Call it first thing in main, before any other thread exists, so that every thread inherits
    // the mask. Further calls do nothing.
    static void Install();
    // Folders removed when a signal comes; the salvage registers its run folder while it exists.
    static void Register(const std::filesystem::path& folder);
    static void Unregister(const std::filesystem::path& folder);
    // True once a signal came: long loops stop at their next step.
    static bool StopRequested();
    // Called when the work is over: while a signal is being handled, waits for the program to end
    // by it rather than ending normally.
    static void WaitIfStopping();
};
