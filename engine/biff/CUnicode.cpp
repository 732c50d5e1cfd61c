#include "engine/biff/CUnicode.h"

#include <algorithm>
#include <cstdio>

#include "engine/biff/CExcelContinueRecordOffsetList.h"
#include "engine/pipeline/CFileIO.h"

namespace {

constexpr uint32_t kFixedPart = 12;  // record header, cstTotal, cstUnique

uint8_t ByteAt(const std::vector<uint8_t>& file, uint64_t nOffset)
{
    return nOffset < file.size() ? file[static_cast<size_t>(nOffset)] : 0;
}

uint16_t U16At(const std::vector<uint8_t>& file, uint64_t nOffset)
{
    return static_cast<uint16_t>(ByteAt(file, nOffset) | (ByteAt(file, nOffset + 1) << 8));
}

uint32_t U32At(const std::vector<uint8_t>& file, uint64_t nOffset)
{
    return static_cast<uint32_t>(U16At(file, nOffset)) | (static_cast<uint32_t>(U16At(file, nOffset + 2)) << 16);
}

uint32_t Clamp(uint64_t nOffset, size_t nSize)
{
    return static_cast<uint32_t>(std::min<uint64_t>(nOffset, nSize));
}

// Drops every entry of the list that lies before nOffset: a boundary there needs nothing.
void DropEntriesBefore(CExcelContinueRecordOffsetList* pOffsets, uint64_t nOffset)
{
    if (pOffsets == nullptr)
        return;
    while (pOffsets->GetHead() != nullptr && pOffsets->GetHead()->GetPosition() < nOffset)
        pOffsets->Remove(pOffsets->GetHead());
}

// A CONTINUE boundary: where a CONTINUE body begins in the merged record, and its first byte.
struct Boundary {
    uint64_t m_nPosition;
    uint8_t m_nFirstByte;
};

// Reads the strings of the merged record without changing anything, to tell whether bytes
// can be strings at all.
class StringProbe {
public:
    StringProbe(const std::vector<uint8_t>& file, const CExcelContinueRecordOffsetList* pOffsets) : m_file(file)
    {
        for (const CExcelContinueRecordOffset* p = pOffsets != nullptr ? pOffsets->GetHead() : nullptr; p != nullptr; p = p->next)
            m_bounds.push_back({p->GetPosition(), p->GetFirstByte()});
    }

    // The offset after the string whose header is at d, or 0 when the bytes there cannot be
    // a string: option flags a string does not have, a NUL character, a boundary whose
    // option byte is not one, or a string that runs past the record (pCut is then set).
    // Read leniently, any option flags and a few NUL characters may be damage to a string
    // that is otherwise whole (pZeros gets how many). bEmpty tells a string without characters.
    uint64_t Next(uint64_t d, bool& bEmpty, bool* pCut = nullptr, bool bLenient = false, uint32_t* pZeros = nullptr) const
    {
        const uint64_t n = m_file.size();
        if (pCut != nullptr)
            *pCut = false;
        auto cut = [pCut]() -> uint64_t {
            if (pCut != nullptr)
                *pCut = true;
            return 0;
        };
        if (d + 3 > n)
            return cut();
        const uint32_t nChars = U16At(m_file, d);
        const uint8_t nFlags = ByteAt(m_file, d + 2);
        if ((nFlags & 0xF2) != 0 && !bLenient)
            return 0;
        bEmpty = nChars == 0;
        uint64_t q = d + 3;
        uint64_t nTail = 0;
        if (nFlags & 0x08) {
            nTail += 4ull * U16At(m_file, q);
            q += 2;
        }
        if (nFlags & 0x04) {
            nTail += U32At(m_file, q);
            q += 4;
        }
        if (q > n)
            return cut();
        // Boundaries inside the header carry no option byte; one right before the first
        // character does.
        auto bound = std::lower_bound(m_bounds.begin(), m_bounds.end(), q,
                                      [](const Boundary& b, uint64_t v) { return b.m_nPosition < v; });
        m_nWork += q - d;
        uint64_t nCursor = q;
        uint32_t nLeft = nChars;
        uint32_t nZeros = 0;
        bool bWide = (nFlags & 0x01) != 0;
        while (nLeft > 0) {
            const uint64_t nWidth = bWide ? 2 : 1;
            const uint64_t nEnd = nCursor + nWidth * nLeft;
            const bool bSplit = bound != m_bounds.end() && bound->m_nPosition < nEnd;
            const uint64_t nStop = bSplit ? bound->m_nPosition : nEnd;
            for (uint64_t k = nCursor; k + nWidth <= std::min(nStop, n); k += nWidth) {
                ++m_nWork;
                if (m_file[k] == 0 && (!bWide || m_file[k + 1] == 0)) {
                    if (!bLenient)
                        return 0;
                    ++nZeros;
                }
            }
            if (nStop > n)
                return cut();
            if (!bSplit)
                break;
            nLeft -= static_cast<uint32_t>((nStop - nCursor + nWidth - 1) / nWidth);
            if ((bound->m_nFirstByte & 0xFE) != 0)
                return 0;
            bWide = (bound->m_nFirstByte & 0x01) != 0;
            nCursor = nStop + 1;
            ++bound;
        }
        // Read leniently, a NUL or two may be damage, but characters that are mostly NUL
        // are zeroed bytes.
        if (nZeros > 1 && 2 * nZeros > nChars)
            return 0;
        if (pZeros != nullptr)
            *pZeros = nZeros;
        const uint64_t nAfter = (nLeft == 0 ? nCursor : nCursor + (bWide ? 2ull : 1ull) * nLeft) + nTail;
        return nAfter <= n ? nAfter : cut();
    }

