/*
 * Reads ZIP archives from a named file, an open descriptor or a memory block, and extracts entries
 * to files, to a string or to a caller's sink. Opening finds the end record near the end of the
 * data, works out how many bytes precede the archive, and moves to the first central record. Entry
 * lookups walk central records forward from the current one, restarting from the first when asked
 * for an earlier one, check each entry's local header, and cache the last entry's info. Extraction
 * streams stored or deflated data in 16 KiB pieces and records the delivered count and whether the
 * CRC and size matched. Most public calls report their result through ZipSetLastResult.
 */
#include "platform/zip/ZipReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

namespace {

// Size of each read from the archive and of each output buffer while entry data is streamed.
constexpr std::size_t kPieceSize = 16 * 1024;
// How many bytes at the end of the archive are searched for the end record.
constexpr uint64_t kEndSearchSize = 65535;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kCentralRecordSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
// Name bytes read per entry; FetchEntry keeps at most one less, so longer names are cut.
constexpr std::size_t kMaxNameRead = 260;

// Where the archive's bytes come from.
class CArchiveSource {
public:
    // Virtual so that the reader state's unique_ptr destroys the derived source and, for an owned
    // descriptor, closes it.
    virtual ~CArchiveSource() = default;
    // Reads up to nCount bytes at nOffset; returns the number of bytes read (0 at the end or on error).
    virtual std::size_t ReadAt(uint64_t nOffset, void* pBuffer, std::size_t nCount) = 0;
    virtual uint64_t Size() const = 0;

    // True when exactly nCount bytes could be read.
    bool ReadExact(uint64_t nOffset, void* pBuffer, std::size_t nCount)
    {
        // A short read at the end of the data gives false, which is how truncated records are
        // rejected.
        return ReadAt(nOffset, pBuffer, nCount) == nCount;
    }
};

class CDescriptorSource : public CArchiveSource {
public:
    // bOwned decides whether the descriptor is closed with the source; the size comes from fstat
    // at open time and is not refreshed.
    CDescriptorSource(int fd, bool bOwned, uint64_t nSize) : m_fd(fd), m_bOwned(bOwned), m_nSize(nSize) {}
    ~CDescriptorSource() override
    {
        if (m_bOwned && m_fd >= 0)
            ::close(m_fd);
    }
    // pread leaves the descriptor's file offset alone, so a caller's descriptor keeps its
    // position; reads repeat until nCount bytes, end of file or an error.
    std::size_t ReadAt(uint64_t nOffset, void* pBuffer, std::size_t nCount) override
    {
        std::size_t nDone = 0;
        auto* p = static_cast<unsigned char*>(pBuffer);
        while (nDone < nCount) {
            const ssize_t n = ::pread(m_fd, p + nDone, nCount - nDone, static_cast<off_t>(nOffset + nDone));
            // An interrupted read is retried; any other error or end of file ends the loop with
            // the partial count.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            nDone += static_cast<std::size_t>(n);
        }
        return nDone;
    }
    uint64_t Size() const override { return m_nSize; }

private:
    int m_fd;
    bool m_bOwned;
    uint64_t m_nSize;
};

// Keeps only the pointer: the block must stay alive and unchanged until the handle is closed.
class CMemorySource : public CArchiveSource {
public:
    CMemorySource(const void* pData, std::size_t nSize) : m_pData(static_cast<const unsigned char*>(pData)), m_nSize(nSize)
    {
    }
    std::size_t ReadAt(uint64_t nOffset, void* pBuffer, std::size_t nCount) override
    {
        if (nOffset >= m_nSize)
            return 0;
        // Example: a 100-byte block read at offset 90 for 20 bytes gives 10 bytes.
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(nCount, m_nSize - nOffset));
        std::memcpy(pBuffer, m_pData + nOffset, n);
        return n;
    }
    uint64_t Size() const override { return m_nSize; }

private:
    const unsigned char* m_pData;
    std::size_t m_nSize;
};

