// What the engine needs of the system's processes: the list of running processes with
// their names, ending one process by its id, and running a program of our own as a
// child (started directly, never through a shell) while a flag may ask it to stop.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// The ids of the running processes, in the order /proc lists them; empty when the list
// cannot be read.
std::vector<int> VxListProcessIds();

// The two names of a process: the file name of its executable (without the folder) and
// its command name. exeName is empty when the executable link cannot be read (another
// user's process); false when neither can be read (no such process, or not ours to see).
bool VxGetProcessNames(int pid, std::string& exeName, std::string& commandName);

// Ends a process at once (SIGKILL). False when the system refuses (not ours, no such
// process). The calling process itself is never ended this way.
bool VxTerminateProcess(int pid);

// One run of a child program.
struct VxChildOptions {
    std::filesystem::path program;          // the program file, run as it is (no PATH search)
    std::vector<std::string> arguments;     // the arguments after the program's own name
    // Environment entries replaced (or added) for the child, e.g. {"TMPDIR", folder}.
    std::vector<std::pair<std::string, std::string>> environment;
    // When it turns true while the child runs, the child is asked to end (SIGTERM) and is
    // killed (SIGKILL) when it has not ended after the grace period.
    const std::atomic<bool>* pStop = nullptr;
    std::chrono::milliseconds grace{400};
    // At most this many bytes of the child's standard error are kept (the rest is read and
    // dropped, so the child never blocks on a full pipe).
    std::size_t maxErrorBytes = 16 * 1024;
};

struct VxChildResult {
    bool started = false;      // the program could be started
    int pid = -1;              // its process id (already reaped when VxRunChild returns)
    int startError = 0;        // errno of a failed start
    bool exited = false;       // it ended by itself through exit
    int exitCode = -1;         // its exit status when exited
    int signal = 0;            // the signal that ended it, if any
    bool stopped = false;      // we ended it because pStop turned true
    std::string errorText;     // what it wrote to standard error (bounded)
};

// Starts the program with standard input and output on /dev/null and standard error
// captured, waits until it ends (or until pStop asks it to, see above) and reaps it: no
// child is left behind when this returns. Descriptors of ours other than 0-2 are not
// inherited. The child's environment names this process as its starter
// (VX_STARTER_PID, see VxStarterGone).
VxChildResult VxRunChild(const VxChildOptions& options);

// Starts program (run as it is, no PATH search) with argv and envp as given: standard input on
// /dev/null, standard output on /dev/null when bQuietOutput (else ours), standard error on
// errorFd when it is one (else ours), no descriptor of ours above 2, every signal unblocked
// and at its default action. 0 with pid filled, or the errno value of a failed start.
int VxSpawnProgram(const char* program, char* const argv[], char* const envp[], bool bQuietOutput, int errorFd,
                   int& pid);

// The environment entry that holds the process id of the process that started this one.
inline constexpr char kVxStarterPidVariable[] = "VX_STARTER_PID";

// For a child program of ours, first thing in main: asks the system to send nSignal when the
// starter ends (PR_SET_PDEATHSIG), then tells whether the starter is gone already: true when
// VX_STARTER_PID names a process that is not (or no longer) the parent. A starter killed
// before the request was made is seen here; one killed after it sends the signal. Without
// VX_STARTER_PID (a program run by hand) only the request is made.
bool VxStarterGone(int nSignal);
