#include "platform/ole/InterfaceOle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <unordered_set>

#include "platform/filedata/VxFileData.h"
#include "platform/ole/CompoundFileFormat.h"
#include "platform/ole/CrRestorer.h"

#include "platform/ole/MovedRunFinder.h"
#include "platform/ole/OleReaderState.h"
#include "platform/ole/RecordContinuity.h"

using namespace vxole;

namespace {

// True when the sector begins with a BIFF8 BOF of workbook globals.
bool BeginsWithGlobalsBof(const std::uint8_t* p) {
    return Le16(p) == 0x0809 && (Le16(p + 2) == 16 || Le16(p + 2) == 8) && Le16(p + 4) == 0x0600 && Le16(p + 6) == 0x0005;
}

bool SameNameIgnoringCase(const std::wstring& a, const wchar_t* b) {
    std::size_t n = std::wcslen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        wchar_t x = a[i], y = b[i];
        if (x >= L'a' && x <= L'z') x = static_cast<wchar_t>(x - L'a' + L'A');
        if (y >= L'a' && y <= L'z') y = static_cast<wchar_t>(y - L'a' + L'A');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

CInterfaceOle::CInterfaceOle() : m_impl(nullptr), m_parseError(eOleNotParsed), m_hasWorkbook(false) {}

CInterfaceOle::~CInterfaceOle() { delete m_impl; }

void CInterfaceOle::SetFileNameSrc(const std::filesystem::path& source) { m_source = source; }

std::uint32_t CInterfaceOle::GetParseError() const { return m_parseError; }

std::int32_t CInterfaceOle::AnalizeFileStructureOle() const { return (m_parseError == eOleOk && m_hasWorkbook) ? 1 : 0; }

std::uint64_t CInterfaceOle::GetBytesRead() const { return m_impl ? m_impl->bytesRead : 0; }

std::uint64_t CInterfaceOle::GetWorkbookRecordedSize() const { return m_impl && m_hasWorkbook ? m_impl->recordedSize : 0; }

std::size_t CInterfaceOle::GetWorkbookPieceCount() const { return m_impl && m_hasWorkbook ? m_impl->workbook.size() : 0; }

namespace vxole {

// Sets the sector size and the number of sectors that begin inside the file. False when the
// file holds no sector of that size.
bool SetGeometry(CInterfaceOle::Impl& im, std::uint32_t shift) {
    im.sectorShift = shift;
    im.sectorSize = 1u << shift;
    im.version3 = shift == 9;
    im.fat.clear();
    im.dir.clear();
    im.workbook.clear();
    im.tableSectors.clear();
    if (im.fileSize > (static_cast<std::uint64_t>(kMaxRegSect) << shift)) return false;
    std::uint64_t body = im.fileSize > im.sectorSize ? im.fileSize - im.sectorSize : 0;
    im.sectorCount = static_cast<std::uint32_t>((body + im.sectorSize - 1) >> shift);
    return im.sectorCount != 0;
}

// ---- The one read of the whole file that the searches below share.

constexpr std::size_t kSurveyRoots = 8;          // root entries looked at, in file order
constexpr std::size_t kSurveyGlobals = 1u << 16;  // globals BOFs listed; past that, searched again
constexpr std::size_t kSurveyBlock = 1u << 20;
// Both sector sizes begin their sectors on this boundary: a stretch of zeros or a hole is
// skipped in whole units of it.
constexpr std::uint64_t kSurveyUnit = 4096;

bool BeginsWithRootEntry(const std::uint8_t* e) {
    static const char16_t kRoot[] = u"Root Entry";
    if (e[66] != kTypeRoot) return false;
    for (int c = 0; c < 10; ++c)
        if (Le16(e + 2 * c) != kRoot[c]) return false;
    return true;
}

// Judges one sector as a page of the allocation table: every entry is a sector of the file
// or a marker, and many of the entries that name a sector link the page's own sectors in
// order (sector i of page k points to sector k * per + i + 1, or i - 1 in a chain written
// backwards), which tells which page it is. votes has one zeroed counter per page.
void JudgeTablePage(const std::uint8_t* sector, std::uint32_t s, std::uint32_t per, std::uint32_t sectorCount,
                    std::vector<std::uint32_t>& votes, std::vector<CInterfaceOle::Impl::TablePage>& out) {
    const std::size_t pages = votes.size();
    std::uint32_t regular = 0;
    std::vector<std::uint32_t> touched;
    for (std::uint32_t i = 0; i < per; ++i) {
        const std::uint32_t v = Le32(sector + 4 * i);
        if (v >= 0xFFFFFFFC) continue;  // DIFAT, table, end of chain, free
        if (v >= sectorCount) {
            for (std::uint32_t k : touched) votes[k] = 0;
            return;
        }
        ++regular;
        // A link to the next sector, or to the one before (chains written backwards).
        for (std::int64_t d : {static_cast<std::int64_t>(v) - i - 1, static_cast<std::int64_t>(v) - i + 1}) {
            if (d >= 0 && d % per == 0 && static_cast<std::size_t>(d / per) < pages) {
                std::uint32_t k = static_cast<std::uint32_t>(d / per);
                if (votes[k]++ == 0) touched.push_back(k);
            }
        }
    }
    std::uint32_t top = 0, topVotes = 0;
    for (std::uint32_t k : touched) {
        if (votes[k] > topVotes) top = k, topVotes = votes[k];
        votes[k] = 0;
    }
    if (topVotes > 0 && topVotes * 4 >= regular) {
        const bool self = s / per == top && Le32(sector + 4 * (s % per)) == 0xFFFFFFFD;
        out.push_back({top, s, topVotes, self});
    }
}

// Reads the file once, in large blocks, and notes under both sector sizes the sectors that
// look like pages of the allocation table, that begin with a root entry or with a globals
// BOF. Holes (which read as zeros) are not read, and whole sectors of zeros are passed
// over: none of them can be any of these. The last sector is judged whatever it holds,
// since the bytes past the end of the file read as free table entries.
void SurveyFile(const CInterfaceOle::Impl& im) {
    im.surveyed = true;
    const std::uint64_t size = im.fileSize;
    struct Geometry {
        std::uint32_t sectorSize = 0, count = 0, per = 0;
        std::vector<std::uint32_t> votes;
    } g[2];
    for (int k = 0; k < 2; ++k) {
        im.surveys[k] = {};
        const std::uint32_t shift = k == 0 ? 9 : 12;
        g[k].sectorSize = 1u << shift;
        g[k].per = g[k].sectorSize / 4;
        if (size <= g[k].sectorSize || size > (static_cast<std::uint64_t>(kMaxRegSect) << shift)) continue;
        g[k].count = static_cast<std::uint32_t>((size - g[k].sectorSize + g[k].sectorSize - 1) >> shift);
        g[k].votes.assign((static_cast<std::size_t>(g[k].count) + g[k].per - 1) / g[k].per, 0);
    }
    // The stretch that holds the end of the file is always read.
    const std::uint64_t tail = size == 0 ? 0 : (size - 1) / kSurveyUnit * kSurveyUnit;
    std::vector<std::uint8_t> padded;
    auto judge = [&](std::uint64_t off, const std::uint8_t* p, std::size_t n) {
        for (int k = 0; k < 2; ++k) {
            const Geometry& geo = g[k];
            if (geo.count == 0 || off < geo.sectorSize || off % geo.sectorSize != 0) continue;
            const std::uint32_t s = static_cast<std::uint32_t>(off / geo.sectorSize - 1);
            if (s >= geo.count) continue;
            const std::size_t have = std::min<std::size_t>(n, geo.sectorSize);
            if (have == geo.sectorSize && off + have <= tail && VxAllZero(p, have)) continue;
            CInterfaceOle::Impl::Survey& out = im.surveys[k];
            const std::uint8_t* sector = p;
            if (have < geo.sectorSize) {
                padded.assign(geo.sectorSize, 0xFF);
                std::copy(p, p + have, padded.begin());
                sector = padded.data();
            }
            JudgeTablePage(sector, s, geo.per, geo.count, g[k].votes, out.tablePages);
            if (have >= kDirEntrySize && out.roots.size() < kSurveyRoots && BeginsWithRootEntry(p)) out.roots.push_back(s);
            if (have >= 8 && BeginsWithGlobalsBof(p)) {
                if (out.globals.size() < kSurveyGlobals) out.globals.push_back(s);
                else out.globalsComplete = false;
            }
        }
    };
    std::vector<std::uint8_t> block(kSurveyBlock);
    std::uint64_t pos = 0;
    bool tailRead = false;
    auto readStretch = [&](std::uint64_t from, std::uint64_t to) {
        for (std::uint64_t at = from; at < to;) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kSurveyBlock, to - at));
            const std::size_t got = im.ReadAt(at, block.data(), want);
            if (got == 0) return false;
            if (at + got > tail) tailRead = true;
            // A block of zeros short of the end holds nothing to note.
            if (at + got <= tail && VxAllZero(block.data(), got)) {
                at += got;
                continue;
            }
            for (std::size_t k = 0; k < got; k += 512) judge(at + k, block.data() + k, got - k);
            if (got < want) return false;  // the file ended early (it shrank meanwhile)
            at += got;
        }
        return true;
    };
    while (pos < size) {
        const VxDataStretch stretch =
            im.ReadsFileAsItIs() ? VxNextDataStretch(im.fd, pos, size) : VxDataStretch{pos, size};
        const std::uint64_t dataAt = std::max(pos, stretch.dataAt / kSurveyUnit * kSurveyUnit);
        const std::uint64_t holeAt = std::min(size, (stretch.holeAt + kSurveyUnit - 1) / kSurveyUnit * kSurveyUnit);
        if (dataAt >= size || holeAt <= dataAt) break;
        if (!readStretch(dataAt, holeAt)) break;
        pos = holeAt;
    }
    if (!tailRead && tail >= 512) readStretch(tail, size);
}