// The fixed fields of one central directory record.
struct CentralRecord {
    uint16_t nVersionMadeBy = 0, nVersionNeeded = 0, nFlags = 0, nMethod = 0, nTime = 0, nDate = 0;
    uint32_t nCrc = 0, nCompressedSize = 0, nUncompressedSize = 0;
    uint16_t nNameLength = 0, nExtraLength = 0, nCommentLength = 0, nDiskStart = 0, nInternalAttr = 0;
    uint32_t nExternalAttr = 0, nLocalOffset = 0;
};

// The state behind a reader handle: m_record holds the central record at m_nCurrentPos, whose
// index is m_nCurrentIndex, or -1 when the position is unknown.
class ZipReaderState : public ZipHandle {
public:
    ZipReaderState() : ZipHandle(ZIP_KIND_READER) {}

    std::unique_ptr<CArchiveSource> m_pSource;
    // Bytes that precede the archive in the source; every offset the archive stores is shifted by
    // this amount.
    uint64_t m_nBytesBefore = 0;
    uint64_t m_nEntries = 0;
    uint64_t m_nCentralSize = 0;
    uint64_t m_nCentralOffset = 0;
    int m_nCurrentIndex = -1;
    uint64_t m_nCurrentPos = 0;
    CentralRecord m_record;
    // The last fetched entry's info; it is reused only while the current record still has the same
    // index.
    int m_nCachedIndex = -1;
    ZipEntryInfo m_cachedInfo;
    // Folder that relative output paths are resolved against, taken from the working folder at
    // open time.
    std::filesystem::path m_root;
    // Byte count and intactness of the last extraction, reset at the start of each one.
    uint64_t m_nLastExtracted = 0;
    bool m_bLastIntact = false;
};

// Gives the reader state, or null with nCode set to ZIP_ERR_ARGS for no handle and ZIP_ERR_HANDLE
// for a writer handle.
ZipReaderState* AsReader(HZIP hZip, unsigned& nCode)
{
    if (hZip == nullptr) {
        nCode = ZIP_ERR_ARGS;
        return nullptr;
    }
    if (hZip->m_nKind != ZIP_KIND_READER) {
        nCode = ZIP_ERR_HANDLE;
        return nullptr;
    }
    nCode = ZIP_OK;
    return static_cast<ZipReaderState*>(hZip);
}

// Reads the 46 fixed bytes at nPos and makes that record current; the name, extra field and
// comment that follow are not read. On failure the record and position stay as they were.
bool ReadCentralRecordAt(ZipReaderState& z, uint64_t nPos)
{
    unsigned char b[kCentralRecordSize];
    if (!z.m_pSource->ReadExact(nPos, b, sizeof b) || ZipGet32(b) != ZIP_SIG_CENTRAL)
        return false;
    CentralRecord& r = z.m_record;
    r.nVersionMadeBy = ZipGet16(b + 4);
    r.nVersionNeeded = ZipGet16(b + 6);
    r.nFlags = ZipGet16(b + 8);
    r.nMethod = ZipGet16(b + 10);
    r.nTime = ZipGet16(b + 12);
    r.nDate = ZipGet16(b + 14);
    r.nCrc = ZipGet32(b + 16);
    r.nCompressedSize = ZipGet32(b + 20);
    r.nUncompressedSize = ZipGet32(b + 24);
    r.nNameLength = ZipGet16(b + 28);
    r.nExtraLength = ZipGet16(b + 30);
    r.nCommentLength = ZipGet16(b + 32);
    r.nDiskStart = ZipGet16(b + 34);
    r.nInternalAttr = ZipGet16(b + 36);
    r.nExternalAttr = ZipGet32(b + 38);
    r.nLocalOffset = ZipGet32(b + 42);
    z.m_nCurrentPos = nPos;
    return true;
}

