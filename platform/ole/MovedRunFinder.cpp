#include "platform/ole/MovedRunFinder.h"

#include <unordered_set>

#include "platform/filedata/VxFileData.h"
#include "platform/ole/OleReaderState.h"
#include "platform/ole/RecordContinuity.h"

using namespace vxole;

namespace {

// The longest run of bytes inserted or lost that is looked for.
constexpr std::uint32_t kMaxMovedRun = CMovedRunFinder::kMaxRun;
// The most sector boundaries at which such a run is tried.
constexpr std::uint32_t kMaxShiftTries = 1u << 14;

// The fewest bytes a record of a kind whose length is fixed takes, header and body (BLANK).
constexpr std::int64_t kShortestFixedRecord = 4 + 6;

// How far the header's structures can be followed whole: -1 when not, else how many bytes of
// the workbook stream its records cover (from its start on, one after the other, and again
// after each break from where they run on again), how many of
// them are of kinds the reader knows, and how much of its shared-string table reads as text
// before its strings break off.
struct StreamScore {
    std::int64_t whole = -1;   // bytes the records cover before they first break off
    std::int64_t known = 0;    // records of the kinds whose length is fixed, with that length
    std::int64_t walked = 0;   // bytes the records cover, after breaks too
    std::int64_t strings = 0;  // text read in the shared-string table before it breaks off
    std::int64_t sheets = 0;   // sheets whose listed stream position holds their BOF record
    bool unbroken = false;     // the records run on to the end without a break
    std::int64_t lost = 0;     // bytes of a run of lost bytes placed: see below
    // More records of fixed length first (bytes read out of place seldom hold one: their
    // id and length must both match, while kinds of any length match almost any bytes),
    // then records that run on further; then more sheets found where the workbook lists
    // them (bytes read out of place move the records after them, and the sheets with them,
    // even where the records read whole), more bytes, more text. With lost bytes placed,
    // the sheets found where they are listed come before all of that, then records that run
    // on to the end without a break: wherever the loss is placed, the bytes beside it are
    // read twice over, and their records count twice. Those bytes hold no more records of
    // fixed length than the shortest of them fits into them, so a place with more than that
    // many more still wins over one with more sheets found or whose records run on (records
    // also run on by chance where bytes out of place read as records of any length, and a
    // sheet's BOF record may lie in the bytes lost or read twice).
    bool operator>(const StreamScore& o) const {
        if ((whole < 0) != (o.whole < 0)) return o.whole < 0;
        if (const std::int64_t lostBytes = std::max(lost, o.lost); lostBytes > 0) {
            const std::int64_t readTwice = lostBytes / kShortestFixedRecord + 1;
            if (known + readTwice >= o.known && o.known + readTwice >= known) {
                if (sheets != o.sheets) return sheets > o.sheets;
                if (unbroken != o.unbroken) return unbroken;
            }
        }
        if (known != o.known) return known > o.known;
        if (whole != o.whole) return whole > o.whole;
        if (sheets != o.sheets) return sheets > o.sheets;
        return walked != o.walked ? walked > o.walked : strings > o.strings;
    }
};



// A walk over a workbook stream's records, one after the other from its start.
struct StreamWalk {
    std::size_t walked = 0;  // where the next record begins
    std::int64_t known = 0;
    StringsCursor strings;
    bool inStrings = false, stringsDone = false;
    bool stopped = false;  // bytes that cannot begin a record were met
    std::size_t stringsBrokeAt = SIZE_MAX;  // where the table's bytes stopped reading as strings
    std::vector<std::uint32_t> sheetsAt;    // the stream positions the sheet list gives

    // Passes over the record at walked; false (and stopped) when none can begin there or the
    // bytes end.
    bool Step(const std::uint8_t* p, std::size_t n) {
        if (stopped || walked + 4 > n) return false;
        const std::uint16_t id = Le16(p + walked), len = Le16(p + walked + 2);
        if (!MayBeRecord(id, len)) {
            stopped = true;
            return false;
        }
        if (VxIsFixedLengthBiffRecord(id, len)) ++known;
        const std::size_t body = walked + 4, end = std::min(n, body + len);
        if (id == 0x0085 && len >= 4 && body + 4 <= n) sheetsAt.push_back(Le32(p + body));
        if (!stringsDone && (id == 0x00FC || (inStrings && id == 0x003C))) {
            if (inStrings) strings.BeginContinue();
            inStrings = true;
            const bool wasBroken = strings.broken;
            const std::size_t read = strings.Feed(p + body, end - body);
            if (!wasBroken && strings.broken) stringsBrokeAt = body + read;
        } else if (inStrings) {
            inStrings = false;
            stringsDone = true;
        }
        walked = body + len;
        return true;
    }