const CInterfaceOle::Impl::Survey& SurveyFor(const CInterfaceOle::Impl& im) {
    if (!im.surveyed) SurveyFile(im);
    return im.surveys[im.sectorShift == 12 ? 1 : 0];
}

// Reads the directory from its chain. False when the chain or its root entry is unusable.
bool LoadDirectory(CInterfaceOle::Impl& im, std::uint32_t firstDir) {
    im.dir.clear();
    std::vector<std::uint32_t> chain;
    im.FollowChain(firstDir, SIZE_MAX, chain);
    // A table that does not know the directory still leaves its first sector readable.
    if (chain.empty() && im.IsFileSector(firstDir)) chain.push_back(firstDir);
    if (chain.empty()) return false;
    std::vector<std::uint8_t> sector;
    for (std::uint32_t s : chain) {
        im.ReadSector(s, sector, 0x00);
        for (std::uint32_t off = 0; off + kDirEntrySize <= im.sectorSize; off += kDirEntrySize) {
            const std::uint8_t* e = sector.data() + off;
            DirEntry d;
            if (im.IsUnknown(im.SectorOffset(s) + off, kDirEntrySize)) {
                im.dir.push_back(std::move(d));  // read as unused: its fields are not known
                continue;
            }
            std::uint16_t nameBytes = std::min<std::uint16_t>(Le16(e + 64), 64);
            for (std::uint16_t c = 0; c + 1 < nameBytes; c += 2) {
                wchar_t ch = static_cast<wchar_t>(Le16(e + c));
                if (ch == 0) break;
                d.name.push_back(ch);
            }
            d.type = e[66];
            d.left = Le32(e + 68);
            d.right = Le32(e + 72);
            d.child = Le32(e + 76);
            d.start = Le32(e + 116);
            d.size = Le32(e + 120);
            // Version 3 files may leave garbage in the high half of the size.
            if (!im.version3) d.size |= static_cast<std::uint64_t>(Le32(e + 124)) << 32;
            im.dir.push_back(std::move(d));
        }
    }
    return !im.dir.empty() && im.dir[0].type == kTypeRoot;
}

// The directory index of the workbook stream: among the root's children first, then among
// entries that no storage claims (their tree links may be damaged), never inside a
// sub-storage (an embedded object's workbook is not the file's). dir.size() when none.
std::size_t FindWorkbookEntry(const CInterfaceOle::Impl& im) {
    const std::size_t n = im.dir.size();
    std::vector<std::uint8_t> where(n, 0);  // 0 unclaimed, 1 child of root, 2 inside a storage
    // Each walk is guarded by its own visited set; the walks below the storages share one, so
    // that the whole pass stays linear in the number of entries.
    std::vector<bool> rootSeen(n, false), storageSeen(n, false);
    auto walk = [&](std::uint32_t top, std::uint8_t mark, std::vector<bool>& seen) {
        std::vector<std::uint32_t> stack{top};
        while (!stack.empty()) {
            std::uint32_t i = stack.back();
            stack.pop_back();
            if (i >= n || seen[i]) continue;
            seen[i] = true;
            if (where[i] == 0) where[i] = mark;
            stack.push_back(im.dir[i].left);
            stack.push_back(im.dir[i].right);
        }
    };
    walk(im.dir[0].child, 1, rootSeen);
    for (std::size_t i = 1; i < n; ++i)
        if (im.dir[i].type == kTypeStorage) walk(im.dir[i].child, 2, storageSeen);

    for (std::uint8_t pass : {std::uint8_t{1}, std::uint8_t{0}}) {
        for (const wchar_t* wanted : {L"Workbook", L"Book"}) {
            for (std::size_t i = 1; i < n; ++i) {
                const DirEntry& d = im.dir[i];
                if (where[i] == pass && d.type == kTypeStream && d.size > 0 && SameNameIgnoringCase(d.name, wanted))
                    return i;
            }
        }
    }
    return n;
}