// Moves to central record nIndex, from the current one or from the first.
bool GoToEntry(ZipReaderState& z, int nIndex)
{
    // Records differ in length and can only be walked forward, so going back or starting from an
    // unknown position restarts at the first record.
    if (z.m_nCurrentIndex < 0 || nIndex < z.m_nCurrentIndex) {
        z.m_nCurrentIndex = -1;
        if (!ReadCentralRecordAt(z, z.m_nCentralOffset + z.m_nBytesBefore))
            return false;
        z.m_nCurrentIndex = 0;
    }
    while (z.m_nCurrentIndex < nIndex) {
        const CentralRecord& r = z.m_record;
        // Example: a record at 1,000 with a 12-byte name, no extra field and no comment gives the
        // next record at 1,058.
        const uint64_t nNext =
            z.m_nCurrentPos + kCentralRecordSize + r.nNameLength + r.nExtraLength + r.nCommentLength;
        if (!ReadCentralRecordAt(z, nNext)) {
            // A failed step leaves the position unknown, so the next call starts over from the
            // first record.
            z.m_nCurrentIndex = -1;
            return false;
        }
        ++z.m_nCurrentIndex;
    }
    return true;
}

// Checks the local header of the current record against it. On success gives the offset of the
// entry's data and the local extra field.
unsigned CheckLocalHeader(ZipReaderState& z, uint64_t& nDataOffset, std::string* pLocalExtra)
{
    const CentralRecord& r = z.m_record;
    const uint64_t nLocal = uint64_t{r.nLocalOffset} + z.m_nBytesBefore;
    unsigned char b[kLocalHeaderSize];
    if (!z.m_pSource->ReadExact(nLocal, b, sizeof b) || ZipGet32(b) != ZIP_SIG_LOCAL)
        return ZIP_ERR_CORRUPT;
    const uint16_t nFlags = ZipGet16(b + 6);
    const uint16_t nMethod = ZipGet16(b + 8);
    // The method must match the central record, and only stored (0) and deflate (8) are accepted.
    if (nMethod != r.nMethod || (nMethod != 0 && nMethod != 8))
        return ZIP_ERR_CORRUPT;
    // With flag bit 3 the CRC and sizes follow the data and the local fields may be zero, so they
    // are compared only without that bit.
    if ((nFlags & 8) == 0) {
        if (ZipGet32(b + 14) != r.nCrc || ZipGet32(b + 18) != r.nCompressedSize ||
            ZipGet32(b + 22) != r.nUncompressedSize)
            return ZIP_ERR_CORRUPT;
    }
    const uint16_t nNameLength = ZipGet16(b + 26);
    const uint16_t nExtraLength = ZipGet16(b + 28);
    // The local extra field may differ in length from the central one, so only the name lengths
    // must agree; the data offset uses the local extra length.
    if (nNameLength != r.nNameLength)
        return ZIP_ERR_CORRUPT;
    nDataOffset = nLocal + kLocalHeaderSize + nNameLength + nExtraLength;
    if (pLocalExtra != nullptr) {
        pLocalExtra->assign(nExtraLength, '\0');
        if (nExtraLength != 0 &&
            !z.m_pSource->ReadExact(nLocal + kLocalHeaderSize + nNameLength, pLocalExtra->data(), nExtraLength))
            return ZIP_ERR_EXTRA;
    }
    return ZIP_OK;
}

// The low byte holds DOS attributes; the high half holds a Unix mode, where 0x40000000 is the
// folder type bit and 0x00800000 the owner-write bit.
uint32_t AttributesFromExternal(uint32_t nExternal)
{
    uint32_t nAttr = 0;
    if ((nExternal & 0x40000000u) != 0 || (nExternal & 0x10u) != 0)
        nAttr |= ZIP_ATTR_DIRECTORY;
    if ((nExternal & 0x20u) != 0)
        nAttr |= ZIP_ATTR_ARCHIVE;
    if ((nExternal & 0x02u) != 0)
        nAttr |= ZIP_ATTR_HIDDEN;
    if ((nExternal & 0x04u) != 0)
        nAttr |= ZIP_ATTR_SYSTEM;
    // A record whose high half lacks the owner-write bit, including one with an empty high half,
    // is read-only.
    if ((nExternal & 0x01u) != 0 || (nExternal & 0x00800000u) == 0)
        nAttr |= ZIP_ATTR_READONLY;
    // Example: 0x81A40000 (a writable Unix file) sets no flag and gives ZIP_ATTR_NORMAL.
    return nAttr == 0 ? ZIP_ATTR_NORMAL : nAttr;
}

