/*
 * Lists processes and reads their names from /proc, kills a process by id, and starts and watches
 * child programs through posix_spawn. VxRunChild builds the child's argument list and environment,
 * adds an entry naming this process as the starter, and starts the child through
 * VxInterruptCleanup::StartChild with VxSpawnProgram. It then loops: it polls the standard error
 * pipe, drains it with DrainPipe and tries ReapChild. Once the stop flag is seen it sends SIGTERM,
 * and SIGKILL after the grace period. VxStarterGone is the child's side of the starter entry and
 * compares it with getppid.
 */
#include "platform/process/VxProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/process/VxInterruptCleanup.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Accepts only a nonempty run of ASCII digits, so /proc entries such as "self" fail. The value is
// checked after each digit, so anything above 0x7FFFFFFF fails instead of wrapping: "2147483648"
// returns false.
bool ParsePid(const char* text, int& pid) {
    if (text == nullptr || *text == '\0') return false;
    long value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        if (value > 0x7FFFFFFF) return false;
    }
    pid = static_cast<int>(value);
    return true;
}

// Leaves fd at -1, so a second call on the same variable closes nothing.
void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Reads what the pipe holds now without blocking; false once the pipe is at its end.
bool DrainPipe(int fd, std::string& kept, std::size_t maxBytes) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            // Bytes beyond maxBytes are still read but dropped, so the child never stalls on a
            // full pipe. With maxBytes 16384, 16000 bytes kept and 4096 just read, only 384 bytes
            // are appended.
            const std::size_t room = kept.size() < maxBytes ? maxBytes - kept.size() : 0;
            kept.append(buffer, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
            continue;
        }
        // End of file: every writer has closed its end of the pipe.
        if (n == 0) return false;
        if (errno == EINTR) continue;
        // An empty but still open pipe returns true; any other read error is treated like its end.
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

}  // namespace

std::vector<int> VxListProcessIds() {
    std::vector<int> ids;
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) return ids;
    while (const dirent* entry = ::readdir(dir)) {
        int pid = 0;
        // ParsePid turns "0" into 0, and that entry is skipped.
        if (ParsePid(entry->d_name, pid) && pid != 0) ids.push_back(pid);
    }
    ::closedir(dir);
    return ids;
}

bool VxGetProcessNames(int pid, std::string& exeName, std::string& commandName) {
    exeName.clear();
    commandName.clear();
    if (pid <= 0) return false;
    const fs::path base = fs::path("/proc") / std::to_string(pid);
    bool bRead = false;
    {
        std::ifstream in(base / "comm", std::ios::binary);
        if (in) {
            // comm holds one line, and getline drops its trailing line feed.
            std::getline(in, commandName);
            bRead = true;
        }
    }
    char link[4096];
    // readlink adds no terminator, so the returned length n is used to build the string.
    const ssize_t n = ::readlink((base / "exe").c_str(), link, sizeof link - 1);
    if (n > 0) {
        std::string target(link, static_cast<std::size_t>(n));
        static const char kDeleted[] = " (deleted)";
        const std::size_t nDeleted = sizeof kDeleted - 1;
        // When the executable file has been removed, the link target ends in " (deleted)". That
        // suffix is stripped before the last path component is taken.
        if (target.size() > nDeleted && target.compare(target.size() - nDeleted, nDeleted, kDeleted) == 0)
            target.resize(target.size() - nDeleted);
        const std::size_t slash = target.rfind('/');
        exeName = slash == std::string::npos ? target : target.substr(slash + 1);
        bRead = true;
    }
    // True when either name was read, so commandName can be set while exeName stays empty.
    return bRead;
}

bool VxTerminateProcess(int pid) {
    // Non-positive ids are refused because kill with 0 or -1 targets a process group or every
    // permitted process.
    if (pid <= 0 || pid == ::getpid()) return false;
    return ::kill(pid, SIGKILL) == 0;
}