void AddPiece(std::vector<Piece>& pieces, std::uint64_t off, std::uint32_t len) {
    if (!pieces.empty() && pieces.back().offset + pieces.back().length == off &&
        pieces.back().length <= 0x7FFFFFFFu - len)
        pieces.back().length += len;
    else
        pieces.push_back({off, len});
}

// Maps the workbook stream's bytes to file offsets. firstMiniFat may be kEndOfChain when it
// is unknown; a small stream then cannot be mapped.
EErrorCode MapStream(CInterfaceOle::Impl& im, const DirEntry& wb, std::uint32_t firstMiniFat) {
    im.workbook.clear();
    if (wb.size > 0xFFFFFFFFull) return eOleBadStream;
    const std::uint32_t size = static_cast<std::uint32_t>(wb.size);
    const std::uint32_t shift = im.sectorShift;
    if (size >= kMiniStreamCutoff) {
        std::size_t count = (static_cast<std::size_t>(size) + im.sectorSize - 1) >> shift;
        std::vector<std::uint32_t> chain;
        if (!im.FollowChain(wb.start, count, chain) || chain.size() != count) return eOleBadStream;
        std::uint32_t left = size;
        for (std::uint32_t s : chain) {
            std::uint32_t len = std::min(left, im.sectorSize);
            std::uint64_t off = im.SectorOffset(s);
            if (off + len > im.fileSize) return eOleBadStream;
            AddPiece(im.workbook, off, len);
            left -= len;
        }
    } else {
        // Small stream: it lives in the mini stream, which is the root entry's chain, and its
        // chain is in the mini allocation table.
        const DirEntry& root = im.dir[0];
        std::uint64_t miniBytes = std::min<std::uint64_t>(root.size, im.fileSize);
        std::vector<std::uint32_t> container;
        im.FollowChain(root.start, static_cast<std::size_t>((miniBytes + im.sectorSize - 1) >> shift), container);
        miniBytes = std::min<std::uint64_t>(miniBytes, static_cast<std::uint64_t>(container.size()) << shift);

        std::vector<std::uint32_t> miniFatChain;
        im.FollowChain(firstMiniFat, SIZE_MAX, miniFatChain);
        std::vector<std::uint32_t> miniFat;
        std::vector<std::uint8_t> sector;
        for (std::uint32_t s : miniFatChain) {
            im.ReadSector(s, sector, 0xFF);
            for (std::uint32_t k = 0; k < im.sectorSize / 4; ++k) miniFat.push_back(Le32(sector.data() + 4 * k));
        }

        const std::uint32_t miniSize = 1u << kMiniSectorShift;
        std::size_t count = (static_cast<std::size_t>(size) + miniSize - 1) >> kMiniSectorShift;
        std::vector<bool> seen(miniFat.size(), false);
        std::uint32_t m = wb.start;
        std::uint32_t left = size;
        for (std::size_t k = 0; k < count; ++k) {
            if (m >= miniFat.size() || seen[m]) return eOleBadStream;
            seen[m] = true;
            std::uint64_t inMini = static_cast<std::uint64_t>(m) << kMiniSectorShift;
            std::uint32_t len = std::min(left, miniSize);
            if (inMini + len > miniBytes) return eOleBadStream;
            std::uint32_t s = container[static_cast<std::size_t>(inMini >> shift)];
            std::uint64_t off = im.SectorOffset(s) + (inMini & (im.sectorSize - 1));
            if (off + len > im.fileSize) return eOleBadStream;
            AddPiece(im.workbook, off, len);
            left -= len;
            m = miniFat[m];
        }
    }
    im.workbookSize = size;
    return eOleOk;
}

// Sets the entries of a table sector whose bytes are not known to free: no chain goes on
// through them.
void UnknownEntriesFree(const CInterfaceOle::Impl& im, std::uint32_t s, std::vector<std::uint8_t>& sector) {
    if (im.unknownEnd == 0) return;
    const std::uint64_t at = im.SectorOffset(s);
    for (std::uint32_t k = 0; k + 4 <= im.sectorSize; k += 4)
        if (im.IsUnknown(at + k, 4)) std::fill_n(sector.begin() + k, 4, 0xFF);
}

// Reads the allocation table through the header's DIFAT. False when no table sector can be
// read.
bool LoadTableFromHeader(CInterfaceOle::Impl& im, const std::uint8_t* header) {
    const std::uint32_t perSector = im.sectorSize / 4;
    const std::uint32_t fatCount = Le32(header + 44);
    const std::uint32_t firstDifat = Le32(header + 68);
    std::vector<std::uint32_t> difat;
    for (std::uint32_t i = 0; i < kDifatInHeader; ++i) difat.push_back(Le32(header + 76 + 4 * i));
    {
        std::vector<bool> seen(im.sectorCount, false);
        std::vector<std::uint8_t> sector;
        std::uint32_t d = firstDifat;
        while (im.IsFileSector(d) && !seen[d]) {
            seen[d] = true;
            im.tableSectors.push_back(d);
            im.ReadSector(d, sector, 0xFF);
            UnknownEntriesFree(im, d, sector);
            for (std::uint32_t i = 0; i + 1 < perSector; ++i) difat.push_back(Le32(sector.data() + 4 * i));
            d = Le32(sector.data() + 4 * (perSector - 1));
        }
    }
    // The table never needs more sectors than it takes to describe every sector of the file.
    std::size_t needed = (static_cast<std::size_t>(im.sectorCount) + perSector - 1) / perSector;
    std::size_t useCount = difat.size();
    if (fatCount > 0 && fatCount < useCount) useCount = fatCount;
    if (fatCount == 0) {
        useCount = 0;
        while (useCount < difat.size() && difat[useCount] < kMaxRegSect) ++useCount;
    }
    useCount = std::min(useCount, needed);
    std::vector<std::uint8_t> sector;
    std::size_t readable = 0;
    im.fat.clear();
    im.fat.reserve(useCount * perSector);
    for (std::size_t i = 0; i < useCount; ++i) {
        std::uint32_t s = difat[i];
        if (im.IsFileSector(s)) {
            im.tableSectors.push_back(s);
            im.ReadSector(s, sector, 0xFF);
            UnknownEntriesFree(im, s, sector);
            ++readable;
        } else {
            sector.assign(im.sectorSize, 0xFF);  // unreadable: every entry reads as free
        }
        for (std::uint32_t k = 0; k < perSector; ++k) im.fat.push_back(Le32(sector.data() + 4 * k));
    }
    return readable > 0;
}

