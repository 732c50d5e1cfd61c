#include "platform/ole/CrRestorer.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>

#include "platform/ole/CompoundFileFormat.h"
#include "platform/ole/InterfaceOle.h"

namespace {

using namespace vxcfb;

constexpr std::uint32_t kDifatSect = 0xFFFFFFFC;
constexpr std::uint32_t kNotRead = 0xFFFFFFFB;  // a table entry whose page was not read

// The most CRs tried in the bytes before one record header (a record's body is shorter than
// twice that), and before a page of a table or a directory sector but for the further tries
// below.
constexpr std::size_t kMaxCrsBeforePlace = 4096;
// Tries of more CRs than that before a page of a table or a directory sector (which lie after
// the workbook stream, and may lie after as many CRs as its texts lost) allowed per LF of the
// file, over the whole walk: however many places are tried that far, the work stays linear.
constexpr std::size_t kFarTriesPerLf = 4;
// Records and table entries read after a place to judge it.
constexpr int kLookaheadRecords = 128;
constexpr std::size_t kLookaheadBytes = 512;  // records read after a place begin this near it
constexpr std::uint32_t kLookaheadEntries = 32;
constexpr std::uint32_t kLookaheadDifatEntries = 128;  // a whole page of 512-byte sectors
// LF bytes of a directory entry at which a lost CR is tried.
constexpr std::size_t kMaxTriesInEntry = 16;
// Bytes before an LF that tell a line end in text.
constexpr std::size_t kTextBefore = 8;
// The most LFs of a LABEL's or STRING's fields before its text tried with a lost CR.
constexpr std::size_t kMaxLfsInFields = 4;
// The most bytes back a record is looked for after one that lost CRs of its own.
constexpr std::size_t kRetryBack = 8;
// How much more a point of a table page's or a directory sector's score weighs than a CR.
constexpr long kStructureWeight = 1L << 20;
// What a page of a table or a directory sector gains when the sector after it checks out too
// (more than the entries of one sector can score).
constexpr int kFollowedWeight = 4096;
// The longest file walked (its offsets are kept in 32 bits).
constexpr std::size_t kMaxFile = 0xFFFFFFF0u;
// The work allowed per byte of the file before the walk gives up.
constexpr std::uint64_t kWorkPerByte = 96;

bool Printable(std::uint8_t b) { return b >= 0x20 && b < 0x7F; }

enum SectorKind : std::uint8_t { kOpaque, kFatPage, kDifatPage, kMiniFatPage, kDirSector, kStreamSector };

bool IsWorkbookName(const std::uint8_t* e, std::uint16_t nameBytes) {
    for (const char* name : {"WORKBOOK", "BOOK"}) {
        const std::size_t len = std::strlen(name);
        if (nameBytes != 2 * (len + 1)) continue;
        bool same = true;
        for (std::size_t c = 0; c < len && same; ++c) {
            std::uint16_t ch = Le16(e + 2 * c);
            if (ch >= 'a' && ch <= 'z') ch = static_cast<std::uint16_t>(ch - 'a' + 'A');
            same = ch == static_cast<std::uint8_t>(name[c]);
        }
        if (same) return true;
    }
    return false;
}

// The walk over the file as it was. Its first Made() bytes are made (out), from the first
// dDone bytes of the damaged file; everything after is still to be placed.
class Walk {
public:
    Walk(const std::vector<std::uint8_t>& damaged, std::uint64_t& work)
        : D(damaged.data()), n(damaged.size()), m_work(work), m_budget(kWorkPerByte * damaged.size() + (1u << 20)) {}

    bool Run(std::vector<std::uint8_t>& restored, std::size_t& count, std::size_t& checked);
    const std::vector<std::pair<std::size_t, std::size_t>>& Unsure() const { return unsure; }

private:
    const std::uint8_t* D;
    std::size_t n;
    std::uint64_t& m_work;
    std::uint64_t m_budget;
    std::vector<std::uint32_t> lfs;        // where the LF bytes are
    std::vector<std::uint8_t> out;
    std::size_t dDone = 0;
    std::size_t restoredCount = 0;
    std::size_t farTriesLeft = 0;  // tries past kMaxCrsBeforePlace still allowed

    std::uint32_t shift = 9, ss = 512, secBound = 0;
    std::vector<std::uint32_t> fat;
    std::vector<std::uint8_t> kinds;
    std::vector<std::uint32_t> pageIndex;    // a FAT page's place in the table
    std::vector<std::uint32_t> streamIndex;  // a workbook sector's place in its chain
    std::uint32_t fatPages = 0;              // pages of the table listed so far
    std::uint32_t fatCount = 0;              // pages of the table the header counts
    std::uint32_t miniPages = 0;             // pages of the mini table found so far
    std::uint32_t dirTail = kEndOfChain, miniTail = kEndOfChain, streamTail = kEndOfChain;
    bool haveStream = false;
    std::uint64_t streamSize = 0;
    // The record walk over the workbook stream.
    std::uint32_t streamNext = 0;  // the chain index of the sector the walk expects next
    bool lost = false;             // the walk does not know where it stands
    std::uint32_t bodyLeft = 0;    // bytes of the current record's body still to come
    std::uint32_t headCut = 0;     // bytes of a record header cut at the end of a run
    std::size_t headAt = 0;        // where in the file as it was that header begins
    std::size_t stringsAt = SIZE_MAX;  // where the body of a shared-string table begins
    // What is left of a string that a record of the table ends in (or a run of the stream's
    // sectors ends in, inside a record of the table): its characters still to come, their
    // width, and the bytes of runs and extended data after them; known where the walk
    // followed the table's strings to that end, which lies at the damaged byte at. The next
    // record's characters begin with a byte of option flags, a run's go straight on.
    struct StringLeft {
        bool known = false;
        std::size_t at = 0;
        std::uint32_t count = 0;
        std::size_t unit = 1;
        std::uint64_t tail = 0;
        bool optionByte = true;
    };
    bool stringsGoOn = false;  // the body at stringsAt goes on with the table's strings...
    StringLeft stringsLeft;    // ...and begins with what is left of this string
    StringLeft lastLeft;       // what the last record walked left for the next
    // Where (in the file as it was) a run of the stream's sectors ended inside a record's
    // body, and what the walk of the table's strings left there.
    std::size_t bodyBreak = SIZE_MAX;
    StringLeft brokenLeft;
    // The record whose header the walk of the stream placed last: its kind, its length, and
    // where in the file as it was its body begins.
    struct BodyRecord {
        std::uint16_t id = 0;
        std::uint32_t length = 0;
        std::size_t made = SIZE_MAX;
    } bodyRecord;
    // Stretches of the file as it was, [begin, end), whose CRs were put back where nothing
    // could check them.
    std::vector<std::pair<std::size_t, std::size_t>> unsure;

    bool OverBudget() const { return m_work > m_budget; }
    std::size_t Made() const { return out.size(); }