    // How many strings run from d to the end of the record (the last one may be cut by it),
    // read leniently; false when some cannot be a string, or more than nMost are found.
    bool CountToEnd(uint64_t d, uint32_t nMost, uint32_t& nCount) const
    {
        nCount = 0;
        bool bPreviousEmpty = false;
        while (d < m_file.size()) {
            if (Exhausted())
                return false;
            bool bEmpty = false;
            bool bCut = false;
            const uint64_t nNext = Next(d, bEmpty, &bCut, true);
            // The last string may be cut, when its header is one a string has and its count
            // runs not far past the end (a damaged count, not characters read as a count).
            if (bCut && d + 3 <= m_file.size()) {
                Next(d, bEmpty, &bCut);
                return bCut && d + 3 + U16At(m_file, d) <= m_file.size() + 512 && ++nCount <= nMost;
            }
            if (nNext == 0 || (bEmpty && bPreviousEmpty) || ++nCount > nMost)
                return false;
            bPreviousEmpty = bEmpty;
            d = nNext;
        }
        return d == m_file.size();
    }

    // True when a few whole strings with characters begin at d (or run to the end).
    bool StartsStrings(uint64_t d, bool bLenient = false) const
    {
        for (int k = 0; k < 3 && d < m_file.size(); ++k) {
            bool bEmpty = false;
            const uint64_t nNext = Next(d, bEmpty, nullptr, bLenient);
            if (nNext == 0 || bEmpty)
                return false;
            d = nNext;
        }
        return true;
    }

    // True when the probes have read the record many times over: damage that keeps the
    // walk losing its place is not searched through without end.
    bool Exhausted() const { return m_nWork > 32 * static_cast<uint64_t>(m_file.size()) + 65536; }

private:
    const std::vector<uint8_t>& m_file;
    std::vector<Boundary> m_bounds;
    mutable uint64_t m_nWork = 0;  // bytes the probes have read
};

}  // namespace

