#include "platform/process/VxInterruptCleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/VxSystem.h"

namespace fs = std::filesystem;

namespace {

constexpr char kPartialPrefix[] = ".vx-save-";

std::atomic<bool> g_bInstalled{false};
std::atomic<bool> g_bStop{false};
std::atomic<bool> g_bFinishing{false};
std::atomic<bool> g_bTrackPlaced{false};

// One lock for the children, the tracked files and the stale-file sweeps: Finish takes it and
// never gives it back, so nothing is started, tracked or renamed while the process ends.
std::mutex& Lock()
{
    static std::mutex* lock = new std::mutex;  // never destroyed: other threads may still wait on it
    return *lock;
}

struct State {
    std::set<int> children;
    std::vector<fs::path> tracked;  // in the order they were tracked
    std::set<fs::path> swept;       // folders whose stale partial files are gone
    std::function<void()> stop;
    std::function<void(int)> finish;
};

State& Shared()
{
    static State* state = new State;  // never destroyed, as the lock
    return *state;
}

bool ChildrenLeft()
{
    std::lock_guard<std::mutex> guard(Lock());
    return !Shared().children.empty();
}

bool WaitForChildren(std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (ChildrenLeft()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void SignalChildren(int nSignal)
{
    std::lock_guard<std::mutex> guard(Lock());
    for (int pid : Shared().children) ::kill(pid, nSignal);
}

// Ends the children: asked first, killed after the grace period; the thread that started each
// one reaps it, or this one does when that thread does not.
void EndChildren()
{
    SignalChildren(SIGTERM);
    if (WaitForChildren(std::chrono::milliseconds(1500))) return;
    SignalChildren(SIGKILL);
    if (WaitForChildren(std::chrono::milliseconds(2000))) return;
    std::lock_guard<std::mutex> guard(Lock());
    for (auto it = Shared().children.begin(); it != Shared().children.end();) {
        int status = 0;
        if (::waitpid(*it, &status, WNOHANG) != 0)
            it = Shared().children.erase(it);
        else
            ++it;
    }
}

void WaitForSignal()
{
    const sigset_t set = VxInterruptCleanup::Signals();
    int nSignal = 0;
    while (sigwait(&set, &nSignal) != 0) {
    }
    g_bStop = true;
    std::function<void()> stop;
    {
        std::lock_guard<std::mutex> guard(Lock());
        stop = Shared().stop;
    }
    if (stop) stop();
    EndChildren();
    // Called under the lock: once SetFinishHandler(nullptr) has returned, the handler (and what
    // it refers to) is never called again.
    bool bHanded = false;
    {
        std::lock_guard<std::mutex> guard(Lock());
        if (Shared().finish) {
            Shared().finish(nSignal);
            bHanded = true;
        }
    }
    if (bHanded) std::this_thread::sleep_for(std::chrono::seconds(5));
    VxInterruptCleanup::Finish(nSignal);
}

bool ProcessGone(int pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

void VxInterruptCleanup::Install()
{
    if (g_bInstalled.exchange(true)) return;
    const sigset_t set = VxInterruptCleanup::Signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A write to a pipe no one reads fails with EPIPE, and one past the file size limit with
    // EFBIG, instead of ending the process with its files left behind: the writer reports it.
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
    std::thread(WaitForSignal).detach();
}

void VxInterruptCleanup::SetStopHandler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> guard(Lock());
    Shared().stop = std::move(handler);
}

void VxInterruptCleanup::SetFinishHandler(std::function<void(int)> handler)
{
    std::lock_guard<std::mutex> guard(Lock());
    Shared().finish = std::move(handler);
}

bool VxInterruptCleanup::StopRequested() { return g_bStop.load(); }

void VxInterruptCleanup::WaitIfStopping()
{
    while (g_bStop.load()) ::pause();
}

void VxInterruptCleanup::Finish(int nSignal)
{
    if (g_bFinishing.exchange(true)) {
        // Another thread is ending the process already.
        for (;;) ::pause();
    }
    Lock().lock();  // kept until the process ends
    State& state = Shared();
    for (int pid : state.children) ::kill(pid, SIGKILL);
    for (auto it = state.tracked.rbegin(); it != state.tracked.rend(); ++it) ::unlink(it->c_str());
    VxRemovePrivateTempFolder();
    // Standard output is not flushed, as the signal's default action would not: a thread may
    // hold it while it writes to a pipe no one reads.
    EndBySignal(nSignal);
}

sigset_t VxInterruptCleanup::Signals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

void VxInterruptCleanup::EndBySignal(int nSignal)
{
    ::signal(nSignal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, nSignal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(nSignal);
    ::_exit(128 + nSignal);
}

bool VxInterruptCleanup::IsPartialName(const std::string& name, int& pid)
{
    const std::size_t nPrefix = sizeof kPartialPrefix - 1;
    if (name.compare(0, nPrefix, kPartialPrefix) != 0) return false;
    std::size_t pos = nPrefix;
    long value = 0;
    while (pos < name.size() && name[pos] >= '0' && name[pos] <= '9' && value <= 0x7FFFFFFF)
        value = value * 10 + (name[pos++] - '0');
    if (pos == nPrefix || pos >= name.size() || name[pos] != '-' || value > 0x7FFFFFFF) return false;
    // Sixteen hexadecimal digits follow, then the ending.
    std::size_t nDigits = 0;
    for (++pos; pos < name.size() && std::isxdigit(static_cast<unsigned char>(name[pos])); ++pos) ++nDigits;
    if (nDigits < 16) return false;
    pid = static_cast<int>(value);
    return true;
}

void VxInterruptCleanup::RemoveStalePartials(const fs::path& folder)
{
    const int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return;
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return;
    }
    const uid_t uid = ::geteuid();
    while (const dirent* entry = ::readdir(dir)) {
        int pid = 0;
        if (!IsPartialName(entry->d_name, pid) || !ProcessGone(pid)) continue;
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode) && st.st_uid == uid) ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

void VxInterruptCleanup::RemoveStalePartialsOnce(const fs::path& folder)
{
    const fs::path where = folder.empty() ? fs::path(".") : folder;
    bool bSweep = false;
    {
        std::lock_guard<std::mutex> guard(Lock());
        bSweep = Shared().swept.insert(where).second;
    }
    if (bSweep) RemoveStalePartials(where);
}

fs::path VxInterruptCleanup::PartialName(const fs::path& folder, const char* ending)
{
    const fs::path where = folder.empty() ? fs::path(".") : folder;
    RemoveStalePartialsOnce(where);
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char name[80];
    std::snprintf(name, sizeof name, "%s%d-%016llx%s", kPartialPrefix, static_cast<int>(::getpid()),
                  static_cast<unsigned long long>(random()), ending != nullptr ? ending : "");
    return where / name;
}

int VxInterruptCleanup::CreatePartial(const fs::path& target, const char* ending, fs::path& created)
{
    const fs::path folder = target.parent_path();
    for (int attempt = 0; attempt < 16; ++attempt) {
        created = PartialName(folder, ending);
        std::lock_guard<std::mutex> guard(Lock());
        int fd;
        do {
            fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            auto& tracked = Shared().tracked;
            // Names renamed into place or removed meanwhile need no tracking any more.
            if (tracked.size() >= 64) {
                std::erase_if(tracked, [](const fs::path& path) {
                    struct stat st {};
                    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
                });
            }
            tracked.push_back(created);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

void VxInterruptCleanup::Forget(const fs::path& path)
{
    std::lock_guard<std::mutex> guard(Lock());
    auto& tracked = Shared().tracked;
    std::erase(tracked, path);
}

void VxInterruptCleanup::TrackPlacedUntilForgotten() { g_bTrackPlaced = true; }

bool VxInterruptCleanup::RenamePartialNoReplace(const fs::path& from, const fs::path& to)
{
    std::lock_guard<std::mutex> guard(Lock());
    bool bDone = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
    if (!bDone && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
        // A file system without the no-replace rename: a hard link never replaces a name either.
        bDone = ::link(from.c_str(), to.c_str()) == 0;
        if (bDone) ::unlink(from.c_str());
    }
    if (!bDone) return false;
    auto& tracked = Shared().tracked;
    for (auto it = tracked.begin(); it != tracked.end(); ++it) {
        if (*it == from) {
            if (g_bTrackPlaced.load()) *it = to;
            else tracked.erase(it);
            break;
        }
    }
    return true;
}

int VxInterruptCleanup::StartChild(const std::function<int(int& pid)>& spawn)
{
    std::lock_guard<std::mutex> guard(Lock());
    if (g_bStop.load()) return ECANCELED;
    int pid = -1;
    const int rc = spawn(pid);
    if (rc == 0 && pid > 0) Shared().children.insert(pid);
    return rc;
}

bool VxInterruptCleanup::ReapChild(int pid, int& status)
{
    std::lock_guard<std::mutex> guard(Lock());
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno == ECHILD) {
            // Reaped by the signal's clean-up: take it as ended.
            status = 0;
            break;
        }
        return false;
    }
    Shared().children.erase(pid);
    return true;
}