    // An LF right after a CR: where every CR LF pair lost its CR, that LF lost one too (a CR
    // LF pair never leaves CR LF behind unless it followed another CR); where only some did,
    // it is a pair that kept its CR.
    bool Forced(std::size_t p) const { return p > 0 && D[p - 1] == 0x0D; }
    // How likely the LF at p lost a CR: 3 for a line end in text, or an image's signature
    // (an LF in text lacking the CR its neighbours keep lost it), 2 for an LF after a CR, 1
    // for an LF elsewhere (in binary bytes most LFs never had a CR).
    int Priority(std::size_t p) const {
        if (p >= 3 && D[p - 3] == 'P' && D[p - 2] == 'N' && D[p - 1] == 'G') return 3;
        if (Forced(p)) return 2;
        // A line end in text: the bytes before it are text, but for one (in other bytes an LF
        // seldom follows so many of them; compressed text has a byte of flags now and then).
        if (p < kTextBefore) return 1;
        std::size_t other = 0;
        for (std::size_t k = p - kTextBefore; k < p; ++k)
            if (!Printable(D[k]) && D[k] != 0x09 && D[k] != 0x0A && D[k] != 0x0D) ++other;
        return other <= 1 ? 3 : 1;
    }
    // Index range [first, last) of the LFs in [a, b].
    std::size_t LfFrom(std::size_t a) const { return static_cast<std::size_t>(std::lower_bound(lfs.begin(), lfs.end(), a) - lfs.begin()); }
    std::size_t LfTo(std::size_t b) const { return static_cast<std::size_t>(std::upper_bound(lfs.begin(), lfs.end(), b) - lfs.begin()); }

    void Emit(std::size_t dv, std::size_t x, bool doubtful = false);
    std::size_t PlaceInStrings(std::size_t dv, std::size_t x, std::vector<std::size_t>& chosen,
                               std::vector<std::pair<std::size_t, std::size_t>>& open, bool* whole = nullptr,
                               StringLeft* goesOn = nullptr);
    // True when the strings of a shared-string table whose body is the damaged bytes
    // [dDone, dv), short by x CRs, can be followed to its end with x CRs put back among them.
    bool StringsFit(std::size_t dv, std::size_t x);
    bool TextRecordCrs(std::size_t dv, std::size_t x, std::vector<std::size_t>& chosen) const;
    template <typename Scorer> bool Resolve(std::size_t vOrig, Scorer score, bool inRecords = false);
    void PutBack(const std::vector<std::size_t>& at, std::size_t dEnd);

    bool RestoreHeader();
    bool HeaderChecksOut(const std::uint8_t* h) const;
    bool EntryValid(SectorKind kind, std::uint32_t v, bool last) const;
    int TableScore(SectorKind kind, std::uint32_t page, std::size_t dv) const;
    int DifatScore(std::uint32_t page, std::size_t dv) const;
    void RestoreTablePage(std::uint32_t j, SectorKind kind);
    int DirEntryScore(const std::uint8_t* e) const;
    int DirScore(std::size_t dv) const;
    int PlaceScore(std::uint32_t j, std::size_t dv) const;
    void RestoreDirSector();
    void Mark(std::uint32_t s, SectorKind kind);
    void FollowChains();
    bool TextFitsLength(std::uint16_t id, std::uint16_t len, std::size_t body, std::size_t limit) const;
    int RecordScore(std::size_t dv, std::size_t dLimit, std::size_t dStop, const std::uint8_t* cut, std::uint32_t cutLength) const;
    std::uint32_t RunStream(std::uint32_t j);
    void FinishTail();
};

// Copies the damaged bytes up to dv with x CRs put back before the LFs of [dDone, dv] that
// most likely lost one. Where those LFs are more than the CRs (or the count itself is
// doubtful), which of them lost one is a guess: the stretch from the first of them to the
// last is noted as unsure.
void Walk::Emit(std::size_t dv, std::size_t x, bool doubtful) {
    std::vector<std::size_t> chosen;
    // Stretches of the damaged bytes, [first LF, last LF], whose CRs are a guess.
    std::vector<std::pair<std::size_t, std::size_t>> open;
    // The body of a shared-string table: its strings' lengths show which of them lost a CR,
    // up to where they can be followed; the others lie after that.
    std::size_t from = dDone;
    StringLeft goesOn;
    if (stringsAt == dDone) from = PlaceInStrings(dv, x, chosen, open, nullptr, &goesOn);
    // Where the count of CRs is a guess, so is where the next record's strings begin.
    if (doubtful) goesOn = StringLeft{};
    lastLeft = goesOn;
    x -= std::min(x, chosen.size());
    const std::size_t a = LfFrom(from), b = LfTo(std::min(dv, n == 0 ? 0 : n - 1));
    if (x > 0 && from == dDone && TextRecordCrs(dv, x, chosen)) x = 0;
    if (x > 0) {
        std::vector<std::pair<int, std::size_t>> ranked;
        ranked.reserve(b - a);
        for (std::size_t i = a; i < b; ++i)
            if (!std::binary_search(chosen.begin(), chosen.end(), lfs[i])) ranked.push_back({-Priority(lfs[i]), lfs[i]});
        m_work += ranked.size();
        const std::size_t take = std::min(x, ranked.size());
        if (take < ranked.size()) {
            std::size_t lo = SIZE_MAX, hi = 0;
            for (const auto& r : ranked) lo = std::min(lo, r.second), hi = std::max(hi, r.second);
            open.push_back({lo, hi});
        }
        std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(take), ranked.end());
        for (std::size_t i = 0; i < take; ++i) chosen.push_back(ranked[i].second);
        std::sort(chosen.begin(), chosen.end());
    }
    if (doubtful && dv > dDone) open.push_back({dDone, dv - 1});
    stringsAt = SIZE_MAX;
    // In the file as it was, a byte of [dDone, dv] lies as many bytes further on as CRs are
    // put back before it.
    auto at = [&](std::size_t d) {
        return Made() + (d - dDone) + static_cast<std::size_t>(std::lower_bound(chosen.begin(), chosen.end(), d) - chosen.begin());
    };
    for (const auto& o : open) unsure.push_back({at(o.first), at(o.second) + 1});
    PutBack(chosen, dv);
    // The strings walked up to where a run of the stream's sectors breaks a record of the
    // table go on where the stream's next run begins.
    if (goesOn.known && Made() == bodyBreak) {
        brokenLeft = goesOn;
        brokenLeft.optionByte = false;
    }
}

