// An open file of the package engine: a descriptor closed by the destructor and whenever the
// handle is reopened.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

class CFileHandle {
public:
    CFileHandle() = default;
    ~CFileHandle();
    CFileHandle(const CFileHandle&) = delete;
    CFileHandle& operator=(const CFileHandle&) = delete;

    // Opens a regular file for reading (links are followed: the source is the user's choice).
    // Anything but a regular file (a folder, a pipe, a device) is refused.
    bool OpenForReading(const std::filesystem::path& path);
    // Creates (or truncates) a file for writing. The last path component is never followed when it
    // is a link. nMode gives the permission bits of a new file.
    bool CreateForWriting(const std::filesystem::path& path, unsigned nMode = 0666);
    // Opens an existing regular file for reading and writing in place (never through a link); a
    // read-only file is made writable by its owner first.
    bool OpenForUpdate(const std::filesystem::path& path);
    // Closes the file; false (with Error()) when the system reports that what was written did not
    // reach the file.
    bool Close();

    bool IsOpen() const { return m_fd >= 0; }
    int Descriptor() const { return m_fd; }
    // The size of the open file (0 when none is open).
    uint64_t Size() const;
    // Reads up to nCount bytes at nOffset; returns the bytes read (0 at the end or on an error).
    std::size_t ReadAt(uint64_t nOffset, void* pBuffer, std::size_t nCount) const;
    // Writes all bytes at the current position.
    bool Write(const void* pData, std::size_t nCount);
    bool Write(const std::string& s) { return Write(s.data(), s.size()); }
    // Writes all bytes at nOffset without moving the current position.
    bool WriteAt(uint64_t nOffset, const void* pData, std::size_t nCount);
    // Cuts the file to nSize bytes.
    bool Truncate(uint64_t nSize);
    // The system's error number of the last open, write, truncate or close that failed (0: none).
    int Error() const { return m_nError; }

    // Errors that say the file system cannot take what is written (full, over a quota or a size
    // limit, read-only, failing): the run cannot go on. Other errors concern one name only.
    static bool IsStorageError(int nError);

    // For tests: a function called after every write through any handle, so that a test can
    // watch what the files hold at each moment (nullptr: none).
    using WriteObserver = void (*)(void* pContext);
    static void SetWriteObserver(WriteObserver observer, void* pContext);

private:
    bool Failed(int nError);

    int m_fd = -1;
    int m_nError = 0;
};

// The first file that could not be written, with the system's error number; later failures are
// consequences and are not kept.
struct CWriteFailure {
    int m_nError = 0;
    std::filesystem::path m_path;

    void Record(const std::filesystem::path& path, int nError)
    {
        if (m_nError != 0)
            return;
        m_nError = nError != 0 ? nError : EIO;
        m_path = path;
    }
    bool Happened() const { return m_nError != 0; }
    // "'path': reason", for messages.
    std::wstring Text() const;
};
