// A child started to run on its own (the desktop's opener): its end is seen by asking, it is
// reaped by its own process id and no other child is, and a signal handler of another hand for
// SIGCHLD changes none of that.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/process/VxDetachedChild.h"

extern char** environ;

namespace {

bool WaitEnded(VxDetachedChild& child) {
    for (int i = 0; i < 500; ++i) {
        if (child.Ended()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A child started outside the class, ended by now and not reaped.
pid_t OtherChild() {
    char sh[] = "/bin/sh", c[] = "-c", body[] = "exit 7";
    char* argv[] = {sh, c, body, nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, sh, nullptr, nullptr, argv, environ) != 0) return -1;
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);  // ended, left to be reaped
    return pid;
}

volatile sig_atomic_t g_nChildSignals = 0;
void CountChildSignal(int) { ++g_nChildSignals; }

}  // namespace

TEST(DetachedChild, EachEndIsSeenWithItsStatusAndOnlyItsOwnChildIsReaped) {
    // A handler of another hand that takes every SIGCHLD and reaps nothing.
    struct sigaction count {};
    count.sa_handler = CountChildSignal;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGCHLD, &count, &previous), 0);

    const pid_t other = OtherChild();
    ASSERT_GT(other, 0);
    const struct {
        const char* body;
        int code;
    } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -TERM $$", 128 + SIGTERM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        VxDetachedChild child;
        ASSERT_EQ(child.Start("/bin/sh", {"-c", c.body}), 0);
        ASSERT_TRUE(WaitEnded(child));
        EXPECT_EQ(child.ExitCode(), c.code);
        // Reaped: no such child any more.
        EXPECT_EQ(::waitpid(child.Pid(), nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }
    EXPECT_GT(g_nChildSignals, 0);
    // The other child was left to its own starter.
    int status = 0;
    EXPECT_EQ(::waitpid(other, &status, WNOHANG), other);
    EXPECT_EQ(WEXITSTATUS(status), 7);
    ::sigaction(SIGCHLD, &previous, nullptr);
}

TEST(DetachedChild, AProgramThatCannotStartSaysWhyAndNothingRuns) {
    VxDetachedChild child;
    EXPECT_EQ(child.Start("/nonexistent/xdg-open", {"x"}), ENOENT);
    EXPECT_FALSE(child.Ended());
}
