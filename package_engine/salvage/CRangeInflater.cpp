#include "package_engine/salvage/CRangeInflater.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "package_engine/salvage/CInterruptCleanup.h"

namespace {

constexpr std::size_t kBlockSize = 65536;
// Past the soft end the stream is fed in pieces of this size.
constexpr std::size_t kSpillPiece = 4096;

} // namespace

CRangeInflater::CResult CRangeInflater::Inflate(const CFileHandle& source, uint64_t nFileEnd, uint64_t nFrom,
                                                uint64_t nSoftEnd, uint64_t nHardEnd, uint64_t nLimit, CFileHandle& out)
{
    CResult r;
    z_stream strm{};
    if (inflateInit2(&strm, -MAX_WBITS) != Z_OK) {
        r.m_bReadFailed = true;
        return r;
    }
    std::vector<unsigned char> in(kBlockSize);
    std::vector<unsigned char> decoded(kBlockSize);
    uLong nCrc = crc32(0L, Z_NULL, 0);
    uLong nCrcAtSoftEnd = nCrc;
    uint64_t nBytesAtSoftEnd = 0;
    uint64_t nReadPos = nFrom;
    for (;;) {
        if (strm.avail_in == 0) {
            if (nReadPos >= nSoftEnd && !r.m_bPassedSoftEnd && nHardEnd > nSoftEnd) {
                // The stream wants more at the next signature: it runs on over it.
                r.m_bPassedSoftEnd = true;
                nBytesAtSoftEnd = r.m_nBytes;
                nCrcAtSoftEnd = nCrc;
            }
            const uint64_t nBound = r.m_bPassedSoftEnd ? nHardEnd : nSoftEnd;
            if (nReadPos < nBound) {
                // Past the soft end the stream is fed in small pieces: most streams that seem to run
                // on are garbage that fails within a few bytes.
                const std::size_t nPiece = r.m_bPassedSoftEnd ? kSpillPiece : kBlockSize;
                const std::size_t nWant = static_cast<std::size_t>(std::min<uint64_t>(nPiece, nBound - nReadPos));
                const std::size_t nGot = source.ReadAt(nReadPos, in.data(), nWant);
                if (nGot == 0) {
                    r.m_bReadFailed = true;
                    break;
                }
                nReadPos += nGot;
                strm.next_in = in.data();
                strm.avail_in = static_cast<uInt>(nGot);
            }
        }
        // At the bound one more byte is asked for, only to learn whether the stream ends there.
        const bool bProbe = r.m_nBytes >= nLimit;
        const std::size_t nRoom = bProbe ? 1 : static_cast<std::size_t>(std::min<uint64_t>(kBlockSize, nLimit - r.m_nBytes));
        strm.next_out = decoded.data();
        strm.avail_out = static_cast<uInt>(nRoom);
        const int nRet = inflate(&strm, Z_SYNC_FLUSH);
        const std::size_t nProduced = nRoom - strm.avail_out;
        if (bProbe && nProduced > 0) {
            r.m_bCapped = true;
            break;
        }
        if (nProduced > 0) {
            if (!out.Write(decoded.data(), nProduced)) {
                r.m_bWriteFailed = true;
                break;
            }
            nCrc = crc32(nCrc, decoded.data(), static_cast<uInt>(nProduced));
            r.m_nBytes += nProduced;
        }
        if (nRet == Z_STREAM_END) {
            r.m_bEnded = true; // stray bytes after the stream's end are not the entry's
            break;
        }
        if (CInterruptCleanup::StopRequested())
            break;
        if (nRet != Z_OK) {
            // A damaged stream, or no input left: what decoded so far is kept.
            r.m_bDataError = nRet != Z_BUF_ERROR || strm.avail_in != 0;
            break;
        }
    }
    r.m_nConsumed = (nReadPos - nFrom) - strm.avail_in;
    r.m_nRead = nReadPos - nFrom;
    inflateEnd(&strm);
    // A stream still decoding when the file ends (a truncated file) keeps all it gave.
    r.m_bRanToFileEnd = !r.m_bEnded && !r.m_bDataError && !r.m_bReadFailed && nReadPos >= nFileEnd;
    if (r.m_bPassedSoftEnd && !r.m_bEnded && !r.m_bCapped && !r.m_bRanToFileEnd) {
        // Past the signature the stream did not end cleanly: what it gave there is not trusted.
        r.m_nBytes = nBytesAtSoftEnd;
        nCrc = nCrcAtSoftEnd;
        r.m_nConsumed = nSoftEnd - nFrom;
        if (!out.Truncate(r.m_nBytes))
            r.m_bWriteFailed = true;
        r.m_bReadFailed = false;
    }
    r.m_nCrc = static_cast<uint32_t>(nCrc);
    return r;
}

CRangeInflater::CResult CRangeInflater::InflateBytes(const unsigned char* pData, std::size_t nData, CFileHandle& out)
{
    CResult r;
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return r;
    std::vector<unsigned char> piece(kBlockSize);
    z.next_in = const_cast<unsigned char*>(pData);
    z.avail_in = static_cast<uInt>(nData);
    uLong nCrc = crc32(0L, Z_NULL, 0);
    int nRet = Z_OK;
    while (nRet == Z_OK) {
        z.next_out = piece.data();
        z.avail_out = static_cast<uInt>(piece.size());
        nRet = inflate(&z, Z_NO_FLUSH);
        const std::size_t nGot = piece.size() - z.avail_out;
        if (!out.Write(piece.data(), nGot)) {
            r.m_bWriteFailed = true;
            break;
        }
        nCrc = crc32(nCrc, piece.data(), static_cast<uInt>(nGot));
        r.m_nBytes += nGot;
        if (nGot == 0 && nRet == Z_OK)
            break;
    }
    r.m_bEnded = nRet == Z_STREAM_END;
    r.m_bDataError = nRet != Z_OK && nRet != Z_STREAM_END;
    r.m_nConsumed = nData - z.avail_in;
    r.m_nCrc = static_cast<uint32_t>(nCrc);
    inflateEnd(&z);
    return r;
}