uint64_t CUnicode::SplitSegments(const std::vector<uint8_t>& file, uint32_t nStart, uint32_t nChars, bool bWide,
                                 CExcelContinueRecordOffsetList* pOffsets)
{
    uint64_t nCursor = nStart;
    uint32_t nLeft = nChars;
    bool bSegmentWide = bWide;
    for (;;) {
        const uint64_t nWidth = bSegmentWide ? 2 : 1;
        const uint64_t nEnd = nCursor + nWidth * nLeft;
        const CExcelContinueRecordOffset* pNext = pOffsets != nullptr ? pOffsets->GetHead() : nullptr;
        if (nLeft == 0 || pNext == nullptr || pNext->GetPosition() >= nEnd || nCursor >= file.size()) {
            m_segments.push_back({Clamp(nCursor, file.size()), nLeft, static_cast<uint8_t>(bSegmentWide ? 1 : 0)});
            return nEnd;
        }
        // The boundary at p splits the characters: those before it stay in this run, the
        // byte at p is the option byte of the rest.
        const uint64_t p = pNext->GetPosition();
        const uint8_t nOption = pNext->GetFirstByte();
        // A 16-bit character cut in two by the boundary is lost, but still counted.
        const uint32_t nWhole = static_cast<uint32_t>((p - nCursor) / nWidth);
        const uint32_t nCounted = static_cast<uint32_t>((p - nCursor + nWidth - 1) / nWidth);
        m_segments.push_back({static_cast<uint32_t>(nCursor), nWhole, static_cast<uint8_t>(bSegmentWide ? 1 : 0),
                              static_cast<uint8_t>(nCounted != nWhole ? 1 : 0)});
        nLeft -= nCounted;
        pOffsets->Remove(pOffsets->GetHead());
        nCursor = p + 1;
        bSegmentWide = (nOption & 0x01) != 0;
    }
}

