/*
 * Walks BIFF record headers over bytes that arrive a piece at a time, to judge whether a sector
 * carries on the stream read so far. Advance feeds each piece into a WalkState: it keeps an
 * unfinished record in carry, and when a header cannot be a record it resynchronises or marks the
 * walk lost. CrossingRecordTail, StringsAtBreak and Continuation then read what carry holds at the
 * break. RecordsRunOn and Resynchronise scan a flat buffer. Pieces must go to Advance in stream
 * order, since base counts the bytes already consumed.
 */
#include "platform/ole/RecordContinuity.h"

#include <algorithm>

#include "platform/ole/BiffRecordKinds.h"

namespace vxole {

// The ids whose body begins with a row number; both RecordsRunOn and Advance read a row from them.
bool IsCellRecord(std::uint16_t id) {
    switch (id) {
    case 0x0006: case 0x00BD: case 0x00BE: case 0x00D6: case 0x00FD: case 0x0201: case 0x0203:
    case 0x0204: case 0x0205: case 0x027E: case 0x0406:
        return true;
    default:
        return false;
    }
}

bool MayBeRecord(std::uint16_t id, std::uint16_t len) { return VxMayBeBiffRecord(id, len); }

bool RecordsRunOn(const std::uint8_t* p, std::size_t n, std::size_t from, std::uint32_t& count,
                  std::int32_t* pFirstRow) {
    count = 0;
    std::size_t at = from;
    std::uint16_t previous = 0;
    bool rowKnown = false;
    // The loop stops once fewer than four bytes remain, so a last record whose body runs past n
    // still counts as running on.
    while (at + 4 <= n) {
        const std::uint16_t id = Le16(p + at), len = Le16(p + at + 2);
        // Zeros after an EOF up to the end: the padding after the stream's last record.
        if (id == 0 && len == 0 && previous == 0x000A && std::all_of(p + at, p + n, [](std::uint8_t b) { return b == 0; }))
            return true;
        if (!MayBeRecord(id, len)) return false;
        // A record that MayBeRecord lets through but VxIsPlausibleBiffRecord rejects keeps the
        // walk going without adding to count.
        if (VxIsPlausibleBiffRecord(id, len)) ++count;
        // The first row named in the bytes, unless a new substream begins first.
        if (pFirstRow != nullptr && !rowKnown) {
            if (id == 0x0809) {
                rowKnown = true;
            } else if ((IsCellRecord(id) || id == 0x0208) && at + 6 <= n) {
                *pFirstRow = Le16(p + at + 4);
                rowKnown = true;
            }
        }
        previous = id;
        at += 4u + len;
    }
    return true;
}

std::size_t Resynchronise(const std::uint8_t* p, std::size_t n, std::size_t from) {
    for (std::size_t at = from; at + 4 <= n; ++at) {
        std::size_t k = at;
        int run = 0;
        while (run < 3 && k + 4 <= n && VxIsPlausibleBiffRecord(Le16(p + k), Le16(p + k + 2))) {
            k += 4u + Le16(p + k + 2);
            ++run;
        }
        // A place is taken after three plausible records in a row, or after at least one that
        // reaches the end, unless its id is zero, which padding would give.
        if (run >= 3 || (run >= 1 && k + 4 > n && Le16(p + at) != 0)) return at;
    }
    return n;
}

void Advance(WalkState& w, const std::uint8_t* bytes, std::size_t n) {
    w.carry.insert(w.carry.end(), bytes, bytes + n);
    const std::uint8_t* p = w.carry.data();
    const std::size_t size = w.carry.size();
    std::size_t at = 0;
    if (w.lost) {
        at = Resynchronise(p, size, 0);
        // No place resynchronises, so three bytes are kept because a header may straddle into the
        // next piece.
        if (at >= size) {
            // Keep a few bytes: a header may straddle into the next piece.
            const std::size_t keep = std::min<std::size_t>(size, 3);
            w.base += size - keep;
            w.carry.erase(w.carry.begin(), w.carry.end() - static_cast<std::ptrdiff_t>(keep));
            return;
        }
        w.lost = false;
    }
    while (at + 4 <= size) {
        const std::uint16_t id = Le16(p + at), len = Le16(p + at + 2);
        if (!MayBeRecord(id, len)) {
            const std::size_t again = Resynchronise(p, size, at + 1);
            if (again >= size) {
                w.lost = true;
                w.atEof = false;
                w.inStrings = false;
                const std::size_t keep = std::min<std::size_t>(size - at, 3);
                w.base += size - keep;
                w.carry.erase(w.carry.begin(), w.carry.end() - static_cast<std::ptrdiff_t>(keep));
                return;
            }
            at = again;
            continue;
        }
        // The body is not all here yet, so it stays in carry for the next piece.
        if (at + 4 + len > size) break;
        if (id == 0x0809) w.lastRow = -1;
        else if (IsCellRecord(id) && len >= 2) w.lastRow = Le16(p + at + 4);
        if (id == 0x00FC) {
            w.strings = StringsCursor{};
            w.strings.Feed(p + at + 4, len);
            w.inStrings = true;
        } else if (id == 0x003C && w.inStrings) {
            w.strings.BeginContinue();
            w.strings.Feed(p + at + 4, len);
        } else {
            w.inStrings = false;
        }
        at += 4u + len;
        // lastGoodEnd is a stream offset, because base counts the bytes already dropped from
        // carry.
        if (VxIsPlausibleBiffRecord(id, len)) w.lastGoodEnd = w.base + at;
        w.atEof = id == 0x000A;
    }
    if (at < size) w.atEof = false;
    w.base += at;
    w.carry.erase(w.carry.begin(), w.carry.begin() + static_cast<std::ptrdiff_t>(at));
}

bool CrossingRecordTail(const WalkState& w, std::size_t& tail) {
    if (w.lost || w.carry.size() < 4) return false;
    // Carry here holds only an unfinished record, so the result is positive: with 10 bytes held
    // and a length of 20, 4 + 20 - 10 gives 14 bytes still to come.
    tail = 4u + Le16(w.carry.data() + 2) - w.carry.size();
    return true;
}

bool StringsAtBreak(const WalkState& w, StringsCursor& out) {
    if (w.lost) return false;
    if (w.carry.size() < 4) {
        if (!w.inStrings) return false;
        out = w.strings;
        return !out.broken;
    }
    const std::uint16_t id = Le16(w.carry.data());
    if (id == 0x00FC) {
        out = StringsCursor{};
    } else if (id == 0x003C && w.inStrings) {
        out = w.strings;
        out.BeginContinue();
    } else {
        return false;
    }
    out.Feed(w.carry.data() + 4, w.carry.size() - 4);
    if (out.broken) return false;
    // The counters are cleared so that what the caller feeds next is scored on its own.
    out.headers = out.good = out.bad = 0;
    return true;
}

int Continuation(const WalkState& w, const std::uint8_t* sector, std::uint32_t size, std::int32_t* pFirstRow) {
    if (pFirstRow != nullptr) *pFirstRow = -1;
    if (w.lost) return 0;
    std::size_t from = 0;
    if (w.carry.size() >= 4) {
        CrossingRecordTail(w, from);
    } else {
        // The header of the record being continued straddles into the sector.
        std::uint8_t head[4];
        const std::size_t have = w.carry.size();
        std::copy(w.carry.begin(), w.carry.end(), head);
        std::copy(sector, sector + (4 - have), head + have);
        const std::uint16_t id = Le16(head), len = Le16(head + 2);
        if (!MayBeRecord(id, len)) return -1;
        // Where the record's body ends in the sector: with 2 header bytes held and a length of 6,
        // it is 4 + 6 - 2, giving 8.
        from = have == 0 ? 0 : 4u + len - have;
    }
    if (from + 4 > size) return 0;
    std::uint32_t count = 0;
    if (!RecordsRunOn(sector, size, from, count, pFirstRow)) return -1;
    // The result is -1 on a break and 0 when there is nothing to judge. Otherwise it is one more
    // than the plausible records counted, so a sector that runs on without one still scores above
    // 0.
    return static_cast<int>(count) + 1;
}

}  // namespace vxole