    StreamScore Score(const std::uint8_t* p, std::size_t n) const {
        StreamScore score;
        for (std::uint32_t at : sheetsAt)
            if (static_cast<std::size_t>(at) + 4 <= n && Le16(p + at) == 0x0809 && Le16(p + at + 2) == 16) ++score.sheets;
        score.whole = score.walked = static_cast<std::int64_t>(std::min(walked, n));
        score.known = known;
        score.strings = static_cast<std::int64_t>(strings.good) - 8 * static_cast<std::int64_t>(strings.bad);
        return score;
    }
};

// How the records of a workbook stream's bytes run: walked past a break too (the bytes of the
// sector a run lies in break the walk wherever the run is placed), so that what counts is how
// many bytes records cover.
StreamScore ScoreStreamBytes(const std::vector<std::uint8_t>& stream, std::int64_t lost) {
    StreamWalk walk;
    std::size_t covered = 0;
    std::int64_t whole = -1;
    while (walk.walked + 4 <= stream.size()) {
        const std::size_t at = walk.walked;
        if (walk.Step(stream.data(), stream.size())) {
            covered += std::min(walk.walked, stream.size()) - at;
            continue;
        }
        if (whole < 0) whole = static_cast<std::int64_t>(at);
        walk.stopped = false;
        walk.walked = Resynchronise(stream.data(), stream.size(), at + 1);
    }
    StreamScore score = walk.Score(stream.data(), stream.size());
    score.walked = static_cast<std::int64_t>(covered);
    score.unbroken = whole < 0;
    score.lost = lost;
    if (whole >= 0) score.whole = whole;
    return score;
}

// Where a stream's records break off, each stretch from the last byte of the record that led
// the walk there to where records run on again: that record holds bytes of both sides of a
// seam. The bytes after it may read as a few short records by chance first, of kinds the
// reader does not know or that hold no cell: the stretch begins at the last of the few
// records before the break that holds a cell (in the same sheet), else at the last of a
// known kind. (Its last
// byte: a long record, such as a part of the string table, keeps what lies before that.)
std::vector<std::pair<std::size_t, std::size_t>> BrokenStretches(const std::vector<std::uint8_t>& stream) {
    constexpr std::size_t kChanceRecords = 3;  // records read by chance before a break, at most
    std::vector<std::pair<std::size_t, std::size_t>> out;
    StreamWalk walk;
    std::size_t known = 0;                   // the last byte of the last record of a known kind
    std::size_t cell = 0;                        // that of the last record that holds a cell
    std::size_t sinceCell = kChanceRecords + 1;  // records read after it
    while (walk.walked + 4 <= stream.size()) {
        const std::size_t at = walk.walked;
        if (walk.Step(stream.data(), stream.size())) {
            const std::uint16_t id = Le16(stream.data() + at);
            const std::size_t lastByte = std::max(at, std::min(walk.walked, stream.size()) - 1);
            if (VxIsKnownBiffKind(id)) known = lastByte;
            if (IsCellRecord(id)) cell = lastByte, sinceCell = 0;
            else if (id == 0x000A || id == 0x0809) sinceCell = kChanceRecords + 1;  // a sheet's end or start
            else ++sinceCell;
            continue;
        }
        walk.stopped = false;
        walk.walked = Resynchronise(stream.data(), stream.size(), at + 1);
        out.push_back({sinceCell <= kChanceRecords ? cell : known, walk.walked});
        known = walk.walked;
        sinceCell = kChanceRecords + 1;
    }
    return out;
}

StreamScore WholeStreamScore(CInterfaceOle::Impl& im, const std::uint8_t* header, std::uint32_t shift) {
    std::vector<std::uint8_t> stream;
    if (!MapWholeStream(im, header, shift) || !ReadMappedStream(im, stream)) return StreamScore{};
    return ScoreStreamBytes(stream, std::max<std::int64_t>(0, -im.shiftBy));
}

// How the workbook stream reads as the reader will piece it together from the header's
// structures: along its chain where that is whole, else along it up to where it breaks (an
// entry left unknown) and on by the continuity of its records.
StreamScore PiecedStreamScore(CInterfaceOle::Impl& im, const std::uint8_t* header, std::uint32_t shift) {
    if (const StreamScore whole = WholeStreamScore(im, header, shift); whole.whole >= 0) return whole;
    if (!SetGeometry(im, shift) || !LoadTableFromHeader(im, header) || !LoadDirectory(im, Le32(header + 48))) return {};
    const std::size_t found = FindWorkbookEntry(im);
    const std::vector<std::uint8_t> claimed =
        ClaimedSectors(im, im.tableSectors, Le32(header + 48), Le32(header + 60), found);
    std::uint32_t start = kFreeSect;
    std::uint64_t sizeHint = 0;
    if (found != im.dir.size()) {
        if (im.dir[found].size < kMiniStreamCutoff) return {};
        start = im.dir[found].start;
        sizeHint = im.dir[found].size;
    } else if (im.unknownEnd != 0) {
        // The workbook's entry is among those left unknown: the stream begins at the first
        // sector that holds a globals BOF, as the reader will find it.
        im.surveyed = false;
        start = FindGlobalsSector(im, claimed);
        im.surveyed = false;
    }
    if (!im.IsFileSector(start)) return {};
    // (Each place tried reads the stream about once: where the records do not go on in the
    // sectors beside a break, the search over the whole file is left to the reader.)
    const Assembly a = AssembleStream(im, start, sizeHint, claimed, false);
    std::vector<std::uint8_t> stream;
    if (a.length < 8) return {};
    SetPieces(im, a);
    if (!BeginsWithBof(im) || !ReadMappedStream(im, stream)) return {};
    return ScoreStreamBytes(stream, 0);
}

// Where inside [lo, hi) of the file the moved run lies, with the boundary shiftAt found: the
// place at which the records and strings of the stream bytes there run on best. Only those
// bytes are read again for each place, and walked from the last record before them.
// pTies, when given, gets the first and the last place that read as well as the one returned.
std::uint64_t PlaceMovedRun(CInterfaceOle::Impl& im, const std::uint8_t* header, std::uint32_t shift, std::uint64_t lo,
                            std::uint64_t hi, std::pair<std::uint64_t, std::uint64_t>* pTies = nullptr) {
    const std::uint64_t boundary = im.shiftAt;
    std::vector<std::uint8_t> stream;
    // The bytes after the window lie moved wherever in it the run is placed.
    im.shiftAt = lo;
    const bool mapped = MapWholeStream(im, header, shift) && ReadMappedStream(im, stream);
    im.shiftAt = boundary;
    if (!mapped) return boundary;
    // The stream's bytes that lie in [lo, hi) of the file.
    struct Part {
        std::size_t streamAt;
        std::uint64_t fileAt;
        std::uint32_t length;
    };
    std::vector<Part> parts;
    std::size_t at = 0, from = stream.size(), to = 0;
    for (const Piece& piece : im.workbook) {
        const std::uint64_t a = std::max(lo, piece.offset), b = std::min(hi, piece.offset + piece.length);
        if (a < b) {
            parts.push_back({at + static_cast<std::size_t>(a - piece.offset), a, static_cast<std::uint32_t>(b - a)});
            from = std::min(from, parts.back().streamAt);
            to = std::max(to, parts.back().streamAt + parts.back().length);
        }
        at += piece.length;
    }
    if (parts.empty()) return boundary;
    // The walk up to the last record that begins before those bytes; the window ends two of
    // the longest records after them.
    StreamWalk before;
    for (StreamWalk next = before; next.Step(stream.data(), stream.size()) && next.walked <= from; next = before = next) {}
    if (before.stopped) return boundary;
    const std::size_t windowEnd = std::min(stream.size(), to + 2 * (4 + kMaxRecordBody));
    std::vector<std::uint8_t> window(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(windowEnd));
    StreamScore best;
    std::uint64_t bestAt = boundary;
    std::pair<std::uint64_t, std::uint64_t> ties = {boundary, boundary};
    for (std::uint64_t place = lo + 1; place < hi; ++place) {
        im.shiftAt = place;
        for (const Part& part : parts)
            if (im.ReadAt(part.fileAt, window.data() + part.streamAt, part.length) != part.length) {
                im.shiftAt = boundary;
                return boundary;
            }
        StreamWalk walk = before;
        while (walk.walked < windowEnd && walk.Step(window.data(), windowEnd)) {}
        // (The rules for lost bytes are left to the whole stream: a walk that reaches the
        // window's end may break right after it.)
        const StreamScore score = walk.Score(window.data(), windowEnd);
        if (score > best) ties = {place, place};
        else if (!(best > score)) ties = {std::min(ties.first, place), std::max(ties.second, place)};
        if (score > best || (place == boundary && !(best > score))) {
            best = score;
            bestAt = place;
        }
    }
    im.shiftAt = boundary;
    if (pTies != nullptr) *pTies = ties;
    return bestAt;
}

// The file offset at which the workbook stream's records first break off, or its shared
// strings do when that is sooner, read as the header's structures place it; UINT64_MAX when
// they do not, or the records run to the end. (A run inside the table's strings leaves the
// records whole: only the strings tell where it lies.)
std::uint64_t FirstBreak(CInterfaceOle::Impl& im, const std::uint8_t* header, std::uint32_t shift) {
    std::vector<std::uint8_t> stream;
    if (!MapWholeStream(im, header, shift) || !ReadMappedStream(im, stream)) return UINT64_MAX;
    StreamWalk walk;
    while (walk.Step(stream.data(), stream.size())) {}
    const std::size_t broken = std::min(walk.stopped ? walk.walked : SIZE_MAX, walk.stringsBrokeAt);
    if (broken == SIZE_MAX) return UINT64_MAX;
    std::size_t at = 0;
    for (const Piece& piece : im.workbook) {
        if (broken < at + piece.length) return piece.offset + (broken - at);
        at += piece.length;
    }
    return UINT64_MAX;
}

// The sector boundaries in [firstAt, endAt) at which a moved run is tried, at most tries of
// them: all of them where they are that few; else those nearest the place where the stream's
// records first break off read unmoved (hint: the run lies before it, and most often just
// before it), then boundaries spread evenly over the whole stretch (the records read whole
// up to about where the run lies, so that the best of those lies near it; the search then
// looks around that best one). Each try reads the whole stream, so that their count, not the
// file's size, bounds the work per byte.
std::vector<std::uint64_t> MovedRunBoundaries(std::uint64_t firstAt, std::uint64_t endAt, std::uint32_t size,
                                              std::uint64_t hint, std::uint32_t tries) {
    std::vector<std::uint64_t> out;
    if (firstAt >= endAt || tries == 0) return out;
    const std::uint64_t count = (endAt - firstAt + size - 1) / size;
    if (count <= tries) {
        for (std::uint64_t at = firstAt; at < endAt; at += size) out.push_back(at);
        return out;
    }
    std::uint32_t near = 0;
    if (hint != UINT64_MAX && hint >= firstAt) {
        // The boundary after the break's sector and those around it, nearest first.
        const std::uint64_t centre = firstAt + std::min(count - 1, (hint - firstAt) / size + 1) * size;
        near = tries / 2;
        out.push_back(centre);
        for (std::uint64_t d = 1; out.size() < near && (centre >= firstAt + d * size || centre + d * size < endAt); ++d) {
            if (centre >= firstAt + d * size) out.push_back(centre - d * size);
            if (centre + d * size < endAt && out.size() < near) out.push_back(centre + d * size);
        }
    }
    const std::uint64_t spread = std::max<std::uint64_t>(1, (tries - out.size()) / 2);
    for (std::uint64_t k = 0; k < spread; ++k) out.push_back(firstAt + (count - 1) * k / std::max<std::uint64_t>(1, spread - 1) * size);
    return out;
}

// Where a run of by bytes moved the sectors after it, the boundary from which they lie moved
// and how well the header's structures then check out; at is UINT64_MAX when nowhere.
struct MovedRun {
    StreamScore score;
    std::uint64_t at = UINT64_MAX;
};

// Tries a run of by bytes at every sector boundary (the sector it lies in is the one left
// damaged) and keeps the boundary at which the header's table, directory and workbook chain
// check out and the stream's records run on the furthest, when that is further than without
// the move; then places the run byte by byte. Leaves the reader as unmoved.
MovedRun TryMovedRun(CInterfaceOle::Impl& im, const std::uint8_t* header, std::uint32_t shift, std::int64_t by,
                     const StreamScore& unmoved, std::uint64_t hint, std::uint32_t tries) {
    const std::uint32_t size = 1u << shift;
    MovedRun result;
    StreamScore best;
    std::uint64_t bestAt = UINT64_MAX;
    const std::uint64_t logical = static_cast<std::uint64_t>(static_cast<std::int64_t>(im.rawSize) - by);
    im.shiftBy = by;
    im.fileSize = logical;
    // The header's table pages bound where the boundary can lie: a page that reads as a page
    // of the table only where it was lies before it, one that reads so only moved lies after
    // it (a page that reads as one neither way holds the run itself).
    // (firstAt = endAt = 0 below: no boundary is tried.)
    std::uint64_t firstAt = size, endAt = logical;
    {
        std::uint32_t spoilt = 0;
        const std::uint64_t sectors = (logical - size) / size;
        auto looksLikeTable = [&](std::uint64_t offset) {
            std::vector<std::uint8_t> page(size);
            if (im.ReadRaw(offset, page.data(), size) != size) return false;
            for (std::uint32_t k = 0; k < size; k += 4) {
                const std::uint32_t e = Le32(page.data() + k);
                if (e >= sectors && e < kMaxRegSect) return false;
            }
            return true;
        };
        for (std::uint32_t i = 0; i < kDifatInHeader; ++i) {
            const std::uint32_t page = Le32(header + 76 + 4 * i);
            if (page >= sectors) continue;
            const std::uint64_t offset = (static_cast<std::uint64_t>(page) + 1) * size;
            const bool asIs = looksLikeTable(offset);
            const bool moved = looksLikeTable(static_cast<std::uint64_t>(static_cast<std::int64_t>(offset) + by));
            if (asIs && !moved) firstAt = std::max(firstAt, offset + size);
            // (The run may lie inside that page: the boundary after it reads the page as it lies.)
            if (moved && !asIs) endAt = std::min(endAt, offset + size + 1);
            // One run spoils at most the page it lies in: bytes moved in more places than
            // one (a CR taken out of many CR LF pairs) are not one run.
            if (!asIs && !moved && ++spoilt > 1) firstAt = endAt = 0;
        }
    }
    std::uint64_t lastValid = UINT64_MAX;  // the last boundary at which the structures check out
    std::unordered_set<std::uint64_t> tried;
    auto tryAt = [&](std::uint64_t at) {
        if (at < firstAt || at >= endAt || !tried.insert(at).second) return;
        im.shiftAt = at;
        const StreamScore score = WholeStreamScore(im, header, shift);
        // Of boundaries that do equally well the last is kept: the stream lies before it.
        if (score.whole >= 0 && (lastValid == UINT64_MAX || at > lastValid)) lastValid = at;
        if (score.whole >= 0 && (best > score ? false : (score > best || bestAt == UINT64_MAX || at > bestAt))) {
            best = score;
            bestAt = at;
        }
    };
    for (const std::uint64_t at : MovedRunBoundaries(firstAt, endAt, size, hint, tries)) tryAt(at);
    // Around the best of a sparse pass, every boundary near it with what the pass left.
    if (const std::uint64_t centre = bestAt; centre != UINT64_MAX && tried.size() < tries)
        for (std::uint64_t d = 1; tried.size() < tries && (centre >= firstAt + d * size || centre + d * size < endAt); ++d) {
            if (centre + d * size < endAt) tryAt(centre + d * size);
            if (centre >= firstAt + d * size) tryAt(centre - d * size);
        }
    auto unmove = [&im]() {
        im.shiftAt = UINT64_MAX;
        im.shiftBy = 0;
        im.fileSize = im.rawSize;
    };
    if (bestAt == UINT64_MAX || !(best > unmoved)) {
        unmove();
        return result;
    }
    // Where exactly the run lies, the records and strings of the bytes around it tell (the
    // bytes after it then lie where they were, and an inserted run is gone whole). It lies
    // near the boundary found, or (where the stream's bytes run on in the file, so that every
    // boundary from the run on to the end of the stream does about as well) before the place
    // where the stream's records first break off when they are read unmoved as far as the
    // structures allow.
    im.shiftAt = bestAt;
    std::vector<std::uint64_t> places = {bestAt, PlaceMovedRun(im, header, shift, bestAt - size, std::min(logical, bestAt + size))};
    im.shiftAt = lastValid;
    if (const std::uint64_t broken = FirstBreak(im, header, shift); broken != UINT64_MAX) {
        // Strings read out of place can run on for a while (any byte is a character of a
        // string of one-byte characters) before a header gives them away.
        const std::uint64_t sector = broken / size * size;
        const std::uint64_t lo = std::max<std::uint64_t>(size, sector > 4 * size ? sector - 4 * size : 0);
        places.push_back(PlaceMovedRun(im, header, shift, lo, std::min(logical, sector + size)));
    }
    std::uint64_t bestInside = bestAt;
    for (std::uint64_t place : places) {
        im.shiftAt = place;
        const StreamScore score = WholeStreamScore(im, header, shift);
        // Of places that do equally well, the later: the stream's bytes before it lie where
        // they are, and lost bytes leave the fewest bytes read out of place so.
        if (score > best || (!(best > score) && place > bestInside)) {
            best = score;
            bestInside = place;
        }
    }
    unmove();
    result.score = best;
    result.at = bestInside;
    return result;
}

// A run moved inside the allocation table's pages or the directory: each of their entries
// reads right on one side of the run only, as it lies before it, or moved after it. An entry
// checks out when it reads as entries of its kind read (a table entry: the next sector, the
// end of a chain, or a table sector where the header lists one; a directory entry: a valid
// name and type). The places inside those sectors where most entries check out on both sides
// are tried (as many as the search may read the stream), each with the entries beside the
// place that do not check out left unknown, and those of a lost run with them: a chain does
// not go on through them, and the reader pieces the stream on from its records instead. The
// place at which the stream then reads best is kept when it reads better than the boundary
// search's. Leaves the reader as unmoved.
struct StructureRun {
    MovedRun run;
    std::uint64_t unknownAt = 0, unknownEnd = 0;
};

StructureRun TryMovedRunInStructures(CInterfaceOle::Impl& im, const std::uint8_t* header, std::uint32_t shift,
                                     std::int64_t by, std::uint32_t tries) {
    StructureRun result;
    const std::uint32_t size = 1u << shift;
    const std::uint64_t logical = static_cast<std::uint64_t>(static_cast<std::int64_t>(im.rawSize) - by);
    if (logical <= 2ull * size) return result;
    const std::uint64_t sectors = (logical - size) / size;
    const std::uint32_t per = size / 4;
    auto unmove = [&im]() {
        im.shiftAt = UINT64_MAX;
        im.shiftBy = 0;
        im.fileSize = im.rawSize;
        im.unknownAt = im.unknownEnd = 0;
    };
    im.shiftBy = by;
    im.fileSize = logical;

    // The sectors to look in: the table pages the header lists, and the directory's sectors
    // as the table reads before and after the run.
    struct Sector {
        std::uint64_t offset;
        std::uint32_t grain;  // 4 for a table page, 128 for a directory sector
        std::uint64_t firstIndex;  // the table entry its first entry stands for
    };
    std::vector<Sector> looked;
    std::vector<bool> listedTable(static_cast<std::size_t>(sectors), false);
    const std::uint32_t fatCount = std::min<std::uint32_t>(Le32(header + 44), kDifatInHeader);
    for (std::uint32_t i = 0; i < fatCount; ++i) {
        const std::uint32_t page = Le32(header + 76 + 4 * i);
        if (page >= sectors) continue;
        listedTable[page] = true;
        looked.push_back({(static_cast<std::uint64_t>(page) + 1) * size, 4, static_cast<std::uint64_t>(i) * per});
    }
    const std::uint32_t firstDir = Le32(header + 48);
    std::vector<std::uint32_t> dirSectors;
    if (firstDir < sectors) dirSectors.push_back(firstDir);
    for (const std::uint64_t at : {UINT64_MAX, static_cast<std::uint64_t>(size)}) {
        im.shiftAt = at;
        std::vector<std::uint32_t> chain;
        if (SetGeometry(im, shift) && LoadTableFromHeader(im, header)) im.FollowChain(firstDir, 64, chain);
        for (std::uint32_t d : chain)
            if (std::find(dirSectors.begin(), dirSectors.end(), d) == dirSectors.end()) dirSectors.push_back(d);
    }
    for (std::uint32_t d : dirSectors) looked.push_back({(static_cast<std::uint64_t>(d) + 1) * size, kDirEntrySize, 0});

    // How well one entry checks out: 2 when it reads as its kind does, 1 when it may stand
    // there, 0 when not.
    std::vector<std::uint8_t> bytes(kDirEntrySize);
    auto strength = [&](const Sector& sec, std::uint32_t i, std::int64_t move) -> int {
        const std::int64_t raw = static_cast<std::int64_t>(sec.offset + static_cast<std::uint64_t>(i) * sec.grain) + move;
        if (raw < 0 || im.ReadRaw(static_cast<std::uint64_t>(raw), bytes.data(), sec.grain) != sec.grain) return 0;
        const std::uint8_t* e = bytes.data();
        if (sec.grain == 4) {
            const std::uint32_t v = Le32(e);
            const std::uint64_t index = sec.firstIndex + i;
            if (v == index + 1 || v == kEndOfChain || v == 0xFFFFFFFC) return 2;
            if (v == 0xFFFFFFFD) return index < listedTable.size() && listedTable[index] ? 2 : 0;
            return v == kFreeSect || v < sectors ? 1 : 0;
        }
        const std::uint16_t nameBytes = Le16(e + 64);
        const std::uint8_t type = e[66];
        if (type == 0) return nameBytes == 0 && VxAllZero(e, 64) ? 2 : 0;  // unused: no name at all
        if ((type != 1 && type != 2 && type != 5) || e[67] > 1 || nameBytes < 2 || nameBytes > 64 || nameBytes % 2 != 0)
            return 0;
        for (std::uint16_t c = 0; c + 2 < nameBytes; c += 2)
            if (Le16(e + c) == 0) return 0;
        return Le16(e + nameBytes - 2) == 0 ? 2 : 0;
    };

    struct Place {
        std::uint64_t at, unknownAt, unknownEnd;
        std::int64_t gain;
    };
    std::vector<Place> places;
    const std::uint64_t lost = by < 0 ? static_cast<std::uint64_t>(-by) : 0;
    for (const Sector& sec : looked) {
        const std::uint32_t n = size / sec.grain;
        const std::uint32_t lostGrains = static_cast<std::uint32_t>((lost + sec.grain - 1) / sec.grain);
        std::vector<int> asIs(n), moved(n);
        for (std::uint32_t i = 0; i < n; ++i) asIs[i] = strength(sec, i, 0), moved[i] = strength(sec, i, by);
        // count(j): the entries before place j as they lie, those after it (and after the
        // entries a lost run took) moved.
        std::vector<std::int64_t> before(n + 1, 0), after(n + 2, 0);
        for (std::uint32_t i = 0; i < n; ++i) before[i + 1] = before[i] + asIs[i];
        for (std::uint32_t i = n; i-- > 0;) after[i] = after[i + 1] + moved[i];
        // (A lost run's entries are left out wherever it is placed, at the page's end too.)
        if (lostGrains >= n) continue;
        const std::uint32_t last = n - lostGrains;
        auto count = [&](std::uint32_t j) { return before[j] + after[j + lostGrains]; };
        const std::int64_t whole = std::max(count(0), count(last));
        // A lost run is tried at the page's ends too: the entries it took are then left
        // unknown, which the boundary search does not do.
        for (std::uint32_t j = lostGrains > 0 ? 0 : 1; j <= last && (j < last || lostGrains > 0); ++j) {
            const std::int64_t gain = count(j) - whole;
            if (gain < 0 || (gain == 0 && j != 0 && j != last)) continue;
            const std::uint64_t at = sec.offset + static_cast<std::uint64_t>(j) * sec.grain;
            std::uint64_t from = at, to = at + static_cast<std::uint64_t>(lostGrains) * sec.grain;
            if (j > 0 && asIs[j - 1] < 2) from -= sec.grain;
            if (j + lostGrains < n && moved[j + lostGrains] < 2) to += sec.grain;
            to = std::min<std::uint64_t>(to, sec.offset + size);
            // An entry beside the place may check out by chance (bytes of the run that read as
            // a name): the place is tried with either or both left unknown too.
            const std::uint64_t wideFrom = j > 0 ? at - sec.grain : at;
            const std::uint64_t wideTo = std::min<std::uint64_t>(at + (lostGrains + 1ull) * sec.grain, sec.offset + size);
            for (const std::uint64_t a : {from, wideFrom})
                for (const std::uint64_t b : {to, wideTo})
                    if (std::none_of(places.end() - std::min<std::ptrdiff_t>(3, static_cast<std::ptrdiff_t>(places.size())), places.end(),
                                     [&](const Place& p) { return p.at == at && p.unknownAt == a && p.unknownEnd == b; }))
                        places.push_back({at, a, b, gain});
        }
    }
    std::stable_sort(places.begin(), places.end(), [](const Place& a, const Place& b) { return a.gain > b.gain; });
    if (places.size() > tries) places.resize(tries);

    for (const Place& place : places) {
        im.shiftAt = place.at;
        im.unknownAt = place.unknownAt;
        im.unknownEnd = place.unknownEnd;
        const StreamScore score = PiecedStreamScore(im, header, shift);
        if (score.whole >= 0 && (result.run.at == UINT64_MAX || score > result.run.score)) {
            result.run.score = score;
            result.run.at = place.at;
            result.unknownAt = place.unknownAt;
            result.unknownEnd = place.unknownEnd;
        }
    }
    unmove();
    return result;
}

// How far the sectors after a run of moved bytes lie from their places, as the header's
// table pages and its directory tell where they lie moved: the distance at which most of
// those that do not read as such where they are do so; 0 when none does. (The file's size
// tells it too, unless the file was not a whole number of sectors before: bytes after the
// last sector, such as a line end a download added.)
std::int64_t MoveSeenInPlaces(const CInterfaceOle::Impl& im, const std::uint8_t* header, std::uint32_t shift) {
    const std::uint32_t size = 1u << shift;
    const std::uint64_t sectors = im.rawSize > size ? (im.rawSize - size) / size + 1 : 0;
    std::vector<std::uint8_t> page(size);
    auto looksLikeTable = [&](std::int64_t offset) {
        if (offset < 0 || im.ReadRaw(static_cast<std::uint64_t>(offset), page.data(), size) != size) return false;
        for (std::uint32_t k = 0; k < size; k += 4) {
            const std::uint32_t e = Le32(page.data() + k);
            if (e >= sectors && e < kMaxRegSect) return false;
        }
        return true;
    };
    auto beginsWithRoot = [&](std::int64_t offset) {
        return offset >= 0 && im.ReadRaw(static_cast<std::uint64_t>(offset), page.data(), kDirEntrySize) == kDirEntrySize &&
               BeginsWithRootEntry(page.data());
    };
    std::int64_t votes[2 * kMaxMovedRun + 1] = {};
    auto vote = [&](std::int64_t offset, auto&& holds, std::int64_t weight) {
        if (holds(offset)) return;
        for (std::int64_t d = -static_cast<std::int64_t>(kMaxMovedRun); d <= static_cast<std::int64_t>(kMaxMovedRun); ++d)
            if (d != 0 && holds(offset + d)) votes[d + kMaxMovedRun] += weight;
    };
    for (std::uint32_t i = 0; i < kDifatInHeader; ++i) {
        const std::uint32_t s = Le32(header + 76 + 4 * i);
        if (s < sectors) vote(static_cast<std::int64_t>(s + 1) * size, looksLikeTable, 1);
    }
    if (const std::uint32_t dir = Le32(header + 48); dir < sectors)
        vote(static_cast<std::int64_t>(dir + 1) * size, beginsWithRoot, 2);
    std::int64_t by = 0, top = 0;
    for (std::int64_t k = 0; k <= 2 * static_cast<std::int64_t>(kMaxMovedRun); ++k)
        if (votes[k] > top) top = votes[k], by = k - kMaxMovedRun;
    return by;
}

// A run of up to kMaxMovedRun bytes inserted into the file or lost from it moves every sector
// after it: the file is then that many bytes more (or less) than a whole number of sectors,
// or the header's table pages and directory lie that many bytes off. Where a move makes the
// header's structures check out further than without it, the reader is left so moved.
void FindMovedRun(CInterfaceOle::Impl& im, const std::uint8_t* header, std::uint32_t shift) {
    const std::uint32_t size = 1u << shift;
    const std::uint32_t rest = static_cast<std::uint32_t>(im.rawSize % size);
    std::vector<std::int64_t> moves;
    if (rest != 0 && rest <= kMaxMovedRun) moves.push_back(rest);
    else if (rest != 0 && size - rest <= kMaxMovedRun) moves.push_back(-static_cast<std::int64_t>(size - rest));
    if (const std::int64_t seen = MoveSeenInPlaces(im, header, shift); seen != 0 && (moves.empty() || moves[0] != seen))
        moves.push_back(seen);
    im.runSeen = !moves.empty();
    if (moves.empty()) return;
    const StreamScore unmoved = WholeStreamScore(im, header, shift);
    // How many boundaries each move is tried at: every try walks the whole stream, so the
    // tries together walk at most 16 MiB and 32 times the stream's length.
    // (The file's size stands for the stream's, which may not be known before a move.)
    const std::uint64_t streamBytes = std::max<std::uint64_t>(im.rawSize, 1u << 16);
    const auto tries = static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(((16u << 20) + 32 * streamBytes) / streamBytes, 48, kMaxShiftTries));
    const std::uint64_t hint = FirstBreak(im, header, shift);
    MovedRun best;
    std::int64_t bestBy = 0;
    std::uint64_t unknownAt = 0, unknownEnd = 0;
    bool inTable = false;
    for (std::int64_t by : moves) {
        const MovedRun run = TryMovedRun(im, header, shift, by, unmoved, hint, tries);
        if (run.at != UINT64_MAX && (best.at == UINT64_MAX || run.score > best.score))
            best = run, bestBy = by, unknownAt = unknownEnd = 0, inTable = false;
        const StructureRun inStructures = TryMovedRunInStructures(im, header, shift, by, tries);
        if (inStructures.run.at != UINT64_MAX && (best.at == UINT64_MAX || inStructures.run.score > best.score) &&
            (unmoved.whole < 0 || inStructures.run.score > unmoved)) {
            best = inStructures.run, bestBy = by, inTable = true;
            unknownAt = inStructures.unknownAt, unknownEnd = inStructures.unknownEnd;
        }
    }
    im.surveyed = false;  // what a try found is not the file's as it will be read
    if (best.at == UINT64_MAX) return;
    // Where bytes were lost, what lies at their place is not known (the bytes before it are
    // read twice there).
    if (bestBy < 0 && unknownEnd == 0) unknownAt = best.at, unknownEnd = best.at + static_cast<std::uint64_t>(-bestBy);
    im.unknownAt = unknownAt;
    im.unknownEnd = unknownEnd;
    im.runInStructures = inTable;
    im.shiftBy = bestBy;
    im.fileSize = static_cast<std::uint64_t>(static_cast<std::int64_t>(im.rawSize) - bestBy);
    im.shiftAt = best.at;
    // Lost bytes inside a record whose length reads right wherever in it they are placed (or
    // at a sector boundary as well as inside the sector before it) may lie at any of those
    // places: each reads the same records, and only the record's own bytes differ.
    im.runFrom = im.runTo = best.at;
    if (bestBy < 0 && !inTable) {
        std::pair<std::uint64_t, std::uint64_t> ties = {best.at, best.at};  // (where nothing of the stream lies near)
        const std::uint64_t lo = std::max<std::uint64_t>(size, best.at > size ? best.at - size : 0);
        if (best.at > lo) {
            PlaceMovedRun(im, header, shift, lo, std::min(im.fileSize, best.at + size), &ties);
            im.runFrom = std::min(best.at, ties.first);
            im.runTo = std::max(best.at, ties.second);
        }
        im.shiftAt = best.at;
        im.surveyed = false;
    }
}

