// A child program that runs on while its starter goes on with its work (the desktop's opener
// started from a window): started directly, never through a shell, and reaped by its own process
// id only, without blocking. Nothing else of the process is waited for here, and nothing here
// depends on a signal handler: whatever another part of the program does with SIGCHLD, or with
// the children it starts itself, the end of this child is seen by asking for it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

class VxDetachedChild {
public:
    VxDetachedChild() = default;
    VxDetachedChild(const VxDetachedChild&) = delete;
    VxDetachedChild& operator=(const VxDetachedChild&) = delete;
    VxDetachedChild(VxDetachedChild&& other) noexcept;
    VxDetachedChild& operator=(VxDetachedChild&& other) noexcept;
    // A child still running when its watch goes is left to run; the system's init reaps it
    // once this process has ended.
    ~VxDetachedChild() = default;

    // Starts the program (run as it is, no PATH search) with the arguments after its own name.
    // Standard input is /dev/null, standard output and error are this process's; no other
    // descriptor of ours is inherited; every signal is unblocked and at its default action in
    // the child. 0, or the errno value of a failed start.
    int Start(const std::filesystem::path& program, const std::vector<std::string>& arguments);

    // True once the child has ended; it is reaped then (waitpid of its own id, never -1).
    // Does not block. False when no child was started.
    bool Ended();
    // Once Ended: its exit status, or 128 + the signal that ended it.
    int ExitCode() const { return m_nExitCode; }
    int Pid() const { return m_pid; }

private:
    int m_pid = -1;
    bool m_bEnded = false;
    int m_nExitCode = -1;
};
