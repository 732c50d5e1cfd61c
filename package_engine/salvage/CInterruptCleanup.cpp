/*
 * Blocks the interrupt signals and waits for them on one detached thread. When one comes, it sets
 * a stop flag that long loops poll, then removes every registered folder under the shared lock. It
 * retries up to 100 times, 20 ms apart, while any folder still exists, then ends the process
 * through EndBySignal. Register and Unregister edit the same set under that lock.
 */
#include "package_engine/salvage/CInterruptCleanup.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "package_engine/salvage/CDirectoryManager.h"
#include "platform/process/VxInterruptCleanup.h"

namespace {

std::atomic<bool> g_bStop{false};
std::atomic<bool> g_bInstalled{false};

std::mutex& FolderLock()
{
    static std::mutex lock;
    return lock;
}

std::set<std::filesystem::path>& Folders()
{
    static std::set<std::filesystem::path> folders;
    return folders;
}

void WaitForSignal()
{
    const sigset_t set = VxInterruptCleanup::Signals();
    int nSignal = 0;
    // A nonzero return is an error with no signal taken, so the wait is tried again.
    while (sigwait(&set, &nSignal) != 0) {
    }
    g_bStop = true;
    // The worker stops writing at its next step; a file it still makes meanwhile keeps a folder
    // from going, so the removal is tried again for a while.
    for (int nTry = 0; nTry < 100; ++nTry) {
        bool bAllGone = true;
        {
            std::lock_guard<std::mutex> guard(FolderLock());
            for (const auto& folder : Folders()) {
                CDirectoryManager().DeleteFolderTree(folder);
                std::error_code ec;
                // Any result other than not_found, an error included, counts the folder as still
                // there.
                if (std::filesystem::symlink_status(folder, ec).type() != std::filesystem::file_type::not_found)
                    bAllGone = false;
            }
        }
        if (bAllGone)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // End as the signal would have.
    VxInterruptCleanup::EndBySignal(nSignal);
}

} // namespace

void CInterruptCleanup::Install()
{
    // Only the first call gets false back, so only one waiting thread is ever started.
    if (g_bInstalled.exchange(true))
        return;
    const sigset_t set = VxInterruptCleanup::Signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(WaitForSignal).detach();
}

void CInterruptCleanup::Register(const std::filesystem::path& folder)
{
    std::lock_guard<std::mutex> guard(FolderLock());
    Folders().insert(folder);
}

void CInterruptCleanup::Unregister(const std::filesystem::path& folder)
{
    std::lock_guard<std::mutex> guard(FolderLock());
    Folders().erase(folder);
}

bool CInterruptCleanup::StopRequested() { return g_bStop.load(); }

void CInterruptCleanup::WaitIfStopping()
{
    // Nothing in this file clears g_bStop, so once it is set this loop keeps sleeping.
    while (g_bStop.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}
