// Puts back the first bytes of a deflate stream where they were lost and what the stream must give
// is known exactly (its size and CRC-32, from the entry's record). The lost bits hold the start of
// the first block's header: its last-block bit and type, the counts of its codes, and the lengths
// of the code-length code. Each candidate is built field by field, only within what the bits still
// present allow: a dynamic block, counts in range, a code-length code that is a complete prefix
// code, and code lengths read on from the bits present that end exactly at the counts and make
// complete literal/length and distance codes (or, where few bits were lost, a block with the fixed
// codes, its first symbols tried each way). A candidate that passes is inflated whole and kept
// only when it gives exactly the recorded size and CRC-32. The work (nodes of the search, code
// lengths read, bytes inflated in trials) is charged to a bound, so that no stream makes it slow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CDeflateLeadSearch {
public:
    struct CResult {
        bool m_bFound = false;
        std::vector<unsigned char> m_lead; // the lost bytes, when found
        bool m_bOutOfWork = false;         // the bound stopped the search
    };

    // pRest/nRest: the stream's bytes after the nLost lost ones (to the stream's recorded end).
    // nSize/nCrc: what the whole stream inflates to. nWork is charged and bounds the search.
    static CResult Search(const unsigned char* pRest, std::size_t nRest, unsigned nLost, uint64_t nSize,
                          uint32_t nCrc, uint64_t& nWork);

    // The most bytes that can be put back: past them the lost bits reach the code lengths
    // themselves, which the search does not build.
    static constexpr unsigned kMaxLost = 9;
};
