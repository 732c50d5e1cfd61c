// Ways for tests to make writes fail as on a full disk: a limit on the size of every file the
// process (and any child started meanwhile) writes, and a tiny file system where one can be mounted.
#pragma once

#include <sys/mount.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <system_error>

namespace vxtest {

// While it lives, a write past nBytes into any regular file fails with EFBIG ("File too large"), in
// every thread and in every child started meanwhile. SIGXFSZ is ignored, so that the write reports
// the error instead of ending the process.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t nBytes)
    {
        m_active = ::getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        rlimit limit = m_old;
        limit.rlim_cur = nBytes;
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        m_active = m_active && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~ScopedFileSizeLimit()
    {
        if (m_active)
            ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
    bool Active() const { return m_active; }

private:
    rlimit m_old{};
    bool m_active = false;
    void (*m_oldHandler)(int) = SIG_DFL;
};

// A file system of nBytes mounted on folder (a tmpfs; needs the right to mount, as root has).
// Active() is false when it could not be mounted; it is unmounted when the object goes.
class ScopedTinyFileSystem {
public:
    ScopedTinyFileSystem(const std::filesystem::path& folder, unsigned long nBytes) : m_folder(folder)
    {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        const std::string options = "size=" + std::to_string(nBytes) + ",mode=0700";
        m_active = ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~ScopedTinyFileSystem()
    {
        if (m_active)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    ScopedTinyFileSystem(const ScopedTinyFileSystem&) = delete;
    ScopedTinyFileSystem& operator=(const ScopedTinyFileSystem&) = delete;
    bool Active() const { return m_active; }

private:
    std::filesystem::path m_folder;
    bool m_active = false;
};

} // namespace vxtest
