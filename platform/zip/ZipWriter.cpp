/*
 * Builds a ZIP archive on a file descriptor. Each add call goes through AddEntry, which writes a
 * local header, streams the data (stored, raw-deflated, or copied from a reuse index), and keeps
 * an EntryRecord. On seekable output the header is rewritten with the final sizes; otherwise a
 * data descriptor follows the data. ZipWriterClose writes the central directory and end record
 * from those records and frees the handle. A reuse index maps entry names to file identities and
 * compressed-data locations, so a later archive of unchanged files copies their bytes instead of
 * compressing them again.
 */
#include "platform/zip/ZipWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

// Size of both the read buffer and the deflate output buffer in AddEntry, and of each pread when
// copying reused data.
constexpr std::size_t kPieceSize = 16 * 1024;
constexpr uint16_t kVersionMadeBy = 0x0B17;
constexpr uint16_t kVersionNeeded = 20;
constexpr uint16_t kFlagDescriptor = 0x0008;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint16_t kLocalExtraLength = 17;
constexpr uint16_t kCentralExtraLength = 9;
constexpr int kDeflateLevel = 8;

// The system's error number of the last output that failed on this thread.
thread_local int g_nLastSystemError = 0;

// Records the error number, using EIO when it is 0, and always returns false so that callers can
// write "return OutputFailed(...)".
bool OutputFailed(int nError)
{
    g_nLastSystemError = nError != 0 ? nError : EIO;
    return false;
}

// One added entry as the central directory needs it; nLocalOffset and the sizes are relative to
// the archive's start, not the descriptor's.
struct EntryRecord {
    uint16_t nFlags = 0;
    uint16_t nMethod = 0;
    uint32_t nDosDateTime = 0;
    uint32_t nCrc = 0;
    uint64_t nCompressedSize = 0;
    uint64_t nUncompressedSize = 0;
    uint32_t nExternalAttr = 0;
    uint64_t nLocalOffset = 0;
    // The write time as written in the extended-timestamp extra field of both headers.
    uint32_t nWriteTime = 0;
    std::string strName;
};

} // namespace

// Entries are keyed by normalized entry name ("/" separators). The data is read either from the
// file at archive, opened anew for each copy, or from fd when it is at least 0.
struct ZipWriterReuseIndex {
    struct Item {
        dev_t nDevice = 0;
        ino_t nInode = 0;
        off_t nSize = 0;
        int64_t nModified = 0; // nanoseconds
        int64_t nChanged = 0;  // nanoseconds
        // Absolute file offset of the first compressed byte, just past the local header and its
        // extra field.
        uint64_t nDataOffset = 0;
        uint64_t nCompressedSize = 0;
        uint64_t nUncompressedSize = 0;
        uint32_t nCrc = 0;
        uint16_t nMethod = 0;
    };
    ZipWriterReuseIndex() = default;
    ~ZipWriterReuseIndex()
    {
        if (fd >= 0)
            ::close(fd);
    }
    ZipWriterReuseIndex(const ZipWriterReuseIndex&) = delete;
    ZipWriterReuseIndex& operator=(const ZipWriterReuseIndex&) = delete;

    // Only the destructor closes fd, so copying the index is deleted to keep it from being closed
    // twice.
    std::filesystem::path archive; // where the data lies, opened by name for each copy
    int fd = -1;                   // or an open descriptor of it, owned by the index
    std::map<std::string, Item> items;
};

namespace {

// The handle behind a writer HZIP; AsWriter casts to it only after checking the kind.
class ZipWriterState : public ZipHandle {
public:
    ZipWriterState() : ZipHandle(ZIP_KIND_WRITER) {}
    ~ZipWriterState() override
    {
        // Only descriptors opened by ZipWriterCreate are closed; one passed to
        // ZipWriterCreateOnHandle stays open.
        if (m_bOwned && m_fd >= 0)
            ::close(m_fd);
    }

    int m_fd = -1;
    bool m_bOwned = false;
    bool m_bSeekable = false;
    uint64_t m_nStart = 0;    // where the archive begins in the output
    uint64_t m_nWritten = 0;  // bytes written since the start
    // Sticky: once set, every later add returns ZIP_ERR_OUTPUT and close reports it.
    bool m_bOutputError = false;
    bool m_bClosed = false;
    std::vector<EntryRecord> m_entries;
    std::filesystem::path m_path;                                // the archive file, when made by name
    // Built only for archives created by name, since the index must reopen the archive by path.
    std::shared_ptr<ZipWriterReuseIndex> m_pIndex;               // what this archive offers for reuse
    // Entries in AddEntry point into this index's map, so it has to stay held while an entry is
    // added.
    std::shared_ptr<const ZipWriterReuseIndex> m_pReuse;         // what it may take over
    int m_nReused = 0;