unsigned FetchEntry(ZipReaderState& z, int nIndex, ZipEntryInfo& info)
{
    if (nIndex < 0 || static_cast<uint64_t>(nIndex) >= z.m_nEntries)
        return ZIP_ERR_ARGS;
    // A cache hit needs the current record to still be this one; any walk to another index makes
    // the cache unusable.
    if (z.m_nCachedIndex == nIndex && z.m_nCurrentIndex == nIndex) {
        info = z.m_cachedInfo;
        return ZIP_OK;
    }
    if (!GoToEntry(z, nIndex))
        return ZIP_ERR_CORRUPT;
    const CentralRecord& r = z.m_record;
    char name[kMaxNameRead];
    const std::size_t nNameRead = std::min<std::size_t>(r.nNameLength, kMaxNameRead);
    if (!z.m_pSource->ReadExact(z.m_nCurrentPos + kCentralRecordSize, name, nNameRead))
        return ZIP_ERR_CORRUPT;
    uint64_t nDataOffset = 0;
    std::string localExtra;
    // The local header is checked on every fetch, so an entry that disagrees with its central
    // record cannot even be listed.
    const unsigned nCheck = CheckLocalHeader(z, nDataOffset, &localExtra);
    if (nCheck != ZIP_OK)
        return nCheck;
    ZipEntryInfo fresh;
    fresh.m_nIndex = nIndex;
    fresh.m_strName.assign(name, std::min<std::size_t>(nNameRead, kMaxNameRead - 1));
    fresh.m_nAttributes = AttributesFromExternal(r.nExternalAttr);
    const time_t tDos = ZipUnixFromDosDateTime(r.nDate, r.nTime);
    // All three times start from the DOS stamp; an extended-timestamp block in the local extra
    // field may replace any of them.
    fresh.m_tCreation = fresh.m_tLastAccess = fresh.m_tLastWrite = tDos;
    ZipApplyExtendedTimes(localExtra, fresh.m_tLastWrite, fresh.m_tLastAccess, fresh.m_tCreation);
    // Sizes come from the central record, which is the only reliable source when flag bit 3 is
    // set.
    fresh.m_nCompressedSize = r.nCompressedSize;
    fresh.m_nUncompressedSize = r.nUncompressedSize;
    z.m_cachedInfo = fresh;
    z.m_nCachedIndex = nIndex;
    info = fresh;
    return ZIP_OK;
}