// Where [dDone, dv) is the whole body of a LABEL or STRING record (as long as its header
// says, with x CRs put back), which of its LFs lost them, when its fields tell: read with a CR
// before each set of the LFs among them, the fields must give a text that fills the record's
// length; where just one set does so, and its text lost none of the CRs left or all of them
// (an LF of text lost its CR, or none did), the CRs' places are known. chosen gets them; false
// (and nothing) otherwise. (An LF in a row number, such as row 10, is no line break: where the
// CRs were placed by their likelihood alone, the record would be a guess.)
bool Walk::TextRecordCrs(std::size_t dv, std::size_t x, std::vector<std::size_t>& chosen) const {
    if (bodyRecord.made != Made() || dv < dDone || (dv - dDone) + x != bodyRecord.length || dv > n) return false;
    const std::size_t head = bodyRecord.id == 0x0204 ? 6 : bodyRecord.id == 0x0207 ? 0 : SIZE_MAX;
    if (head == SIZE_MAX || bodyRecord.length < head + 3) return false;
    const std::size_t fields = head + 3, body = dDone;
    std::size_t lfAt[kMaxLfsInFields];
    std::size_t lfCount = 0;
    for (std::size_t i = body; i < body + fields && i < dv && lfCount < kMaxLfsInFields; ++i)
        if (D[i] == 0x0A) lfAt[lfCount++] = i;
    std::vector<std::size_t> found;
    bool one = false;
    for (std::uint32_t set = 0; set < (1u << lfCount); ++set) {
        std::uint8_t f[9];
        std::size_t o = 0, d = body, k = 0, put = 0;
        std::vector<std::size_t> at;
        while (o < fields && d < dv) {
            if (k < lfCount && lfAt[k] == d && (set >> k & 1) != 0) {
                f[o++] = 0x0D;
                at.push_back(d);
                ++k, ++put;
                continue;
            }
            if (k < lfCount && lfAt[k] == d) ++k;
            f[o++] = D[d++];
        }
        if (o < fields || put > x) continue;
        const std::uint8_t flags = f[head + 2];
        if ((flags & 0xFE) != 0 || bodyRecord.length != fields + static_cast<std::size_t>(Le16(f + head)) * ((flags & 1) ? 2 : 1)) continue;
        // The text's LFs: from where the fields end on.
        const std::size_t first = LfFrom(d), last = LfTo(dv - 1), text = last - first, left = x - put;
        if (left > text) continue;
        if (one) return false;  // two readings of the fields
        one = true;
        if (left != 0 && left != text) return false;
        found = std::move(at);
        if (left == text)
            for (std::size_t i = first; i < last; ++i) found.push_back(lfs[i]);
    }
    if (!one) return false;
    chosen.insert(chosen.end(), found.begin(), found.end());
    std::sort(chosen.begin(), chosen.end());
    return true;
}

// Walks the strings of a shared-string table whose body is the damaged bytes [dDone, dv),
// short by up to x CRs: a string after which the next one's header does not check out, but
// does with k bytes more, lost k CRs before LFs among its characters (the last ones; a string
// of more LFs than that goes to open). A CONTINUE of the table begins with what is left of the
// string the record before ended in (after a byte of option flags where its characters go
// on), then whole strings. Stops where the strings cannot be followed; chosen gets the LFs
// found, in order; returns where it stopped (the first byte of a string's characters where
// the string goes on in the next record: all CRs left lie among them). goesOn gets what is
// left of that string for the next record, where the walk knows it.
std::size_t Walk::PlaceInStrings(std::size_t dv, std::size_t x, std::vector<std::size_t>& chosen,
                                 std::vector<std::pair<std::size_t, std::size_t>>& open, bool* whole, StringLeft* goesOn) {
    if (whole != nullptr) *whole = false;
    if (goesOn != nullptr) *goesOn = StringLeft{};
    auto headerOk = [&](std::size_t p) {
        if (p == dv) return true;  // the body ends with the string
        if (p + 3 > dv) return false;
        return (D[p + 2] & 0xF2) == 0 && Le16(D + p) <= 0x7FFF;
    };
    // A string of the table: where its bytes begin, where its characters begin, how many of
    // them there are and how wide, and the bytes of runs and extended data after them.
    struct Piece {
        std::size_t at = 0, chars = 0;
        std::uint32_t count = 0;
        std::size_t unit = 1;
        std::uint64_t tail = 0;
    };
    // The string whose header is at p; false when its header runs past dv.
    auto header = [&](std::size_t p, Piece& s) {
        const std::uint8_t flags = D[p + 2];
        std::size_t head = 3;
        s = Piece{p, 0, Le16(D + p), (flags & 1) ? 2u : 1u, 0};
        if (flags & 8) {
            if (p + head + 2 > dv) return false;
            s.tail += 4u * Le16(D + p + head), head += 2;
        }
        if (flags & 4) {
            if (p + head + 4 > dv) return false;
            s.tail += Le32(D + p + head), head += 4;
        }
        s.chars = p + head;
        return true;
    };
    std::size_t p = dDone, left = x;
    Piece s;
    bool have = false;
    if (!stringsGoOn) {
        p = dDone + 8;
    } else if (dv <= dDone) {
        return dDone;
    } else if (stringsLeft.count > 0 && stringsLeft.optionByte) {
        // The characters go on after a byte of option flags that only tells their width.
        if ((D[dDone] & 0xFE) != 0) return dDone;
        s = Piece{dDone, dDone + 1, stringsLeft.count, (D[dDone] & 1) ? 2u : 1u, stringsLeft.tail};
        have = true;
    } else if (stringsLeft.count > 0 || stringsLeft.tail > 0) {
        s = Piece{dDone, dDone, stringsLeft.count, stringsLeft.unit, stringsLeft.tail};
        have = true;
    }
    for (int strings = 0; p < dv && strings < 0x10000; ++strings) {
        if (!have) {
            if (!headerOk(p) || p + 3 > dv) return p;
            if (!header(p, s)) return p;
        }
        have = false;
        const std::size_t end = s.chars + static_cast<std::size_t>(s.count) * s.unit + s.tail;
        m_work += 8;
        if (end > dv + left) {
            // The string goes on in the next record: what is left of the CRs lie among its
            // characters here, and tell how much of it this record holds.
            if (whole != nullptr) *whole = LfTo(dv - 1) >= LfFrom(s.chars) + left;
            const std::size_t here = dv + left - s.chars;
            if (goesOn != nullptr && here % s.unit == 0) {
                const std::uint64_t charBytes = static_cast<std::uint64_t>(s.count) * s.unit;
                if (here < charBytes) *goesOn = StringLeft{true, dv, static_cast<std::uint32_t>(s.count - here / s.unit), s.unit, s.tail};
                else *goesOn = StringLeft{true, dv, 0, 1, s.tail - (here - charBytes)};
            }
            return s.chars;
        }
        std::size_t k = 0;
        while (k <= left && end >= k && !(end - k >= s.chars && headerOk(end - k))) ++k;
        if (k > left) return p;
        if (k > 0) {
            std::vector<std::size_t> in;
            for (std::size_t i = LfFrom(s.chars); i < lfs.size() && lfs[i] < end - k; ++i) in.push_back(lfs[i]);
            if (in.size() < k) return p;
            // The string lost k CRs, but before which k of its LFs its length cannot tell.
            if (in.size() > k) open.push_back({in.front(), in.back()});
            chosen.insert(chosen.end(), in.end() - static_cast<std::ptrdiff_t>(k), in.end());
            left -= k;
        }
        p = end - k;
    }
    if (whole != nullptr) *whole = p == dv && left == 0;
    // The record ends with a string: the next one begins with a string's header.
    if (goesOn != nullptr && p == dv && left == 0) *goesOn = StringLeft{true, dv};
    return std::min(p, dv);
}

bool Walk::StringsFit(std::size_t dv, std::size_t x) {
    std::vector<std::size_t> chosen;
    std::vector<std::pair<std::size_t, std::size_t>> open;
    bool whole = false;
    PlaceInStrings(dv, x, chosen, open, &whole);
    return whole;
}

// Copies the damaged bytes [dDone, dEnd) with a CR before each of the given LF offsets
// (which lie in [dDone, dEnd]).
void Walk::PutBack(const std::vector<std::size_t>& at, std::size_t dEnd) {
    dEnd = std::min(dEnd, n);
    std::size_t from = dDone;
    for (std::size_t p : at) {
        out.insert(out.end(), D + from, D + p);
        out.push_back(0x0D);
        from = p;
        ++restoredCount;
    }
    if (from < dEnd) out.insert(out.end(), D + from, D + dEnd);
    m_work += dEnd - dDone;
    dDone = dEnd;
}

