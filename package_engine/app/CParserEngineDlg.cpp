/*
 * Runs one repair without showing a window. DoModal calls OnInitDialog, which calls RunRepair and
 * turns its 0, 1 or 2 into an EEngineResult kept for GetResult. RunRepair has CZipSalvager build
 * two packages from m_strSource in a work folder under m_tempBase, then moves them to m_strFirst
 * and m_strSecond with MovePackage, which never overwrites an existing file. The paths must be set
 * with SetSourcePath and SetOutputPaths before DoModal. Failures go to message boxes, and the
 * salvager's notices go to standard error.
 */
#include "package_engine/app/CParserEngineDlg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "package_engine/app/CEngineAboutDlg.h"
#include "package_engine/salvage/CInterruptCleanup.h"
#include "package_engine/salvage/CZipSalvager.h"
#include "package_engine/salvage/EngineText.h"
#include "platform/cmdline/PackageEngineCommandLine.h"
#include "platform/ui/UiBridge.h"

// The starter reads these to carry what a bound left out to the user.
static_assert(static_cast<int>(EEngineResult::BoundReached) == VX_PACKAGE_ENGINE_BOUND_REACHED);

namespace {
const wchar_t kCaption[] = L"Parser Engine";
static_assert(std::char_traits<char>::length(VX_PACKAGE_ENGINE_CAPTION) == std::size(kCaption) + 1);

// Turns an errno value into the system's message text, converted from UTF-8 for the message boxes.
std::wstring ErrnoText(int nError) { return VxFromUtf8(std::strerror(nError)); }

// Copies from -> to, creating to exclusively. Removes a partial copy.
bool CopyExclusive(const std::filesystem::path& from, const std::filesystem::path& to, int& nError)
{
    // The source is opened without following a final symbolic link, and the target with O_EXCL, so
    // an existing file is never truncated. Its EEXIST reaches MovePackage through nError, which
    // then reports the target as already there.
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) {
        nError = errno;
        return false;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) {
        nError = errno;
        ::close(in);
        return false;
    }
    // Copies in 64 KiB blocks. A read or write interrupted by a signal (EINTR) is retried, and a
    // short write carries on from where it stopped.
    std::vector<char> buffer(1 << 16);
    bool bOk = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            nError = errno;
            bOk = false;
            break;
        }
        if (n == 0)
            break;
        ssize_t nDone = 0;
        while (nDone < n) {
            const ssize_t w = ::write(out, buffer.data() + nDone, static_cast<std::size_t>(n - nDone));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                // A write that stores nothing and sets no errno is reported as ENOSPC, so the
                // caller still gets a reason.
                nError = w < 0 ? errno : ENOSPC;
                bOk = false;
                break;
            }
            nDone += w;
        }
        if (!bOk)
            break;
    }
    ::close(in);
    // fsync and close can each report a late write failure; only the first error seen is kept in
    // nError.
    if (::fsync(out) != 0 && bOk) {
        nError = errno;
        bOk = false;
    }
    if (::close(out) != 0 && bOk) {
        nError = errno;
        bOk = false;
    }
    // A failed copy leaves no partial file at the target path.
    if (!bOk)
        ::unlink(to.c_str());
    return bOk;
}
} // namespace

CParserEngineDlg::CParserEngineDlg() = default;

void CParserEngineDlg::SetOutputPaths(const std::filesystem::path& first, const std::filesystem::path& second)
{
    m_strFirst = first;
    m_strSecond = second;
}

void CParserEngineDlg::SetSourcePath(const std::filesystem::path& source) { m_strSource = source; }

int CParserEngineDlg::DoModal()
{
    OnInitDialog();
    return 1; // ended as by OK before it was ever shown
}

