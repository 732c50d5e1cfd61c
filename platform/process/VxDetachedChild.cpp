/*
 * Starts a program directly with this process's environment and keeps its process id, then polls
 * that one id without blocking. Ended caches the first answer that the child is gone, with its
 * exit code, so later calls never wait again. A move hands the id over and leaves -1 behind, so
 * only one object reaps the child.
 */
#include "platform/process/VxDetachedChild.h"

#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <utility>

#include "platform/process/VxProcess.h"

extern char** environ;

VxDetachedChild::VxDetachedChild(VxDetachedChild&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_bEnded(other.m_bEnded), m_nExitCode(other.m_nExitCode)
{
}

VxDetachedChild& VxDetachedChild::operator=(VxDetachedChild&& other) noexcept
{
    m_pid = std::exchange(other.m_pid, -1);
    m_bEnded = other.m_bEnded;
    m_nExitCode = other.m_nExitCode;
    return *this;
}

int VxDetachedChild::Start(const std::filesystem::path& program, const std::vector<std::string>& arguments)
{
    // The strings stay alive in text for the whole spawn, since argv points into them; text[0] is
    // the program's path.
    std::vector<std::string> text;
    text.push_back(program.native());
    text.insert(text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : text) argv.push_back(a.data());
    argv.push_back(nullptr);

    int pid = -1;
    const int rc = VxSpawnProgram(text[0].c_str(), argv.data(), environ, false, -1, pid);
    if (rc != 0) return rc;
    m_pid = pid;
    m_bEnded = false;
    m_nExitCode = -1;
    return 0;
}

bool VxDetachedChild::Ended()
{
    if (m_bEnded) return true;
    // No child was started, or it was moved away.
    if (m_pid <= 0) return false;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(m_pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    // Any result but 0 ends the watch, including a failed waitpid, whose exit code stays -1.
    m_bEnded = true;
    if (r == m_pid && WIFEXITED(status))
        m_nExitCode = WEXITSTATUS(status);
    else if (r == m_pid && WIFSIGNALED(status))
        m_nExitCode = 128 + WTERMSIG(status);
    else
        m_nExitCode = -1;  // reaped elsewhere (SIGCHLD ignored by another hand): its end is all we know
    return true;
}