// Places vOrig, the offset in the file as it was, of a place that can be checked: tries
// 0, 1, 2 ... CRs put back in the bytes before it, and keeps the count after which score
// (of the damaged bytes from where the place then lies), less what the CRs cost, is best (of
// counts that do equally well, the smallest). The CRs go before the LFs that most likely lost
// one first, which cost nothing; each CR more costs a point. Before a page of a table or a
// directory sector, their score decides first; before a record header (inRecords), whose
// records can run on by chance, the score counts double. False (and nothing placed) when no
// count gives a score of 0 or more.
template <typename Scorer>
bool Walk::Resolve(std::size_t vOrig, Scorer score, bool inRecords) {
    if (vOrig < Made()) return false;
    const std::size_t length = vOrig - Made();
    const std::size_t first = LfFrom(dDone);
    std::size_t likely = 0;
    for (std::size_t i = first; i < lfs.size() && lfs[i] <= dDone + length; ++i)
        if (Priority(lfs[i]) >= 2) ++likely;
    m_work += std::min(length, lfs.size() - first);
    long best = -1;
    std::size_t bestX = 0;
    bool found = false, tie = false, bestFits = false;
    for (std::size_t x = 0; x <= length && !OverBudget(); ++x) {
        if (x > kMaxCrsBeforePlace) {
            if (inRecords || farTriesLeft == 0) break;
            --farTriesLeft;
        }
        const std::size_t dv = dDone + length - x;
        if (LfTo(dv) - first < x) break;
        const int s = score(dv);
        m_work += 16;
        if (s < 0) continue;
        // Pages of the tables and directory entries read a byte or more off seldom check out:
        // what the CRs cost only decides between counts that read them equally well.
        const long cost = static_cast<long>(x - std::min(x, likely));
        long value = inRecords ? 2 * static_cast<long>(s) - cost : static_cast<long>(s) * kStructureWeight - cost;
        // After the body of a shared-string table, a count with which its strings can be
        // followed to its end wins over any that records read on after: the record after it
        // (a CONTINUE) reads as one of any length. (Only where a record of a kind the reader
        // knows follows: the strings are walked for few counts.)
        if (inRecords && s > 0 && stringsAt == dDone && !stringsGoOn && dv >= dDone + 8 && StringsFit(dv, x)) value += kStructureWeight;
        // After the rest of a record of the table that a run of the stream's sectors broke,
        // whose strings are followed on from where the walk left them at the run's end (a
        // place fixed by the table page or directory sector that checked out right there):
        // the count kept is no guess where its strings can be followed to the record's end and
        // those of the other counts that do as well cannot. (It wins over none: the strings'
        // lengths fit many counts by chance. After a CONTINUE, whose place only records read
        // after it fixed, such a tie stands.)
        const bool goesOn = inRecords && s > 0 && stringsAt == dDone && stringsGoOn && !stringsLeft.optionByte && dv > dDone;
        if (!found || value > best) {
            found = true;
            tie = false;
            best = value;
            bestX = x;
            bestFits = goesOn && StringsFit(dv, x);
        } else if (value == best && !(bestFits && !(goesOn && StringsFit(dv, x)))) {
            tie = true;
        }
    }
    if (!found) return false;
    // Where another count does as well, the one kept is a guess: the bytes before the place
    // are not known.
    Emit(dDone + length - bestX, bestX, tie);
    return true;
}

// ---- The header.

bool Walk::HeaderChecksOut(const std::uint8_t* h) const {
    if (std::memcmp(h, kSignature, sizeof kSignature) != 0) return false;
    if (Le16(h + 28) != 0xFFFE) return false;
    const std::uint16_t sh = Le16(h + 30);
    if ((sh != 9 && sh != 12) || Le16(h + 32) != 6 || Le32(h + 56) != kMiniStreamCutoff) return false;
    const std::uint32_t bound = static_cast<std::uint32_t>(std::min<std::uint64_t>(kMaxRegSect, ((n + lfs.size()) >> sh) + 2));
    const std::uint32_t fatCount = Le32(h + 44);
    if (fatCount == 0 || fatCount > bound) return false;
    if (Le32(h + 48) >= bound) return false;
    const std::uint32_t miniFat = Le32(h + 60), difat = Le32(h + 68);
    if (miniFat >= bound && miniFat != kEndOfChain) return false;
    if (difat >= bound && difat != kEndOfChain && difat != kFreeSect) return false;
    if (Le32(h + 72) > bound || Le32(h + 64) > bound) return false;
    for (std::uint32_t i = 0; i < kDifatInHeader; ++i) {
        const std::uint32_t v = Le32(h + 76 + 4 * i);
        if (i < fatCount ? v >= bound : v != kFreeSect) return false;
    }
    return true;
}

// Tries the header with no CR put back, then with one, two (and, among few LFs, three) of
// the LFs in its bytes; keeps the first that checks out with the fewest.
bool Walk::RestoreHeader() {
    if (n < kHeaderSize) return false;
    std::vector<std::size_t> may;
    for (std::size_t i = 0; i < lfs.size() && lfs[i] < kHeaderSize; ++i) may.push_back(lfs[i]);
    const std::size_t most = may.size() <= 12 ? 3 : may.size() <= 24 ? 2 : 1;
    std::uint8_t h[kHeaderSize];
    auto build = [&](const std::vector<std::size_t>& at) {
        std::size_t d = 0, o = 0, k = 0;
        while (o < kHeaderSize && d < n) {
            if (k < at.size() && at[k] == d) {
                h[o++] = 0x0D;
                ++k;
                continue;
            }
            h[o++] = D[d++];
        }
        m_work += kHeaderSize;
        return o == kHeaderSize && k == at.size() ? d : std::size_t{0};
    };
    std::vector<std::size_t> at;
    auto attempt = [&](std::vector<std::size_t> extra) {
        at = std::move(extra);
        return build(at) != 0 && HeaderChecksOut(h);
    };
    bool found = false;
    for (std::size_t size = 0; size <= most && !found; ++size) {
        if (size == 0) found = attempt({});
        for (std::size_t a = 0; size >= 1 && a < may.size() && !found; ++a) {
            if (size == 1) found = attempt({may[a]});
            for (std::size_t b = a + 1; size >= 2 && b < may.size() && !found; ++b) {
                if (size == 2) found = attempt({may[a], may[b]});
                for (std::size_t c = b + 1; size == 3 && c < may.size() && !found; ++c) found = attempt({may[a], may[b], may[c]});
            }
        }
    }
    if (!found) return false;
    const std::size_t dEnd = build(at);
    PutBack(at, dEnd);
    const std::uint8_t* hd = out.data();
    shift = Le16(hd + 30);
    ss = 1u << shift;
    if (!kinds.empty()) return true;  // the second walk: what the first learnt stands
    secBound = static_cast<std::uint32_t>(std::min<std::uint64_t>(kMaxRegSect, ((n + lfs.size()) >> shift) + 2));
    fat.assign(secBound, kNotRead);
    kinds.assign(secBound, kOpaque);
    pageIndex.assign(secBound, 0);
    streamIndex.assign(secBound, 0);
    fatCount = Le32(hd + 44);
    for (std::uint32_t i = 0; i < kDifatInHeader && i < fatCount; ++i) {
        const std::uint32_t s = Le32(hd + 76 + 4 * i);
        if (kinds[s] == kOpaque) {
            kinds[s] = kFatPage;
            pageIndex[s] = fatPages;
        }
        ++fatPages;
    }
    Mark(Le32(hd + 68), kDifatPage);  // the DIFAT's first page (its page index 0)
    Mark(Le32(hd + 48), kDirSector);
    dirTail = Le32(hd + 48);
    Mark(Le32(hd + 60), kMiniFatPage);
    miniTail = Le32(hd + 60);
    miniPages = 1;
    return true;
}