// True when the workbook stream of undone (the file with CRs put back) reads better than the
}  // namespace

void CMovedRunFinder::Find(const std::uint8_t* header, std::uint32_t shift) { FindMovedRun(m_reader, header, shift); }

bool CMovedRunFinder::PutBackReadsFurther(const std::vector<std::uint8_t>& undone) {
    CInterfaceOle::Impl& im = m_reader;
    const std::uint16_t shift = Le16(undone.data() + 30);
    CInterfaceOle::Impl trial;
    trial.image = undone;
    trial.inMemory = true;
    trial.fileSize = trial.rawSize = undone.size();
    const StreamScore after = WholeStreamScore(trial, undone.data(), shift);
    if (after.whole < 0) return false;
    auto runsWhole = [](const StreamScore& score, std::uint32_t size) {
        return score.whole >= 0 && static_cast<std::uint64_t>(score.whole) == size && score.walked == score.whole;
    };
    StreamScore before;
    bool beforeWhole = false;
    std::uint8_t asIs[kHeaderSize];
    if (im.ReadAt(0, asIs, kHeaderSize) == kHeaderSize && std::memcmp(asIs, kSignature, sizeof kSignature) == 0) {
        const std::uint16_t own = Le16(asIs + 30);
        if (own == 9 || own == 12) {
            FindMovedRun(im, asIs, own);
            before = WholeStreamScore(im, asIs, own);
            beforeWhole = runsWhole(before, im.workbookSize);
            im.shiftAt = UINT64_MAX;
            im.shiftBy = 0;
            im.unknownAt = im.unknownEnd = 0;
            im.runFrom = im.runTo = 0;
            im.fileSize = im.rawSize;
        }
    }
    const bool afterWhole = runsWhole(after, trial.workbookSize);
    if (afterWhole != beforeWhole) return afterWhole;
    if (after > before || before > after) return after > before;
    return undone.size() % kHeaderSize == 0 && im.rawSize % kHeaderSize != 0;
}


