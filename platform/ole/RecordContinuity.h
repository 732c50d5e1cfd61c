// How the bytes of a workbook stream go on as records and strings, for the searches that
// piece a stream together or place a run of moved bytes by its contents: a cursor through the
// strings of a shared-string table that runs across records and sectors, a walk over records
// as bytes are appended to it, and the tests of whether a sector continues that walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ole/CompoundFileFormat.h"

namespace vxole {

using vxcfb::Le16;
using vxcfb::Le32;

// Where a read through the strings of a shared-string table stands: in a string's header,
// in its characters, or in the formatting runs and phonetic bytes that follow them. Lets the
// bytes of a sector be judged as the continuation of a table that runs across sectors.
struct StringsCursor {
    enum Phase : std::uint8_t { kHeader, kChars, kSkip };
    Phase phase = kSkip;
    std::uint8_t head[9] = {};
    std::uint8_t have = 0;       // header bytes gathered
    bool wide = false;           // the current string's characters are two bytes each
    bool lowPending = false;     // the first byte of a two-byte character was read
    bool expectFlags = false;    // a CONTINUE record begins: a split string's flags come first
    bool broken = false;         // bytes that cannot be strings were met
    std::uint32_t chars = 0;     // characters left of the current string
    std::uint32_t skip = 8;      // bytes left to pass over (the table's two counts first)
    std::uint32_t tailBytes = 0; // formatting runs and phonetic bytes of the current string
    std::uint32_t headers = 0;   // string headers read
    std::uint32_t good = 0;      // characters that text holds
    std::uint32_t bad = 0;       // control characters and non-characters

    // A CONTINUE record of the table begins: a string cut inside its characters goes on
    // with a byte of flags that says their width.
    void BeginContinue() { expectFlags = phase == kChars && chars > 0; }

    // Returns how many of the bytes were read before they broke off (n when they did not).
    std::size_t Feed(const std::uint8_t* p, std::size_t n) {
        if (broken) return 0;
        std::size_t i = 0;
        for (; i < n && !broken; ++i) {
            const std::uint8_t b = p[i];
            if (expectFlags) {
                expectFlags = false;
                if ((b & 0xFE) != 0) broken = true;
                wide = (b & 1) != 0;
                lowPending = false;
                continue;
            }
            switch (phase) {
            case kSkip:
                if (skip > 0) --skip;
                if (skip == 0) phase = kHeader, have = 0;
                break;
            case kHeader: {
                head[have++] = b;
                if (have < 3) break;
                const std::uint8_t flags = head[2];
                if ((flags & 0xF2) != 0) {
                    broken = true;
                    break;
                }
                const std::uint8_t need = static_cast<std::uint8_t>(3 + ((flags & 8) ? 2 : 0) + ((flags & 4) ? 4 : 0));
                if (have < need) break;
                const std::uint32_t cch = Le16(head);
                std::uint32_t runs = 0, ext = 0;
                std::uint8_t at = 3;
                if (flags & 8) runs = Le16(head + at), at += 2;
                if (flags & 4) ext = Le32(head + at);
                if (cch > 0x7FFF || runs > 0x7FFF || ext > 0xFFFF) {
                    broken = true;
                    break;
                }
                ++headers;
                wide = (flags & 1) != 0;
                lowPending = false;
                chars = cch;
                tailBytes = 4 * runs + ext;
                phase = kChars;
                if (chars == 0) EndChars();
                break;
            }
            case kChars: {
                std::uint32_t v = b;
                if (wide) {
                    if (!lowPending) {
                        lowPending = true;
                        head[0] = b;
                        break;
                    }
                    lowPending = false;
                    v = head[0] | (static_cast<std::uint32_t>(b) << 8);
                }
                if ((v < 0x20 && v != 9 && v != 10 && v != 13) || v >= 0xFFFE) ++bad;
                else ++good;
                if (--chars == 0) EndChars();
                break;
            }
            }
        }
        return broken ? i - 1 : n;
    }

    // -1 when the bytes fed cannot be strings, else the number of string headers in them.
    int Score() const {
        if (broken || bad * 8 > good + 8) return -1;
        return static_cast<int>(headers);
    }

private:
    void EndChars() {
        skip = tailBytes;
        phase = skip > 0 ? kSkip : kHeader;
        have = 0;
    }
};

// Where the record walk over the bytes pieced together so far stands: the bytes from the
// start of the record that is not yet whole (its header may be cut too).
struct WalkState {
    std::vector<std::uint8_t> carry;
    bool lost = false;            // the walk met bytes that are not records
    std::uint64_t base = 0;       // stream offset of carry[0]
    std::uint64_t lastGoodEnd = 0;  // stream offset after the last plausible whole record
    bool atEof = false;           // the last whole record was an EOF and nothing follows it
    std::int32_t lastRow = -1;    // row of the last cell record of the current substream
    StringsCursor strings;        // through the shared-string table's whole records so far
    bool inStrings = false;       // the last whole record was the table or one of its CONTINUEs
};

// Records that hold a cell (or a row's cells) and give its row first.
bool IsCellRecord(std::uint16_t id);

bool MayBeRecord(std::uint16_t id, std::uint16_t len);

// Counts the known records that start in the bytes from 'from' on. True when records that
// may stand there run on to the end of the bytes (the last one may go past it).
bool RecordsRunOn(const std::uint8_t* p, std::size_t n, std::size_t from, std::uint32_t& count,
                  std::int32_t* pFirstRow = nullptr);

// The first offset of p[from, n) where at least three plausible records follow one another
// (or fewer that run to the end). n when there is none.
std::size_t Resynchronise(const std::uint8_t* p, std::size_t n, std::size_t from);

// Moves the walk over newly appended bytes.
void Advance(WalkState& w, const std::uint8_t* bytes, std::size_t n);

// How many bytes of the record that crosses into the next sector lie in that sector, and
// whether they can be told at all: false when the walk is lost or the carried bytes hold no
// whole header yet (the sector's first bytes complete it).
bool CrossingRecordTail(const WalkState& w, std::size_t& tail);

// Where the strings stand at the end of the carried bytes, when the record that crosses into
// the next sector is the shared-string table or one of its CONTINUE records. When only part
// of the next record's header was read after the table, the sector that completes it tells
// whether a CONTINUE goes on with the strings: true, with the cursor at the table's end.
bool StringsAtBreak(const WalkState& w, StringsCursor& out);

// How well a sector continues the walk: -1 when its bytes cannot follow, 0 when nothing can
// be told (the record being continued covers the whole sector, or the walk is lost), else
// 1 + the number of plausible records that begin in it.
int Continuation(const WalkState& w, const std::uint8_t* sector, std::uint32_t size, std::int32_t* pFirstRow = nullptr);

}  // namespace vxole