void Walk::Mark(std::uint32_t s, SectorKind kind) {
    if (s < secBound && kinds[s] == kOpaque) kinds[s] = kind;
}

// ---- Pages of the tables.

bool Walk::EntryValid(SectorKind kind, std::uint32_t v, bool last) const {
    switch (kind) {
    case kFatPage: return v < secBound || v >= kDifatSect;
    case kDifatPage: return v < secBound || v == kFreeSect || (last && v == kEndOfChain);
    case kMiniFatPage: return v < (static_cast<std::uint64_t>(secBound) << (shift - 6)) || v >= kEndOfChain;
    default: return false;
    }
}

// How far the entries read at dv check out: -1 when the first does not; else, over the
// entries before the first that does not, 2 for each that links its sector to the next (as
// the chains that fill a file mostly do, and only the page read where it lies can) and 1 for
// each marker. Entries of other values count nothing: stretches of equal bytes read as
// such wherever they are read.
int Walk::TableScore(SectorKind kind, std::uint32_t page, std::size_t dv) const {
    const std::uint32_t per = ss / 4;
    if (kind == kDifatPage) return DifatScore(page, dv);
    int score = 0;
    for (std::uint32_t e = 0; e < per && e < kLookaheadEntries; ++e) {
        const std::size_t p = dv + 4 * e;
        if (p + 4 > n) break;
        const std::uint32_t v = Le32(D + p);
        if (!EntryValid(kind, v, e + 1 == per)) return e == 0 ? -1 : score;
        if (kind != kDifatPage && v == page * per + e + 1) score += 2;
        else if (v >= kDifatSect) score += 1;
    }
    return score;
}

// How far a page of the DIFAT read at dv checks out: -1 when its first entry does not; else 2
// for each entry before the first that does not. Its entries list the allocation table's
// pages that the header and the DIFAT's pages before it leave (as many as the header counts),
// then free entries, then the next page of the DIFAT: a page read where it does not lie seldom
// holds sector numbers and free entries just where they belong. (Its entries alone, sector
// numbers of any order, read as well a few bytes off: the free entries that end the table's
// last page, which lies before it, would win.)
int Walk::DifatScore(std::uint32_t page, std::size_t dv) const {
    const std::uint32_t per = ss / 4;
    const std::uint64_t before = kDifatInHeader + static_cast<std::uint64_t>(page) * (per - 1);
    const std::uint64_t listed = fatCount > before ? std::min<std::uint64_t>(per - 1, fatCount - before) : 0;
    int score = 0;
    for (std::uint32_t e = 0; e < per && e < kLookaheadDifatEntries; ++e) {
        const std::size_t p = dv + 4 * e;
        if (p + 4 > n) break;
        const std::uint32_t v = Le32(D + p);
        const bool last = e + 1 == per;
        const bool fits = last ? EntryValid(kDifatPage, v, true) : e < listed ? v < secBound : v == kFreeSect;
        if (!fits) return e == 0 ? -1 : score;
        score += 2;
    }
    return score;
}

// Reads a page of a table entry by entry, where the walk stands: an entry that does not
// check out as read, or that holds an LF, is tried with a CR put back before each of its LFs,
// and the reading after which it and the entries that follow check out furthest is kept.
void Walk::RestoreTablePage(std::uint32_t j, SectorKind kind) {
    const std::uint32_t per = ss / 4;
    for (std::uint32_t e = 0; e < per && dDone + 4 <= n; ++e) {
        const std::size_t p = dDone;
        auto judge = [&](std::uint32_t v, std::size_t next) {
            if (!EntryValid(kind, v, e + 1 == per)) return -1;
            int s = 1;
            for (std::uint32_t k = e + 1; k < per && k <= e + kLookaheadEntries / 4 && next + 4 <= n; ++k, next += 4, ++s)
                if (!EntryValid(kind, Le32(D + next), k + 1 == per)) break;
            return s;
        };
        int best = judge(Le32(D + p), p + 4);
        std::size_t bestAt = SIZE_MAX;
        for (std::size_t q = p; q < p + 4 && q < n; ++q) {
            if (D[q] != 0x0A) continue;
            std::uint8_t b[4];
            for (std::size_t k = 0, d = p; k < 4; ++k) b[k] = k == q - p ? std::uint8_t{0x0D} : D[d++];
            const int s = judge(Le32(b), p + 3);
            if (s > best) best = s, bestAt = q;
        }
        m_work += 4 * (kLookaheadEntries / 4 + 1);
        std::vector<std::size_t> at;
        if (bestAt != SIZE_MAX) at.push_back(bestAt);
        PutBack(at, p + 4 - at.size());
        const std::uint32_t v = Le32(out.data() + out.size() - 4);
        if (kind == kFatPage) {
            const std::uint64_t index = static_cast<std::uint64_t>(pageIndex[j]) * per + e;
            if (index < secBound) fat[index] = v;
        } else if (kind == kDifatPage) {
            if (e + 1 < per) {
                if (v < secBound && kinds[v] == kOpaque) {
                    kinds[v] = kFatPage;
                    pageIndex[v] = fatPages;
                }
                if (v != kFreeSect) ++fatPages;
            } else if (v < secBound && kinds[v] == kOpaque) {
                kinds[v] = kDifatPage;
                pageIndex[v] = pageIndex[j] + 1;
            }
        }
    }
}

// ---- Directory sectors.

// 3 for an entry that checks out and names something, 1 for an unused one, -1 otherwise.
int Walk::DirEntryScore(const std::uint8_t* e) const {
    const std::uint16_t nameBytes = Le16(e + 64);
    const std::uint8_t type = e[66];
    if (e[67] > 1 || (type != 0 && type != 1 && type != 2 && type != 5)) return -1;
    auto link = [&](std::uint32_t v) { return v == kFreeSect || v < (1u << 20); };
    if (!link(Le32(e + 68)) || !link(Le32(e + 72)) || !link(Le32(e + 76))) return -1;
    if (type == 0) return nameBytes == 0 ? 1 : -1;
    if (nameBytes < 2 || nameBytes > 64 || nameBytes % 2 != 0) return -1;
    for (std::uint16_t c = 0; c + 2 < nameBytes; c += 2)
        if (Le16(e + c) == 0) return -1;
    if (Le16(e + nameBytes - 2) != 0) return -1;
    const std::uint32_t start = Le32(e + 116), size = Le32(e + 120);
    if (type != 1) {
        if (size > n + lfs.size() + kMiniStreamCutoff) return -1;
        const std::uint64_t bound = size < kMiniStreamCutoff && type == 2 ? static_cast<std::uint64_t>(secBound) << (shift - 6) : secBound;
        if (start >= bound && start != kEndOfChain && !(size == 0 && start == 0)) return -1;
    }
    return 3;
}