// Streams the data of the current entry into the sink. Returns ZIP_OK, or ZIP_ERR_READWRITE when the
// archive could not be read or the sink refused the bytes. A damaged compressed stream just ends early.
unsigned StreamEntryData(ZipReaderState& z, uint64_t nLimit, const std::function<bool(const unsigned char*, std::size_t)>& sink)
{
    const CentralRecord& r = z.m_record;
    uint64_t nDataOffset = 0;
    const unsigned nCheck = CheckLocalHeader(z, nDataOffset, nullptr);
    if (nCheck != ZIP_OK)
        return nCheck;
    uint64_t nCompressedLeft = r.nCompressedSize;
    uint64_t nOutputLeft = r.nUncompressedSize;
    // A limit of 0 means the whole entry. Example: a 10,000-byte entry with a limit of 4,096
    // delivers 4,096 bytes and is not marked intact.
    const bool bCapped = nLimit != 0 && nLimit < nOutputLeft;
    if (bCapped)
        nOutputLeft = nLimit;
    uint64_t nReadPos = nDataOffset;
    uLong nCrc = crc32(0L, Z_NULL, 0);
    uint64_t nDelivered = 0;
    std::vector<unsigned char> in(kPieceSize);
    std::vector<unsigned char> out(kPieceSize);
    unsigned nResult = ZIP_OK;

    if (r.nMethod == 0) {
        while (nOutputLeft > 0 && nCompressedLeft > 0) {
            // Stored data is copied as is, each piece bounded by the piece size, the stored bytes
            // left and the output left.
            const std::size_t nWant = static_cast<std::size_t>(std::min<uint64_t>({kPieceSize, nCompressedLeft, nOutputLeft}));
            const std::size_t nGot = z.m_pSource->ReadAt(nReadPos, in.data(), nWant);
            if (nGot == 0) {
                nResult = ZIP_ERR_READWRITE;
                break;
            }
            nReadPos += nGot;
            nCompressedLeft -= nGot;
            nOutputLeft -= nGot;
            nCrc = crc32(nCrc, in.data(), static_cast<uInt>(nGot));
            nDelivered += nGot;
            if (!sink(in.data(), nGot)) {
                nResult = ZIP_ERR_READWRITE;
                break;
            }
        }
    } else {
        z_stream strm{};
        // Negative window bits select raw deflate with no zlib header, which is how ZIP stores it.
        if (inflateInit2(&strm, -MAX_WBITS) != Z_OK)
            return ZIP_ERR_READWRITE;
        bool bDone = false;
        while (!bDone && nOutputLeft > 0) {
            // Input is refilled only once inflate has used up the previous piece.
            if (strm.avail_in == 0 && nCompressedLeft > 0) {
                const std::size_t nWant = static_cast<std::size_t>(std::min<uint64_t>(kPieceSize, nCompressedLeft));
                const std::size_t nGot = z.m_pSource->ReadAt(nReadPos, in.data(), nWant);
                if (nGot == 0) {
                    nResult = ZIP_ERR_READWRITE;
                    break;
                }
                nReadPos += nGot;
                nCompressedLeft -= nGot;
                strm.next_in = in.data();
                strm.avail_in = static_cast<uInt>(nGot);
            }
            // Output room is limited to what is left, so a limit is met exactly.
            const std::size_t nRoom = static_cast<std::size_t>(std::min<uint64_t>(kPieceSize, nOutputLeft));
            strm.next_out = out.data();
            strm.avail_out = static_cast<uInt>(nRoom);
            const int nRet = inflate(&strm, Z_SYNC_FLUSH);
            const std::size_t nProduced = nRoom - strm.avail_out;
            if (nProduced > 0) {
                nCrc = crc32(nCrc, out.data(), static_cast<uInt>(nProduced));
                nDelivered += nProduced;
                nOutputLeft -= nProduced;
                if (!sink(out.data(), nProduced)) {
                    nResult = ZIP_ERR_READWRITE;
                    break;
                }
            }
            if (nRet == Z_STREAM_END || (nRet != Z_OK && nRet != Z_BUF_ERROR))
                bDone = true; // the end of the stream, or a damaged stream: what came out is kept
            else if (nProduced == 0 && strm.avail_in == 0 && nCompressedLeft == 0)
                bDone = true; // input used up
            else if (nRet == Z_BUF_ERROR && nProduced == 0 && strm.avail_in != 0)
                bDone = true; // no progress possible
        }
        inflateEnd(&strm);
    }
    // Set on failure too, so the caller can see how many bytes were delivered.
    z.m_nLastExtracted = nDelivered;
    // A damaged deflate stream that ends early still returns ZIP_OK, but the short size or wrong
    // CRC leaves it marked not intact.
    z.m_bLastIntact = nResult == ZIP_OK && !bCapped && nDelivered == r.nUncompressedSize && nCrc == r.nCrc;
    return nResult;
}