// Rebuilds the allocation table from the sectors that look like pages of it: every entry is
// a sector of the file or a marker, and many of the entries that name a sector link the
// page's own sectors in order (sector i of page k points to sector k * per + i + 1, or
// i - 1 in a chain written backwards), which tells which page it is. A real page is itself marked as a table sector in the table; that
// tells it from look-alikes such as the mini allocation table or a stale copy. Pages that
// cannot be placed read as free. False when none is found.
bool RebuildTable(CInterfaceOle::Impl& im) {
    const std::uint32_t per = im.sectorSize / 4;
    const std::size_t pages = (static_cast<std::size_t>(im.sectorCount) + per - 1) / per;
    using Candidate = CInterfaceOle::Impl::TablePage;
    const std::vector<Candidate>& candidates = SurveyFor(im).tablePages;
    std::vector<std::uint8_t> sector;
    if (candidates.empty()) return false;

    auto markedAsTable = [&](std::uint32_t s) { return s < im.fat.size() && im.fat[s] == 0xFFFFFFFD; };
    auto build = [&](const std::vector<std::uint32_t>& chosen) {
        im.fat.assign(pages * per, kFreeSect);
        for (std::size_t k = 0; k < pages; ++k) {
            if (chosen[k] == kFreeSect) continue;
            im.ReadSector(chosen[k], sector, 0xFF);
            for (std::uint32_t i = 0; i < per; ++i) im.fat[k * per + i] = Le32(sector.data() + 4 * i);
        }
    };
    // First choice by votes and the page's own mark, then again preferring the candidates that the table so
    // built marks as table sectors.
    std::vector<std::uint32_t> chosen(pages, kFreeSect), best(pages, 0);
    for (const Candidate& c : candidates) {
        const std::uint32_t sc = c.votes + (c.selfMarked ? per + 1 : 0);
        if (sc > best[c.page]) best[c.page] = sc, chosen[c.page] = c.sector;
    }
    build(chosen);
    for (int round = 0; round < 2; ++round) {
        std::vector<std::uint32_t> again(pages, kFreeSect), score(pages, 0);
        for (const Candidate& c : candidates) {
            const std::uint32_t sc = c.votes + (c.selfMarked || markedAsTable(c.sector) ? per + 1 : 0);
            if (sc > score[c.page]) score[c.page] = sc, again[c.page] = c.sector;
        }
        if (again == chosen) break;
        chosen = again;
        build(chosen);
    }
    return true;
}

// Sectors that begin with a root directory entry, in file order.
std::vector<std::uint32_t> FindRootEntries(const CInterfaceOle::Impl& im, std::size_t limit) {
    const std::vector<std::uint32_t>& roots = SurveyFor(im).roots;
    return {roots.begin(), roots.begin() + static_cast<std::ptrdiff_t>(std::min(limit, roots.size()))};
}


// ---- Piecing a stream together from its chain and, where the chain is lost, from the
// records themselves.

// The sectors that belong to structures other than the stream being pieced together:
// kClaimedTable for the table and its DIFAT, which are never stream data; kClaimedChain for
// the directory, the mini table and mini stream, and the other streams' chains as far as
// they can be followed (a damaged link may lead such a chain into the stream's sectors).
constexpr std::uint8_t kClaimedChain = 1;
constexpr std::uint8_t kClaimedTable = 2;

std::vector<std::uint8_t> ClaimedSectors(const CInterfaceOle::Impl& im, const std::vector<std::uint32_t>& tableSectors,
                                         std::uint32_t firstDir, std::uint32_t firstMiniFat, std::size_t skipEntry) {
    std::vector<std::uint8_t> claimed(im.sectorCount, 0);
    for (std::uint32_t s : tableSectors)
        if (im.IsFileSector(s)) claimed[s] = kClaimedTable;
    for (std::uint32_t s = 0; s < im.sectorCount && s < im.fat.size(); ++s)
        if (im.fat[s] == 0xFFFFFFFD || im.fat[s] == 0xFFFFFFFC) claimed[s] = kClaimedTable;
    std::vector<std::uint32_t> chain;
    auto claimChain = [&](std::uint32_t start) {
        im.FollowChain(start, SIZE_MAX, chain);
        for (std::uint32_t s : chain)
            if (im.IsFileSector(s) && claimed[s] == 0) claimed[s] = kClaimedChain;
    };
    claimChain(firstDir);
    claimChain(firstMiniFat);
    for (std::size_t i = 0; i < im.dir.size(); ++i) {
        const DirEntry& d = im.dir[i];
        if (i == skipEntry) continue;
        if (d.type == kTypeRoot || (d.type == kTypeStream && d.size >= kMiniStreamCutoff)) claimChain(d.start);
    }
    return claimed;
}

