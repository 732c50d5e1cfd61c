// Inflates an entry's data straight from the source, up to the next signature or on past it while
// the stream still runs there (a running stream owns its bytes: an embedded package's signatures
// lie inside them), and writes what it decodes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "package_engine/salvage/CFileHandle.h"

class CRangeInflater {
public:
    // What inflating an entry's data straight from the source gave.
    struct CResult {
        uint64_t m_nBytes = 0;      // bytes decoded and written
        uint32_t m_nCrc = 0;        // their CRC-32
        uint64_t m_nConsumed = 0;   // compressed bytes the kept output came from
        uint64_t m_nRead = 0;       // source bytes read
        bool m_bEnded = false;      // the stream reached its end
        bool m_bCapped = false;     // output stopped at the byte bound with more to come
        bool m_bReadFailed = false; // the source could not be read to the bound
        bool m_bWriteFailed = false;
        bool m_bPassedSoftEnd = false; // the stream was still running at the soft end
        bool m_bDataError = false;     // the stream turned out damaged
        bool m_bRanToFileEnd = false;  // the stream was still decoding when the file ended
    };

    // Raw-inflates the source bytes from nFrom into out, at most nLimit bytes; keeps every byte
    // decoded before the end of the stream or the first error. Input stops at nSoftEnd (the next
    // signature) unless the stream is still running there: it is then followed up to nHardEnd; when
    // it then fails to end cleanly, only what it gave up to the soft end is kept. A stream still
    // decoding at nFileEnd (where the file, or its scan, ends) keeps all it gave.
    static CResult Inflate(const CFileHandle& source, uint64_t nFileEnd, uint64_t nFrom, uint64_t nSoftEnd,
                           uint64_t nHardEnd, uint64_t nLimit, CFileHandle& out);
    // Raw-inflates a whole stream held in memory into out (m_bEnded: it reached its end).
    static CResult InflateBytes(const unsigned char* pData, std::size_t nData, CFileHandle& out);
};