    // Loops over partial writes and retries on EINTR. A write returning 0 counts as ENOSPC.
    // m_nWritten grows only when all nCount bytes went out, so it always equals the archive's
    // length so far.
    bool Write(const void* pData, std::size_t nCount)
    {
        const auto* p = static_cast<const unsigned char*>(pData);
        std::size_t nDone = 0;
        while (nDone < nCount) {
            const ssize_t n = ::write(m_fd, p + nDone, nCount - nDone);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return OutputFailed(n < 0 ? errno : ENOSPC);
            nDone += static_cast<std::size_t>(n);
        }
        m_nWritten += nCount;
        return true;
    }
    bool Write(const std::string& s) { return Write(s.data(), s.size()); }
};

// A null handle gives ZIP_ERR_ARGS; a reader's handle gives ZIP_ERR_HANDLE.
ZipWriterState* AsWriter(HZIP hZip, unsigned& nCode)
{
    if (hZip == nullptr) {
        nCode = ZIP_ERR_ARGS;
        return nullptr;
    }
    if (hZip->m_nKind != ZIP_KIND_WRITER) {
        nCode = ZIP_ERR_HANDLE;
        return nullptr;
    }
    nCode = ZIP_OK;
    return static_cast<ZipWriterState*>(hZip);
}

// Where an entry's bytes come from while it is added.
struct EntrySource {
    // The file and memory sources return short counts as they go; the deflate loop treats only 0
    // as the end.
    std::function<std::size_t(unsigned char*, std::size_t)> read; // returns 0 at the end; sets bError on failure
    bool bError = false;
    uint64_t nSize = 0;
    bool bReadOnly = false;
    bool bFolder = false;
    time_t tWrite = 0, tAccess = 0, tCreation = 0;
    // When set, method, CRC and sizes come from this item, and nReuseFd is read instead of calling
    // read.
    const ZipWriterReuseIndex::Item* pReuse = nullptr; // copy this compressed data instead
    int nReuseFd = -1;
};

// The sizes are separate arguments so the header written before the data and its rewrite after can
// differ only in those fields. Both have the same length (30 fixed bytes, the name and 17 extra
// bytes), so the rewrite never moves the data.
std::string LocalHeader(const EntryRecord& e, uint32_t nCompressed, uint32_t nUncompressed, uint32_t nAccess,
                        uint32_t nCreation)
{
    std::string h;
    ZipAppend32(h, ZIP_SIG_LOCAL);
    ZipAppend16(h, kVersionNeeded);
    ZipAppend16(h, e.nFlags);
    ZipAppend16(h, e.nMethod);
    ZipAppend32(h, e.nDosDateTime);
    ZipAppend32(h, e.nCrc);
    ZipAppend32(h, nCompressed);
    ZipAppend32(h, nUncompressed);
    ZipAppend16(h, static_cast<uint16_t>(e.strName.size()));
    // 17 extra bytes: "UT", a 2-byte size of 13, then one flags byte and three 4-byte times.
    ZipAppend16(h, kLocalExtraLength);
    h += e.strName;
    h += "UT";
    ZipAppend16(h, 13);
    h.push_back(7);
    ZipAppend32(h, e.nWriteTime);
    ZipAppend32(h, nAccess);
    ZipAppend32(h, nCreation);
    return h;
}

// Returns ZIP_OK only when the entry was appended to m_entries. Failing output marks the writer
// broken. A failing source leaves its bytes in the output but no central record.
unsigned AddEntry(ZipWriterState& z, const std::string& strNameIn, EntrySource& src)
{
    if (z.m_bOutputError)
        return ZIP_ERR_OUTPUT;
    if (z.m_bClosed)
        return ZIP_ERR_CLOSED;
    std::string strName = strNameIn;
    // Backslashes become "/" before the folder slash and the checks. For example, a folder "a\\b"
    // becomes "a/b/".
    std::replace(strName.begin(), strName.end(), '\\', '/');
    if (src.bFolder && (strName.empty() || strName.back() != '/'))
        strName.push_back('/');
    if (strName.empty() || strName == "/" || strName.size() > 0xFFFF)
        return ZIP_ERR_ARGS;
    // Checked before anything is written, so a refused entry leaves the output untouched.
    if (z.m_entries.size() >= ZIP_MAX_ENTRIES || z.m_nWritten > ZIP_MAX_OFFSET)
        return ZIP_ERR_TOO_LARGE;

    EntryRecord e;
    e.strName = strName;
    // Folders, empty data and names of already compressed formats are stored (method 0);
    // everything else is deflated (method 8).
    e.nMethod = (src.bFolder || src.nSize == 0 || ZipWriterIsStoredName(strName)) ? 0 : 8;
    if (src.pReuse != nullptr)
        e.nMethod = src.pReuse->nMethod;
    e.nFlags = kFlagDescriptor;
    if (!ZipIsValidUtf8(strName))
        return ZIP_ERR_ARGS;
    // The UTF-8 flag is set only when some byte is non-ASCII; pure ASCII names leave it clear.
    if (std::any_of(strName.begin(), strName.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        e.nFlags |= kFlagUtf8;
    e.nDosDateTime = ZipDosDateTimeFromUnix(src.tWrite);
    e.nWriteTime = ZipClampUnixTime(src.tWrite);
    const uint32_t nAccess = ZipClampUnixTime(src.tAccess);
    const uint32_t nCreation = ZipClampUnixTime(src.tCreation);
    e.nExternalAttr = src.bFolder ? (0x40000000u | 0x01000000u | ZIP_ATTR_DIRECTORY) : 0x80000000u | 0x01000000u;
    if (src.bReadOnly)
        e.nExternalAttr |= ZIP_ATTR_READONLY;
    else
        e.nExternalAttr |= 0x00800000u;
    // Relative to m_nStart, matching the offsets that the central directory stores.
    e.nLocalOffset = z.m_nWritten;

    // Stored entries announce their expected size in the first header. Deflated ones announce 0,
    // because their compressed size is not known until the data is done.
    const uint32_t nFirstCompressed = e.nMethod == 0 ? static_cast<uint32_t>(std::min<uint64_t>(src.nSize, ZIP_MAX_OFFSET)) : 0;
    if (!z.Write(LocalHeader(e, nFirstCompressed, static_cast<uint32_t>(std::min<uint64_t>(src.nSize, ZIP_MAX_OFFSET)),
                             nAccess, nCreation))) {
        z.m_bOutputError = true;
        return ZIP_ERR_READWRITE;
    }
    // The compressed size is later measured as the growth of m_nWritten from here, so it also
    // holds for copied data.
    const uint64_t nDataStart = z.m_nWritten;

    // The data, in pieces of 16 KiB.
    std::vector<unsigned char> in(kPieceSize);
    std::vector<unsigned char> out(kPieceSize);
    uLong nCrc = crc32(0L, Z_NULL, 0);
    uint64_t nRead = 0;
    unsigned nResult = ZIP_OK;
    if (src.pReuse != nullptr) {
        // The same file went into an earlier archive: its compressed data is copied from there.
        uint64_t nLeft = src.pReuse->nCompressedSize;
        uint64_t nAt = src.pReuse->nDataOffset;
        // A pread that fails or reaches end of file early sets bError, so the entry is dropped
        // rather than recorded short.
        while (nLeft > 0 && nResult == ZIP_OK) {
            const std::size_t nWant = static_cast<std::size_t>(std::min<uint64_t>(in.size(), nLeft));
            const ssize_t n = ::pread(src.nReuseFd, in.data(), nWant, static_cast<off_t>(nAt));
            if (n <= 0) {
                src.bError = true;
                break;
            }
            if (!z.Write(in.data(), static_cast<std::size_t>(n)))
                nResult = ZIP_ERR_READWRITE;
            nAt += static_cast<uint64_t>(n);
            nLeft -= static_cast<uint64_t>(n);
        }
        // Copied bytes are not decompressed, so the CRC and uncompressed size are trusted from the
        // index item.
        nCrc = src.pReuse->nCrc;
        nRead = src.pReuse->nUncompressedSize;
    } else if (e.nMethod == 0) {
        for (;;) {
            const std::size_t n = src.read(in.data(), in.size());
            if (n == 0)
                break;
            nCrc = crc32(nCrc, in.data(), static_cast<uInt>(n));
            nRead += n;
            if (!z.Write(in.data(), n)) {
                nResult = ZIP_ERR_READWRITE;
                break;
            }
        }
    } else {
        z_stream strm{};
        // A negative window size gives raw deflate without a zlib header or trailer, which is what
        // ZIP method 8 carries. Memory level 8 is combined with level kDeflateLevel.
        if (deflateInit2(&strm, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return ZIP_ERR_READWRITE;
        bool bEnd = false;
        while (!bEnd && nResult == ZIP_OK) {
            const std::size_t n = src.read(in.data(), in.size());
            // With n of 0 the CRC does not change. That last read switches the flush to Z_FINISH,
            // so the final block is written after all input.
            nCrc = crc32(nCrc, in.data(), static_cast<uInt>(n));
            nRead += n;
            const int nFlush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
            strm.next_in = in.data();
            strm.avail_in = static_cast<uInt>(n);
            // Output is drained until deflate leaves room in the buffer. With Z_FINISH this
            // repeats until Z_STREAM_END ends the outer loop.
            do {
                strm.next_out = out.data();
                strm.avail_out = static_cast<uInt>(out.size());
                const int nRet = deflate(&strm, nFlush);
                if (nRet == Z_STREAM_ERROR) {
                    nResult = ZIP_ERR_READWRITE;
                    break;
                }
                const std::size_t nHave = out.size() - strm.avail_out;
                if (nHave > 0 && !z.Write(out.data(), nHave)) {
                    nResult = ZIP_ERR_READWRITE;
                    break;
                }
                if (nRet == Z_STREAM_END)
                    bEnd = true;
            } while (strm.avail_out == 0);
        }
        // Frees the stream on every path that passed deflateInit2, including a failed write.
        deflateEnd(&strm);
    }
    e.nCrc = static_cast<uint32_t>(nCrc);
    e.nCompressedSize = z.m_nWritten - nDataStart;
    e.nUncompressedSize = nRead;
    if (nResult != ZIP_OK) {
        // The output failed: the archive takes nothing more.
        z.m_bOutputError = true;
        return nResult;
    }
    if (src.bError) {
        // The source could not be read to its end: the entry is left out of the central directory,
        // so readers never see its partial data; later entries may still be added.
        return ZIP_ERR_READWRITE;
    }
    // The data is already in the output, so an oversized entry also ends the archive.
    if (e.nCompressedSize > ZIP_MAX_OFFSET || e.nUncompressedSize > ZIP_MAX_OFFSET || e.nLocalOffset > ZIP_MAX_OFFSET) {
        // The archive cannot describe this entry without the 64-bit extensions.
        z.m_bOutputError = true;
        return ZIP_ERR_TOO_LARGE;
    }

    if (z.m_bSeekable) {
        // On seekable output the sizes go into the local header itself, so the descriptor flag is
        // cleared to match the central record.
        e.nFlags &= static_cast<uint16_t>(~kFlagDescriptor);
        const std::string h = LocalHeader(e, static_cast<uint32_t>(e.nCompressedSize),
                                          static_cast<uint32_t>(e.nUncompressedSize), nAccess, nCreation);
        // pwrite does not move the file position, but the seek back to the end makes sure the next
        // Write appends after this entry's data.
        const off_t nEnd = static_cast<off_t>(z.m_nStart + z.m_nWritten);
        const off_t nHeader = static_cast<off_t>(z.m_nStart + e.nLocalOffset);
        if (::pwrite(z.m_fd, h.data(), h.size(), nHeader) != static_cast<ssize_t>(h.size()) ||
            ::lseek(z.m_fd, nEnd, SEEK_SET) != nEnd) {
            OutputFailed(errno);
            z.m_bOutputError = true;
            return ZIP_ERR_READWRITE;
        }
    } else {
        // Non-seekable output keeps the descriptor flag and follows the data with signature, CRC,
        // compressed and uncompressed size.
        std::string d;
        ZipAppend32(d, ZIP_SIG_DESCRIPTOR);
        ZipAppend32(d, e.nCrc);
        ZipAppend32(d, static_cast<uint32_t>(e.nCompressedSize));
        ZipAppend32(d, static_cast<uint32_t>(e.nUncompressedSize));
        if (!z.Write(d)) {
            z.m_bOutputError = true;
            return ZIP_ERR_READWRITE;
        }
    }
    z.m_entries.push_back(std::move(e));
    return ZIP_OK;
}

// The identity of a source file, for the reuse index.
ZipWriterReuseIndex::Item Identity(const struct stat& st)
{
    ZipWriterReuseIndex::Item item;
    item.nDevice = st.st_dev;
    item.nInode = st.st_ino;
    item.nSize = st.st_size;
    item.nModified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    item.nChanged = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return item;
}

// A failed lseek (a pipe, for example) means the output cannot seek, and the archive starts at 0.
// Otherwise it starts at the current position, so an archive can follow data already in the file.
HZIP CreateOnDescriptor(int fd, bool bOwned)
{
    auto z = std::make_unique<ZipWriterState>();
    z->m_fd = fd;
    z->m_bOwned = bOwned;
    const off_t nPos = ::lseek(fd, 0, SEEK_CUR);
    z->m_bSeekable = nPos >= 0;
    z->m_nStart = nPos >= 0 ? static_cast<uint64_t>(nPos) : 0;
    ZipSetLastResult(ZIP_OK);
    return z.release();
}

} // namespace

int ZipWriterGetLastSystemError() { return g_nLastSystemError; }

// The extension runs from the last dot and is lowercased in ASCII only. For example, "pack.TGZ"
// gives ".tgz" and is stored, while a name without a dot is deflated.
bool ZipWriterIsStoredName(const std::string& strName)
{
    static const char* const kStored[] = {".z", ".zip", ".zoo", ".arc", ".lzh", ".arj", ".gz", ".tgz"};
    const std::size_t nDot = strName.find_last_of('.');
    if (nDot == std::string::npos)
        return false;
    std::string ext = strName.substr(nDot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; });
    return std::any_of(std::begin(kStored), std::end(kStored), [&](const char* s) { return ext == s; });
}

// Resets the thread's system error so ZipWriterGetLastSystemError reports only this archive.
// O_NOFOLLOW refuses a link as the archive's final path component.
HZIP ZipWriterCreate(const std::filesystem::path& path, uint64_t /*nLength*/, unsigned nMode)
{
    g_nLastSystemError = 0;
    if (nMode != ZIP_MODE_FILENAME || path.empty()) {
        ZipSetLastResult(ZIP_ERR_ARGS);
        return nullptr;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        OutputFailed(errno);
        ZipSetLastResult(ZIP_ERR_OPEN);
        return nullptr;
    }
    HZIP h = CreateOnDescriptor(fd, true);
    // Only archives made by name know their path, which enables the reuse index in ZipWriterAdd.
    static_cast<ZipWriterState*>(h)->m_path = path;
    return h;
}

HZIP ZipWriterCreateOnHandle(int fd)
{
    if (fd < 0) {
        ZipSetLastResult(ZIP_ERR_ARGS);
        return nullptr;
    }
    return CreateOnDescriptor(fd, false);
}

unsigned ZipWriterAdd(HZIP hZip, const std::string& strName, const std::filesystem::path& sourcePath,
                      uint64_t /*nLength*/, unsigned nMode)
{
    unsigned nCode = 0;
    ZipWriterState* z = AsWriter(hZip, nCode);
    if (z == nullptr)
        return ZipSetLastResult(nCode);
    if (nMode != ZIP_MODE_FILENAME || strName.empty())
        return ZipSetLastResult(ZIP_ERR_ARGS);
    if (z->m_bOutputError)
        return ZipSetLastResult(ZIP_ERR_OUTPUT);
    if (z->m_bClosed)
        return ZipSetLastResult(ZIP_ERR_CLOSED);
    // O_NONBLOCK keeps the open from waiting on a FIFO; fstat then refuses anything that is not a
    // regular file.
    const int fd = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return ZipSetLastResult(ZIP_ERR_OPEN);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ZipSetLastResult(ZIP_ERR_OPEN);
    }
    EntrySource src;
    src.nSize = static_cast<uint64_t>(st.st_size);
    src.bReadOnly = (st.st_mode & S_IWUSR) == 0;
    src.tWrite = st.st_mtim.tv_sec;
    src.tAccess = st.st_atim.tv_sec;
    src.tCreation = st.st_ctim.tv_sec;
    struct statx stx {};
    // The birth time replaces the change time only when the filesystem reports it.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &stx) == 0 && (stx.stx_mask & STATX_BTIME) != 0)
        src.tCreation = static_cast<time_t>(stx.stx_btime.tv_sec);
    // Captures src by reference so that a read error can set bError, which AddEntry checks after
    // the data.
    src.read = [fd, &src](unsigned char* p, std::size_t n) -> std::size_t {
        for (;;) {
            const ssize_t r = ::read(fd, p, n);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) {
                src.bError = true;
                return 0;
            }
            return static_cast<std::size_t>(r);
        }
    };
    const ZipWriterReuseIndex::Item id = Identity(st);
    int nReuseFd = -1;
    std::string strKey = strName;
    // Normalized like AddEntry's name, so "a\\b" finds the item stored under "a/b".
    std::replace(strKey.begin(), strKey.end(), '\\', '/');
    if (z->m_pReuse != nullptr) {
        const auto it = z->m_pReuse->items.find(strKey);
        // Reuse happens only when every identity field matches. Any change to the file's size,
        // times, inode or device means compressing it again.
        if (it != z->m_pReuse->items.end() && it->second.nDevice == id.nDevice && it->second.nInode == id.nInode &&
            it->second.nSize == id.nSize && it->second.nModified == id.nModified && it->second.nChanged == id.nChanged) {
            // Each copy gets its own descriptor, a duplicate or a fresh open, closed right after
            // AddEntry. This leaves the index's own descriptor untouched.
            nReuseFd = z->m_pReuse->fd >= 0 ? ::dup(z->m_pReuse->fd)
                                            : ::open(z->m_pReuse->archive.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (nReuseFd >= 0) {
                src.pReuse = &it->second;
                src.nReuseFd = nReuseFd;
            }
        }
    }
    // The source descriptor fd must stay open through this call, because both src.read and the
    // identity refer to it.
    const unsigned nResult = AddEntry(*z, strName, src);
    if (nReuseFd >= 0) {
        ::close(nReuseFd);
        if (nResult == ZIP_OK)
            ++z->m_nReused;
    }
    ::close(fd);
    if (nResult == ZIP_OK && !z->m_path.empty()) {
        // Remember where this file's compressed data lies, for a later archive of the same file.
        if (z->m_pIndex == nullptr) {
            z->m_pIndex = std::make_shared<ZipWriterReuseIndex>();
            z->m_pIndex->archive = z->m_path;
        }
        const EntryRecord& e = z->m_entries.back();
        ZipWriterReuseIndex::Item item = id;
        // The local header is 30 fixed bytes, then the name, then 17 extra bytes. For example, at
        // start 0, local offset 100 and name "docs/a.txt" (10 bytes), the data lies at 157.
        item.nDataOffset = z->m_nStart + e.nLocalOffset + 30 + e.strName.size() + kLocalExtraLength;
        item.nCompressedSize = e.nCompressedSize;
        item.nUncompressedSize = e.nUncompressedSize;
        item.nCrc = e.nCrc;
        item.nMethod = e.nMethod;
        // A later entry of the same name replaces the earlier item.
        z->m_pIndex->items[e.strName] = item;
    }
    return ZipSetLastResult(nResult);
}

std::shared_ptr<const ZipWriterReuseIndex> ZipWriterTakeReuseIndex(HZIP hZip)
{
    unsigned nCode = 0;
    ZipWriterState* z = AsWriter(hZip, nCode);
    if (z == nullptr)
        return nullptr;
    // After this call the writer stops offering anything already added; later adds start a new
    // index.
    std::shared_ptr<const ZipWriterReuseIndex> index = std::move(z->m_pIndex);
    z->m_pIndex.reset();
    return index;
}

std::shared_ptr<ZipWriterReuseIndex> ZipWriterNewReuseIndexOnHandle(int fd)
{
    // The duplicate is close-on-exec and owned by the index, so the caller may close fd
    // afterwards.
    const int nOwn = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (nOwn < 0)
        return nullptr;
    auto index = std::make_shared<ZipWriterReuseIndex>();
    index->fd = nOwn;
    return index;
}

bool ZipWriterReuseIndexAddFile(ZipWriterReuseIndex& index, const std::string& strName, const std::filesystem::path& file,
                                uint16_t nMethod, uint64_t nDataOffset, uint64_t nCompressed, uint64_t nUncompressed,
                                uint32_t nCrc)
{
    struct stat st {};
    // lstat refuses a link at the path. Stored data must be as long as the file, and only methods
    // 0 and 8 are accepted.
    if ((nMethod != 0 && nMethod != 8) || ::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) != nUncompressed || (nMethod == 0 && nCompressed != nUncompressed))
        return false;
    // The identity is taken now, so a change to the file after registering prevents its reuse.
    ZipWriterReuseIndex::Item item = Identity(st);
    item.nDataOffset = nDataOffset;
    item.nCompressedSize = nCompressed;
    item.nUncompressedSize = nUncompressed;
    item.nCrc = nCrc;
    item.nMethod = nMethod;
    std::string strKey = strName;
    std::replace(strKey.begin(), strKey.end(), '\\', '/');
    index.items[strKey] = item;
    return true;
}

unsigned ZipWriterSetReuseIndex(HZIP hZip, std::shared_ptr<const ZipWriterReuseIndex> index)
{
    unsigned nCode = 0;
    ZipWriterState* z = AsWriter(hZip, nCode);
    if (z == nullptr)
        return ZipSetLastResult(nCode);
    // Replaces any earlier index; a null index turns reuse off for later adds.
    z->m_pReuse = std::move(index);
    return ZipSetLastResult(ZIP_OK);
}

int ZipWriterGetReusedCount(HZIP hZip)
{
    unsigned nCode = 0;
    ZipWriterState* z = AsWriter(hZip, nCode);
    return z == nullptr ? -1 : z->m_nReused;
}

unsigned ZipWriterAddMemory(HZIP hZip, const std::string& strName, const void* pData, std::size_t nLength)
{
    unsigned nCode = 0;
    ZipWriterState* z = AsWriter(hZip, nCode);
    if (z == nullptr)
        return ZipSetLastResult(nCode);
    if (strName.empty() || (pData == nullptr && nLength != 0))
        return ZipSetLastResult(ZIP_ERR_ARGS);
    EntrySource src;
    src.nSize = nLength;
    src.tWrite = src.tAccess = src.tCreation = time(nullptr);
    // The position lives on this stack frame, which outlives the lambda because AddEntry returns
    // before this function does.
    std::size_t nPos = 0;
    const auto* p = static_cast<const unsigned char*>(pData);
    src.read = [&](unsigned char* out, std::size_t n) -> std::size_t {
        const std::size_t k = std::min(n, nLength - nPos);
        if (k > 0)
            std::memcpy(out, p + nPos, k);
        nPos += k;
        return k;
    };
    return ZipSetLastResult(AddEntry(*z, strName, src));
}

unsigned ZipWriterAddFolder(HZIP hZip, const std::string& strName)
{
    unsigned nCode = 0;
    ZipWriterState* z = AsWriter(hZip, nCode);
    if (z == nullptr)
        return ZipSetLastResult(nCode);
    if (strName.empty())
        return ZipSetLastResult(ZIP_ERR_ARGS);
    EntrySource src;
    src.bFolder = true;
    // Folders have no data; the read returns 0 at once, and bFolder makes the method 0.
    src.tWrite = src.tAccess = src.tCreation = time(nullptr);
    src.read = [](unsigned char*, std::size_t) -> std::size_t { return 0; };
    return ZipSetLastResult(AddEntry(*z, strName, src));
}

int ZipWriterAddFolderTree(HZIP hZip, const std::filesystem::path& folder, const std::filesystem::path& root)
{
    unsigned nCode = 0;
    if (AsWriter(hZip, nCode) == nullptr) {
        ZipSetLastResult(nCode);
        return 0;
    }
    std::error_code ec;
    std::vector<std::filesystem::directory_entry> items;
    // Iteration errors end the walk with 0 before anything from this folder is added.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        items.push_back(*it);
    if (ec)
        return 0;
    // Names in byte order, so that the same folder always gives the same archive.
    std::sort(items.begin(), items.end(),
              [](const auto& a, const auto& b) { return a.path().filename().native() < b.path().filename().native(); });
    for (const auto& item : items) {
        // symlink_status does not follow links, so a link to a folder is not descended into.
        const auto status = item.symlink_status(ec);
        if (ec)
            return 0;
        if (std::filesystem::is_directory(status)) {
            // Recursion keeps the same root, so deeper files are named by their full relative
            // path. The first failure returns 0, and entries already added stay in the archive.
            if (ZipWriterAddFolderTree(hZip, item.path(), root) == 0)
                return 0;
        } else if (std::filesystem::is_regular_file(status)) {
            const std::filesystem::path relative = item.path().lexically_relative(root);
            // An empty path or one starting with ".." would name an entry outside the tree.
            if (relative.empty() || *relative.begin() == "..")
                return 0; // not below the root
            const std::string strName = relative.generic_string();
            if (ZipWriterAdd(hZip, strName, item.path()) != ZIP_OK)
                return 0;
        }
        // Links and special files never reach an archive.
    }
    // An empty folder also returns 1, with nothing added.
    return 1;
}

int ZipWriterGetEntryCount(HZIP hZip)
{
    unsigned nCode = 0;
    ZipWriterState* z = AsWriter(hZip, nCode);
    return z == nullptr ? -1 : static_cast<int>(z->m_entries.size());
}

unsigned ZipWriterClose(HZIP hZip)
{
    unsigned nCode = 0;
    ZipWriterState* z = AsWriter(hZip, nCode);
    if (z == nullptr)
        return ZipSetLastResult(nCode);
    unsigned nResult = ZIP_OK;
    if (z->m_bClosed) {
        nResult = ZIP_ERR_CLOSED;
    } else {
        z->m_bClosed = true;
        // Relative to m_nStart, like the local offsets, so the end record points to the directory
        // within this archive.
        const uint64_t nCentralStart = z->m_nWritten;
        for (const EntryRecord& e : z->m_entries) {
            std::string c;
            // Each central record is 46 fixed bytes, then the name and 9 extra bytes ("UT", size
            // 5, flags, write time). Access and creation times appear only in the local header.
            ZipAppend32(c, ZIP_SIG_CENTRAL);
            ZipAppend16(c, kVersionMadeBy);
            ZipAppend16(c, kVersionNeeded);
            ZipAppend16(c, e.nFlags);
            ZipAppend16(c, e.nMethod);
            ZipAppend32(c, e.nDosDateTime);
            ZipAppend32(c, e.nCrc);
            ZipAppend32(c, static_cast<uint32_t>(e.nCompressedSize));
            ZipAppend32(c, static_cast<uint32_t>(e.nUncompressedSize));
            ZipAppend16(c, static_cast<uint16_t>(e.strName.size()));
            ZipAppend16(c, kCentralExtraLength);
            ZipAppend16(c, 0); // comment length
            ZipAppend16(c, 0); // disk number start
            ZipAppend16(c, 0); // internal attributes
            ZipAppend32(c, e.nExternalAttr);
            ZipAppend32(c, static_cast<uint32_t>(e.nLocalOffset));
            c += e.strName;
            c += "UT";
            ZipAppend16(c, 5);
            c.push_back(7);
            ZipAppend32(c, e.nWriteTime);
            if (!z->Write(c)) {
                nResult = ZIP_ERR_READWRITE;
                break;
            }
        }
        const uint64_t nCentralSize = z->m_nWritten - nCentralStart;
        if (nResult == ZIP_OK) {
            std::string end;
            // The 22-byte end record: two disk numbers of 0, the entry count twice, the directory
            // size and offset, and a comment length of 0.
            ZipAppend32(end, ZIP_SIG_END);
            ZipAppend16(end, 0);
            ZipAppend16(end, 0);
            ZipAppend16(end, static_cast<uint16_t>(z->m_entries.size()));
            ZipAppend16(end, static_cast<uint16_t>(z->m_entries.size()));
            ZipAppend32(end, static_cast<uint32_t>(nCentralSize));
            ZipAppend32(end, static_cast<uint32_t>(nCentralStart));
            ZipAppend16(end, 0);
            if (!z->Write(end))
                nResult = ZIP_ERR_READWRITE;
        }
        // The size check comes after writing; the bytes stay, but the result reports that the
        // offsets do not fit.
        if (nResult == ZIP_OK && (nCentralStart > ZIP_MAX_OFFSET || nCentralSize > ZIP_MAX_OFFSET))
            nResult = ZIP_ERR_TOO_LARGE;
        if (nResult == ZIP_OK && z->m_bOutputError)
            nResult = ZIP_ERR_OUTPUT;
    }
    // A close error is reported only when nothing else failed first, so the earlier cause is kept.
    if (z->m_bOwned && z->m_fd >= 0) {
        if (::close(z->m_fd) != 0 && nResult == ZIP_OK) {
            OutputFailed(errno);
            nResult = ZIP_ERR_READWRITE;
        }
        z->m_fd = -1;
    }
    // The handle is freed whatever the result, so it must not be used after this call.
    delete z;
    return ZipSetLastResult(nResult);
}