void CUnicode::Analyse(const std::vector<uint8_t>& file, CExcelContinueRecordOffsetList* pOffsets)
{
    m_segments.clear();
    m_strings.clear();
    m_pieces.clear();
    m_movedStrings.clear();
    const uint32_t nUnique = U32At(file, 8);
    if (nUnique == 0 || file.size() <= kFixedPart) {
        m_pieces.push_back({0, file.size(), false});
        return;
    }

    // Find every string and split its characters at the boundaries inside them.
    const StringProbe probe(file, pOffsets);
    uint64_t d = kFixedPart;
    uint32_t nDone = 0;
    bool bPreviousEmpty = false;
    while (d < file.size() && nDone < nUnique) {
        bool bEmpty = false;
        bool bCut = false;
        // A string that the record's end cuts keeps what is there; one with option flags no
        // string has or a NUL character is taken as it reads when whole strings follow it.
        // Either way, a string that holds NUL characters (zeroed bytes), or whose characters
        // the record's end cut, is not the string the table held: it keeps its place, lost.
        uint64_t nProbed = probe.Next(d, bEmpty, &bCut);
        uint32_t nZeros = 0;
        if (nProbed == 0 && !bCut) {
            nProbed = probe.Next(d, bEmpty, &bCut, true, &nZeros);
            if (nProbed != 0 && !probe.StartsStrings(nProbed, true))
                nProbed = 0;
        }
        const bool bZeroed = nProbed != 0 && nZeros > 0;
        // A string that meets a moved run's stretch is not known. Where its header and its
        // end lie outside the stretch, and no CONTINUE boundary (whose option byte tells the
        // width of the characters after it) lies inside, the string after it begins where
        // this one ends; else the walk goes on at the first anchor past the stretch, and
        // every string before that is lost: without one, every string from here on.
        if (const auto moved = std::partition_point(m_moved.begin(), m_moved.end(),
                                                    [&](const std::pair<uint64_t, uint64_t>& r) { return r.second <= d; });
            moved != m_moved.end() && moved->first < (nProbed != 0 ? nProbed : d + 3)) {
            const uint8_t nFlags = ByteAt(file, d + 2);
            const uint64_t nHeaderEnd = d + 3 + ((nFlags & 0x08) ? 2 : 0) + ((nFlags & 0x04) ? 4 : 0);
            bool bBoundaryInside = false;
            for (const CExcelContinueRecordOffset* p = pOffsets != nullptr ? pOffsets->GetHead() : nullptr; p != nullptr; p = p->next)
                bBoundaryInside = bBoundaryInside || (p->GetPosition() + 1 > moved->first && p->GetPosition() < moved->second + 1);
            uint64_t nNext = 0;
            uint32_t nNextIndex = nDone + 1;
            if (nProbed != 0 && moved->first >= nHeaderEnd && nProbed >= moved->second && !bBoundaryInside) {
                nNext = nProbed;
            } else {
                for (const Anchor& a : m_anchors)
                    if (a.m_nOffset >= std::max<uint64_t>(moved->second, d + 1) && a.m_nIndex > nDone && a.m_nIndex < nUnique &&
                        probe.StartsStrings(a.m_nOffset, true)) {
                        nNext = a.m_nOffset;
                        nNextIndex = a.m_nIndex;
                        break;
                    }
            }
            if (nNext == 0) {
                // The strings from here on are left out (as the bytes left could hold them).
                const uint64_t nMost = nDone + (file.size() - std::min<uint64_t>(d, file.size())) / 3 + 1;
                for (uint64_t i = nDone; i < std::min<uint64_t>(nUnique, nMost); ++i)
                    m_movedStrings.push_back(static_cast<uint32_t>(i));
                break;
            }
            for (; nDone < nNextIndex; ++nDone) {
                m_movedStrings.push_back(nDone);
                StringLayout lost;
                const uint32_t nAt = Clamp(nNext, file.size());
                lost.m_nHeaderStart = lost.m_nCharsStart = lost.m_nTailStart = lost.m_nTailEnd = nAt;
                lost.m_nFirstSegment = static_cast<uint32_t>(m_segments.size());
                lost.m_bLost = true;
                m_strings.push_back(lost);
            }
            DropEntriesBefore(pOffsets, nNext);
            d = nNext;
            bPreviousEmpty = false;
            continue;
        }
        // A string that the record's end cuts while more strings are still to come may be a
        // damaged count that swallows them: whole strings found after it win.
        const bool bSuspectCut = nProbed == 0 && bCut && nDone + 1 < nUnique;
        const bool bLost = (nProbed == 0 && !bCut) || (bEmpty && bPreviousEmpty);
        // Zeroed bytes read as an empty string first: one right before the damage is lost too.
        if (bLost && bPreviousEmpty && !m_strings.empty())
            m_strings.back().m_bLost = true;
        uint64_t nResume = 0;
        uint32_t nAfter = 0;
        if (bLost || bSuspectCut) {
            // The walk has lost its place here (the damage may lie a string or two back).
            // Go on where whole strings begin again, in the places they must have.
            // From the first offset past the damage where whole strings begin, the strings
            // are walked on to an anchor: the anchor's index, less the strings walked, is
            // the index there.
            int nTries = m_anchors.empty() ? 0 : 64;
            for (uint64_t r = d + 1; r + 3 <= file.size() && nTries > 0 && !probe.Exhausted(); ++r) {
                if (!probe.StartsStrings(r))
                    continue;
                --nTries;
                auto anchor = std::lower_bound(m_anchors.begin(), m_anchors.end(), r,
                                               [](const Anchor& a, uint64_t v) { return a.m_nOffset < v; });
                const auto last = anchor + std::min<std::ptrdiff_t>(2, m_anchors.end() - anchor);
                uint64_t nAt = r;
                uint32_t nWalked = 0;
                while (anchor != last && nAt < file.size() && !probe.Exhausted()) {
                    if (nAt > anchor->m_nOffset) {
                        ++anchor;
                        continue;
                    }
                    if (nAt == anchor->m_nOffset)
                        break;
                    bool bEmptyString = false;
                    nAt = probe.Next(nAt, bEmptyString, nullptr, true);
                    if (nAt == 0)
                        break;
                    ++nWalked;
                }
                if (anchor == last || nAt != anchor->m_nOffset || anchor->m_nIndex < nWalked)
                    continue;
                const uint32_t nIndex = anchor->m_nIndex - nWalked;
                if (nIndex >= nDone && nIndex < nUnique && nIndex - nDone <= (r - d) / 3 + 1) {
                    nResume = r;
                    nAfter = nUnique - nIndex;
                    break;
                }
            }
            // Else from the first offset from which whole strings run on to the end.
            nTries = nResume != 0 ? 0 : 64;
            for (uint64_t r = d + 1; r + 3 <= file.size() && nTries > 0 && !probe.Exhausted(); ++r) {
                if (!probe.StartsStrings(r))
                    continue;
                --nTries;
                // The strings lost between take three bytes at least each: more than that
                // and the unique count is not to be trusted.
                if (probe.CountToEnd(r, nUnique - nDone, nAfter) && nUnique - nDone - nAfter <= (r - d) / 3 + 1) {
                    nResume = r;
                    break;
                }
            }
        }
        if (!bLost && !bSuspectCut && nProbed != 0 && !m_anchors.empty()) {
            // The table's index puts a later string here, or inside the string read here (a
            // damaged count that swallowed the strings between): those before it are lost,
            // and the walk goes on there with that string's index.
            auto anchor = std::lower_bound(m_anchors.begin(), m_anchors.end(), d,
                                           [](const Anchor& a, uint64_t v) { return a.m_nOffset < v; });
            if (anchor != m_anchors.end() && anchor->m_nOffset < nProbed && anchor->m_nIndex > nDone &&
                anchor->m_nIndex < nUnique &&
                anchor->m_nIndex - nDone <= (anchor->m_nOffset > d ? anchor->m_nOffset - d : d - kFixedPart) / 3 + 1 &&
                probe.StartsStrings(anchor->m_nOffset, true)) {
                nResume = anchor->m_nOffset;
                nAfter = nUnique - anchor->m_nIndex;
            }
        }
        if (nResume == 0 && bLost && !bSuspectCut)
            break;
        if (nResume != 0) {
            for (; nDone < nUnique - nAfter; ++nDone) {
                StringLayout lost;
                lost.m_nHeaderStart = lost.m_nCharsStart = lost.m_nTailStart = lost.m_nTailEnd = static_cast<uint32_t>(nResume);
                lost.m_nFirstSegment = static_cast<uint32_t>(m_segments.size());
                lost.m_bLost = true;
                m_strings.push_back(lost);
            }
            d = nResume;
            bPreviousEmpty = false;
            continue;
        }
        bPreviousEmpty = bEmpty;
        // A boundary at or before the string's first byte carries no option byte.
        DropEntriesBefore(pOffsets, d + 1);
        StringLayout layout;
        layout.m_nHeaderStart = static_cast<uint32_t>(d);
        const uint16_t nChars = U16At(file, d);
        const uint8_t nFlags = ByteAt(file, d + 2);
        uint64_t q = d + 3;
        uint32_t nRuns = 0;
        uint32_t nExtended = 0;
        if (nFlags & 0x08) {
            nRuns = U16At(file, q);
            q += 2;
        }
        if (nFlags & 0x04) {
            nExtended = U32At(file, q);
            q += 4;
        }
        // Boundaries inside the header get no special treatment.
        DropEntriesBefore(pOffsets, q);
        layout.m_nCharsStart = Clamp(q, file.size());
        layout.m_nFirstSegment = static_cast<uint32_t>(m_segments.size());
        const uint64_t nAfterChars = SplitSegments(file, layout.m_nCharsStart, nChars, (nFlags & 0x01) != 0, pOffsets);
        layout.m_nSegments = static_cast<uint32_t>(m_segments.size()) - layout.m_nFirstSegment;
        const uint64_t nNext = nAfterChars + 4ull * nRuns + nExtended;
        // Boundaries inside the formatting runs and the extended data keep their bytes.
        DropEntriesBefore(pOffsets, nNext);
        layout.m_nTailStart = Clamp(nAfterChars, file.size());
        layout.m_nTailEnd = Clamp(nNext, file.size());
        layout.m_bLost = bZeroed || nAfterChars > file.size();
        m_strings.push_back(layout);
        d = nNext;
        ++nDone;
    }

    if (m_bRunMoved)
        KeepStringsBetweenAnchors(file.size(), nUnique);

    // The rewrite: the fixed part, then each string with its header, its characters as
    // 16-bit units and its runs and extended data, then whatever follows the last string.
    m_pieces.push_back({0, kFixedPart, false});
    for (const StringLayout& s : m_strings) {
        if (s.m_bLost) {
            Piece empty{s.m_nHeaderStart, s.m_nHeaderStart, false};
            empty.m_nEmptyStrings = 1;
            m_pieces.push_back(empty);
            continue;
        }
        m_pieces.push_back({s.m_nHeaderStart, s.m_nCharsStart, false});
        for (uint32_t i = 0; i < s.m_nSegments; ++i) {
            const Segment& seg = m_segments[s.m_nFirstSegment + i];
            const uint64_t nWidth = seg.m_nWide ? 2 : 1;
            uint64_t nEnd = std::min<uint64_t>(seg.m_nStart + nWidth * seg.m_nChars, file.size());
            if (nEnd < seg.m_nStart)
                nEnd = seg.m_nStart;
            // 16-bit characters: whole units only.
            if (seg.m_nWide)
                nEnd = seg.m_nStart + ((nEnd - seg.m_nStart) & ~1ull);
            m_pieces.push_back({seg.m_nStart, nEnd, !seg.m_nWide, seg.m_nCut});
        }
        m_pieces.push_back({s.m_nTailStart, s.m_nTailEnd, false});
    }
    const uint64_t nLastEnd = m_strings.empty() ? kFixedPart : m_strings.back().m_nTailEnd;
    m_pieces.push_back({nLastEnd, file.size(), false});
}

