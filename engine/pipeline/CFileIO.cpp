#include "engine/pipeline/CFileIO.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunk = 64 * 1024;

int OpenRead(const fs::path& path) {
    if (path.empty()) return -1;
    int fd;
    do {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A new file is created exclusively; an existing regular file is truncated; a symbolic
// link is never followed.
int OpenWriteTruncate(const fs::path& path) {
    if (path.empty()) return -1;
    int fd;
    do {
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 || errno != EEXIST) return fd;
    do {
        fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd, 0) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool RegularLength(int fd, std::uint64_t& length) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    length = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        ssize_t put = write(fd, p, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

// Reads up to n bytes at offset; the count read (short only at the end of the file).
std::size_t ReadAt(int fd, std::uint8_t* p, std::size_t n, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t got = pread(fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// Copies everything of fdIn from its start to fdOut's current end.
bool CopyAll(int fdIn, int fdOut) {
    std::vector<std::uint8_t> buf(kChunk);
    std::uint64_t offset = 0;
    for (;;) {
        std::size_t got = ReadAt(fdIn, buf.data(), buf.size(), offset);
        if (got == 0) return true;
        if (!WriteAll(fdOut, buf.data(), got)) return false;
        offset += got;
    }
}

std::uint64_t StreamLength(std::FILE* f) {
    std::uint64_t length = 0;
    std::fflush(f);
    return RegularLength(fileno(f), length) ? length : 0;
}

}  // namespace

bool CFileIO::WriteBuffer(const void* pBytes, const fs::path& path, std::size_t nSize) {
    if (nSize > 0 && pBytes == nullptr) return false;
    int fd = OpenWriteTruncate(path);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, static_cast<const std::uint8_t*>(pBytes), nSize);
    ok = close(fd) == 0 && ok;
    if (!ok) unlink(path.c_str());  // a file not written whole is not left behind
    return ok;
}

bool CFileIO::CopyFileByteByByte(const fs::path& source, const fs::path& target) {
    int in = OpenRead(source);
    if (in < 0) return false;
    std::uint64_t length = 0;
    if (!RegularLength(in, length)) {
        close(in);
        return false;
    }
    int out = OpenWriteTruncate(target);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = CopyAll(in, out);
    close(in);
    ok = close(out) == 0 && ok;
    return ok;
}

bool CFileIO::CopyIntoDescriptor(const fs::path& source, int fdOut) {
    int in = OpenRead(source);
    if (in < 0) return false;
    bool ok = CopyAll(in, fdOut);
    close(in);
    return ok;
}

bool CFileIO::ReadWholeFile(std::vector<std::uint8_t>& buffer, const fs::path& path) {
    buffer.clear();
    int fd = OpenRead(path);
    if (fd < 0) return false;
    std::uint64_t length = 0;
    bool ok = RegularLength(fd, length) && length > 0 && length <= SIZE_MAX / 2;
    if (ok) {
        try {
            buffer.resize(static_cast<std::size_t>(length));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    if (ok) {
        std::size_t got = ReadAt(fd, buffer.data(), buffer.size(), 0);
        buffer.resize(got);  // a file that shrank meanwhile gives what was there
        ok = got > 0;
    }
    close(fd);
    if (!ok) buffer.clear();
    return ok;
}

bool CFileIO::DeleteFile(const fs::path& path) {
    if (!path.empty()) unlink(path.c_str());
    return true;
}

bool CFileIO::AppendFile(const fs::path& source, const fs::path& target) {
    int in = OpenRead(source);
    if (in < 0) return false;
    int out = -1;
    if (!target.empty()) {
        do {
            out = open(target.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        } while (out < 0 && errno == EINTR);
    }
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = CopyAll(in, out);
    close(in);
    ok = close(out) == 0 && ok;
    return ok;
}

bool CFileIO::ReadBlock(void* pBytes, const fs::path& path, std::size_t nSize, std::uint64_t nOffset) {
    int fd = OpenRead(path);
    if (fd < 0) return false;
    std::uint64_t length = 0;
    bool ok = RegularLength(fd, length) && nOffset <= length && nSize <= length - nOffset &&
              (nSize == 0 || pBytes != nullptr);
    if (ok) ok = ReadAt(fd, static_cast<std::uint8_t*>(pBytes), nSize, nOffset) == nSize;
    close(fd);
    return ok;
}

std::uint64_t CFileIO::GetFileLength(const fs::path& path) {
    int fd = OpenRead(path);
    if (fd < 0) return 0;
    std::uint64_t length = 0;
    if (!RegularLength(fd, length)) length = 0;
    close(fd);
    return length;
}

bool CFileIO::WidenStringSegments(const fs::path& path,
                                  const std::function<bool(std::FILE*, std::FILE*)>& writeContent) {
    if (path.empty() || !writeContent) return false;
    fs::path temp = path;
    temp += "Temp";
    int in = OpenRead(path);
    if (in < 0) return false;
    int out = OpenWriteTruncate(temp);
    if (out < 0) {
        close(in);
        return false;
    }
    std::FILE* source = fdopen(in, "rb");
    std::FILE* target = source ? fdopen(out, "wb") : nullptr;
    if (!source || !target) {
        if (source) std::fclose(source); else close(in);
        close(out);
        unlink(temp.c_str());
        return false;
    }
    bool ok = writeContent(source, target);
    ok = std::ferror(target) == 0 && ok;
    std::fclose(source);
    ok = std::fclose(target) == 0 && ok;
    // The rewrite replaces the file in one step (a rename in the same folder), so a
    // failure never leaves it half copied.
    if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
    DeleteFile(temp);
    return ok;
}

bool CFileIO::CopyRange(std::FILE* source, std::FILE* target, std::uint64_t nStart, std::uint64_t nEnd) {
    if (nStart >= nEnd) return false;
    if (!source || !target) return true;
    std::uint64_t length = StreamLength(source);
    if (nEnd > length) nEnd = length;
    std::uint8_t buf[8192];
    for (std::uint64_t pos = nStart; pos < nEnd;) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, nEnd - pos));
        std::size_t got = ReadAt(fileno(source), buf, want, pos);
        if (got == 0) break;
        std::fwrite(buf, 1, got, target);
        pos += got;
    }
    return true;
}

bool CFileIO::WidenRange(std::FILE* source, std::FILE* target, std::uint64_t nStart, std::uint64_t nEnd) {
    if (!source || !target || nStart >= nEnd) return true;
    std::uint64_t length = StreamLength(source);
    if (nEnd > length) nEnd = length;
    std::uint8_t buf[4096];
    std::uint8_t wide[2 * sizeof buf];
    for (std::uint64_t pos = nStart; pos < nEnd;) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, nEnd - pos));
        std::size_t got = ReadAt(fileno(source), buf, want, pos);
        if (got == 0) break;
        for (std::size_t i = 0; i < got; ++i) {
            wide[2 * i] = buf[i];
            wide[2 * i + 1] = 0;
        }
        std::fwrite(wide, 1, 2 * got, target);
        pos += got;
    }
    return true;
}

bool CFileIO::WriteBytes(std::FILE* target, const void* pBytes, std::size_t nSize) {
    if (nSize == 0) return true;
    if (!target || !pBytes) return false;
    return std::fwrite(pBytes, 1, nSize, target) == nSize;
}