bool CMovedRunFinder::ReadsFurther(CInterfaceOle::Impl& other, const std::uint8_t* otherHeader, CInterfaceOle::Impl& reader,
                                   const std::uint8_t* header, std::uint32_t shift) {
    const StreamScore before = WholeStreamScore(reader, header, shift);
    return WholeStreamScore(other, otherHeader, shift) > before;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> CMovedRunFinder::StreamRanges(const CInterfaceOle::Impl& im) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    if (im.shiftAt == UINT64_MAX || im.runInStructures) return ranges;
    const std::uint64_t lost = im.shiftBy < 0 ? static_cast<std::uint64_t>(-im.shiftBy) : 0;
    // The compound file's bytes the run leaves unknown (those read twice), else its place.
    std::uint64_t from = im.shiftAt, to = im.shiftAt + lost;
    bool before = false;  // the stretch begins a little before, over the record or string before it
    // A run left at a sector boundary was placed by the structures that check out from there
    // on, not by the records beside it. Where the stream's sectors begin or end there, it
    // lies outside them (in the table or the directory, most often), and the stream's bytes
    // read as they were; where the stream runs on over the boundary, it lies in the stream's
    // bytes on either side, and a record that runs over the boundary is not known.
    bool none = im.shiftAt % im.sectorSize == 0 &&
                std::none_of(im.workbook.begin(), im.workbook.end(),
                             [&](const Piece& p) { return p.offset < im.shiftAt && im.shiftAt < p.offset + p.length; });
    if (lost > 0) {
        // Where bytes were lost, the place found may lie off the true one (a sector boundary
        // that the structures place, a place inside a record whose length reads right either
        // way): the stream then reads a few bytes twice at the place found and lacks them at
        // the true one, and a record that runs over either seam holds bytes of both sides.
        std::vector<std::uint8_t> stream;
        if (im.ReadStream(stream)) {
            // Where the records break off, the record that led there is such a one.
            for (const auto& [begin, end] : BrokenStretches(stream))
                ranges.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(std::max(begin + 1, end))});
            // Whether the place found lies in the string table, and whether the table's index
            // (EXTSST) follows it.
            std::uint64_t place = UINT64_MAX;
            std::uint64_t at = 0;
            for (const Piece& p : im.workbook) {
                if (p.offset <= im.shiftAt && im.shiftAt < p.offset + p.length) place = at + (im.shiftAt - p.offset);
                at += p.length;
            }
            StreamWalk walk;
            bool inStrings = false, indexed = false;
            for (std::size_t next = 0; walk.Step(stream.data(), stream.size()); next = walk.walked) {
                if (next <= place) inStrings = walk.inStrings;
                if (Le16(stream.data() + next) == 0x00FF && walk.stringsDone) {
                    indexed = true;
                    break;
                }
                if (walk.stringsDone && next > place) break;
            }
            // Every place that reads as well may be the run's: in the string table, where its
            // index lets the strings' reader go on past the places (else it places the run
            // itself); among records, where they lie close (places that read alike over a
            // longer stretch, such as a long record's body, say nothing of where it lies, and
            // the records there tell). The stretch also begins four bytes before (among
            // records, and in an indexed string table): the lost bytes may lie inside the
            // record or string before the place, where they leave its length as it was and a
            // byte or two read the same either way.
            const bool close = im.runTo - im.runFrom <= 2 * kMaxMovedRun;
            if (inStrings ? indexed : close) {
                from = std::min(from, im.runFrom);
                to = std::max(im.shiftAt, im.runTo) + lost;
            }
            before = !inStrings || indexed;
            none = none && (im.runFrom == im.runTo || (inStrings ? !indexed : !close));
        }
    }
    std::uint64_t at = 0;
    if (!none)
        for (const Piece& p : im.workbook) {
            const std::uint64_t end = p.offset + p.length;
            if (from == to) {
                if (p.offset <= from && from < end)
                    ranges.push_back({static_cast<std::uint32_t>(at + (from - p.offset)), static_cast<std::uint32_t>(at + (from - p.offset))});
            } else if (const std::uint64_t b = std::max(from, p.offset), e = std::min(to, end); b < e) {
                auto begin = static_cast<std::uint32_t>(at + (b - p.offset));
                if (b == from && before) begin = begin > 4 ? begin - 4 : 0;
                ranges.push_back({begin, static_cast<std::uint32_t>(at + (e - p.offset))});
            }
            at += p.length;
        }
    // In order, those that overlap made one.
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const auto& r : ranges) {
        if (!out.empty() && r.first < out.back().second) out.back().second = std::max(out.back().second, r.second);
        else out.push_back(r);
    }
    return out;
}