// Pieces a stream together from start: along its chain while the chain holds, and where
// it breaks (a sector outside the file or the table, a free or used sector, an end before
// the stream is whole) by record continuity: the next sector is one whose bytes continue
// the record cut at the break and go on as records. The physically next sector is tried
// first, then every sector no other structure claims. No sector is used twice. sizeHint
// is the directory's size (0 when unknown): a stream whose chain is longer is not cut
// there, but ends with its last whole record. Without searchAll only the physically next
// and previous sectors are tried (a bounded read of the file for each break).
Assembly AssembleStream(const CInterfaceOle::Impl& im, std::uint32_t start, std::uint64_t sizeHint,
                        const std::vector<std::uint8_t>& claimed, bool searchAll) {
    Assembly out;
    if (!im.IsFileSector(start)) return out;
    const std::uint32_t ss = im.sectorSize;
    std::vector<bool> used(im.sectorCount, false);
    std::vector<std::uint8_t> sector(ss);
    WalkState walk;
    // Searching every sector for a continuation costs a pass over the file: bounded.
    std::uint64_t searchBudget = std::uint64_t{1} << 21;
    bool takeChained = false;  // whether sectors of other chains may be taken
    auto available = [&](std::uint32_t s) {
        return im.IsFileSector(s) && !used[s] && (claimed[s] == 0 || (takeChained && claimed[s] == kClaimedChain));
    };
    // Sectors that the table names as the next of some sector continue that sector's chain,
    // not the one that broke here.
    std::vector<bool> linked(im.sectorCount, false);
    for (std::uint32_t k = 0; k < im.sectorCount && k < im.fat.size(); ++k)
        if (im.fat[k] < im.sectorCount) linked[im.fat[k]] = true;
    auto readSector = [&](std::uint32_t s) -> std::size_t {
        std::size_t got = im.ReadAt(im.SectorOffset(s), sector.data(), ss);
        std::fill(sector.begin() + static_cast<std::ptrdiff_t>(got), sector.end(), 0);
        return got;
    };
    // How well the sectors from c on continue the walk. A record cut at the break that
    // covers whole sectors is taken to go on in the sectors physically next to c, after it
    // (step 1) or before it (step -1, a chain written backwards): a record is a few sectors
    // at most and is written in one piece. The sector in which it ends tells. -2 when only
    // that sector speaks against c.
    std::vector<std::uint8_t> probe(ss);
    // When the record cut at the break is the shared-string table (or its CONTINUE), its
    // strings tell which sector goes on with them, however far the record still runs.
    StringsCursor stringsAtBreak;
    bool haveStrings = false;
    auto stringsScore = [&](std::uint32_t c, std::int32_t* pFirstRow) -> int {
        if (!haveStrings) return 0;
        const std::size_t got = im.ReadAt(im.SectorOffset(c), probe.data(), ss);
        if (got < ss) std::fill(probe.begin() + static_cast<std::ptrdiff_t>(got), probe.end(), 0);
        StringsCursor cursor = stringsAtBreak;
        std::size_t from = 0, tail = 0;
        if (!CrossingRecordTail(walk, tail)) {
            // The header of the record after the table straddles into this sector.
            const std::size_t have = walk.carry.size();
            std::uint8_t head[4];
            std::copy(walk.carry.begin(), walk.carry.end(), head);
            std::copy(probe.begin(), probe.begin() + static_cast<std::ptrdiff_t>(4 - have), head + have);
            if (Le16(head) != 0x003C) return 0;
            cursor.BeginContinue();
            from = 4 - have;
            tail = from + Le16(head + 2);
        }
        cursor.Feed(probe.data() + from, std::min<std::size_t>(tail, ss) - from);
        const int score = cursor.Score();
        if (score <= 0 || tail + 4 > ss) return score;
        // The records after the table's end must follow too.
        const int records = Continuation(walk, probe.data(), ss, pFirstRow);
        return records < 0 ? -1 : score + records;
    };
    auto continuation = [&](std::uint32_t c, int step, std::int32_t* pFirstRow) -> int {
        if (const int strings = stringsScore(c, pFirstRow); strings != 0) return strings;
        std::size_t tail = 0;
        std::uint32_t at = c;
        WalkState shifted;
        const WalkState* pWalk = &walk;
        if (CrossingRecordTail(walk, tail) && tail + 4 > ss) {
            const std::int64_t k = static_cast<std::int64_t>(tail / ss);
            const std::int64_t last = static_cast<std::int64_t>(c) + step * k;
            if (last < 0 || last >= static_cast<std::int64_t>(im.sectorCount)) return 0;
            for (std::int64_t i = 1; i <= k; ++i)
                if (!available(static_cast<std::uint32_t>(static_cast<std::int64_t>(c) + step * i))) return 0;
            at = static_cast<std::uint32_t>(last);
            // What is left of the record in that sector, carried as the header of a record
            // of that length.
            const std::uint32_t rest = static_cast<std::uint32_t>(tail % ss);
            shifted.carry = {0x3C, 0x00, static_cast<std::uint8_t>(rest & 0xFF), static_cast<std::uint8_t>(rest >> 8)};
            shifted.lastRow = walk.lastRow;
            pWalk = &shifted;
        }
        const std::size_t got = im.ReadAt(im.SectorOffset(at), probe.data(), ss);
        if (got < ss) std::fill(probe.begin() + static_cast<std::ptrdiff_t>(got), probe.end(), 0);
        const int score = Continuation(*pWalk, probe.data(), ss, pFirstRow);
        return score < 0 && at != c ? -2 : score;
    };

    std::uint64_t total = 0;
    bool chainConsistent = true;
    std::uint32_t s = start;
    for (;;) {
        used[s] = true;
        out.sectors.push_back(s);
        const std::size_t got = readSector(s);
        Advance(walk, sector.data(), got);
        total += got;
        if (got < ss) break;  // the file ends inside this sector
        const bool whole = sizeHint != 0 && total >= sizeHint;
        const std::uint32_t next = s < im.fat.size() ? im.fat[s] : kFreeSect;
        if (next == kEndOfChain) {
            if (whole || walk.atEof || (sizeHint == 0 && walk.carry.empty())) break;
        } else if (next < kMaxRegSect && available(next)) {
            s = next;
            continue;
        } else if (whole) {
            break;
        }
        chainConsistent = false;
        // The chain is lost here: find the sector that continues the records.
        haveStrings = StringsAtBreak(walk, stringsAtBreak);
        std::uint32_t pick = kFreeSect;
        // The physically next sector unless its own bytes say otherwise; when nothing
        // speaks for it, another sector with stronger evidence is preferred.
        int physical = -1;
        if (available(s + 1) && !linked[s + 1]) {
            physical = continuation(s + 1, 1, nullptr);
            if (physical >= -2) pick = s + 1;
        }
        // Then the physically previous one, read backwards.
        if (physical < 0 && s > 0 && available(s - 1) && !linked[s - 1]) {
            const int backwards = continuation(s - 1, -1, nullptr);
            if (backwards > 0) pick = s - 1, physical = backwards;
        }
        if (searchAll && physical <= 0 && !walk.lost && searchBudget >= im.sectorCount) {
            searchBudget -= im.sectorCount;
            // Of the sectors that continue the records, those that no chain leads to come
            // first; then those whose cells go on from the last row read (cells are stored
            // row by row), the nearest row first; then the nearest sector.
            // Inside the strings, the sector whose bytes hold more whole strings comes first.
            auto rank = [&](std::uint32_t c, std::int32_t firstRow, int score) -> std::uint64_t {
                const std::uint64_t distance = c > s ? c - s : s - c;
                std::uint64_t rows = 0x10000;  // nothing to compare
                if (walk.lastRow >= 0 && firstRow >= 0)
                    rows = firstRow >= walk.lastRow ? static_cast<std::uint64_t>(firstRow - walk.lastRow) : 0x20000;
                const std::uint64_t strings = haveStrings ? static_cast<std::uint64_t>(63 - std::min(score, 63)) : 0;
                // A chain that jumps lands where a run of its sectors begins: a sector whose
                // physical predecessor is free to go on into it is more likely the middle of
                // a run that the chain reaches later.
                const std::uint64_t inRun = c > 0 && available(c - 1) ? 1 : 0;
                return (linked[c] ? std::uint64_t{1} << 60 : 0) + (inRun << 58) + (strings << 52) + (rows << 32) + distance;
            };
            std::uint32_t topSector = kFreeSect;
            std::uint64_t topRank = UINT64_MAX;
            int top = 0;
            // Sectors that another chain leads to only when no free one will do.
            for (int pass = 0; pass < 2 && topSector == kFreeSect; ++pass) {
                takeChained = pass == 1;
                for (std::uint32_t c = 0; c < im.sectorCount; ++c) {
                    if (!available(c) || c == s + 1 || (pass == 1 && claimed[c] == 0)) continue;
                    std::int32_t firstRow = -1;
                    int score = continuation(c, 1, &firstRow);
                    if (score <= 0) score = continuation(c, -1, &firstRow);
                    if (score <= 0) continue;
                    const std::uint64_t r = rank(c, firstRow, score);
                    if (r < topRank) topSector = c, topRank = r, top = score;
                }
                takeChained = false;
                if (pick != kFreeSect) break;
            }
            // Against a physically next sector that nothing speaks against, another needs
            // more than one known record of evidence; against one whose bytes cannot go on
            // with the strings, a sector that can is enough.
            if (topSector != kFreeSect && (pick == kFreeSect || top >= 3 || (haveStrings && physical < 0)))
                pick = topSector;
        }
        if (pick == kFreeSect) break;
        out.byRecords = true;
        s = pick;
    }
    const std::uint64_t expected = sizeHint != 0 ? (sizeHint + ss - 1) / ss : 0;
    if (chainConsistent && sizeHint != 0 && out.sectors.size() == expected)
        out.length = std::min(total, sizeHint);
    else
        out.length = std::max(std::min(total, sizeHint), std::min(total, walk.lastGoodEnd));
    return out;
}

