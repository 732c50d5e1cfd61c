// Decodes a deflate stream on past a run of bytes taken out of it, inside the same block. After the
// run, the block's codes fall back into step within a few symbols: decoding started at any bit near
// the run comes onto the same symbols, so the symbols are in step from the latest place any such
// decoding comes onto them. From there the literals are right, and a copy is right when its source
// is known text. Where in the text those symbols belong follows from the entry's recorded size: the
// text they make runs to the stream's end whatever stands before it. The text before the run is
// kept as first decoded as far as it holds together with the text after (tags that close what they
// opened, and in a worksheet rows in rising order, cells in their row's row and left to right,
// number values that are numbers), a few symbols short of that; the stretch between is what the
// lost bytes made, and is marked unknown (kUnknownByte), so that a reader drops only the cells that
// hold some of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "package_engine/salvage/CInflateDecoder.h"

class CDeflateGapResume {
public:
    struct CResult {
        bool m_bResumed = false;
        uint64_t m_nGapFrom = 0, m_nGapTo = 0; // the unknown stretch of the text
        CInflateDecoder::EStatus m_status = CInflateDecoder::EStatus::Error;
        uint64_t m_nEndBit = 0; // where decoding stopped in the data
    };

    // Consistency of a stretch of XML text read with unknown bytes in it: tags and places that
    // hold together, and those that cannot be right.
    struct CScore {
        uint64_t m_nGood = 0;
        uint64_t m_nBad = 0;
    };

    // pData/nSize: the entry's data. out: the text as first decoded, at least up to nDamage (where it
    // first stops being XML); states: decoder states at most a few symbols apart, in order (any one of
    // them may start decoding). nMissing: the bytes the data is known to have lost (0 when not known).
    // On success, out holds the text with the lost stretch unknown and the rest of the stream decoded
    // after it, up to nOutLimit bytes. nWork is charged with the bytes decoded in trials.
    static CResult Resume(const unsigned char* pData, std::size_t nSize,
                          const std::vector<CInflateDecoder::CState>& states, std::vector<unsigned char>& out,
                          uint64_t nDamage, uint64_t nRecordedSize, bool bSheet, uint64_t nOutLimit, uint64_t& nWork);

    // Scores text whose context is unknown at its start (a tag cut by its start is passed over).
    static CScore Scan(const unsigned char* p, std::size_t n, bool bSheet);

    // Whether a cell value is a number as a worksheet writes one.
    static bool IsNumber(std::string_view s);
};
