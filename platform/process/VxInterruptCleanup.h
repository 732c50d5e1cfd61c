// How a program of ours ends when a signal tells it to (SIGTERM, SIGINT or SIGHUP), and what a
// later run clears away after one that was killed outright (SIGKILL).
//
// Once installed, the three signals are blocked in every thread and one thread waits for them
// (sigwait: no work ever runs in a signal handler). When one comes, that thread asks the workers
// to stop (the stop handler), ends the children started through VxRunChild (SIGTERM, SIGKILL
// after a grace period) and waits until they are reaped, then hands the end over (the finish
// handler, or Finish on its own thread). Finish removes the partial files that are still tracked
// and the process's private temporary folder, and ends the process by the signal it got.
//
// Partial files are the hidden files a save fills beside its destination before they are renamed
// into place: ".vx-save-<pid>-<16 hexadecimal digits><ending>". The run that creates one holds a
// lock on it (flock) until it is placed or removed. A later run removes the partial files that a
// killed run left (RemoveStalePartials): those whose process is gone and whose lock nobody holds
// (the process id alone does not tell a run of another process id namespace sharing the folder).
// The private temporary folders are locked the same way (VxPrivateTempFolder).
//
// A destination folder may be writable by other users: the name of a partial file may come to
// hold another file (a link to someone else's file) at any moment. So a partial file is written
// only through the descriptor it was created with (or a path that cannot be swapped, such as
// /proc/self/fd/N), and a placement checks that the file it placed is the file created.
#pragma once

#include <errno.h>
#include <signal.h>

#include <filesystem>
#include <functional>
#include <string>

class VxInterruptCleanup {
public:
    // Blocks the three signals in the calling thread and starts the thread that waits for them.
    // SIGPIPE and SIGXFSZ are ignored from then on: a write to a closed pipe fails with EPIPE,
    // one past the file size limit with EFBIG, and the writer reports it.
    // Call it first thing in main, before any other thread exists, so that every thread inherits
    // the mask. Further calls do nothing.
    static void Install();
    // Runs on the waiting thread as soon as a signal came: asks the workers to stop.
    static void SetStopHandler(std::function<void()> handler);
    // Runs on the waiting thread once the children are reaped, with the signal's number: hands
    // the end over to another thread (a program with windows ends on its window thread), which
    // then calls Finish. When that has not happened within a few seconds, the waiting thread
    // calls Finish itself. Without a finish handler Finish runs at once on the waiting thread.
    // The handler runs under the lock of this class: it only hands over, and once this is
    // called with an empty handler the previous one is never called again.
    static void SetFinishHandler(std::function<void(int)> handler);
    // The three signals: SIGTERM, SIGINT and SIGHUP.
    static sigset_t Signals();
    // Ends the process as nSignal's default action does: the signal raised again with its
    // default action and let through in the calling thread. Never returns.
    [[noreturn]] static void EndBySignal(int nSignal);
    // True once a signal came.
    static bool StopRequested();
    // Called when the work is over: once a signal came, waits for the program to end by it
    // rather than going on (nothing is reported of work the signal broke off).
    static void WaitIfStopping();
    // Ends the process by nSignal: the children still running are killed, every tracked partial
    // file is removed (the last tracked first) and the private temporary folder with it; no
    // partial file can be tracked, created or renamed meanwhile. Never returns.
    [[noreturn]] static void Finish(int nSignal);

    // A new partial file name in folder: ".vx-save-<pid>-<random>" + ending. Removes the stale
    // partial files there first (RemoveStalePartialsOnce).
    static std::filesystem::path PartialName(const std::filesystem::path& folder, const char* ending);
    // Creates a new partial file beside target (exclusively, never through a link, mode 0644
    // before the umask), locked and tracked from the moment it exists until it is placed or
    // removed (a writer may place another partial file onto it: that name then holds the other
    // file and its lock). The descriptor, or -1 with errno set.
    static int CreatePartial(const std::filesystem::path& target, const char* ending, std::filesystem::path& created);
    // The file is no partial any more (renamed into place, or removed), or a placed result was
    // reported (TrackPlacedUntilForgotten): its lock is given up.
    static void Forget(const std::filesystem::path& path);
    // For a program that reports each result it places (a status line): from now on a partial
    // file placed under a name that is no partial file stays tracked (and locked) under that name
    // until Forget, so a signal's clean-up also removes the results that no report named yet.
    static void TrackPlacedUntilForgotten();
    // Removes a tracked partial file, when its name still holds the file created under it (a
    // file another hand put there stays), and forgets it.
    static void RemovePartial(const std::filesystem::path& path);
    // Renames the partial file from onto to (replacing a file there when bReplace; otherwise
    // errno EEXIST when to exists) and forgets it (or tracks it under to, see
    // TrackPlacedUntilForgotten). The file placed must be the one created under
    // from (for a name that is no tracked partial file: a regular file of this user): when from
    // holds another file, or to holds another file after the rename (from was swapped at the
    // last moment), false with errno kReplacedError, and that file is left as it is. When the
    // folder of either name does not exist (removed meanwhile), false with errno kFolderGoneError. A
    // signal's clean-up sees the file either before or after the rename.
    static bool PlacePartial(const std::filesystem::path& from, const std::filesystem::path& to, bool bReplace);
    // PlacePartial without replacing.
    static bool RenamePartialNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);
    // errno of a placement that found another file under the partial file's name.
    static constexpr int kReplacedError = ESTALE;
    // errno of a placement whose partial file's or target's folder no longer exists (no rename or
    // open gives this value of its own).
    static constexpr int kFolderGoneError = EIDRM;
    // What a failed placement's errno means, for a message: VxErrorText, or for kReplacedError
    // and kFolderGoneError a sentence that says what happened.
    static std::wstring PlaceErrorText(int error);
    // Removes the partial files in folder that a run of this user left when it was killed: the
    // regular files owned by this user whose name carries the id of a process that no longer
    // exists here and whose lock no one holds. Files of running processes (in any process id
    // namespace), of other users and of other names stay.
    static void RemoveStalePartials(const std::filesystem::path& folder);
    // RemoveStalePartials the first time it is asked for a folder in this process.
    static void RemoveStalePartialsOnce(const std::filesystem::path& folder);
    // True when the name has the form of a partial file and pid is the process id in it.
    static bool IsPartialName(const std::string& name, int& pid);

    // For tests of what another hand may do to a partial file's name: called with the name as
    // a partial file has been created and locked, and as one is about to be renamed into place
    // (after its check). It runs under this class's lock and must not call into it.
    enum class Moment { Created, Placing };
    static void SetTestHook(std::function<void(Moment, const std::filesystem::path&)> hook);

    // For VxRunChild: spawn (which starts the child and fills pid, returning 0 or an errno
    // value) runs while no signal's clean-up can run; the child is then ended by one. Once a stop
    // was requested nothing is started (ECANCELED).
    static int StartChild(const std::function<int(int& pid)>& spawn);
    // For VxRunChild: waitpid without blocking; true when the child has ended (status filled)
    // and is no longer one to end.
    static bool ReapChild(int pid, int& status);
};
