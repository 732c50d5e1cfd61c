// What the engine needs of the operating system beyond the standard library:
// GUIDs, the process's private temporary folder, exclusive file creation, an
// auto-reset event, a relay of buffers between two threads, and the heap's set-up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A GUID in its four classic fields.
struct VxGuid {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::uint8_t Data4[8] = {};
};

// A new random GUID (version 4, variant 10xx) from the system's random source.
VxGuid VxNewGuid();

// The standard text form of a GUID: 8-4-4-4-12 hexadecimal digits without braces,
// lower case unless upperCase is set.
std::wstring VxGuidText(const VxGuid& guid, bool upperCase = false);

// VxGuidText(VxNewGuid()).
std::wstring VxNewGuidText();

// The process's private temporary folder: created at first use with mode 0700 below the
// system temporary folder (TMPDIR, else /tmp) as "VexmoraExcel-<pid>-<16 hexadecimal digits>",
// locked (flock) while the process has it, removed with everything in it when the process
// exits. Every temporary file of the program lives in it. The first creation also removes the
// folders of exactly that form that this user's runs left when they were killed: their process
// no longer exists here and no one holds their lock. Thread-safe.
// Returns an empty path when the folder cannot be created.
std::filesystem::path VxPrivateTempFolder();

// For a process that is ending now (by a signal): removes the private temporary folder with
// everything in it; VxPrivateTempFolder gives an empty path from then on.
void VxRemovePrivateTempFolder();

// Creates path exclusively (it must not exist; a symbolic link is never followed) with
// mode 0600 and returns the open descriptor, or -1.
int VxCreateFileExclusive(const std::filesystem::path& path);

// The system's text for an error number (errno), in English whatever the locale: "No space
// left on device".
std::wstring VxErrorText(int error);

// The mode of a result file the program writes for the user: 0666 less the user's umask, as
// any program's new files get.
unsigned VxResultFileMode();

// An auto-reset event: Set releases one waiter (or the next one to wait) and the event
// turns unsignalled again as that waiter returns. Created unsignalled.
class VxAutoResetEvent {
public:
    VxAutoResetEvent() = default;
    VxAutoResetEvent(const VxAutoResetEvent&) = delete;
    VxAutoResetEvent& operator=(const VxAutoResetEvent&) = delete;

    void Set();
    void Reset();
    // Waits until signalled, then clears the signal.
    void Wait();
    // Waits at most timeout; true when the event was signalled (and is now cleared).
    bool WaitFor(std::chrono::milliseconds timeout);
    // True when signalled; does not clear the signal.
    bool IsSet() const;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_bSignalled = false;
};

// Buffers handed in order from a thread that fills them to one that uses them. A fixed set
// goes round (fresh memory is costly to touch), so the filler waits while every buffer is
// filled or in use. Buffers come back as they were handed back: whoever fills one clears it.
template <class T>
class VxBufferRelay {
public:
    explicit VxBufferRelay(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) m_spare.push_back(std::make_unique<T>());
    }
    VxBufferRelay(const VxBufferRelay&) = delete;
    VxBufferRelay& operator=(const VxBufferRelay&) = delete;

    // Filler: a buffer to fill, waiting for one to come back; null once cancelled.
    std::unique_ptr<T> Spare()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [this] { return m_cancelled || !m_spare.empty(); });
        if (m_cancelled) return nullptr;
        std::unique_ptr<T> buffer = std::move(m_spare.back());
        m_spare.pop_back();
        return buffer;
    }

    // Filler: a filled buffer for the user.
    void Put(std::unique_ptr<T> buffer)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_full.push_back(std::move(buffer));
        m_changed.notify_all();
    }

    // Filler: nothing more comes.
    void Close()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_closed = true;
        m_changed.notify_all();
    }

    // User: the next filled buffer, waiting for it; null once the relay is closed and every
    // filled buffer is taken.
    std::unique_ptr<T> Take()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [this] { return m_closed || !m_full.empty(); });
        if (m_full.empty()) return nullptr;
        std::unique_ptr<T> buffer = std::move(m_full.front());
        m_full.pop_front();
        return buffer;
    }

    // User: a used buffer back to the filler.
    void GiveBack(std::unique_ptr<T> buffer)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_spare.push_back(std::move(buffer));
        m_changed.notify_all();
    }

    // User: the filler gets no more buffers (its next Spare gives null).
    void Cancel()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_cancelled = true;
        m_changed.notify_all();
    }

    // Either side: what went wrong, for the other side (the first one is kept).
    void Fail(std::exception_ptr error)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_error) m_error = error;
    }
    std::exception_ptr Error()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_error;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<T>> m_full;
    std::vector<std::unique_ptr<T>> m_spare;
    bool m_closed = false;
    bool m_cancelled = false;
    std::exception_ptr m_error;
};

// Sets up the process's memory allocator for a program that builds large models: one
// heap for every thread, big blocks kept by the process for reuse instead of being handed
// back to the system and mapped again, and room for reserveBytes of heap taken at once
// with the system asked to back it with large pages (each first touch of a page is a trip
// into the kernel, and a costly one on a virtual machine). Memory is only counted as used
// once it is touched. Called once, early in main, before other threads start; later calls
// do nothing. Does nothing where the allocator or the system does not offer it.
void VxPrepareProcessHeap(std::size_t reserveBytes = std::size_t(256) << 20);

// Hands the heap's free pages back to the system (the heap keeps freed memory for reuse
// otherwise, see VxPrepareProcessHeap): for a window that has just let go of a large page.
void VxReturnFreeMemory();

// Hands the whole pages inside a block of size bytes that holds only zeros back to the
// system: they read as zeros again and cost no memory until written (a library's zeroed
// table of which little is used). The block must hold nothing but zeros.
void VxReleaseZeroPages(void* block, std::size_t size);
