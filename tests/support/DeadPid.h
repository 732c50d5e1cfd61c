// A process id that no longer exists: that of a child that ended and was reaped. And a process
// that holds a lock (flock) on a file or folder until it is ended, as a live run in another
// process id namespace does while its own id looks gone from here.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

inline pid_t VxTestDeadPid()
{
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

class VxTestLockHolder {
public:
    explicit VxTestLockHolder(const std::filesystem::path& path)
    {
        int ready[2];
        if (::pipe(ready) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            const char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
            if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char ok = '0';
        m_bHeld = m_pid > 0 && ::read(ready[0], &ok, 1) == 1 && ok == '1';
        ::close(ready[0]);
    }
    VxTestLockHolder(const VxTestLockHolder&) = delete;
    VxTestLockHolder& operator=(const VxTestLockHolder&) = delete;
    ~VxTestLockHolder() { End(); }
    // True once the lock is held.
    bool Held() const { return m_bHeld; }
    // Ends the holder (and with it the lock).
    void End()
    {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    bool m_bHeld = false;
};
