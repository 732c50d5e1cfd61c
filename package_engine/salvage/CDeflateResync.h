// Decodes a raw deflate stream on past damage. When the stream stops decoding, the next block start
// is searched bit by bit from the block that failed (a dynamic block's header holds codes that must
// be complete, which few bit positions pass), checked by decoding that whole block, and decoding
// goes on there. The 32 KiB window of earlier output is then unknown: bytes that refer into it come
// out as kUnknownByte, and one kUnknownByte marks each place where data was skipped, so that a
// reader of the text finds the damage where it lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

class CDeflateResync {
public:
    static constexpr unsigned char kUnknownByte = 0x01;

    struct CResult {
        uint64_t m_nBytes = 0;   // bytes delivered
        int m_nResyncs = 0;      // places where decoding went on after damage
        uint64_t m_nLastResyncAt = 0; // the output offset of the mark before the last such place
        bool m_bEnded = false;   // the last piece reached the end of the stream
        bool m_bCapped = false;  // delivery stopped at the byte bound
    };

    // Decodes pData[0, nSize) and hands the output to sink in pieces; sink returns false to stop.
    // At most nLimit bytes are delivered.
    // nTrustedBytes: output beyond this offset of the first piece is known to be wrong (damage that
    // decoded without an error); decoding goes on at the block after the one that produced it.
    static CResult Decode(const unsigned char* pData, std::size_t nSize, uint64_t nLimit,
                          const std::function<bool(const unsigned char*, std::size_t)>& sink,
                          uint64_t nTrustedBytes = UINT64_MAX);

    // The first bit offset in [nFromBit, nToBit) where a dynamic block begins whose header is sound
    // and whose whole block decodes to text; -1 when there is none.
    static int64_t FindBlockStart(const unsigned char* pData, std::size_t nSize, uint64_t nFromBit, uint64_t nToBit);
};