int Walk::DirScore(std::size_t dv) const {
    int score = 0;
    for (std::uint32_t k = 0; k < ss / kDirEntrySize; ++k) {
        const std::size_t p = dv + k * kDirEntrySize;
        if (p + kDirEntrySize > n) break;
        const int s = DirEntryScore(D + p);
        if (s < 0) return k == 0 ? -1 : score;
        score += s;
    }
    return score;
}

// How well sector j, a page of a table or a directory sector, reads at dv of the damaged bytes
// (-1 when not); when the next sector is one too and checks out right after it, that counts
// more than anything read in one sector: a page of one table can read as well as a page of
// another that lies a sector or two on (their chains link sectors alike), but then the sector
// after it does not check out.
int Walk::PlaceScore(std::uint32_t j, std::size_t dv) const {
    auto one = [&](std::uint32_t s, std::size_t at) {
        switch (kinds[s]) {
        case kFatPage:
        case kDifatPage:
        case kMiniFatPage: return TableScore(static_cast<SectorKind>(kinds[s]), pageIndex[s], at);
        case kDirSector: return DirScore(at);
        default: return -1;
        }
    };
    const int score = one(j, dv);
    if (score < 0 || j + 1 >= secBound) return score;
    const int next = one(j + 1, dv + ss);
    return next < 0 ? score : score + next + kFollowedWeight;
}

// Reads a directory sector entry by entry, where the walk stands: each entry as read, or with
// a CR put back before one of its LFs, whichever makes it and the next entry check out; the
// workbook stream's entry gives where its chain begins.
void Walk::RestoreDirSector() {
    const std::uint32_t entries = ss / kDirEntrySize;
    std::uint8_t e[kDirEntrySize];
    for (std::uint32_t k = 0; k < entries && dDone + kDirEntrySize <= n; ++k) {
        const std::size_t p = dDone;
        auto judge = [&](const std::uint8_t* entry, std::size_t next) {
            const int s = DirEntryScore(entry);
            if (s < 0) return -1;
            if (k + 1 < entries && next + kDirEntrySize <= n) return s + std::max(0, DirEntryScore(D + next));
            return s;
        };
        std::vector<std::size_t> tries;
        for (std::size_t i = LfFrom(p); i < lfs.size() && lfs[i] < p + kDirEntrySize && tries.size() < kMaxTriesInEntry; ++i)
            tries.push_back(lfs[i]);
        int best = judge(D + p, p + kDirEntrySize);
        std::size_t bestAt = SIZE_MAX;
        for (std::size_t q : tries) {
            std::memcpy(e, D + p, q - p);
            e[q - p] = 0x0D;
            std::memcpy(e + (q - p) + 1, D + q, kDirEntrySize - (q - p) - 1);
            const int s = judge(e, p + kDirEntrySize - 1);
            if (s > best) best = s, bestAt = q;
        }
        m_work += kDirEntrySize * (tries.size() + 2);
        std::vector<std::size_t> at;
        if (bestAt != SIZE_MAX) at.push_back(bestAt);
        PutBack(at, p + kDirEntrySize - at.size());
        const std::uint8_t* made = out.data() + out.size() - kDirEntrySize;
        if (!haveStream && made[66] == 2 && DirEntryScore(made) > 0 && IsWorkbookName(made, Le16(made + 64)) &&
            Le32(made + 120) >= kMiniStreamCutoff && Le32(made + 116) < secBound) {
            haveStream = true;
            streamSize = Le32(made + 120);
            const std::uint32_t start = Le32(made + 116);
            if (kinds[start] == kOpaque) {
                kinds[start] = kStreamSector;
                streamIndex[start] = 0;
                streamTail = start;
            }
        }
    }
}

// Marks the sectors of the directory's, the mini table's and the workbook stream's chains as
// far as the table read so far follows them.
void Walk::FollowChains() {
    auto follow = [&](std::uint32_t& tail, SectorKind kind) {
        while (tail < secBound && fat[tail] != kNotRead) {
            const std::uint32_t next = fat[tail];
            if (next >= secBound || kinds[next] != kOpaque) return;
            kinds[next] = kind;
            if (kind == kStreamSector) streamIndex[next] = streamIndex[tail] + 1;
            if (kind == kMiniFatPage) pageIndex[next] = miniPages++;
            tail = next;
            ++m_work;
        }
    };
    follow(dirTail, kDirSector);
    follow(miniTail, kMiniFatPage);
    if (haveStream) follow(streamTail, kStreamSector);
}

// ---- The workbook stream.

// How well records run on from dv of the damaged bytes up to dLimit: 4 per record of a kind
// whose length is fixed, with that length (or a text that fills its length), 1 per other
// record of a kind the reader knows with a length that kind can have (such records read
// almost anywhere: bytes that hold one sure record, read a few bytes off, read as two or
// three of them, and must not score as well), 1 more when they run on to dLimit. Other
// records end the count (runs of equal bytes read as such); a record after one that lost a CR
// is looked for one byte back. 0 when the first is of no kind the reader knows, -1 when it
// cannot be a record. cut holds the first bytes of the first record's header when they lie
// before dv.
int Walk::RecordScore(std::size_t dv, std::size_t dLimit, std::size_t dStop, const std::uint8_t* cut, std::uint32_t cutLength) const {
    std::size_t p = dv, body = dv;
    int score = 0;
    bool retried = false;
    for (int k = 0; k < kLookaheadRecords;) {
        const std::uint32_t have = k == 0 ? cutLength : 0;
        if (p + 4 - have > std::min(dLimit, n)) return p >= dLimit ? score + 1 : (k == 0 ? -1 : score);
        std::uint8_t head[4];
        for (std::uint32_t b = 0; b < 4; ++b) head[b] = b < have ? cut[b] : D[p + b - have];
        std::uint16_t id = Le16(head), len = Le16(head + 2);
        // After a record whose body holds LFs, a record read where it would begin had they kept
        // their CRs, when it is of no length its kind fixes nor a text that fills its length
        // while one such lies up to as many bytes back as those LFs, is that one.
        if (k > 0 && !(VxIsFixedLengthBiffRecord(id, len) || TextFitsLength(id, len, p + 4, std::min(dLimit, n)))) {
            const std::size_t lf = std::min(kRetryBack, LfTo(p - 1) - LfFrom(body));
            for (std::size_t back = 1; back <= lf && p - back >= body; ++back) {
                const std::uint16_t bid = Le16(D + p - back), blen = Le16(D + p - back + 2);
                if (VxIsFixedLengthBiffRecord(bid, blen) || TextFitsLength(bid, blen, p - back + 4, std::min(dLimit, n))) {
                    p -= back;
                    id = bid, len = blen;
                    break;
                }
            }
        }
        if (!VxIsPlausibleBiffRecord(id, len)) {
            if (k == 0) return VxMayBeBiffRecord(id, len) ? 0 : -1;
            // The record before may have lost CRs of its own: as many bytes back as its body
            // holds LFs (a few at most), the nearest place where a record of a length its kind
            // fixes, or a text that fills its length, begins; else the nearest where any record
            // can.
            if (!retried) {
                retried = true;
                const std::size_t lf = std::min(kRetryBack, LfTo(p - 1) - LfFrom(body));
                std::size_t sure = 0, any = 0;
                for (std::size_t back = 1; back <= lf && p - back >= body && sure == 0; ++back) {
                    const std::uint16_t bid = Le16(D + p - back), blen = Le16(D + p - back + 2);
                    if (!VxIsPlausibleBiffRecord(bid, blen)) continue;
                    if (VxIsFixedLengthBiffRecord(bid, blen) || TextFitsLength(bid, blen, p - back + 4, std::min(dLimit, n))) sure = back;
                    else if (any == 0) any = back;
                }
                if (sure != 0 || any != 0) {
                    p -= sure != 0 ? sure : any;
                    continue;
                }
            }
            return score;
        }
        body = p + 4 - have;
        score += VxIsFixedLengthBiffRecord(id, len) || TextFitsLength(id, len, body, std::min(dLimit, n)) ? 4 : 1;
        p = body + len;
        retried = false;
        ++k;
        if (p >= dLimit) return score + 1;
        if (p >= dStop) return score;
    }
    return score;
}