// True when a relative path stays below its root: no "..", no drive or stream colon.
bool IsContainedRelativePath(const std::filesystem::path& p)
{
    if (p.empty() || p.is_absolute() || p.has_root_name() || p.has_root_directory())
        return false;
    const std::string s = p.generic_string();
    // Colons and backslashes are refused anywhere, so no part can be read as a drive, a stream or
    // another separator.
    if (s.find(':') != std::string::npos || s.find('\\') != std::string::npos)
        return false;
    for (const auto& part : p)
        if (part == "..")
            return false;
    return true;
}

// Takes the source; on any failure it is destroyed together with the unfinished state.
HZIP OpenWithSource(std::unique_ptr<CArchiveSource> pSource)
{
    auto z = std::make_unique<ZipReaderState>();
    z->m_pSource = std::move(pSource);
    const uint64_t nSize = z->m_pSource->Size();
    const uint64_t nWindow = std::min(nSize, kEndSearchSize);
    std::vector<unsigned char> tail(static_cast<std::size_t>(nWindow));
    // Data shorter than 22 bytes cannot hold an end record.
    if (nWindow < kEndRecordSize || !z->m_pSource->ReadExact(nSize - nWindow, tail.data(), tail.size())) {
        ZipSetLastResult(ZIP_ERR_CORRUPT);
        return nullptr;
    }
    // The last end record whose 22 bytes lie inside the file counts; one at offset 0 does not.
    int64_t nFound = -1;
    for (int64_t p = static_cast<int64_t>(nWindow) - static_cast<int64_t>(kEndRecordSize); p >= 0; --p) {
        if (ZipGet32(tail.data() + p) == ZIP_SIG_END) {
            nFound = p;
            break;
        }
    }
    const uint64_t nRecordPos = nFound < 0 ? 0 : nSize - nWindow + static_cast<uint64_t>(nFound);
    if (nFound < 0 || nRecordPos == 0) {
        ZipSetLastResult(ZIP_ERR_CORRUPT);
        return nullptr;
    }
    const unsigned char* e = tail.data() + nFound;
    const uint16_t nThisDisk = ZipGet16(e + 4);
    const uint16_t nCentralDisk = ZipGet16(e + 6);
    const uint16_t nEntriesHere = ZipGet16(e + 8);
    const uint16_t nEntriesTotal = ZipGet16(e + 10);
    const uint32_t nCentralSize = ZipGet32(e + 12);
    const uint32_t nCentralOffset = ZipGet32(e + 16);
    // Only single-disk archives are accepted, and the central directory must end at or before the
    // end record.
    if (nEntriesHere != nEntriesTotal || nThisDisk != 0 || nCentralDisk != 0 ||
        nRecordPos < uint64_t{nCentralOffset} + nCentralSize) {
        ZipSetLastResult(ZIP_ERR_CORRUPT);
        return nullptr;
    }
    // Example: central offset 1,000, size 200 and end record at 1,500 give 300 bytes before the
    // archive.
    z->m_nBytesBefore = nRecordPos - (uint64_t{nCentralOffset} + nCentralSize);
    z->m_nEntries = nEntriesTotal;
    z->m_nCentralSize = nCentralSize;
    z->m_nCentralOffset = nCentralOffset;
    std::error_code ec;
    // On error the root stays empty.
    z->m_root = std::filesystem::current_path(ec);
    // A failure here is not reported; later lookups find the position unknown and retry from the
    // first record.
    if (z->m_nEntries > 0)
        GoToEntry(*z, 0);
    ZipSetLastResult(ZIP_OK);
    return z.release();
}

} // namespace

HZIP ZipReaderOpenFile(const std::filesystem::path& path, uint64_t /*nLength*/, unsigned nMode)
{
    if (nMode != ZIP_MODE_FILENAME || path.empty()) {
        ZipSetLastResult(ZIP_ERR_ARGS);
        return nullptr;
    }
    // O_NONBLOCK keeps the open of a FIFO from waiting before the regular-file check turns it
    // away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        ZipSetLastResult(ZIP_ERR_OPEN);
        return nullptr;
    }
    struct stat st {};
    // Only regular files are taken; the descriptor is owned here, so it is closed on failure.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        ZipSetLastResult(ZIP_ERR_OPEN);
        return nullptr;
    }
    return OpenWithSource(std::make_unique<CDescriptorSource>(fd, true, static_cast<uint64_t>(st.st_size)));
}

