#include "platform/system/VxSystem.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <locale.h>
#include <fstream>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace fs = std::filesystem;

namespace {

void FillRandom(std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t got = getrandom(out + done, size - done, 0);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    if (done < size) {
        std::random_device device;
        for (; done < size; ++done) out[done] = static_cast<std::uint8_t>(device());
    }
}

std::mutex g_tempLock;
fs::path g_tempFolder;
pid_t g_tempOwner = 0;
int g_tempLockFd = -1;  // holds the folder's lock (flock) as long as the folder is ours

bool g_bTempClosed = false;  // removed for good: the process is ending

constexpr char kTempPrefix[] = "VexmoraExcel-";

void RemoveTempFolderLocked() {
    // Only the process that made the folder removes it (a forked child leaves it alone).
    if (g_tempFolder.empty() || g_tempOwner != getpid()) return;
    // Other threads may still remove files in it (a worker cleaning up after its child) or
    // make new ones under the name they hold: the folder first leaves that name, and what is
    // removed meanwhile by another hand does not stop the removal.
    fs::path folder = g_tempFolder;
    fs::path leaving = folder;
    leaving += "-gone";
    if (::rename(folder.c_str(), leaving.c_str()) == 0) folder = leaving;
    std::error_code ec;
    for (int attempt = 0; attempt < 8; ++attempt) {
        fs::remove_all(folder, ec);
        if (!fs::exists(fs::symlink_status(folder, ec))) break;
    }
    g_tempFolder.clear();
    if (g_tempLockFd >= 0) ::close(g_tempLockFd);
    g_tempLockFd = -1;
}

void RemoveTempFolderAtExit() {
    std::lock_guard<std::mutex> guard(g_tempLock);
    RemoveTempFolderLocked();
}

constexpr std::size_t kTempDigits = 16;
constexpr char kTempLeaving[] = "-gone";

// True when name is one of our private folders: "VexmoraExcel-<pid>-<16 lower-case hexadecimal
// digits>", or that with "-gone" (a folder being removed); pid gets the process id.
bool IsTempFolderName(const std::string& name, long& pid) {
    const std::size_t nPrefix = sizeof kTempPrefix - 1;
    if (name.compare(0, nPrefix, kTempPrefix) != 0) return false;
    std::size_t pos = nPrefix;
    pid = 0;
    while (pos < name.size() && std::isdigit(static_cast<unsigned char>(name[pos])) && pid <= INT_MAX)
        pid = pid * 10 + (name[pos++] - '0');
    if (pos == nPrefix || pos >= name.size() || name[pos] != '-' || pid <= 0 || pid > INT_MAX) return false;
    ++pos;
    for (std::size_t i = 0; i < kTempDigits; ++i, ++pos) {
        if (pos >= name.size()) return false;
        const char c = name[pos];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return pos == name.size() || name.compare(pos, std::string::npos, kTempLeaving) == 0;
}

// The private folders that runs of this user left in base when they were killed: named as ours
// with the id of a process that no longer exists here, and locked by no one (a run in another
// process id namespace sharing the folder holds its lock while its id looks gone).
void RemoveStaleTempFolders(const fs::path& base) {
    std::error_code ec;
    const uid_t uid = geteuid();
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        long pid = 0;
        if (!IsTempFolderName(name, pid)) continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        struct stat st {};
        if (lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid) continue;
        const int fd = open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        // Removed while this run holds the lock: a run making its folder locks it before use
        // and makes another one when its name lost the folder meanwhile.
        if (fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino &&
            flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
        close(fd);
    }
}

// Makes and locks a new private folder in base; empty when none could be made.
fs::path MakeLockedTempFolder(const fs::path& base, int& lockFd) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::uint8_t bytes[kTempDigits / 2];
        FillRandom(bytes, sizeof bytes);
        std::string name = kTempPrefix + std::to_string(getpid()) + "-";
        for (std::uint8_t b : bytes) {
            static const char kHex[] = "0123456789abcdef";
            name += kHex[b >> 4];
            name += kHex[b & 15];
        }
        const fs::path folder = base / name;
        if (mkdir(folder.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            return {};
        }
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat held {};
        struct stat named {};
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 &&
            lstat(folder.c_str(), &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            lockFd = fd;
            return folder;
        }
        if (fd >= 0) close(fd);
    }
    return {};
}

}  // namespace

VxGuid VxNewGuid() {
    std::uint8_t bytes[16];
    FillRandom(bytes, sizeof bytes);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 10xx
    VxGuid guid;
    guid.Data1 = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
                 (std::uint32_t(bytes[2]) << 8) | bytes[3];
    guid.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    guid.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    std::memcpy(guid.Data4, bytes + 8, 8);
    return guid;
}

