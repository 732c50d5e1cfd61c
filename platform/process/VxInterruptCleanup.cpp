#include "platform/process/VxInterruptCleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// A partial file of this process: its name and a descriptor of the file created under it, which
// holds the file's lock (flock) for as long as it is a partial file: a sweep of any run, in any
// process id namespace, removes no file whose lock is held.
struct Partial {
    fs::path path;
    int lockFd = -1;
};

struct State {
    std::set<int> children;
    std::vector<Partial> tracked;  // in the order they were tracked
    std::set<fs::path> swept;       // folders whose stale partial files are gone
    std::function<void()> stop;
    std::function<void(int)> finish;
    std::function<void(VxInterruptCleanup::Moment, const fs::path&)> testHook;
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

// True when path (not followed) is a regular file and the one fd refers to.
bool NameHolds(int fd, const char* path)
{
    struct stat held {};
    struct stat named {};
    return fd >= 0 && ::fstat(fd, &held) == 0 && ::lstat(path, &named) == 0 && S_ISREG(named.st_mode) &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// True when the folder of path does not exist (say, it was removed or renamed meanwhile); a
// folder below a file, which never could, is not taken for one that is gone.
bool FolderGone(const fs::path& path)
{
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    struct stat st {};
    return ::stat(folder.c_str(), &st) != 0 && errno == ENOENT;
}

// Under the lock.
std::vector<Partial>::iterator FindTracked(const fs::path& path)
{
    auto& tracked = Shared().tracked;
    return std::find_if(tracked.begin(), tracked.end(), [&path](const Partial& p) { return p.path == path; });
}

// Under the lock: the file is no partial any more; its lock is given up.
void Untrack(std::vector<Partial>::iterator it)
{
    if (it->lockFd >= 0) ::close(it->lockFd);
    Shared().tracked.erase(it);
}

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

void VxInterruptCleanup::SetTestHook(std::function<void(Moment, const fs::path&)> hook)
{
    std::lock_guard<std::mutex> guard(Lock());
    Shared().testHook = std::move(hook);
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
    // A name that no longer holds the file created under it is another hand's: it stays.
    for (auto it = state.tracked.rbegin(); it != state.tracked.rend(); ++it)
        if (NameHolds(it->lockFd, it->path.c_str())) ::unlink(it->path.c_str());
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
        // The process id only tells a run of this process id namespace: a run elsewhere (another
        // container sharing the folder) may look gone and be alive. What decides is the lock its
        // run holds on each partial file until the file is placed or removed.
        int pid = 0;
        if (!IsPartialName(entry->d_name, pid) || !ProcessGone(pid)) continue;
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != uid) continue;
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        // Removed only while this sweep holds its lock: a run that creates a partial file takes
        // the lock before it uses the file, and makes a new one when the name lost it meanwhile.
        if (::fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            struct stat now {};
            if (::fstatat(dirFd, entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
                now.st_ino == st.st_ino)
                ::unlinkat(dirFd, entry->d_name, 0);
        }
        ::close(fd);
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
        if (fd < 0) {
            if (errno != EEXIST) return -1;
            continue;
        }
        // Locked before anything else: a sweep that took the lock first (or removed the name
        // between the creation and the lock) leaves the file to it, and another name is made.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !NameHolds(fd, created.c_str())) {
            ::close(fd);
            continue;
        }
        // The lock stays with the partial file when the writer closes its descriptor.
        const int lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (lockFd < 0) {
            const int error = errno;
            ::unlink(created.c_str());
            ::close(fd);
            errno = error;
            return -1;
        }
        auto& tracked = Shared().tracked;
        // Names removed meanwhile by other hands need no tracking (nor a lock) any more.
        if (tracked.size() >= 64) {
            for (auto it = tracked.begin(); it != tracked.end();) {
                struct stat st {};
                if (::lstat(it->path.c_str(), &st) != 0 && errno == ENOENT) {
                    if (it->lockFd >= 0) ::close(it->lockFd);
                    it = tracked.erase(it);
                } else {
                    ++it;
                }
            }
        }
        tracked.push_back({created, lockFd});
        if (Shared().testHook) Shared().testHook(Moment::Created, created);
        return fd;
    }
    errno = EEXIST;
    return -1;
}