HZIP ZipReaderOpenMemory(const void* pData, std::size_t nLength)
{
    // A null block of length 0 passes here and is then refused as ZIP_ERR_CORRUPT, being too short
    // for an end record.
    if (pData == nullptr && nLength != 0) {
        ZipSetLastResult(ZIP_ERR_ARGS);
        return nullptr;
    }
    return OpenWithSource(std::make_unique<CMemorySource>(pData, nLength));
}

// The descriptor is not owned: it stays open after ZipReaderClose and the caller must close it.
HZIP ZipReaderOpenHandle(int fd)
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ZipSetLastResult(ZIP_ERR_OPEN);
        return nullptr;
    }
    return OpenWithSource(std::make_unique<CDescriptorSource>(fd, false, static_cast<uint64_t>(st.st_size)));
}

int ZipReaderGetEntryCount(HZIP hZip)
{
    unsigned nCode = 0;
    ZipReaderState* z = AsReader(hZip, nCode);
    ZipSetLastResult(nCode);
    // The count comes from a 16-bit field, so it fits in an int; -1 means a bad handle.
    return z == nullptr ? -1 : static_cast<int>(z->m_nEntries);
}

unsigned ZipReaderGetEntry(HZIP hZip, int nIndex, ZipEntryInfo* pInfo)
{
    unsigned nCode = 0;
    ZipReaderState* z = AsReader(hZip, nCode);
    if (z == nullptr)
        return ZipSetLastResult(nCode);
    if (pInfo == nullptr)
        return ZipSetLastResult(ZIP_ERR_ARGS);
    return ZipSetLastResult(FetchEntry(*z, nIndex, *pInfo));
}

// Writes entry nIndex to outPath; a relative path is resolved below the root taken at open and
// must stay below it, and nLength caps the bytes written as in StreamEntryData.
unsigned ZipReaderExtractEntry(HZIP hZip, int nIndex, const std::filesystem::path& outPath, uint64_t nLength,
                               unsigned nMode)
{
    unsigned nCode = 0;
    ZipReaderState* z = AsReader(hZip, nCode);
    if (z == nullptr)
        return ZipSetLastResult(nCode);
    if (nMode != ZIP_MODE_FILENAME || outPath.empty())
        return ZipSetLastResult(ZIP_ERR_ARGS);
    // Reset before any check can fail, so the last-extraction queries never report an earlier
    // entry.
    z->m_nLastExtracted = 0;
    z->m_bLastIntact = false;
    ZipEntryInfo info;
    const unsigned nFetch = FetchEntry(*z, nIndex, info);
    if (nFetch != ZIP_OK)
        return ZipSetLastResult(nFetch);

    const bool bRelative = outPath.is_relative();
    if (bRelative && !IsContainedRelativePath(outPath))
        return ZipSetLastResult(ZIP_ERR_ARGS);
    const std::filesystem::path target = bRelative ? z->m_root / outPath : outPath;

    // A folder entry makes a folder instead of a file; for an absolute path only the last level is
    // made, and an existing one counts as success.
    if ((info.m_nAttributes & ZIP_ATTR_DIRECTORY) != 0) {
        // A folder entry: the folder is made, level by level for a relative path.
        const bool bMade = bRelative ? ZipCreateFoldersBelow(z->m_root, outPath, 0777)
                                     : (::mkdir(target.c_str(), 0777) == 0 || errno == EEXIST);
        return ZipSetLastResult(bMade ? ZIP_OK : ZIP_ERR_OPEN);
    }
    // The parent folders of a relative output are made first; an absolute output needs its parent
    // to exist.
    if (bRelative && outPath.has_parent_path() && !ZipCreateFoldersBelow(z->m_root, outPath.parent_path(), 0777))
        return ZipSetLastResult(ZIP_ERR_OPEN);

    // Read-only entries become 0444 files; the open still gives a writable descriptor, since the
    // mode only governs later opens.
    const mode_t nMode0 = (info.m_nAttributes & ZIP_ATTR_READONLY) != 0 ? 0444 : 0666;
    // O_NOFOLLOW makes a link at the final part fail the open; O_TRUNC overwrites an existing
    // file.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, nMode0);
    if (fd < 0)
        return ZipSetLastResult(ZIP_ERR_OPEN);
    bool bWriteFailed = false;
    // Each piece is written fully, retrying after interruptions; a failed write makes the sink
    // refuse, which stops the streaming.
    const unsigned nStream = StreamEntryData(*z, nLength, [&](const unsigned char* p, std::size_t n) {
        std::size_t nDone = 0;
        while (nDone < n) {
            const ssize_t w = ::write(fd, p + nDone, n - nDone);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                bWriteFailed = true;
                return false;
            }
            nDone += static_cast<std::size_t>(w);
        }
        return true;
    });
    if (nStream == ZIP_OK) {
        // Times are set only after a full stream; a failure of futimens is not reported.
        struct timespec times[2] = {{info.m_tLastAccess, 0}, {info.m_tLastWrite, 0}};
        ::futimens(fd, times);
    }
    // A failed close counts as a write failure, since buffered data may not have reached the file.
    if (::close(fd) != 0)
        bWriteFailed = true;
    // ZIP_ERR_CORRUPT is kept as is; every other failure is reported as ZIP_ERR_READWRITE.
    if (nStream == ZIP_ERR_CORRUPT)
        return ZipSetLastResult(ZIP_ERR_CORRUPT);
    return ZipSetLastResult(nStream != ZIP_OK || bWriteFailed ? ZIP_ERR_READWRITE : ZIP_OK);
}

