// The compound-file reader's state, shared by the reader (InterfaceOle.cpp) and the searches
// it runs over the file's bytes (CMovedRunFinder): the file's geometry and tables, where the
// workbook stream lies, and how the bytes read map onto the compound file when bytes were
// moved. Not for use outside platform/ole.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/ole/BiffRecordKinds.h"
#include "platform/ole/CompoundFileFormat.h"
#include "platform/ole/InterfaceOle.h"

namespace vxole {

using namespace vxcfb;

constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::uint32_t kMiniSectorShift = 6;
constexpr std::uint32_t kMaxRecordBody = kVxMaxBiffRecordBody;

enum : std::uint8_t { kTypeStorage = 1, kTypeStream = 2, kTypeRoot = 5 };

struct DirEntry {
    std::wstring name;
    std::uint8_t type = 0;
    std::uint32_t left = kNoStream;
    std::uint32_t right = kNoStream;
    std::uint32_t child = kNoStream;
    std::uint32_t start = kEndOfChain;
    std::uint64_t size = 0;
};

// One contiguous run of file bytes that belongs to the stream being copied.
struct Piece {
    std::uint64_t offset;
    std::uint32_t length;
};

}  // namespace vxole

struct CInterfaceOle::Impl {
    int fd = -1;
    std::uint64_t fileSize = 0;
    std::uint32_t sectorShift = 9;
    std::uint32_t sectorSize = 512;
    std::uint32_t sectorCount = 0;  // sectors that begin inside the file
    bool version3 = true;
    std::vector<std::uint32_t> fat;
    std::vector<vxole::DirEntry> dir;
    std::vector<vxole::Piece> workbook;  // where the workbook stream's bytes lie, in order
    std::uint32_t workbookSize = 0;
    // The size the directory gives the workbook stream (0 when no entry was found for it).
    std::uint64_t recordedSize = 0;
    std::vector<std::uint32_t> tableSectors;  // the allocation table's and DIFAT's sectors, as listed

    // What one read of the whole file finds under each sector size (index 0: 512 bytes,
    // 1: 4,096), for the searches that do not trust the header. Made on first use.
    struct TablePage {
        std::uint32_t page, sector, votes;
        bool selfMarked;  // the page lists its own sector as a table sector
    };
    struct Survey {
        std::vector<TablePage> tablePages;     // sectors that look like pages of the table
        std::vector<std::uint32_t> roots;      // the first sectors that begin with a root entry
        std::vector<std::uint32_t> globals;    // the first sectors that begin with a globals BOF
        bool globalsComplete = true;           // false when more such sectors were left unlisted
    };
    mutable bool surveyed = false;
    mutable Survey surveys[2];

    ~Impl() {
        if (fd >= 0) ::close(fd);
    }

    // The file's bytes with a text-mode transfer undone, when it was (else empty: the file is
    // read as it is).
    std::vector<std::uint8_t> image;
    bool inMemory = false;
    std::uint64_t rawSize = 0;  // the length of the bytes read (the file's, or the image's)
    // A run of bytes inserted into the file or lost from it: from the compound file's offset
    // shiftAt on, its bytes lie shiftBy bytes further on in the bytes read (before it they
    // lie where they are). fileSize is the compound file's length so seen.
    std::uint64_t shiftAt = UINT64_MAX;
    std::int64_t shiftBy = 0;
    // Bytes of the compound file that a moved run leaves unknown, [unknownAt, unknownEnd): the
    // table entries and directory entries that hold any of them are not read.
    std::uint64_t unknownAt = 0, unknownEnd = 0;
    bool runInStructures = false;  // the run lies inside the allocation table or the directory
    // The file's size, or the places of its table pages and directory, say that a run of
    // bytes was inserted or lost, whether or not the run was then found.
    bool runSeen = false;
    // The places of the compound file, [runFrom, runTo], that read as well as shiftAt for a
    // run of lost bytes: it may lie at any of them.
    std::uint64_t runFrom = 0, runTo = 0;
    std::size_t crsChecked = 0;  // CRs put back before a place of the file that checked out
    // Stretches of the bytes read, [begin, end), whose CRs were put back where nothing could
    // check them (see CCrRestorer::GetUnsure).
    std::vector<std::pair<std::uint64_t, std::uint64_t>> unsure;
    mutable std::uint64_t bytesRead = 0;  // asked of the file (or its image) so far

    // Reads up to n bytes of the file as it is; returns how many were read.
    std::size_t ReadRaw(std::uint64_t offset, std::uint8_t* out, std::size_t n) const {
        bytesRead += n;
        if (inMemory) {
            if (offset >= image.size()) return 0;
            const std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(n, image.size() - offset));
            std::memcpy(out, image.data() + offset, got);
            return got;
        }
        std::size_t done = 0;
        while (done < n) {
            ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    }

    bool IsUnknown(std::uint64_t offset, std::uint64_t n) const { return offset < unknownEnd && offset + n > unknownAt; }

    // True when the bytes read are the file's own, holes and all.
    bool ReadsFileAsItIs() const { return !inMemory && shiftAt == UINT64_MAX; }

    // Reads the workbook stream's pieces, in order, into out; false (out emptied) when the file
    // ends before them.
    bool ReadStream(std::vector<std::uint8_t>& out) const {
        out.resize(workbookSize);
        std::size_t at = 0;
        for (const vxole::Piece& p : workbook) {
            if (ReadAt(p.offset, out.data() + at, p.length) != p.length) {
                out.clear();
                return false;
            }
            at += p.length;
        }
        return true;
    }