void VxInterruptCleanup::Forget(const fs::path& path)
{
    std::lock_guard<std::mutex> guard(Lock());
    for (auto it = FindTracked(path); it != Shared().tracked.end(); it = FindTracked(path)) Untrack(it);
}

void VxInterruptCleanup::RemovePartial(const fs::path& path)
{
    std::lock_guard<std::mutex> guard(Lock());
    const auto it = FindTracked(path);
    if (it == Shared().tracked.end()) return;
    if (NameHolds(it->lockFd, path.c_str())) ::unlink(path.c_str());
    Untrack(it);
}

bool VxInterruptCleanup::PlacePartial(const fs::path& from, const fs::path& to, bool bReplace)
{
    std::lock_guard<std::mutex> guard(Lock());
    auto& tracked = Shared().tracked;
    auto source = FindTracked(from);
    // What is placed must be the file written: the one created under the partial name (or, for a
    // file that is no partial of ours, the regular file of this user that the name holds now).
    int heldFd = source != tracked.end() ? source->lockFd : -1;
    int ownFd = -1;
    if (heldFd < 0) {
        ownFd = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (ownFd < 0 || ::fstat(ownFd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            const int error = ownFd < 0 && errno != ELOOP ? errno : kReplacedError;
            if (ownFd >= 0) ::close(ownFd);
            errno = error == ENOENT && (FolderGone(from) || FolderGone(to)) ? kFolderGoneError : error;
            return false;
        }
        heldFd = ownFd;
    }
    // A placement that fails because the folder of either name is gone says so.
    const auto release = [&ownFd, &from, &to](int error) {
        if (ownFd >= 0) ::close(ownFd);
        errno = error != 0 && (FolderGone(from) || FolderGone(to)) ? kFolderGoneError : error;
    };
    if (!NameHolds(heldFd, from.c_str())) {
        release(kReplacedError);
        return false;
    }
    if (Shared().testHook) Shared().testHook(Moment::Placing, from);
    bool bDone = false;
    if (bReplace) {
        bDone = ::rename(from.c_str(), to.c_str()) == 0;
    } else {
        bDone = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
        if (!bDone && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
            // A file system without the no-replace rename: a hard link never replaces a name either.
            bDone = ::link(from.c_str(), to.c_str()) == 0;
            if (bDone) ::unlink(from.c_str());
        }
    }
    if (!bDone) {
        release(errno);
        return false;
    }
    // The rename went by name: another hand may have put its file under the partial name at the
    // last moment. Then what now stands at to is that hand's and stays as it is.
    if (!NameHolds(heldFd, to.c_str())) {
        source = FindTracked(from);
        if (source != tracked.end()) Untrack(source);
        release(kReplacedError);
        return false;
    }
    release(0);
    source = FindTracked(from);
    const auto target = FindTracked(to);
    if (source != tracked.end() && target != tracked.end()) {
        // Renamed onto another partial file of ours: that name holds this file and its lock now.
        if (target->lockFd >= 0) ::close(target->lockFd);
        target->lockFd = source->lockFd;
        source->lockFd = -1;
        tracked.erase(source);
    } else if (source != tracked.end()) {
        // A result placed stays tracked under its new name until it is reported, when the
        // program asked for that.
        if (g_bTrackPlaced.load()) source->path = to;
        else Untrack(source);
    }
    return true;
}

void VxInterruptCleanup::TrackPlacedUntilForgotten() { g_bTrackPlaced = true; }

bool VxInterruptCleanup::RenamePartialNoReplace(const fs::path& from, const fs::path& to)
{
    return PlacePartial(from, to, false);
}

std::wstring VxInterruptCleanup::PlaceErrorText(int error)
{
    if (error == kReplacedError)
        return L"the temporary file was replaced by another file while it was written (its folder may be written "
               L"by other users); nothing of it was put in place";
    if (error == kFolderGoneError)
        return L"its folder does not exist (it may have been removed or renamed while the file was written); "
               L"nothing of it was put in place";
    return VxErrorText(error);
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