// True for a LABEL or STRING record whose text's count of characters fills its length as it
// says (its fields before the text lie in [body, limit)): as sure a sign of a record as a
// length fixed by its kind. Lost CRs shorten the text, and the fields too where one of them
// held a CR LF pair (a LABEL in row 2,573 is 0x0A0D): the fields are read as they are, and
// with a CR put back before each set of the LFs among them.
bool Walk::TextFitsLength(std::uint16_t id, std::uint16_t len, std::size_t body, std::size_t limit) const {
    const std::size_t head = id == 0x0204 ? 6 : id == 0x0207 ? 0 : SIZE_MAX;
    if (head == SIZE_MAX || len < head + 3) return false;
    const std::size_t fields = head + 3;
    limit = std::min(limit, n);
    std::size_t lfAt[kMaxLfsInFields];
    std::size_t lfCount = 0;
    for (std::size_t i = body; i < body + fields && i < limit && lfCount < kMaxLfsInFields; ++i)
        if (D[i] == 0x0A) lfAt[lfCount++] = i;
    for (std::uint32_t set = 0; set < (1u << lfCount); ++set) {
        std::uint8_t f[9];
        std::size_t o = 0, d = body, k = 0;
        while (o < fields && d < limit) {
            if (k < lfCount && lfAt[k] == d && (set >> k & 1) != 0) {
                f[o++] = 0x0D;
                ++k;
                continue;
            }
            if (k < lfCount && lfAt[k] == d) ++k;
            f[o++] = D[d++];
        }
        if (o < fields) continue;
        const std::uint8_t flags = f[head + 2];
        if ((flags & 0xFE) != 0) continue;
        if (len == fields + static_cast<std::size_t>(Le16(f + head)) * ((flags & 1) ? 2 : 1)) return true;
    }
    return false;
}

// Walks the records of the run of physically consecutive sectors of the workbook stream that
// begins at sector j, placing each record header; returns the run's last sector.
std::uint32_t Walk::RunStream(std::uint32_t j) {
    const std::uint32_t index = streamIndex[j];
    std::uint32_t jEnd = j;
    while (jEnd + 1 < secBound && fat[jEnd] == jEnd + 1 && kinds[jEnd + 1] == kStreamSector && streamIndex[jEnd + 1] == streamIndex[jEnd] + 1)
        ++jEnd;
    const std::size_t runStart = (static_cast<std::size_t>(j) + 1) << shift;
    const std::size_t runEnd = (static_cast<std::size_t>(jEnd) + 2) << shift;
    const std::uint64_t before = static_cast<std::uint64_t>(index) * ss;
    std::size_t end = runEnd;
    if (before + (runEnd - runStart) >= streamSize) end = runStart + static_cast<std::size_t>(streamSize > before ? streamSize - before : 0);
    const std::uint32_t next = index + (jEnd - j + 1);
    if (index != streamNext) lost = true;
    // A record of the table that the last run broke goes on here with its strings, where
    // everything before was placed.
    const StringLeft broken = brokenLeft;
    brokenLeft = StringLeft{};
    bodyBreak = SIZE_MAX;
    if (!lost && bodyLeft > 0 && headCut == 0 && broken.known && Made() == runStart) {
        stringsAt = dDone;
        stringsGoOn = true;
        stringsLeft = broken;
    }
    streamNext = next;
    if (lost) {
        // Where the walk was lost, it begins again at the first place in the run, met where
        // the walk stands, from which records run on.
        if (Made() != runStart) return jEnd;
        const std::size_t limit = std::min(n, dDone + (end - runStart));
        std::size_t found = SIZE_MAX;
        for (std::size_t q = dDone; q + 4 <= limit && found == SIZE_MAX; ++q) {
            ++m_work;
            if (RecordScore(q, limit, q + kLookaheadBytes, nullptr, 0) >= 6) found = q;
        }
        if (found == SIZE_MAX) return jEnd;
        lost = false;
        bodyLeft = static_cast<std::uint32_t>(found - dDone);
        headCut = 0;
    }
    std::size_t o = runStart;
    std::uint8_t cut[4] = {};
    std::uint32_t cutLength = 0;
    if (headCut > 0) {
        // A header cut at the end of the last run: its first bytes are made by now (the place
        // after them was checked), or the walk cannot go on.
        if (headAt + headCut > Made()) {
            lost = true;
            return jEnd;
        }
        std::memcpy(cut, out.data() + headAt, headCut);
        cutLength = headCut;
        headCut = 0;
    }
    for (;;) {
        if (OverBudget()) return jEnd;
        if (bodyLeft > 0) {
            if (o + bodyLeft >= end) {
                bodyLeft -= static_cast<std::uint32_t>(end - o);
                bodyBreak = end;
                o = end;
                break;
            }
            o += bodyLeft;
            bodyLeft = 0;
        }
        if (o >= end) break;
        if (cutLength == 0 && o + 4 > end) {
            if (end < runEnd) break;  // the stream's last bytes
            headCut = static_cast<std::uint32_t>(end - o);
            headAt = o;
            break;
        }
        // The records are counted up to the same damaged byte whatever the count of CRs, so
        // that no count wins by passing over a record.
        const std::size_t dLimitBase = end - o, dStop = dDone + (o - Made()) + kLookaheadBytes;
        const bool placed = Resolve(o, [&](std::size_t dv) { return RecordScore(dv, dv + dLimitBase, dStop, cut, cutLength); }, true);
        if (!placed || dDone + 4 - cutLength > n) {
            lost = true;
            break;
        }
        std::uint8_t head[4];
        for (std::uint32_t b = 0; b < 4; ++b) head[b] = b < cutLength ? cut[b] : D[dDone + b - cutLength];
        // A CONTINUE right after a record of the table whose strings were followed to its end
        // goes on with them.
        const bool goesOn = Le16(head) == 0x003C && cutLength == 0 && lastLeft.known && lastLeft.at == dDone;
        PutBack({}, dDone + 4 - cutLength);
        o += 4 - cutLength;
        cutLength = 0;
        bodyLeft = Le16(head + 2);
        bodyRecord = BodyRecord{Le16(head), bodyLeft, Made()};
        if (Le16(head) == 0x00FC || goesOn) {
            stringsAt = dDone;
            stringsGoOn = goesOn;
            stringsLeft = lastLeft;
        }
        lastLeft = StringLeft{};
    }
    return jEnd;
}

