// The data descriptor of an entry whose local header leaves its CRC-32 and sizes as zeros (bit 3 of
// its flags), as streaming writers make them: the CRC-32, the compressed size and the size right
// after the data, 12 bytes, 16 with the optional signature 50 4B 07 08, and 20 or 24 where a ZIP64
// writer gives 8-byte sizes. Such an entry's data ends where its descriptor begins; the descriptor
// (or the entry's central record) gives what the local header does not.
#pragma once

#include <cstdint>
#include <vector>

#include "package_engine/salvage/CFileHandle.h"

class CDataDescriptor {
public:
    uint32_t m_nCrc = 0;
    uint64_t m_nCompressedSize = 0;
    uint64_t m_nUncompressedSize = 0;
    uint64_t m_nLength = 0; // the descriptor's bytes; 0: there is none

    // The length of the descriptor at nAt that records data of nCompressed bytes that inflate to
    // nSize bytes with CRC-32 nCrc (signed or not, 4- or 8-byte sizes), or 0 when none does.
    static uint64_t LengthAt(const CFileHandle& source, uint64_t nSourceSize, uint64_t nAt, uint32_t nCrc,
                             uint64_t nCompressed, uint64_t nSize);
    // The length of a descriptor without a signature that ends right at nEnd (where the next
    // signature begins) and records nCrc, nCompressed and nSize, or 0 when none does.
    static uint64_t LengthBefore(const CFileHandle& source, uint64_t nEnd, uint32_t nCrc, uint64_t nCompressed,
                                 uint64_t nSize);
    // The first signed descriptor after nFrom of those at offsets (in order), 32-bit sizes read; its
    // m_nLength is 0 when there is none, or when it is cut off by the end of the file.
    static CDataDescriptor NextSigned(const CFileHandle& source, const std::vector<uint64_t>& offsets, uint64_t nFrom);
    // Where an entry's data that starts at nDataOffset may end when the next signature lies at
    // nEnd: at nEnd itself (no descriptor, or a signed one that begins there); for an entry with a
    // descriptor (bDeferred), right before a descriptor without a signature that ends at nEnd and
    // records the entry, or, where none does (it is damaged, or the record is not known), before
    // each length such a descriptor can take. Latest first; none before nDataOffset.
    static std::vector<uint64_t> DataEnds(const CFileHandle& source, bool bDeferred, uint64_t nDataOffset,
                                          uint64_t nEnd, uint32_t nCrc, uint64_t nCompressed, uint64_t nSize);
};
