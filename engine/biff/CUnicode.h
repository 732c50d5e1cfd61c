// The rewrite of a merged SST record file: every string's characters become 16-bit and
// the option bytes that CONTINUE records put in front of continued characters are
// taken out, so that the strings can then be read one after another.
//
// In the merged file every byte of every CONTINUE body is kept; the CONTINUE offset
// list says where each CONTINUE body begins. A CONTINUE boundary that falls inside a
// string's characters is followed by an option byte whose bit 0 gives the width of the
// characters after it; a boundary anywhere else (between strings, inside a header,
// inside formatting runs or extended data) carries no extra byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

class CExcelContinueRecordOffsetList;

class CUnicode {
public:
    // One run of characters in the merged file.
    struct Segment {
        uint32_t m_nStart = 0;   // offset of the first character byte
        uint32_t m_nChars = 0;   // number of whole characters in this run
        uint8_t m_nWide = 0;     // 1 when the run's characters are 16-bit
        uint8_t m_nCut = 0;      // 1 when a boundary cuts a 16-bit character after them
    };

    // One string of the table as found in the merged file.
    struct StringLayout {
        uint32_t m_nHeaderStart = 0;  // count, option flags, run count, extended size
        uint32_t m_nCharsStart = 0;   // first character byte (after the header)
        uint32_t m_nFirstSegment = 0; // index of its first segment
        uint32_t m_nSegments = 0;     // number of its segments
        uint32_t m_nTailStart = 0;    // first byte after its characters (runs, extended data)
        uint32_t m_nTailEnd = 0;      // first byte after its runs and extended data (clamped)
        bool m_bLost = false;         // lost to damage: kept as an empty string, in its place
    };

    // One piece of the rewritten file: the bytes [start, end) of the merged file, copied
    // unchanged or widened to 16-bit units.
    struct Piece {
        uint64_t m_nStart = 0;
        uint64_t m_nEnd = 0;
        bool m_bWiden = false;
        // U+FFFD units written after the bytes: one for a 16-bit character that a
        // boundary cut in two, so that the string keeps its character count.
        uint32_t m_nReplacements = 0;
        // Empty strings written first: strings lost to damage keep their places.
        uint32_t m_nEmptyStrings = 0;
    };

    // Where the table says one of its strings begins (its EXTSST record lists every
    // eighth or so): the string's index and its offset in the merged record.
    struct Anchor {
        uint32_t m_nIndex = 0;
        uint64_t m_nOffset = 0;
    };

    CUnicode() = default;
    virtual ~CUnicode() = default;

    // Anchors the next Analyse may resume at after damage (those out of offset order are
    // left out).
    void SetAnchors(const std::vector<Anchor>& anchors)
    {
        m_anchors.clear();
        for (const Anchor& a : anchors)
            if (m_anchors.empty() || (a.m_nOffset > m_anchors.back().m_nOffset && a.m_nIndex > m_anchors.back().m_nIndex))
                m_anchors.push_back(a);
    }

    // Stretches of the merged record, [begin, end) in order, where a run of bytes moved: the
    // bytes read twice where bytes were lost, or the run's place (an empty stretch) where
    // bytes were inserted. The next Analyse takes every string that reaches into one, or runs
    // over its place, as lost; where a stretch may hold where a string begins, the walk goes
    // on only at an anchor past it, so that no later string takes another's index.
    // A run moved somewhere in the stream may also have left strings before its place read out
    // of place (the search places a run inside text where the strings first break): with one,
    // only the strings between two anchors that the walk meets each at its index and offset
    // are known, and the others are lost too.
    void SetMovedStretches(const std::vector<std::pair<uint64_t, uint64_t>>& stretches)
    {
        m_moved = stretches;
        m_bRunMoved = true;
    }
    // After Analyse: the indexes of the strings lost to those stretches, in order.
    const std::vector<uint32_t>& GetMovedStrings() const { return m_movedStrings; }

    // Rewrites the SST record file at path in place (through path + "Temp"). Every entry
    // of the offset list that the rewrite looks at is removed from it. False when the
    // file cannot be read or written back; a table without strings leaves the file as
    // it is.
    bool NormalizeSSTFile(const std::filesystem::path& path, CExcelContinueRecordOffsetList* pOffsets);

    // The same on bytes in memory: the whole record (4 header bytes, cstTotal, cstUnique,
    // strings). Returns the rewritten record.
    std::vector<uint8_t> NormalizeSSTBytes(const std::vector<uint8_t>& file, CExcelContinueRecordOffsetList* pOffsets);

    // Finds the strings and their character runs and plans the rewrite; both rewrites
    // above run this first. Every entry of the offset list it looks at is removed.
    //
    // Damage inside the table (a zeroed block, a string whose header cannot be right) does
    // not shift the strings after it: the strings before it keep their places, and the walk
    // goes on at the first anchor past the damage that begins whole strings, in the
    // anchor's place; without one, at the first offset from which whole strings run on to
    // the table's end: as the table's unique count says how many strings there are, those
    // strings take the last places. The lost strings between are kept as empty strings,
    // marked lost. When neither is found, the strings from the damage on are left out rather
    // than shifted. A string read whole but holding NUL characters (zeroed bytes), one whose
    // characters the record's end cuts, and an empty string right before the damage are not
    // the strings the table held: they keep their places, lost too.
    void Analyse(const std::vector<uint8_t>& file, CExcelContinueRecordOffsetList* pOffsets);

    // After Analyse: the character runs, the strings found and the pieces of the rewrite.
    const std::vector<Segment>& GetSegments() const { return m_segments; }
    const std::vector<StringLayout>& GetStrings() const { return m_strings; }
    const std::vector<Piece>& GetPieces() const { return m_pieces; }

private:
    // Splits the characters of one string (nChars characters of width bit 0 of nFlags from
    // nStart) at the CONTINUE boundaries that fall inside them. Returns the offset of the
    // first byte after the characters.
    uint64_t SplitSegments(const std::vector<uint8_t>& file, uint32_t nStart, uint32_t nChars, bool bWide,
                           CExcelContinueRecordOffsetList* pOffsets);

    // With a moved run: the strings read that no anchors on both sides of them hold in place
    // are lost (GetMovedStrings).
    void KeepStringsBetweenAnchors(uint64_t nSize, uint32_t nUnique);

    std::vector<Segment> m_segments;
    std::vector<StringLayout> m_strings;
    std::vector<Piece> m_pieces;
    std::vector<Anchor> m_anchors;
    std::vector<std::pair<uint64_t, uint64_t>> m_moved;
    std::vector<uint32_t> m_movedStrings;
    bool m_bRunMoved = false;
};