// The first sector, in file order, that begins with a workbook-globals BOF and that no
// other structure claims; kFreeSect when none. One that the allocation table puts in a chain
// comes before one it calls free: a free sector may hold a copy of the globals that the
// program that wrote the file left behind when it wrote them anew elsewhere.
std::uint32_t FindGlobalsSector(const CInterfaceOle::Impl& im, const std::vector<std::uint8_t>& claimed) {
    const CInterfaceOle::Impl::Survey& survey = SurveyFor(im);
    std::uint32_t firstFree = kFreeSect;
    auto take = [&](std::uint32_t s) {
        if (s < im.fat.size() && im.fat[s] != kFreeSect) return true;
        if (firstFree == kFreeSect) firstFree = s;
        return false;
    };
    for (std::uint32_t s : survey.globals)
        if (!claimed[s] && take(s)) return s;
    if (survey.globalsComplete) return firstFree;
    // More sectors begin with a BOF than were listed: the search goes on after the last.
    std::uint8_t head[8];
    for (std::uint32_t s = survey.globals.back() + 1; s < im.sectorCount; ++s) {
        if (claimed[s]) continue;
        if (im.ReadAt(im.SectorOffset(s), head, sizeof head) == sizeof head && BeginsWithGlobalsBof(head) && take(s)) return s;
    }
    return firstFree;
}

void SetPieces(CInterfaceOle::Impl& im, const Assembly& a) {
    im.workbook.clear();
    std::uint64_t left = a.length;
    for (std::uint32_t s : a.sectors) {
        if (left == 0) break;
        const std::uint32_t len = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, im.sectorSize));
        const std::uint64_t off = im.SectorOffset(s);
        const std::uint32_t inFile = static_cast<std::uint32_t>(std::min<std::uint64_t>(len, im.fileSize > off ? im.fileSize - off : 0));
        if (inFile == 0) break;
        AddPiece(im.workbook, off, inFile);
        left -= inFile;
        if (inFile < len) break;
    }
    im.workbookSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(a.length - left, 0xFFFFFFFFu));
}

// True when the stream's chain ends right after the sectors its size needs (a chain that
// goes on is longer than the directory says: the size is then not to be trusted).
bool ChainEndsAtSize(const CInterfaceOle::Impl& im, const DirEntry& wb) {
    if (wb.size < kMiniStreamCutoff) return true;
    const std::size_t count = static_cast<std::size_t>((wb.size + im.sectorSize - 1) >> im.sectorShift);
    std::vector<std::uint32_t> chain;
    im.FollowChain(wb.start, count, chain);
    return chain.size() == count && chain.back() < im.fat.size() && im.fat[chain.back()] == kEndOfChain;
}

bool BeginsWithBof(const CInterfaceOle::Impl& im) {
    std::uint8_t bof[2] = {0, 0};
    return !im.workbook.empty() && im.ReadAt(im.workbook.front().offset, bof, 2) == 2 && bof[0] == 0x09 && bof[1] == 0x08;
}

// Keeps what checks out of a damaged compound file: the directory (from firstDir, else
// from a sector that holds a root entry), the workbook entry, and the stream pieced
// together from its chain and its records. The table must be loaded. True when a stream
// that begins with a BOF record came of it; name gets the entry's name (or "Workbook").
bool RecoverStream(CInterfaceOle::Impl& im, std::uint32_t firstDir, std::uint32_t firstMiniFat, bool& rebuilt,
                   std::wstring& name, bool wholeChainOnly = false) {
    std::vector<std::uint32_t> roots;
    if (im.IsFileSector(firstDir)) roots.push_back(firstDir);
    for (std::uint32_t r : FindRootEntries(im, 8))
        if (r != firstDir) roots.push_back(r);
    roots.push_back(kFreeSect);  // last: no directory at all
    for (std::uint32_t root : roots) {
        std::size_t found = SIZE_MAX;
        if (root != kFreeSect) {
            if (!LoadDirectory(im, root)) continue;
            found = FindWorkbookEntry(im);
            if (found == im.dir.size()) found = SIZE_MAX;
        } else {
            im.dir.clear();
        }
        const DirEntry* entry = found != SIZE_MAX ? &im.dir[found] : nullptr;
        if (entry != nullptr && entry->size < kMiniStreamCutoff) {
            if (MapStream(im, *entry, firstMiniFat) == eOleOk && BeginsWithBof(im)) {
                name = entry->name;
                return true;
            }
            continue;
        }
        im.recordedSize = entry != nullptr ? entry->size : 0;
        if (entry != nullptr && MapStream(im, *entry, firstMiniFat) == eOleOk && ChainEndsAtSize(im, *entry) &&
            BeginsWithBof(im)) {
            name = entry->name;
            return true;
        }
        if (wholeChainOnly) continue;
        std::uint32_t start = entry != nullptr ? entry->start : kFreeSect;
        std::uint8_t head[8] = {};
        const bool startsWithBof = im.IsFileSector(start) && im.ReadAt(im.SectorOffset(start), head, 2) == 2 &&
                                   head[0] == 0x09 && head[1] == 0x08;
        // Without a sector to begin at, there is nothing to piece together.
        if (!startsWithBof && SurveyFor(im).globals.empty()) continue;
        const std::vector<std::uint8_t> claimed =
            ClaimedSectors(im, im.tableSectors, root == kFreeSect ? kEndOfChain : root, firstMiniFat, found);
        if (!startsWithBof) start = FindGlobalsSector(im, claimed);
        if (start == kFreeSect) continue;
        const Assembly a = AssembleStream(im, start, entry != nullptr ? entry->size : 0, claimed);
        if (a.length < 8) continue;
        SetPieces(im, a);
        if (!BeginsWithBof(im)) continue;
        rebuilt = true;
        name = entry != nullptr ? entry->name : L"Workbook";
        return true;
    }
    im.workbook.clear();
    im.recordedSize = 0;
    return false;
}