unsigned ZipReaderExtractEntryToMemory(HZIP hZip, int nIndex, std::string& out, uint64_t nLength)
{
    // Cleared first, so after a failure the string holds only what was streamed.
    out.clear();
    return ZipReaderExtractEntryWith(hZip, nIndex, nLength, [&out](const unsigned char* p, std::size_t n) {
        out.append(reinterpret_cast<const char*>(p), n);
        return true;
    });
}

// The sink gets each piece of output in turn and stops the extraction by returning false.
unsigned ZipReaderExtractEntryWith(HZIP hZip, int nIndex, uint64_t nLength,
                                   const std::function<bool(const unsigned char*, std::size_t)>& sink)
{
    unsigned nCode = 0;
    ZipReaderState* z = AsReader(hZip, nCode);
    if (z == nullptr)
        return ZipSetLastResult(nCode);
    z->m_nLastExtracted = 0;
    z->m_bLastIntact = false;
    ZipEntryInfo info;
    const unsigned nFetch = FetchEntry(*z, nIndex, info);
    if (nFetch != ZIP_OK)
        return ZipSetLastResult(nFetch);
    return ZipSetLastResult(StreamEntryData(*z, nLength, sink));
}

// Gives 0 for a bad handle and leaves the last result unchanged.
uint64_t ZipReaderGetLastExtractedSize(HZIP hZip)
{
    unsigned nCode = 0;
    ZipReaderState* z = AsReader(hZip, nCode);
    return z == nullptr ? 0 : z->m_nLastExtracted;
}

bool ZipReaderLastExtractionIntact(HZIP hZip)
{
    unsigned nCode = 0;
    ZipReaderState* z = AsReader(hZip, nCode);
    return z != nullptr && z->m_bLastIntact;
}

// Deleting the state closes an owned descriptor but not a caller's; the handle must not be used
// afterwards.
unsigned ZipReaderClose(HZIP hZip)
{
    unsigned nCode = 0;
    ZipReaderState* z = AsReader(hZip, nCode);
    if (z == nullptr)
        return ZipSetLastResult(nCode);
    delete z;
    return ZipSetLastResult(ZIP_OK);
}