void CUnicode::KeepStringsBetweenAnchors(uint64_t nSize, uint32_t nUnique)
{
    // An anchor holds where the walk read a whole string at its offset with its index.
    auto holds = [&](const Anchor& a) {
        return a.m_nIndex < m_strings.size() && !m_strings[a.m_nIndex].m_bLost && m_strings[a.m_nIndex].m_nHeaderStart == a.m_nOffset;
    };
    const uint32_t nRead = static_cast<uint32_t>(m_strings.size());
    // From the table's start (string 0 at its place) to the first anchor, between anchors, and
    // from the last to the end, where the walk read every string the table declares and
    // ended with the record.
    bool bFromHolds = true;
    uint32_t nFrom = 0;
    std::vector<uint32_t> lost;
    for (std::size_t k = 0; k <= m_anchors.size(); ++k) {
        const bool bLast = k == m_anchors.size();
        const uint32_t nTo = bLast ? nRead : std::min(m_anchors[k].m_nIndex, nRead);
        const bool bToHolds = bLast ? (nRead == nUnique && !m_strings.empty() && m_strings.back().m_nTailEnd == nSize)
                                    : holds(m_anchors[k]);
        if (!(bFromHolds && bToHolds))
            for (uint32_t i = nFrom; i < nTo; ++i)
                if (!m_strings[i].m_bLost)
                    lost.push_back(i);
        nFrom = std::max(nFrom, nTo);
        bFromHolds = bToHolds;
    }
    if (lost.empty())
        return;
    for (uint32_t i : lost)
        m_strings[i].m_bLost = true;
    m_movedStrings.insert(m_movedStrings.end(), lost.begin(), lost.end());
    std::sort(m_movedStrings.begin(), m_movedStrings.end());
}

