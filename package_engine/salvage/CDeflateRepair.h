// Puts single damaged bits of a deflated XML part right. The stream is decoded with our own decoder;
// where its text first stops being XML (or the stream stops decoding), every bit of the stretch
// that produced the last 2 KiB before that place (and the header of the block it lies in) is tried
// flipped, and a flip is kept only when it alone lets the text run on as XML much further than any
// other. When several flips do equally well, the text they give differently (a short stretch, in a
// worksheet) is marked unknown, so that only the cell it falls in is lost. Bits put right are put
// right in the data, so that a stream whose damage was all flipped bits decodes whole again (and
// then matches its CRC-32). A long run of zero bytes is an erased stretch: decoding stops there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CDeflateRepair {
public:
    struct CResult {
        std::vector<unsigned char> m_text; // the text as far as it decodes (after the bits put right)
        bool m_bEnded = false;     // the stream decoded to its end
        uint64_t m_nConsumed = 0;  // compressed bytes up to the end of the stream (when it ended)
        int m_nCorrected = 0;      // bits put right
        uint64_t m_nFirstDamage = UINT64_MAX; // where the text still stops being XML, or UINT64_MAX
        bool m_bOutOfWork = false; // the work bound stopped the search
        uint64_t m_nUnknownBytes = 0; // bytes marked unknown: flips that did equally well gave them differently
        // The text decoded before an erased stretch (a long run of zero or all-one bytes) inside the
        // stream, or UINT64_MAX when there is none: whatever a decoder makes of the text after
        // that place comes from erased bytes.
        uint64_t m_nBeforeErased = UINT64_MAX;
        int m_nEdits = 0;          // runs of bytes taken out and CR bytes put back
        int64_t m_nShift = 0;      // bytes taken out of data less bytes put in
        int m_nResumed = 0;        // places where decoding went on in the block past bytes lost
    };

    // Bytes that the data is known to have gained or lost (its recorded size against the room it
    // takes in the file). Where the text stops being XML, these edits are tried on the bytes of the
    // stretch before that place ahead of single bits: a run of bytes taken out (an insertion
    // undone), or a CR put back before an LF byte (a text-mode transfer that took it out).
    struct CEdits {
        std::vector<uint32_t> m_arrRemove; // lengths of one run of bytes that may have been put in
        uint32_t m_nMissingCr = 0;         // CR bytes that may have been taken out before LF bytes
        // Bytes that may have been lost at one place: where no edit puts the text right, decoding goes
        // on inside the block after them, their text marked unknown.
        uint32_t m_nMissing = 0;
        bool m_bRecord = false;            // the entry's text is recorded as:
        uint32_t m_nCrc = 0;               // its CRC-32
        uint64_t m_nSize = 0;              // and its size
    };

    // data: the entry's compressed bytes; bits put right are changed in it. nOutLimit bounds the
    // text; nWork (bytes decoded and parsed in trials) is charged and bounds the search.
    // Edits kept are made in data (its size changes by m_nShift).
    static CResult Repair(std::vector<unsigned char>& data, uint64_t nOutLimit, uint64_t& nWork,
                          const CEdits& edits);
    static CResult Repair(std::vector<unsigned char>& data, uint64_t nOutLimit, uint64_t& nWork)
    {
        return Repair(data, nOutLimit, nWork, CEdits());
    }

    // Where an erased stretch begins in data (a run of at least kErasedRun zero or all-one bytes),
    // or data.size(). A run that reaches the end of data counts when the bytes after it, in
    // pAfter, go on with it.
    static std::size_t ErasedFrom(const unsigned char* p, std::size_t n, const unsigned char* pAfter = nullptr,
                                  std::size_t nAfter = 0);
    static constexpr std::size_t kErasedRun = 24;

    // Where a text first stops being XML: the offset of the first error, the length when the text
    // ends with elements open, or UINT64_MAX when it is a whole document.
    static uint64_t FirstXmlError(const unsigned char* p, std::size_t n);
};
