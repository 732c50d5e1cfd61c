#include "package_engine/salvage/CFileHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "package_engine/salvage/EngineText.h"

namespace {
CFileHandle::WriteObserver g_writeObserver = nullptr;
void* g_pWriteObserverContext = nullptr;

void Written()
{
    if (g_writeObserver != nullptr)
        g_writeObserver(g_pWriteObserverContext);
}
} // namespace

void CFileHandle::SetWriteObserver(WriteObserver observer, void* pContext)
{
    g_writeObserver = observer;
    g_pWriteObserverContext = pContext;
}

CFileHandle::~CFileHandle() { Close(); }

bool CFileHandle::OpenForReading(const std::filesystem::path& path)
{
    Close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool CFileHandle::CreateForWriting(const std::filesystem::path& path, unsigned nMode)
{
    Close();
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(nMode));
    return m_fd >= 0 || Failed(errno);
}

bool CFileHandle::OpenForUpdate(const std::filesystem::path& path)
{
    Close();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return Failed(errno);
    if (!S_ISREG(st.st_mode))
        return Failed(EINVAL);
    if ((st.st_mode & S_IWUSR) == 0)
        ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
    m_fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    return m_fd >= 0 || Failed(errno);
}

bool CFileHandle::Close()
{
    if (m_fd < 0)
        return true;
    const int nResult = ::close(m_fd);
    m_fd = -1;
    // The descriptor is gone whatever close says (EINTR included); its error is the file's.
    return nResult == 0 || Failed(errno);
}

bool CFileHandle::Failed(int nError)
{
    m_nError = nError != 0 ? nError : EIO;
    return false;
}

bool CFileHandle::IsStorageError(int nError)
{
    return nError == ENOSPC || nError == EDQUOT || nError == EFBIG || nError == EIO || nError == EROFS ||
           nError == ENFILE || nError == EMFILE;
}

bool CFileHandle::Truncate(uint64_t nSize)
{
    if (m_fd < 0)
        return Failed(EBADF);
    return ::ftruncate(m_fd, static_cast<off_t>(nSize)) == 0 || Failed(errno);
}

uint64_t CFileHandle::Size() const
{
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return 0;
    return static_cast<uint64_t>(st.st_size);
}

std::size_t CFileHandle::ReadAt(uint64_t nOffset, void* pBuffer, std::size_t nCount) const
{
    if (m_fd < 0)
        return 0;
    auto* p = static_cast<unsigned char*>(pBuffer);
    std::size_t nDone = 0;
    while (nDone < nCount) {
        const ssize_t n = ::pread(m_fd, p + nDone, nCount - nDone, static_cast<off_t>(nOffset + nDone));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        nDone += static_cast<std::size_t>(n);
    }
    return nDone;
}

bool CFileHandle::Write(const void* pData, std::size_t nCount)
{
    if (m_fd < 0)
        return Failed(EBADF);
    const auto* p = static_cast<const unsigned char*>(pData);
    std::size_t nDone = 0;
    while (nDone < nCount) {
        const ssize_t n = ::write(m_fd, p + nDone, nCount - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Failed(n < 0 ? errno : ENOSPC);
        nDone += static_cast<std::size_t>(n);
    }
    Written();
    return true;
}

bool CFileHandle::WriteAt(uint64_t nOffset, const void* pData, std::size_t nCount)
{
    if (m_fd < 0)
        return Failed(EBADF);
    const auto* p = static_cast<const unsigned char*>(pData);
    std::size_t nDone = 0;
    while (nDone < nCount) {
        const ssize_t n = ::pwrite(m_fd, p + nDone, nCount - nDone, static_cast<off_t>(nOffset + nDone));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Failed(n < 0 ? errno : ENOSPC);
        nDone += static_cast<std::size_t>(n);
    }
    Written();
    return true;
}

std::wstring CWriteFailure::Text() const
{
    return L"'" + EnginePathText(m_path) + L"': " + VxFromUtf8(std::strerror(m_nError));
}