    // Reads up to n bytes at offset of the compound file; returns how many were read (short
    // at the end of file).
    std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n) const {
        auto* out = static_cast<std::uint8_t*>(buffer);
        if (offset >= fileSize) return 0;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, fileSize - offset));
        std::size_t done = 0;
        if (offset < shiftAt) {
            const std::size_t before = static_cast<std::size_t>(std::min<std::uint64_t>(n, shiftAt - offset));
            done = ReadRaw(offset, out, before);
            if (done < before) return done;
        }
        if (done < n) {
            const std::uint64_t from = static_cast<std::uint64_t>(static_cast<std::int64_t>(offset + done) + shiftBy);
            done += ReadRaw(from, out + done, n - done);
        }
        return done;
    }

    std::uint64_t SectorOffset(std::uint32_t sector) const {
        return (static_cast<std::uint64_t>(sector) + 1) << sectorShift;
    }

    bool IsFileSector(std::uint32_t sector) const { return sector < vxcfb::kMaxRegSect && sector < sectorCount; }

    // Reads one whole sector; bytes past the end of the file are set to fill.
    void ReadSector(std::uint32_t sector, std::vector<std::uint8_t>& out, std::uint8_t fill) const {
        out.assign(sectorSize, fill);
        std::size_t got = ReadAt(SectorOffset(sector), out.data(), sectorSize);
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(got), out.end(), fill);
    }

    // Follows a chain of the allocation table from start. Stops after maxSectors sectors, at a
    // marker, at a sector outside the file or the table, or when the chain loops (a chain
    // cannot be longer than the number of sectors). Returns true when the chain ended cleanly
    // (end-of-chain marker or maxSectors reached).
    bool FollowChain(std::uint32_t start, std::size_t maxSectors, std::vector<std::uint32_t>& out) const {
        out.clear();
        std::size_t limit = std::min<std::size_t>(maxSectors, std::min<std::size_t>(sectorCount, fat.size()));
        std::vector<bool> seen(std::min<std::size_t>(sectorCount, fat.size()), false);
        std::uint32_t s = start;
        while (out.size() < limit) {
            if (s == vxcfb::kEndOfChain) return true;
            if (!IsFileSector(s) || s >= fat.size() || seen[s]) return false;
            seen[s] = true;
            out.push_back(s);
            s = fat[s];
        }
        return out.size() == maxSectors || s == vxcfb::kEndOfChain;
    }
};

namespace vxole {

// Sets the sector size and the number of sectors that begin inside the file. False when the
// file holds no sector of that size.
bool SetGeometry(CInterfaceOle::Impl& im, std::uint32_t shift);

// True when the directory entry is a root entry.
bool BeginsWithRootEntry(const std::uint8_t* e);

// Reads the directory from its chain. False when the chain or its root entry is unusable.
bool LoadDirectory(CInterfaceOle::Impl& im, std::uint32_t firstDir);

// The directory index of the workbook stream; dir.size() when none.
std::size_t FindWorkbookEntry(const CInterfaceOle::Impl& im);

// Maps the workbook stream's bytes to file offsets. firstMiniFat may be kEndOfChain when it
// is unknown; a small stream then cannot be mapped.
EErrorCode MapStream(CInterfaceOle::Impl& im, const DirEntry& wb, std::uint32_t firstMiniFat);

// Reads the allocation table through the header's DIFAT. False when no table sector can be
// read.
bool LoadTableFromHeader(CInterfaceOle::Impl& im, const std::uint8_t* header);


// What a stream's sectors are pieced from.
struct Assembly {
    std::vector<std::uint32_t> sectors;
    std::uint64_t length = 0;
    bool byRecords = false;  // some sector was placed by record continuity
};

// The sectors that belong to structures other than the stream being pieced together (see
// InterfaceOle.cpp), one mark per sector.
std::vector<std::uint8_t> ClaimedSectors(const CInterfaceOle::Impl& im, const std::vector<std::uint32_t>& tableSectors,
                                         std::uint32_t firstDir, std::uint32_t firstMiniFat, std::size_t skipEntry);

// Pieces a stream together from start, along its chain and by record continuity where it
// breaks (see InterfaceOle.cpp).
Assembly AssembleStream(const CInterfaceOle::Impl& im, std::uint32_t start, std::uint64_t sizeHint,
                        const std::vector<std::uint8_t>& claimed, bool searchAll = true);

// The first sector that begins with a workbook-globals BOF and that no other structure
// claims; kFreeSect when none.
std::uint32_t FindGlobalsSector(const CInterfaceOle::Impl& im, const std::vector<std::uint8_t>& claimed);

void SetPieces(CInterfaceOle::Impl& im, const Assembly& a);

// True when the stream's chain ends right after the sectors its size needs.
bool ChainEndsAtSize(const CInterfaceOle::Impl& im, const DirEntry& wb);

// True when the workbook stream as mapped begins with a BOF record.
bool BeginsWithBof(const CInterfaceOle::Impl& im);

// Loads the header's table and directory and maps the workbook stream along its chain. False
// unless all of it checks out whole.
bool MapWholeStream(CInterfaceOle::Impl& im, const std::uint8_t* header, std::uint32_t shift);

// Reads the workbook stream as mapped; false when the file ends before it.
bool ReadMappedStream(const CInterfaceOle::Impl& im, std::vector<std::uint8_t>& stream);

}  // namespace vxole