// ---- Bytes moved, not changed: a text-mode transfer, a run of bytes inserted or lost.

// The longest file whose bytes a text-mode undo holds in memory.
constexpr std::uint64_t kMaxUndoneFile = 512ull << 20;
// The longest run of bytes inserted or lost that is looked for.
// A transfer in text mode that put a CR before every LF byte: every LF has a CR before it,
// and taking the CR out of every CR LF pair gives a compound file. That undo is exact (an
// original CR LF had a CR added before it, and only the added one is taken). undone gets the
// bytes so undone; false (and nothing) when the file's bytes are not such.
bool UndoCrBeforeEveryLf(CInterfaceOle::Impl& im, std::vector<std::uint8_t>& undone) {
    undone.clear();
    if (im.fileSize > kMaxUndoneFile || im.fileSize < kHeaderSize) return false;
    // Read in blocks, so that a file with an LF that has no CR before it (as good as every
    // compound file) is read no further than there.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(im.fileSize));
    constexpr std::size_t kBlock = 1u << 16;
    std::size_t lf = 0;
    for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
        const std::size_t want = std::min(kBlock, bytes.size() - at);
        if (im.ReadRaw(at, bytes.data() + at, want) != want) return false;
        for (std::size_t i = at; i < at + want; ++i) {
            if (bytes[i] != 0x0A) continue;
            if (i == 0 || bytes[i - 1] != 0x0D) return false;
            ++lf;
        }
    }
    if (lf == 0) return false;
    std::size_t out = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == 0x0D && i + 1 < bytes.size() && bytes[i + 1] == 0x0A)) bytes[out++] = bytes[i];
    bytes.resize(out);
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0) return false;
    undone = std::move(bytes);
    return true;
}

// Loads the header's table and directory and maps the workbook stream along its chain. False
// unless all of it checks out whole.
bool MapWholeStream(CInterfaceOle::Impl& im, const std::uint8_t* header, std::uint32_t shift) {
    if (!SetGeometry(im, shift) || !LoadTableFromHeader(im, header) || !LoadDirectory(im, Le32(header + 48))) return false;
    const std::size_t found = FindWorkbookEntry(im);
    return found != im.dir.size() && MapStream(im, im.dir[found], Le32(header + 60)) == eOleOk &&
           ChainEndsAtSize(im, im.dir[found]);
}

// A transfer in text mode that took the CR out of every CR LF pair: the file's structures
// tell where a CR is missing (see CCrRestorer). Tried only where the file is not whole
// sectors, or where the header's table, directory and workbook chain do not check out as they
// lie. undone gets the bytes with the CRs put back; false (and nothing) when none was.
bool PutBackLostCrs(CInterfaceOle::Impl& im, std::vector<std::uint8_t>& undone) {
    undone.clear();
    im.crsChecked = 0;
    if (im.fileSize > kMaxUndoneFile || im.fileSize < kHeaderSize) return false;
    std::uint8_t header[kHeaderSize];
    if (im.ReadRaw(0, header, kHeaderSize) != kHeaderSize || std::memcmp(header, kSignature, sizeof kSignature) != 0) return false;
    const std::uint16_t shift = Le16(header + 30);
    if (im.fileSize % kHeaderSize == 0 && (shift == 9 || shift == 12) && MapWholeStream(im, header, shift)) return false;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(im.fileSize));
    if (im.ReadRaw(0, bytes.data(), bytes.size()) != bytes.size()) return false;
    CCrRestorer restorer;
    if (!restorer.Restore(bytes, undone)) return false;
    im.crsChecked = restorer.GetCheckedCount();
    im.unsure = restorer.GetUnsure();
    return true;
}

bool ReadMappedStream(const CInterfaceOle::Impl& im, std::vector<std::uint8_t>& stream) {
    stream.assign(im.workbookSize, 0);
    std::size_t at = 0;
    for (const Piece& piece : im.workbook) {
        if (im.ReadAt(piece.offset, stream.data() + at, piece.length) != piece.length) return false;
        at += piece.length;
    }
    return true;
}

}  // namespace

