// Tests that open windows start their own X server: XvfbDisplay starts Xvfb on a free display
// number with a fixed screen size, points DISPLAY (and GTK) at it, and ends it when destroyed.
// Available() is false when Xvfb is not installed; such tests skip. The server ends with the
// test process however that ends, and holds none of its descriptors (a test runner waits for
// the test's output pipes to close).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

class XvfbDisplay {
public:
    explicit XvfbDisplay(const char* screen = "1280x1024x24")
    {
        if (access("/usr/bin/Xvfb", X_OK) != 0)
            return;
        for (int n = 90 + (getpid() % 400); n < 1000; ++n) {
            std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
            struct stat st;
            if (stat(lock.c_str(), &st) == 0 || stat(sock.c_str(), &st) == 0)
                continue;
            std::string display = ":" + std::to_string(n);
            const char* argv[] = {"Xvfb", display.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-ac", nullptr};
            const pid_t parent = getpid();
            const pid_t pid = fork();
            if (pid < 0)
                return;
            if (pid == 0) {
                // Only calls that are safe between fork and exec.
                prctl(PR_SET_PDEATHSIG, SIGTERM);
                if (getppid() != parent)
                    _exit(127);
                const int null = open("/dev/null", O_RDWR);
                if (null >= 0) {
                    dup2(null, 0);
                    dup2(null, 1);
                    dup2(null, 2);
                }
                closefrom(3);
                execv("/usr/bin/Xvfb", const_cast<char**>(argv));
                _exit(127);
            }
            // Wait for the server's socket; give up on this number when the server died.
            for (int i = 0; i < 100; ++i) {
                if (stat(sock.c_str(), &st) == 0) {
                    m_pid = pid;
                    m_strDisplay = display;
                    setenv("DISPLAY", display.c_str(), 1);
                    setenv("GDK_BACKEND", "x11", 1);
                    setenv("GTK_OVERLAY_SCROLLING", "0", 1);
                    setenv("NO_AT_BRIDGE", "1", 1);
                    return;
                }
                int status = 0;
                if (waitpid(pid, &status, WNOHANG) == pid)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
    }
    ~XvfbDisplay()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool Available() const { return m_pid > 0; }
    const std::string& Display() const { return m_strDisplay; }

private:
    pid_t m_pid = -1;
    std::string m_strDisplay;
};
