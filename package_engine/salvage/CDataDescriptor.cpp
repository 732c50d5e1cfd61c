/*
 * Matches data descriptors against the CRC-32 and sizes an entry is known by, to measure a
 * descriptor and to find where an entry's data ends. LengthAt reads forward from an offset,
 * LengthBefore looks back from the next signature, and NextSigned takes the first signed
 * descriptor past an offset in a sorted list. DataEnds turns a look-back match, or failing one
 * every descriptor length, into candidate data ends.
 */
#include "package_engine/salvage/CDataDescriptor.h"

#include <algorithm>

#include "platform/zip/ZipCommon.h"

namespace {

// Little-endian: the low 32 bits come first.
uint64_t Get64(const unsigned char* p)
{
    return uint64_t{ZipGet32(p)} | (uint64_t{ZipGet32(p + 4)} << 32);
}

// True when the 12 bytes at p record nCrc, nCompressed and nSize with 4-byte sizes.
bool Records32(const unsigned char* p, uint32_t nCrc, uint64_t nCompressed, uint64_t nSize)
{
    // Sizes above ZIP_MAX_OFFSET never match the 4-byte form, leaving them to Records64.
    return ZipGet32(p) == nCrc && nCompressed <= ZIP_MAX_OFFSET && nSize <= ZIP_MAX_OFFSET &&
           ZipGet32(p + 4) == static_cast<uint32_t>(nCompressed) && ZipGet32(p + 8) == static_cast<uint32_t>(nSize);
}

// The same with 8-byte sizes (20 bytes).
bool Records64(const unsigned char* p, uint32_t nCrc, uint64_t nCompressed, uint64_t nSize)
{
    return ZipGet32(p) == nCrc && Get64(p + 4) == nCompressed && Get64(p + 12) == nSize;
}

} // namespace

uint64_t CDataDescriptor::LengthAt(const CFileHandle& source, uint64_t nSourceSize, uint64_t nAt, uint32_t nCrc,
                                   uint64_t nCompressed, uint64_t nSize)
{
    unsigned char b[24] = {};
    // A short read leaves the tail zeroed, and nGot bounds every check below; past nSourceSize
    // nothing is read, so the result is 0.
    const std::size_t nGot = nAt <= nSourceSize ? source.ReadAt(nAt, b, sizeof b) : 0;
    const bool bSigned = nGot >= 4 && ZipGet32(b) == ZIP_SIG_DESCRIPTOR;
    // Signed forms are tried first: 4 signature bytes plus 12 give 16, plus 20 give 24.
    if (bSigned && nGot >= 16 && Records32(b + 4, nCrc, nCompressed, nSize))
        return 16;
    if (bSigned && nGot >= 24 && Records64(b + 4, nCrc, nCompressed, nSize))
        return 24;
    if (nGot >= 12 && Records32(b, nCrc, nCompressed, nSize))
        return 12;
    if (nGot >= 20 && Records64(b, nCrc, nCompressed, nSize))
        return 20;
    return 0;
}

uint64_t CDataDescriptor::LengthBefore(const CFileHandle& source, uint64_t nEnd, uint32_t nCrc, uint64_t nCompressed,
                                       uint64_t nSize)
{
    unsigned char b[20];
    // The 12-byte form is tried first, so it wins where both forms would match.
    if (nEnd >= 12 && source.ReadAt(nEnd - 12, b, 12) == 12 && Records32(b, nCrc, nCompressed, nSize))
        return 12;
    if (nEnd >= 20 && source.ReadAt(nEnd - 20, b, 20) == 20 && Records64(b, nCrc, nCompressed, nSize))
        return 20;
    return 0;
}

CDataDescriptor CDataDescriptor::NextSigned(const CFileHandle& source, const std::vector<uint64_t>& offsets,
                                            uint64_t nFrom)
{
    CDataDescriptor d;
    // upper_bound skips a descriptor exactly at nFrom, and needs offsets sorted.
    const auto it = std::upper_bound(offsets.begin(), offsets.end(), nFrom);
    unsigned char b[16];
    if (it == offsets.end() || source.ReadAt(*it, b, sizeof b) != sizeof b || ZipGet32(b) != ZIP_SIG_DESCRIPTOR)
        return d;
    d.m_nCrc = ZipGet32(b + 4);
    d.m_nCompressedSize = ZipGet32(b + 8);
    d.m_nUncompressedSize = ZipGet32(b + 12);
    d.m_nLength = 16;
    return d;
}

std::vector<uint64_t> CDataDescriptor::DataEnds(const CFileHandle& source, bool bDeferred, uint64_t nDataOffset,
                                                uint64_t nEnd, uint32_t nCrc, uint64_t nCompressed, uint64_t nSize)
{
    std::vector<uint64_t> ends;
    if (nEnd < nDataOffset)
        return ends;
    uint64_t nLength = 0;
    // A zero nCompressed skips the look-back and falls to trying every length.
    if (bDeferred && nCompressed > 0)
        nLength = LengthBefore(source, nEnd, nCrc, nCompressed, nSize);
    if (nLength > 0) {
        if (nEnd - nDataOffset >= nLength)
            ends.push_back(nEnd - nLength);
        return ends;
    }
    // Example: deferred, data at 100, nEnd 130 gives 130, 118, 110; with nEnd 110 only 110, since
    // 12 bytes don't fit.
    for (const uint64_t nDescriptor : {uint64_t{0}, uint64_t{12}, uint64_t{20}}) {
        if (nDescriptor > 0 && !bDeferred)
            break;
        if (nEnd - nDataOffset >= nDescriptor)
            ends.push_back(nEnd - nDescriptor);
    }
    return ends;
}
