// What the engine needs of the operating system beyond the standard library:
// GUIDs, the process's private temporary folder, exclusive file creation and an
// auto-reset event.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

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
// system temporary folder (TMPDIR, else /tmp), removed with everything in it when the
// process exits. Every temporary file of the program lives in it. Thread-safe.
// Returns an empty path when the folder cannot be created.
std::filesystem::path VxPrivateTempFolder();

// Creates path exclusively (it must not exist; a symbolic link is never followed) with
// mode 0600 and returns the open descriptor, or -1.
int VxCreateFileExclusive(const std::filesystem::path& path);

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

// Sets up the process's memory allocator for a program that builds large models: one
// heap for every thread, big blocks kept by the process for reuse instead of being handed
// back to the system and mapped again, and room for reserveBytes of heap taken at once
// with the system asked to back it with large pages (each first touch of a page is a trip
// into the kernel, and a costly one on a virtual machine). Memory is only counted as used
// once it is touched. Called once, early in main, before other threads start; later calls
// do nothing. Does nothing where the allocator or the system does not offer it.
void VxPrepareProcessHeap(std::size_t reserveBytes = std::size_t(256) << 20);