EErrorCode CInterfaceOle::ParseFile() {
    delete m_impl;
    m_impl = nullptr;
    m_streamName.clear();
    m_hasWorkbook = false;
    m_headerRebuilt = false;
    m_streamRebuilt = false;
    m_textModeUndone = false;
    m_crsPutBack = false;
    m_bytesMoved = false;

    auto fail = [this](EErrorCode code) {
        m_parseError = code;
        return code;
    };
    if (m_source.empty()) return fail(eOleNoSourcePath);

    m_impl = new Impl;
    Impl& im = *m_impl;
    im.fd = ::open(m_source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (im.fd < 0) return fail(eOleCannotOpen);
    struct stat st {};
    if (::fstat(im.fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail(eOleCannotOpen);
    im.fileSize = im.rawSize = static_cast<std::uint64_t>(st.st_size);
    if (im.fileSize < kHeaderSize) return fail(eOleNotCompoundFile);
    {
        // The undo is taken when it gives a compound file of whole sectors where the file is
        // none, or one whose structures check out further.
        std::vector<std::uint8_t> undone;
        bool lostCrs = false;
        if (UndoCrBeforeEveryLf(im, undone) || (lostCrs = PutBackLostCrs(im, undone))) {
            bool take = undone.size() % kHeaderSize == 0 && im.fileSize % kHeaderSize != 0;
            // A run of bytes inserted or lost at one place also leaves a file of broken
            // sectors: CRs put back are taken when they read the workbook as far as the search
            // for such a run does, or further.
            if (lostCrs) take = im.crsChecked > 0 && CMovedRunFinder(im).PutBackReadsFurther(undone);
            if (!take && !lostCrs) {
                const std::uint16_t shift = Le16(undone.data() + 30);
                std::uint8_t asIs[kHeaderSize];
                if ((shift == 9 || shift == 12) && im.ReadAt(0, asIs, kHeaderSize) == kHeaderSize) {
                    Impl trial;
                    trial.image = undone;
                    trial.inMemory = true;
                    trial.fileSize = trial.rawSize = undone.size();
                    take = CMovedRunFinder::ReadsFurther(trial, undone.data(), im, asIs, shift);
                }
            }
            if (take) {
                im.image = std::move(undone);
                im.inMemory = true;
                im.fileSize = im.rawSize = im.image.size();
                (lostCrs ? m_crsPutBack : m_textModeUndone) = true;
            } else {
                im.unsure.clear();
            }
        }
    }

    std::uint8_t header[kHeaderSize];
    if (im.ReadAt(0, header, kHeaderSize) != kHeaderSize) return fail(eOleCannotOpen);
    if (std::memcmp(header, kSignature, sizeof kSignature) == 0) {
        const std::uint16_t shift = Le16(header + 30);
        im.runSeen = false;
        if (shift == 9 || shift == 12) CMovedRunFinder(im).Find(header, shift);
        m_bytesMoved = im.shiftAt != UINT64_MAX;
    }

    // What the header describes, as long as it can be followed whole.
    EErrorCode code = eOleNotCompoundFile;
    std::uint32_t headerShift = 0;
    if (std::memcmp(header, kSignature, sizeof kSignature) == 0) {
        std::uint16_t major = Le16(header + 26);
        std::uint16_t shift = Le16(header + 30);
        if (shift != 9 && shift != 12) shift = major == 4 ? 12 : major == 3 ? 9 : 0;
        if (shift == 0 || !SetGeometry(im, shift)) {
            code = eOleBadHeader;
        } else {
            headerShift = shift;
            if (!LoadTableFromHeader(im, header)) {
                code = eOleBadAllocation;
            } else if (!LoadDirectory(im, Le32(header + 48))) {
                code = eOleBadDirectory;
            } else {
                std::size_t found = FindWorkbookEntry(im);
                if (found == im.dir.size()) {
                    code = eOleNoWorkbook;
                } else {
                    code = MapStream(im, im.dir[found], Le32(header + 60));
                    if (code == eOleOk && ChainEndsAtSize(im, im.dir[found])) {
                        m_streamName = im.dir[found].name;
                        m_hasWorkbook = true;
                        m_parseError = eOleOk;
                        return eOleOk;
                    }
                    code = eOleBadStream;
                }
            }
        }
    }

    // Keep what checks out. With a usable header: its table (pages that cannot be read
    // count as free; none at all, and the table is rebuilt from its pages) and its
    // directory; the stream is pieced together from its chain and its records.
    if (headerShift != 0) {
        SetGeometry(im, headerShift);
        if (!LoadTableFromHeader(im, header)) RebuildTable(im);
        bool rebuilt = false;
        std::wstring name;
        if (RecoverStream(im, Le32(header + 48), Le32(header + 60), rebuilt, name)) {
            m_streamName = name;
            m_hasWorkbook = true;
            m_streamRebuilt = rebuilt;
            m_parseError = eOleOk;
            return eOleOk;
        }
        if (code == eOleNoWorkbook) {
            m_parseError = eOleOk;  // a readable compound file without a workbook stream
            return eOleNoWorkbook;
        }
    }

    // The header cannot be trusted (a wiped first sector is a common damage): look for the
    // directory and the allocation table by their contents, and for the stream by its
    // records.
    // A whole chain under either sector size first: a wrong size can also piece together
    // something that begins like a workbook.
    for (int pass = 0; pass < 2; ++pass) for (std::uint32_t shift : {9u, 12u}) {
        if (!SetGeometry(im, shift)) continue;
        RebuildTable(im);
        bool rebuilt = false;
        std::wstring name;
        if (RecoverStream(im, kEndOfChain, kEndOfChain, rebuilt, name, pass == 0)) {
            m_streamName = name;
            m_hasWorkbook = true;
            m_headerRebuilt = true;
            m_streamRebuilt = rebuilt;
            m_parseError = eOleOk;
            return eOleOk;
        }
    }
    im.fat.clear();
    im.dir.clear();
    im.workbook.clear();
    if (code == eOleNoWorkbook) code = eOleBadDirectory;
    return fail(code);
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> CInterfaceOle::GetUnsureStreamRanges() const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    if (!m_impl || !m_hasWorkbook || m_impl->unsure.empty()) return ranges;
    const Impl& im = *m_impl;
    // A stretch of the stream that lies in the bytes read at [from, from + length).
    auto add = [&](std::uint64_t from, std::uint64_t length, std::uint64_t at) {
        for (const auto& u : im.unsure) {
            const std::uint64_t b = std::max(u.first, from), e = std::min(u.second, from + length);
            if (b >= e) continue;
            ranges.push_back({static_cast<std::uint32_t>(at + (b - from)), static_cast<std::uint32_t>(at + (e - from))});
        }
    };
    std::uint64_t at = 0;
    for (const Piece& p : im.workbook) {
        // A piece that runs over the place of a moved run lies in two stretches of the bytes read.
        const std::uint64_t before = p.offset < im.shiftAt ? std::min<std::uint64_t>(p.length, im.shiftAt - p.offset) : 0;
        if (before > 0) add(p.offset, before, at);
        if (before < p.length)
            add(static_cast<std::uint64_t>(static_cast<std::int64_t>(p.offset + before) + im.shiftBy), p.length - before, at + before);
        at += p.length;
    }
    // In order, those that touch or overlap made one.
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> merged;
    for (const auto& r : ranges) {
        if (!merged.empty() && r.first <= merged.back().second) merged.back().second = std::max(merged.back().second, r.second);
        else merged.push_back(r);
    }
    return merged;
}

bool CInterfaceOle::HasMovedRun() const { return m_impl != nullptr && m_hasWorkbook && m_impl->runSeen; }

std::vector<std::pair<std::uint32_t, std::uint32_t>> CInterfaceOle::GetMovedRunStreamRanges() const {
    if (!m_impl || !m_hasWorkbook) return {};
    return CMovedRunFinder::StreamRanges(*m_impl);
}

bool CInterfaceOle::ReadWorkbookStream(std::vector<std::uint8_t>& out) {
    out.clear();
    if (!AnalizeFileStructureOle() || !m_impl) return false;
    return m_impl->ReadStream(out);
}

std::int32_t CInterfaceOle::CopyWorkbook(const std::filesystem::path& target) {
    if (m_parseError != eOleOk || !m_impl) return eOleNotParsed;
    if (!m_hasWorkbook) return eOleNoWorkbook;
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) return eOleWriteFailed;
    std::vector<std::uint8_t> buffer(1u << 16);
    bool ok = true;
    for (const Piece& p : m_impl->workbook) {
        std::uint64_t done = 0;
        while (ok && done < p.length) {
            std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), p.length - done));
            if (m_impl->ReadAt(p.offset + done, buffer.data(), chunk) != chunk) {
                ok = false;
                break;
            }
            std::size_t written = 0;
            while (written < chunk) {
                ssize_t w = ::write(out, buffer.data() + written, chunk - written);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    ok = false;
                    break;
                }
                written += static_cast<std::size_t>(w);
            }
            done += chunk;
        }
        if (!ok) break;
    }
    if (::close(out) != 0) ok = false;
    if (!ok) {
        std::error_code ec;
        std::filesystem::remove(target, ec);
        return eOleWriteFailed;
    }
    return eOleOk;
}