std::wstring VxGuidText(const VxGuid& guid, bool upperCase) {
    const wchar_t* fmt = upperCase
        ? L"%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X"
        : L"%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x";
    wchar_t text[40];
    std::swprintf(text, 40, fmt, static_cast<unsigned>(guid.Data1), static_cast<unsigned>(guid.Data2),
                  static_cast<unsigned>(guid.Data3), guid.Data4[0], guid.Data4[1], guid.Data4[2],
                  guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

std::wstring VxNewGuidText() { return VxGuidText(VxNewGuid()); }

fs::path VxPrivateTempFolder() {
    std::lock_guard<std::mutex> guard(g_tempLock);
    if (g_bTempClosed) return {};
    if (!g_tempFolder.empty() && g_tempOwner == getpid()) {
        struct stat st {};
        if (lstat(g_tempFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return g_tempFolder;
        g_tempFolder.clear();  // removed under our feet: make a new one
    }
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec || base.empty()) base = "/tmp";
    // A lock inherited through a fork belongs to the parent's folder.
    if (g_tempLockFd >= 0) close(g_tempLockFd);
    g_tempLockFd = -1;
    const fs::path folder = MakeLockedTempFolder(base, g_tempLockFd);
    if (folder.empty()) return {};
    static bool s_registered = false;
    if (!s_registered) {
        s_registered = std::atexit(RemoveTempFolderAtExit) == 0;
        RemoveStaleTempFolders(base);
    }
    g_tempFolder = folder;
    g_tempOwner = getpid();
    return g_tempFolder;
}

void VxRemovePrivateTempFolder() {
    std::lock_guard<std::mutex> guard(g_tempLock);
    RemoveTempFolderLocked();
    g_bTempClosed = true;
}

int VxCreateFileExclusive(const fs::path& path) {
    int fd;
    do {
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

std::wstring VxErrorText(int error) {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const char* text = c != locale_t(0) ? strerror_l(error, c) : nullptr;
    const std::string bytes = text != nullptr ? text : "error " + std::to_string(error);
    return std::wstring(bytes.begin(), bytes.end());
}

unsigned VxResultFileMode() {
    // The umask is read where the system shows it; setting it to read it back would change it
    // for every thread meanwhile.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            const unsigned long mask = std::strtoul(line.c_str() + 6, nullptr, 8);
            return 0666u & ~static_cast<unsigned>(mask);
        }
    }
    const mode_t mask = umask(022);
    umask(mask);
    return 0666u & ~static_cast<unsigned>(mask);
}

void VxAutoResetEvent::Set() {
    // Notified under the lock: a waiter that returns (and may then end the process or free
    // what holds the event) cannot do so before the signalling thread is done with it.
    std::lock_guard<std::mutex> guard(m_lock);
    m_bSignalled = true;
    m_cv.notify_one();
}

void VxAutoResetEvent::Reset() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bSignalled = false;
}

void VxAutoResetEvent::Wait() {
    std::unique_lock<std::mutex> guard(m_lock);
    m_cv.wait(guard, [this] { return m_bSignalled; });
    m_bSignalled = false;
}

bool VxAutoResetEvent::WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(m_lock);
    if (!m_cv.wait_for(guard, timeout, [this] { return m_bSignalled; })) return false;
    m_bSignalled = false;
    return true;
}

bool VxAutoResetEvent::IsSet() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bSignalled;
}

void VxReleaseZeroPages(void* block, std::size_t size)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    if (!block || page <= 0) return;
    const auto mask = static_cast<std::uintptr_t>(page) - 1;
    const auto first = (reinterpret_cast<std::uintptr_t>(block) + mask) & ~mask;
    const auto last = (reinterpret_cast<std::uintptr_t>(block) + size) & ~mask;
    // Private memory dropped this way reads as zeros when next touched.
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

void VxReturnFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void VxPrepareProcessHeap(std::size_t reserveBytes)
{
    static std::atomic<bool> s_done{false};
    if (s_done.exchange(true)) return;
#if defined(__GLIBC__)
    constexpr std::size_t kLargePage = std::size_t(2) << 20;
    // The largest block the allocator still takes from the heap rather than mapping on
    // its own: a block mapped on its own is handed back when freed and every page of
    // the next one is touched anew.
    constexpr int kLargestHeapBlock = 32 << 20;
    reserveBytes = std::min<std::size_t>(reserveBytes, std::size_t(1) << 30);
    // One heap for every thread: a worker's memory comes from the same reserve.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
    // Freed memory at the heap's end stays with the process.
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::min<std::size_t>(2 * reserveBytes + (std::size_t(64) << 20), INT32_MAX)));
    if (reserveBytes == 0) return;
    // The heap grows by the reserve at its next growth, which a block larger than
    // what is left at its end brings about at once.
    mallopt(M_TOP_PAD, static_cast<int>(reserveBytes));
    char* const before = static_cast<char*>(::sbrk(0));
    // Kept from being left out as a block nobody uses.
    void* volatile block = std::malloc(kLargestHeapBlock / 2);
    std::free(block);
    char* const after = static_cast<char*>(::sbrk(0));
    // Later growths are ordinary ones.
    mallopt(M_TOP_PAD, 1 << 20);
    if (before == reinterpret_cast<char*>(-1) || after == reinterpret_cast<char*>(-1) || after <= before) return;
    const auto first = (reinterpret_cast<std::uintptr_t>(before) + kLargePage - 1) & ~(kLargePage - 1);
    const auto last = reinterpret_cast<std::uintptr_t>(after) & ~(kLargePage - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)reserveBytes;
#endif
}