// The bytes after the last place checked: as many CRs as make the file a whole number of
// 512-byte units, when the LFs there allow it, nearest the count of LFs that most likely lost
// one.
void Walk::FinishTail() {
    const std::size_t first = LfFrom(dDone);
    const std::size_t lf = lfs.size() - first;
    std::size_t likely = 0;
    for (std::size_t i = first; i < lfs.size(); ++i)
        if (Priority(lfs[i]) >= 2) ++likely;
    m_work += lf;
    std::size_t x = likely;
    std::size_t bestFar = SIZE_MAX;
    for (std::size_t k = (kHeaderSize - (Made() + (n - dDone)) % kHeaderSize) % kHeaderSize; k <= lf; k += kHeaderSize) {
        const std::size_t far = k > likely ? k - likely : likely - k;
        if (far < bestFar) bestFar = far, x = k;
    }
    Emit(n, std::min(x, lf));
}

bool Walk::Run(std::vector<std::uint8_t>& restored, std::size_t& count, std::size_t& checked) {
    // A file of more LF bytes than any workbook holds (one in eight bytes) is none that lost
    // its CRs; so many places would cost more memory than the file itself.
    if (n > kMaxFile) return false;
    const std::size_t mostLfs = n / 8 + 4096;
    for (std::size_t i = 0; i < n; ++i) {
        if (D[i] != 0x0A) continue;
        if (lfs.size() == mostLfs) return false;
        lfs.push_back(static_cast<std::uint32_t>(i));
    }
    m_work += n;
    if (lfs.empty()) return false;
    farTriesLeft = kFarTriesPerLf * lfs.size();
    out.reserve(n + lfs.size() / 8 + kHeaderSize);
    if (!RestoreHeader()) return false;
    // A walk that met sectors before the table pages that tell what they are goes again,
    // knowing it from the start.
    std::vector<bool> passedUnknown(secBound, false);
    std::vector<std::size_t> crsBefore(secBound, SIZE_MAX);  // CRs put back before sector j
    struct FirstWalk {
        std::vector<std::uint8_t> out;
        std::size_t dDone = 0, restoredCount = 0;
        std::vector<std::pair<std::size_t, std::size_t>> unsure;
        std::pair<std::size_t, std::size_t> unchecked;  // from its first CR to its last
    } first;
    // A second walk that reads the table's pages better than the first (a page the first
    // placed by a guess of which LFs lost CRs in the stream before it) may learn sectors of
    // the stream it passed unknown too: a third walk goes, knowing them.
    bool fellBack = false;
    for (int pass = 0; pass < 3 && !fellBack; ++pass) {
        if (pass >= 1) {
            bool again = false;
            for (std::uint32_t j = 0; j < secBound && !again; ++j) again = passedUnknown[j] && kinds[j] != kOpaque;
            if (!again) break;
            std::fill(passedUnknown.begin(), passedUnknown.end(), false);
            if (pass == 1) {
                first.unchecked = {SIZE_MAX, 0};
                for (std::size_t i = 0; i < out.size(); ++i)
                    if (out[i] == 0x0D && i + 1 < out.size() && out[i + 1] == 0x0A) first.unchecked = {std::min(first.unchecked.first, i), i + 2};
                first = {out, dDone, restoredCount, unsure, first.unchecked};
            }
            out.clear();
            dDone = restoredCount = 0;
            unsure.clear();
            lastLeft = brokenLeft = StringLeft{};
            bodyBreak = SIZE_MAX;
            bodyRecord = BodyRecord{};
            streamNext = bodyLeft = headCut = 0;
            lost = false;
            if (!RestoreHeader()) return false;
        }
        // A page of a table or a directory sector placed in the first walk tells how many CRs
        // the bytes before it lost. Where the second walk, record by record, puts back another
        // count before it, some record took CRs that were not its own (an LF in a record's
        // binary fields reads like one in text). Where that count is more than a record
        // header is ever tried with, the first walk's result stands, whose CRs in the stream
        // went before the LFs most likely to have lost one, none of them checked: all the
        // bytes from the first CR LF pair it made to the last are not known. (Where it is
        // fewer, the bytes may as well have lost a run at one place, which the reader looks
        // for: the second walk's result stands, as it reads.)
        bool disagrees = false;
        auto placeStructure = [&](std::uint32_t j) {
            const std::size_t at = (static_cast<std::size_t>(j) + 1) << shift;
            const bool placed = Resolve(at, [&](std::size_t dv) { return PlaceScore(j, dv); });
            if (pass == 0 && placed) crsBefore[j] = restoredCount;
            if (pass >= 1 && crsBefore[j] != SIZE_MAX && (!placed || crsBefore[j] != restoredCount)) disagrees = true;
            return placed;
        };
        const bool firstStands = pass >= 1 && first.restoredCount > kMaxCrsBeforePlace;
        for (std::uint32_t j = 0; j < secBound && !(disagrees && firstStands); ++j) {
            if (OverBudget()) return false;
            const std::size_t at = (static_cast<std::size_t>(j) + 1) << shift;
            // Past the end of the damaged bytes whatever is put back before it.
            if (at - Made() > (n - dDone) + (lfs.size() - LfFrom(dDone))) break;
            switch (kinds[j]) {
            case kFatPage:
            case kDifatPage:
            case kMiniFatPage: {
                const SectorKind kind = static_cast<SectorKind>(kinds[j]);
                if (!placeStructure(j)) break;
                RestoreTablePage(j, kind);
                FollowChains();
                break;
            }
            case kDirSector:
                if (!placeStructure(j)) break;
                RestoreDirSector();
                FollowChains();
                break;
            case kStreamSector:
                j = RunStream(j);
                break;
            default:
                passedUnknown[j] = true;
                break;
            }
        }
        if (disagrees && firstStands) {
            fellBack = true;
            out = std::move(first.out);
            dDone = first.dDone;
            restoredCount = first.restoredCount;
            unsure = std::move(first.unsure);
            unsure.push_back(first.unchecked);
        }
    }
    if (OverBudget()) return false;
    checked = restoredCount;
    FinishTail();
    count = restoredCount;
    if (restoredCount == 0) return false;
    restored = std::move(out);
    return true;
}

}  // namespace

bool CCrRestorer::Restore(const std::vector<std::uint8_t>& damaged, std::vector<std::uint8_t>& restored) {
    restored.clear();
    m_unsure.clear();
    m_restoredCount = m_checkedCount = 0;
    m_work = 0;
    Walk walk(damaged, m_work);
    std::size_t count = 0, checked = 0;
    if (!walk.Run(restored, count, checked)) {
        restored.clear();
        return false;
    }
    m_restoredCount = count;
    m_checkedCount = checked;
    // Stretches that touch or overlap become one.
    std::vector<std::pair<std::size_t, std::size_t>> unsure = walk.Unsure();
    std::sort(unsure.begin(), unsure.end());
    for (const auto& u : unsure) {
        const std::uint64_t b = u.first, e = std::min<std::uint64_t>(u.second, restored.size());
        if (b >= e) continue;
        if (!m_unsure.empty() && b <= m_unsure.back().second) m_unsure.back().second = std::max(m_unsure.back().second, e);
        else m_unsure.push_back({b, e});
    }
    return true;
}