std::vector<uint8_t> CUnicode::NormalizeSSTBytes(const std::vector<uint8_t>& file, CExcelContinueRecordOffsetList* pOffsets)
{
    Analyse(file, pOffsets);
    std::vector<uint8_t> out;
    out.reserve(file.size() * 2);
    for (const Piece& piece : m_pieces) {
        for (uint32_t k = 0; k < piece.m_nEmptyStrings; ++k)
            out.insert(out.end(), {0, 0, 0});
        const uint64_t nEnd = std::min<uint64_t>(piece.m_nEnd, file.size());
        for (uint64_t k = piece.m_nStart; k < nEnd; ++k) {
            out.push_back(file[static_cast<size_t>(k)]);
            if (piece.m_bWiden)
                out.push_back(0);
        }
        for (uint32_t k = 0; k < piece.m_nReplacements; ++k) {
            out.push_back(0xFD);
            out.push_back(0xFF);
        }
    }
    return out;
}

bool CUnicode::NormalizeSSTFile(const std::filesystem::path& path, CExcelContinueRecordOffsetList* pOffsets)
{
    std::vector<uint8_t> file;
    if (!CFileIO::ReadWholeFile(file, path))
        return false;
    if (U32At(file, 8) == 0)
        return true;
    // The record is in memory already: the new content is built there and written out
    // through the file rewrite in one piece.
    const std::vector<uint8_t> rewritten = NormalizeSSTBytes(file, pOffsets);
    return CFileIO::WidenStringSegments(path, [&rewritten](std::FILE*, std::FILE* target) {
        return CFileIO::WriteBytes(target, rewritten.data(), rewritten.size());
    });
}