bool CParserEngineDlg::OnInitDialog()
{
    // Failed is the default: any exception, or a RunRepair result other than 1 or 2, leaves it in
    // place.
    m_result = EEngineResult::Failed;
    try {
        const int nRun = RunRepair();
        if (nRun == 1)
            m_result = EEngineResult::BothPackages;
        else if (nRun == 2)
            m_result = EEngineResult::BoundReached;
    } catch (const std::exception& e) {
        // An exception with an empty or null text still gets a box, with a fixed sentence.
        const std::wstring text = e.what() != nullptr && *e.what() != '\0' ? VxFromUtf8(e.what())
                                                                         : L"No error message is available.";
        VxMessageBox(text, kCaption, VxButtons::Ok);
    } catch (...) {
        // Anything else ends the run without packages.
    }
    return m_result == EEngineResult::BothPackages || m_result == EEngineResult::BoundReached;
}

bool CParserEngineDlg::MovePackage(const std::filesystem::path& from, const std::filesystem::path& to,
                                   std::wstring& strError)
{
    strError.clear();
    if (to.empty()) {
        strError = L"No target path was given for the package.";
        return false;
    }
    // A hard link never replaces an existing file; the source is removed once the link stands.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    // Example: a target on another mounted file system makes link fail with EXDEV, and the file is
    // copied instead. EEXIST is not in this list, so an existing target is never copied over and
    // gets its own message.
    int nError = errno;
    if (nError == EXDEV || nError == EPERM || nError == EOPNOTSUPP || nError == EMLINK || nError == ENOSYS) {
        // Another file system (or one without links): copy to a new file, then remove the source.
        if (CopyExclusive(from, to, nError)) {
            ::unlink(from.c_str());
            return true;
        }
    }
    if (nError == EEXIST)
        strError = L"The file '" + EnginePathText(to) + L"' already exists; it was not overwritten.";
    else
        strError = L"The package cannot be moved to '" + EnginePathText(to) + L"': " + ErrnoText(nError) + L".";
    return false;
}

int CParserEngineDlg::RunRepair()
{
    CZipSalvager salvager(m_tempBase);
    std::filesystem::path first;
    std::filesystem::path second;
    const bool bSalvaged = salvager.Salvage(m_strSource, first, second, nullptr, nullptr);
    if (CInterruptCleanup::StopRequested())
        return 0; // interrupted: nothing is moved, the work folder goes with the signal

    bool bFirstMoved = false;
    bool bSecondMoved = false;
    std::wstring strError;
    struct stat st {};
    // A package is moved only when the salvage named it and the file is really there. A failed
    // move is shown in a box at once.
    if (!first.empty() && ::stat(first.c_str(), &st) == 0) {
        bFirstMoved = MovePackage(first, m_strFirst, strError);
        if (!bFirstMoved)
            VxMessageBox(strError, kCaption, VxButtons::Ok);
    }
    // After a failed move the remaining move is not made.
    if ((first.empty() || bFirstMoved) && !second.empty() && ::stat(second.c_str(), &st) == 0) {
        bSecondMoved = MovePackage(second, m_strSecond, strError);
        if (!bSecondMoved)
            VxMessageBox(strError, kCaption, VxButtons::Ok);
    }
    // The salvager's own error is shown only when the salvage failed and gave a text.
    if (!bSalvaged && !salvager.GetError().empty())
        VxMessageBox(salvager.GetError(), kCaption, VxButtons::Ok);
    // What the run left out or renamed goes to standard error, never into a box that would wait.
    for (const std::wstring& notice : salvager.GetNotices()) {
        const std::string line = VxToUtf8(std::wstring(kCaption) + L": " + notice) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    std::fflush(stderr);
    // Both moves must have succeeded. If the first move fails, the second is never tried, and the
    // run returns 0 whatever bound was reached.
    if (!bFirstMoved || !bSecondMoved)
        return 0;
    return salvager.ReachedABound() ? 2 : 1;
}

void CParserEngineDlg::OnSysCommand(unsigned nId)
{
    // Masks the low four bits, so 0x13 matches IDM_ABOUTBOX (0x10) just as 0x10 does.
    if ((nId & 0xFFF0u) == IDM_ABOUTBOX) {
        CEngineAboutDlg about;
        about.DoModal();
    }
}