int VxSpawnProgram(const char* program, char* const argv[], char* const envp[], bool bQuietOutput, int errorFd,
                   int& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (bQuietOutput) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (errorFd >= 0) posix_spawn_file_actions_adddup2(&actions, errorFd, 2);
    // Closes every inherited descriptor from 3 upward in the child. This action is added after
    // errorFd has been duplicated onto 2.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The child starts with no blocked signals and every signal at its default action.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t started = -1;
    // posix_spawn returns the error number itself rather than setting errno. It is passed on
    // unchanged, and pid stays -1 unless the start succeeded.
    const int rc = ::posix_spawn(&started, program, &actions, &attr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    pid = rc == 0 ? started : -1;
    return rc;
}

VxChildResult VxRunChild(const VxChildOptions& options) {
    VxChildResult result;

    // The child's environment: ours with the given entries replaced.
    std::vector<std::string> envText;
    // An entry is dropped when it starts with a replaced key followed by '='. With
    // {"TMPDIR","/x"}, "TMPDIR=/tmp" is dropped and "TMPDIR=/x" is appended below, while
    // "TMPDIRS=a" stays.
    for (char** p = environ; p != nullptr && *p != nullptr; ++p) {
        std::string entry(*p);
        bool bReplaced = false;
        for (const auto& [key, value] : options.environment)
            if (entry.size() > key.size() && entry.compare(0, key.size(), key) == 0 && entry[key.size()] == '=')
                bReplaced = true;
        if (!bReplaced) envText.push_back(std::move(entry));
    }
    for (const auto& [key, value] : options.environment) envText.push_back(key + "=" + value);
    // The child's check that its starter still runs (VxStarterGone).
    const std::string starter = std::string(kVxStarterPidVariable) + "=";
    // Every inherited starter entry, including one given in options.environment, is removed, so
    // the child sees exactly one entry and it names this process.
    std::erase_if(envText, [&starter](const std::string& entry) { return entry.rfind(starter, 0) == 0; });
    envText.push_back(starter + std::to_string(::getpid()));
    std::vector<char*> envp;
    // These pointers point into envText's strings, so envText must not change until the spawn is
    // done.
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string programText = options.program.native();
    std::vector<std::string> argText;
    // argv[0] is the program path itself.
    argText.push_back(programText);
    for (const std::string& a : options.arguments) argText.push_back(a);
    std::vector<char*> argv;
    for (std::string& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);

    int errPipe[2] = {-1, -1};
    // O_CLOEXEC keeps both ends out of other children. The spawned child gets the write end only
    // through the dup2 onto descriptor 2.
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        result.startError = errno;
        return result;
    }

    // Started so that a signal's clean-up ends it (and nothing is started once one came).
    pid_t pid = -1;
    const int rc = VxInterruptCleanup::StartChild([&](int& started) {
        const int spawned = VxSpawnProgram(programText.c_str(), argv.data(), envp.data(), true, errPipe[1], started);
        pid = started;
        return spawned;
    });
    // The write end is closed at once, so end of file on the read end depends only on the child
    // and its descendants.
    CloseFd(errPipe[1]);
    if (rc != 0) {
        CloseFd(errPipe[0]);
        result.startError = rc;
        return result;
    }
    result.started = true;
    result.pid = pid;
    ::fcntl(errPipe[0], F_SETFL, ::fcntl(errPipe[0], F_GETFL) | O_NONBLOCK);

    int status = 0;
    bool bPipeOpen = true;
    bool bEnded = false;
    // No deadline exists until SIGTERM has been sent.
    auto stopAt = std::chrono::steady_clock::time_point::max();
    bool bTermSent = false;
    bool bKillSent = false;
    while (!bEnded) {
        if (bPipeOpen) {
            pollfd pfd{errPipe[0], POLLIN, 0};
            ::poll(&pfd, 1, 20);
            bPipeOpen = DrainPipe(errPipe[0], result.errorText, options.maxErrorBytes);
        } else {
            ::usleep(20 * 1000);
        }
        // The loop only ends once the child has been reaped, so status is filled when it is
        // decoded below.
        if (VxInterruptCleanup::ReapChild(pid, status)) {
            bEnded = true;
            break;
        }
        if (!bTermSent && options.pStop != nullptr && options.pStop->load()) {
            result.stopped = true;
            bTermSent = true;
            ::kill(pid, SIGTERM);
            // The grace period starts at the SIGTERM, and SIGKILL follows at the first check after
            // it passes. With 400 ms, that is roughly 400 to 420 ms later.
            stopAt = std::chrono::steady_clock::now() + options.grace;
        }
        if (bTermSent && !bKillSent && std::chrono::steady_clock::now() >= stopAt) {
            bKillSent = true;
            ::kill(pid, SIGKILL);
        }
    }
    // What is left in the pipe (a grandchild holding it open never makes us wait).
    if (bPipeOpen) DrainPipe(errPipe[0], result.errorText, options.maxErrorBytes);
    CloseFd(errPipe[0]);

    // A child that handles SIGTERM and then exits has both exited and stopped set.
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

bool VxStarterGone(int nSignal) {
    ::prctl(PR_SET_PDEATHSIG, nSignal);
    int starter = 0;
    if (!ParsePid(std::getenv(kVxStarterPidVariable), starter)) return false;
    return ::getppid() != starter;
}
