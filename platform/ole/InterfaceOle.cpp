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

namespace {

using namespace vxcfb;

constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::uint32_t kMiniSectorShift = 6;
constexpr std::uint32_t kMaxRecordBody = 8224;  // the longest body of a BIFF8 record

enum : std::uint8_t { kTypeStorage = 1, kTypeStream = 2, kTypeRoot = 5 };

// True when the sector begins with a BIFF8 BOF of workbook globals.
bool BeginsWithGlobalsBof(const std::uint8_t* p) {
    return Le16(p) == 0x0809 && (Le16(p + 2) == 16 || Le16(p + 2) == 8) && Le16(p + 4) == 0x0600 && Le16(p + 6) == 0x0005;
}

// BIFF8 record kinds the reader knows. Cell, row and format records, which a sheet holds
// by the thousand, have the body lengths their kind fixes; writers differ on the lengths of
// the other kinds, which may therefore have any length a record can have.
struct RecordKind {
    std::uint16_t id;
    std::uint16_t minLength;
    std::uint16_t maxLength;
};

constexpr std::uint16_t kAny = 8224;

// Sorted by id.
constexpr RecordKind kRecordKinds[] = {
    {0x0006, 20, kAny},  // FORMULA
    {0x000A, 0, 0},      // EOF
    {0x000C, 0, kAny},      // CALCCOUNT
    {0x000D, 0, kAny},      // CALCMODE
    {0x000E, 0, kAny},      // PRECISION
    {0x000F, 0, kAny},      // REFMODE
    {0x0010, 0, kAny},      // DELTA
    {0x0011, 0, kAny},      // ITERATION
    {0x0012, 0, kAny},      // PROTECT
    {0x0013, 0, kAny},      // PASSWORD
    {0x0014, 0, kAny},   // HEADER
    {0x0015, 0, kAny},   // FOOTER
    {0x0017, 0, kAny},   // EXTERNSHEET
    {0x0018, 0, kAny},  // NAME
    {0x0019, 0, kAny},      // WINDOWPROTECT
    {0x001A, 0, kAny},   // VERTICALPAGEBREAKS
    {0x001B, 0, kAny},   // HORIZONTALPAGEBREAKS
    {0x001C, 0, kAny},   // NOTE
    {0x001D, 0, kAny},   // SELECTION
    {0x0022, 0, kAny},      // DATE1904
    {0x0023, 0, kAny},   // EXTERNNAME
    {0x0026, 0, kAny},      // LEFTMARGIN
    {0x0027, 0, kAny},      // RIGHTMARGIN
    {0x0028, 0, kAny},      // TOPMARGIN
    {0x0029, 0, kAny},      // BOTTOMMARGIN
    {0x002A, 0, kAny},      // PRINTHEADERS
    {0x002B, 0, kAny},      // PRINTGRIDLINES
    {0x002F, 0, kAny},   // FILEPASS
    {0x0031, 0, kAny},  // FONT
    {0x003C, 0, kAny},   // CONTINUE
    {0x003D, 0, kAny},    // WINDOW1
    {0x0040, 0, kAny},      // BACKUP
    {0x0041, 0, kAny},    // PANE
    {0x0042, 0, kAny},      // CODEPAGE
    {0x004D, 0, kAny},   // PLS
    {0x0050, 0, kAny},   // DCON
    {0x0051, 0, kAny},   // DCONREF
    {0x0052, 0, kAny},   // DCONNAME
    {0x0055, 0, kAny},      // DEFCOLWIDTH
    {0x0059, 0, kAny},      // XCT
    {0x005A, 0, kAny},   // CRN
    {0x005B, 0, kAny},   // FILESHARING
    {0x005C, 0, kAny},    // WRITEACCESS
    {0x005D, 0, kAny},   // OBJ
    {0x005E, 0, kAny},      // UNCALCED
    {0x005F, 0, kAny},      // SAVERECALC
    {0x0060, 0, kAny},      // TEMPLATE
    {0x0063, 0, kAny},      // OBJPROTECT
    {0x007D, 0, kAny},    // COLINFO
    {0x007F, 0, kAny},   // IMDATA
    {0x0080, 0, kAny},      // GUTS
    {0x0081, 0, kAny},      // WSBOOL
    {0x0082, 0, kAny},      // GRIDSET
    {0x0083, 0, kAny},      // HCENTER
    {0x0084, 0, kAny},      // VCENTER
    {0x0085, 0, kAny},   // BOUNDSHEET
    {0x0086, 0, kAny},      // WRITEPROT
    {0x008C, 0, kAny},      // COUNTRY
    {0x008D, 0, kAny},      // HIDEOBJ
    {0x0090, 0, kAny},   // SORT
    {0x0092, 0, kAny},   // PALETTE
    {0x0099, 0, kAny},      // STANDARDWIDTH
    {0x009B, 0, kAny},      // FILTERMODE
    {0x009C, 0, kAny},      // FNGROUPCOUNT
    {0x009D, 0, kAny},      // AUTOFILTERINFO
    {0x009E, 0, kAny},   // AUTOFILTER
    {0x00A0, 0, kAny},      // SCL
    {0x00A1, 0, kAny},    // SETUP
    {0x00A9, 0, kAny},   // COORDLIST
    {0x00AB, 0, kAny},    // GCW
    {0x00AE, 0, kAny},   // SCENMAN
    {0x00AF, 0, kAny},   // SCENARIO
    {0x00B0, 0, kAny},   // SXVIEW
    {0x00B1, 0, kAny},   // SXVD
    {0x00B2, 0, kAny},   // SXVI
    {0x00B4, 0, kAny},   // SXIVD
    {0x00B5, 0, kAny},   // SXLI
    {0x00B6, 0, kAny},   // SXPI
    {0x00B8, 0, kAny},   // DOCROUTE
    {0x00B9, 0, kAny},   // RECIPNAME
    {0x00BD, 12, kAny},  // MULRK
    {0x00BE, 6, kAny},   // MULBLANK
    {0x00C1, 0, kAny},      // MMS
    {0x00C5, 0, kAny},   // SXDI
    {0x00C6, 0, kAny},   // SXDB
    {0x00C7, 0, kAny},   // SXFDB
    {0x00C8, 0, kAny},   // SXDBB
    {0x00C9, 0, kAny},   // SXNUM
    {0x00CA, 0, kAny},   // SXBOOL
    {0x00CB, 0, kAny},   // SXERR
    {0x00CC, 0, kAny},   // SXINT
    {0x00CD, 0, kAny},   // SXSTRING
    {0x00CE, 0, kAny},   // SXDTR
    {0x00CF, 0, kAny},   // SXNIL
    {0x00D0, 0, kAny},   // SXTBL
    {0x00D1, 0, kAny},   // SXTBRGIITM
    {0x00D2, 0, kAny},   // SXTBPG
    {0x00D3, 0, kAny},      // OBPROJ
    {0x00D5, 0, kAny},   // SXIDSTM
    {0x00D6, 0, kAny},   // RSTRING
    {0x00D7, 0, kAny},   // DBCELL
    {0x00DA, 0, kAny},      // BOOKBOOL
    {0x00DC, 0, kAny},   // SXEXT
    {0x00DD, 0, kAny},      // SCENPROTECT
    {0x00DE, 0, kAny},   // OLESIZE
    {0x00DF, 0, kAny},   // UDDESC
    {0x00E0, 20, 20},    // XF
    {0x00E1, 0, kAny},      // INTERFACEHDR
    {0x00E2, 0, kAny},      // INTERFACEEND
    {0x00E3, 0, kAny},   // SXVS
    {0x00E5, 0, kAny},   // MERGEDCELLS
    {0x00E9, 0, kAny},   // BKHIM
    {0x00EB, 0, kAny},   // MSODRAWINGGROUP
    {0x00EC, 0, kAny},   // MSODRAWING
    {0x00ED, 0, kAny},   // MSODRAWINGSELECTION
    {0x00EF, 0, kAny},   // PHONETICINFO
    {0x00F0, 0, kAny},   // SXRULE
    {0x00F1, 0, kAny},   // SXEX
    {0x00F2, 0, kAny},   // SXFILT
    {0x00F4, 0, kAny},   // SXDXF
    {0x00F5, 0, kAny},   // SXITM
    {0x00F6, 0, kAny},   // SXNAME
    {0x00F7, 0, kAny},   // SXSELECT
    {0x00F8, 0, kAny},   // SXPAIR
    {0x00F9, 0, kAny},   // SXFMLA
    {0x00FB, 0, kAny},   // SXFORMAT
    {0x00FC, 8, kAny},   // SST
    {0x00FD, 10, 10},    // LABELSST
    {0x00FF, 0, kAny},   // EXTSST
    {0x0100, 0, kAny},   // SXVDEX
    {0x0103, 0, kAny},   // SXFORMULA
    {0x0122, 0, kAny},   // SXDBEX
    {0x013D, 0, kAny},   // TABID
    {0x0160, 0, kAny},      // USESELFS
    {0x0161, 0, kAny},      // DSF
    {0x0162, 0, kAny},   // XL5MODIFY
    {0x01A5, 0, kAny},   // FILESHARING2
    {0x01A9, 0, kAny},   // USERBVIEW
    {0x01AA, 0, kAny},   // USERSVIEWBEGIN
    {0x01AB, 0, kAny},   // USERSVIEWEND
    {0x01AD, 0, kAny},   // QSI
    {0x01AE, 0, kAny},   // SUPBOOK
    {0x01AF, 0, kAny},      // PROT4REV
    {0x01B0, 0, kAny},   // CONDFMT
    {0x01B1, 0, kAny},   // CF
    {0x01B2, 0, kAny},  // DVAL
    {0x01B5, 0, kAny},   // DCONBIN
    {0x01B6, 0, kAny},    // TXO
    {0x01B7, 0, kAny},      // REFRESHALL
    {0x01B8, 0, kAny},   // HLINK
    {0x01BA, 0, kAny},   // CODENAME
    {0x01BB, 0, kAny},   // SXFDBTYPE
    {0x01BC, 0, kAny},      // PROT4REVPASS
    {0x01BE, 0, kAny},   // DV
    {0x01C0, 0, kAny},      // EXCEL9FILE
    {0x01C1, 0, kAny},      // RECALCID
    {0x0200, 10, 14},    // DIMENSIONS
    {0x0201, 6, 6},      // BLANK
    {0x0203, 14, 14},    // NUMBER
    {0x0204, 0, kAny},   // LABEL
    {0x0205, 8, 8},      // BOOLERR
    {0x0207, 0, kAny},   // STRING
    {0x0208, 16, 16},    // ROW
    {0x020B, 0, kAny},  // INDEX
    {0x0218, 0, kAny},  // NAME
    {0x0221, 0, kAny},  // ARRAY
    {0x0223, 0, kAny},   // EXTERNNAME
    {0x0225, 0, kAny},      // DEFAULTROWHEIGHT
    {0x0231, 0, kAny},  // FONT
    {0x0236, 16, 16},    // TABLE
    {0x023E, 0, kAny},    // WINDOW2
    {0x027E, 10, 10},    // RK
    {0x0293, 0, kAny},   // STYLE
    {0x0406, 20, kAny},  // FORMULA
    {0x041E, 0, kAny},   // FORMAT
    {0x04BC, 0, kAny},  // SHRFMLA
    {0x0800, 0, kAny},  // HLINKTOOLTIP
    {0x0801, 0, kAny},   // WEBPUB
    {0x0802, 0, kAny},   // QSISXTAG
    {0x0803, 0, kAny},   // DBQUERYEXT
    {0x0804, 0, kAny},   // EXTSTRING
    {0x0805, 0, kAny},   // TXTQUERY
    {0x0806, 0, kAny},   // QSIR
    {0x0807, 0, kAny},   // QSIF
    {0x0809, 8, 16},     // BOF
    {0x080A, 0, kAny},   // OLEDBCONN
    {0x080B, 0, kAny},   // WOPT
    {0x080C, 0, kAny},   // SXVIEWEX
    {0x080D, 0, kAny},   // SXTH
    {0x080E, 0, kAny},   // SXPIEX
    {0x080F, 0, kAny},   // SXVDTEX
    {0x0810, 0, kAny},   // SXVIEWEX9
    {0x0812, 0, kAny},   // CONTINUEFRT
    {0x0813, 0, kAny},   // REALTIMEDATA
    {0x0850, 0, kAny},   // CHARTFRTINFO
    {0x0851, 0, kAny},   // FRTWRAPPER
    {0x0852, 0, kAny},   // STARTBLOCK
    {0x0853, 0, kAny},   // ENDBLOCK
    {0x0854, 0, kAny},   // STARTOBJECT
    {0x0855, 0, kAny},   // ENDOBJECT
    {0x0856, 0, kAny},   // CATLAB
    {0x0857, 0, kAny},   // YMULT
    {0x0858, 0, kAny},   // SXVIEWLINK
    {0x0859, 0, kAny},   // PIVOTCHARTBITS
    {0x085A, 0, kAny},   // FRTFONTLIST
    {0x0862, 0, kAny},   // SHEETEXT
    {0x0863, 0, kAny},   // BOOKEXT
    {0x0864, 0, kAny},   // SXADDL
    {0x0865, 0, kAny},   // CRERR
    {0x0866, 0, kAny},   // HFPICTURE
    {0x0867, 0, kAny},   // FEATHDR
    {0x0868, 0, kAny},   // FEAT
    {0x086A, 0, kAny},   // DATALABEXT
    {0x086B, 0, kAny},   // DATALABEXTCONTENTS
    {0x086C, 0, kAny},   // CELLWATCH
    {0x0871, 0, kAny},   // FEATHDR11
    {0x0872, 0, kAny},   // FEAT11
    {0x0874, 0, kAny},   // DROPDOWNOBJIDS
    {0x0875, 0, kAny},   // CONTINUEFRT11
    {0x0876, 0, kAny},   // DCONN
    {0x0877, 0, kAny},   // LIST12
    {0x0878, 0, kAny},   // FEAT12
    {0x0879, 0, kAny},   // CONDFMT12
    {0x087A, 0, kAny},   // CF12
    {0x087B, 0, kAny},   // CFEX
    {0x087C, 0, kAny},   // XFCRC
    {0x087D, 0, kAny},   // XFEXT
    {0x087E, 0, kAny},   // AUTOFILTER12
    {0x087F, 0, kAny},   // CONTINUEFRT12
    {0x0884, 0, kAny},   // MDTINFO
    {0x0885, 0, kAny},   // MDXSTR
    {0x0886, 0, kAny},   // MDXTUPLE
    {0x0887, 0, kAny},   // MDXSET
    {0x0888, 0, kAny},   // MDXPROP
    {0x0889, 0, kAny},   // MDXKPI
    {0x088A, 0, kAny},   // MDB
    {0x088B, 0, kAny},   // PLV
    {0x088C, 0, kAny},   // COMPAT12
    {0x088D, 0, kAny},   // DXF
    {0x088E, 0, kAny},   // TABLESTYLES
    {0x088F, 0, kAny},   // TABLESTYLE
    {0x0890, 0, kAny},   // TABLESTYLEELEMENT
    {0x0892, 0, kAny},   // STYLEEXT
    {0x0893, 0, kAny},   // NAMEPUBLISH
    {0x0894, 0, kAny},   // NAMECMT
    {0x0895, 0, kAny},   // SORTDATA
    {0x0896, 0, kAny},   // THEME
    {0x0897, 0, kAny},   // GUIDTYPELIB
    {0x0898, 0, kAny},   // FNGRP12
    {0x0899, 0, kAny},   // NAMEFNGRP12
    {0x089A, 0, kAny},   // MTRSETTINGS
    {0x089B, 0, kAny},   // COMPRESSPICTURES
    {0x089C, 0, kAny},   // HEADERFOOTER
    {0x089D, 0, kAny},   // CRTLAYOUT12
    {0x089E, 0, kAny},   // CRTMLFRT
    {0x089F, 0, kAny},   // CRTMLFRTCONTINUE
    {0x08A3, 0, kAny},   // FORCEFULLCALCULATION
    {0x08A4, 0, kAny},   // SHAPEPROPSSTREAM
    {0x08A5, 0, kAny},   // TEXTPROPSSTREAM
    {0x08A6, 0, kAny},   // RICHTEXTSTREAM
    {0x08A7, 0, kAny},   // CRTLAYOUT12A
};

}  // namespace

namespace {

bool IsKnownKind(std::uint16_t id);

}  // namespace

bool VxMayBeBiffRecord(std::uint16_t id, std::uint32_t length) {
    return VxIsPlausibleBiffRecord(id, length) || (id != 0 && id < 0x1200 && length <= kMaxRecordBody && !IsKnownKind(id));
}

namespace {

bool IsKnownKind(std::uint16_t id) {
    if (id >= 0x1001 && id <= 0x1068) return true;
    const RecordKind* end = kRecordKinds + sizeof kRecordKinds / sizeof kRecordKinds[0];
    const RecordKind* k = std::lower_bound(kRecordKinds, end, id, [](const RecordKind& r, std::uint16_t v) { return r.id < v; });
    return k != end && k->id == id;
}

}  // namespace

bool VxIsPlausibleBiffRecord(std::uint16_t id, std::uint32_t length) {
    if (length > kMaxRecordBody) return false;
    if (id >= 0x1001 && id <= 0x1068) return true;  // chart records
    const RecordKind* end = kRecordKinds + sizeof kRecordKinds / sizeof kRecordKinds[0];
    const RecordKind* k = std::lower_bound(kRecordKinds, end, id, [](const RecordKind& r, std::uint16_t v) { return r.id < v; });
    return k != end && k->id == id && length >= k->minLength && length <= k->maxLength;
}

namespace {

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

struct CInterfaceOle::Impl {
    int fd = -1;
    std::uint64_t fileSize = 0;
    std::uint32_t sectorShift = 9;
    std::uint32_t sectorSize = 512;
    std::uint32_t sectorCount = 0;  // sectors that begin inside the file
    bool version3 = true;
    std::vector<std::uint32_t> fat;
    std::vector<DirEntry> dir;
    std::vector<Piece> workbook;  // where the workbook stream's bytes lie, in order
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
        for (const Piece& p : workbook) {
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

    bool IsFileSector(std::uint32_t sector) const { return sector < kMaxRegSect && sector < sectorCount; }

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
            if (s == kEndOfChain) return true;
            if (!IsFileSector(s) || s >= fat.size() || seen[s]) return false;
            seen[s] = true;
            out.push_back(s);
            s = fat[s];
        }
        return out.size() == maxSectors || s == kEndOfChain;
    }
};

CInterfaceOle::CInterfaceOle() : m_impl(nullptr), m_parseError(eOleNotParsed), m_hasWorkbook(false) {}

CInterfaceOle::~CInterfaceOle() { delete m_impl; }

void CInterfaceOle::SetFileNameSrc(const std::filesystem::path& source) { m_source = source; }

std::uint32_t CInterfaceOle::GetParseError() const { return m_parseError; }

std::int32_t CInterfaceOle::AnalizeFileStructureOle() const { return (m_parseError == eOleOk && m_hasWorkbook) ? 1 : 0; }

std::uint64_t CInterfaceOle::GetBytesRead() const { return m_impl ? m_impl->bytesRead : 0; }

std::uint64_t CInterfaceOle::GetWorkbookRecordedSize() const { return m_impl && m_hasWorkbook ? m_impl->recordedSize : 0; }

std::size_t CInterfaceOle::GetWorkbookPieceCount() const { return m_impl && m_hasWorkbook ? m_impl->workbook.size() : 0; }

namespace {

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

// Counts the known records that start in the bytes from 'from' on. True when records that
// may stand there run on to the end of the bytes (the last one may go past it).
bool RecordsRunOn(const std::uint8_t* p, std::size_t n, std::size_t from, std::uint32_t& count,
                  std::int32_t* pFirstRow = nullptr) {
    count = 0;
    std::size_t at = from;
    std::uint16_t previous = 0;
    bool rowKnown = false;
    while (at + 4 <= n) {
        const std::uint16_t id = Le16(p + at), len = Le16(p + at + 2);
        // Zeros after an EOF up to the end: the padding after the stream's last record.
        if (id == 0 && len == 0 && previous == 0x000A && std::all_of(p + at, p + n, [](std::uint8_t b) { return b == 0; }))
            return true;
        if (!MayBeRecord(id, len)) return false;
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

// The first offset of p[from, n) where at least three plausible records follow one another
// (or fewer that run to the end). n when there is none.
std::size_t Resynchronise(const std::uint8_t* p, std::size_t n, std::size_t from) {
    for (std::size_t at = from; at + 4 <= n; ++at) {
        std::size_t k = at;
        int run = 0;
        while (run < 3 && k + 4 <= n && VxIsPlausibleBiffRecord(Le16(p + k), Le16(p + k + 2))) {
            k += 4u + Le16(p + k + 2);
            ++run;
        }
        if (run >= 3 || (run >= 1 && k + 4 > n && Le16(p + at) != 0)) return at;
    }
    return n;
}

// Moves the walk over newly appended bytes.
void Advance(WalkState& w, const std::uint8_t* bytes, std::size_t n) {
    w.carry.insert(w.carry.end(), bytes, bytes + n);
    const std::uint8_t* p = w.carry.data();
    const std::size_t size = w.carry.size();
    std::size_t at = 0;
    if (w.lost) {
        at = Resynchronise(p, size, 0);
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
        if (VxIsPlausibleBiffRecord(id, len)) w.lastGoodEnd = w.base + at;
        w.atEof = id == 0x000A;
    }
    if (at < size) w.atEof = false;
    w.base += at;
    w.carry.erase(w.carry.begin(), w.carry.begin() + static_cast<std::ptrdiff_t>(at));
}

// How many bytes of the record that crosses into the next sector lie in that sector, and
// whether they can be told at all: false when the walk is lost or the carried bytes hold no
// whole header yet (the sector's first bytes complete it).
bool CrossingRecordTail(const WalkState& w, std::size_t& tail) {
    if (w.lost || w.carry.size() < 4) return false;
    tail = 4u + Le16(w.carry.data() + 2) - w.carry.size();
    return true;
}

// Where the strings stand at the end of the carried bytes, when the record that crosses into
// the next sector is the shared-string table or one of its CONTINUE records. When only part
// of the next record's header was read after the table, the sector that completes it tells
// whether a CONTINUE goes on with the strings: true, with the cursor at the table's end.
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
    out.headers = out.good = out.bad = 0;
    return true;
}

// How well a sector continues the walk: -1 when its bytes cannot follow, 0 when nothing can
// be told (the record being continued covers the whole sector, or the walk is lost), else
// 1 + the number of plausible records that begin in it.
int Continuation(const WalkState& w, const std::uint8_t* sector, std::uint32_t size, std::int32_t* pFirstRow = nullptr) {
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
        from = have == 0 ? 0 : 4u + len - have;
    }
    if (from + 4 > size) return 0;
    std::uint32_t count = 0;
    if (!RecordsRunOn(sector, size, from, count, pFirstRow)) return -1;
    return static_cast<int>(count) + 1;
}

// What a stream's sectors are pieced from.
struct Assembly {
    std::vector<std::uint32_t> sectors;
    std::uint64_t length = 0;
    bool byRecords = false;  // some sector was placed by record continuity
};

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
                        const std::vector<std::uint8_t>& claimed, bool searchAll = true) {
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
constexpr std::uint32_t kMaxMovedRun = 64;
// The most sector boundaries at which such a run is tried.
constexpr std::uint32_t kMaxShiftTries = 1u << 14;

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

// A transfer in text mode that took the CR out of every CR LF pair: the file's structures
// tell where a CR is missing (see CCrRestorer). Tried only where the file is not whole
// sectors, or where the header's table, directory and workbook chain do not check out as they
// lie. undone gets the bytes with the CRs put back; false (and nothing) when none was.
bool PutBackLostCrs(CInterfaceOle::Impl& im, std::vector<std::uint8_t>& undone);
bool PutBackReadsFurther(CInterfaceOle::Impl& im, const std::vector<std::uint8_t>& undone);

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

}  // namespace

bool VxIsFixedLengthBiffRecord(std::uint16_t id, std::uint16_t len) {
    switch (id) {
    case 0x0201: return len == 6;    // BLANK
    case 0x0203: return len == 14;   // NUMBER
    case 0x0205: return len == 8;    // BOOLERR
    case 0x0208: return len == 16;   // ROW
    case 0x027E: return len == 10;   // RK
    case 0x00FD: return len == 10;   // LABELSST
    case 0x00E0: return len == 20;   // XF
    case 0x0809: return len == 16;   // BOF
    case 0x0200: return len == 14;   // DIMENSIONS
    default: return false;
    }
}

namespace {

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

// Loads the header's table and directory and maps the workbook stream along its chain. False
// unless all of it checks out whole.
bool MapWholeStream(CInterfaceOle::Impl& im, const std::uint8_t* header, std::uint32_t shift) {
    if (!SetGeometry(im, shift) || !LoadTableFromHeader(im, header) || !LoadDirectory(im, Le32(header + 48))) return false;
    const std::size_t found = FindWorkbookEntry(im);
    return found != im.dir.size() && MapStream(im, im.dir[found], Le32(header + 60)) == eOleOk &&
           ChainEndsAtSize(im, im.dir[found]);
}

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
            if (IsKnownKind(id)) known = lastByte;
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
// file's own with a moved run looked for: its records run from its start to its end where the
// other's break, or it scores higher, or as high while the CRs made the file whole sectors
// (which a run inserted or lost at one place seldom leaves to a few LFs).
bool PutBackReadsFurther(CInterfaceOle::Impl& im, const std::vector<std::uint8_t>& undone) {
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
            if (lostCrs) take = im.crsChecked > 0 && PutBackReadsFurther(im, undone);
            if (!take && !lostCrs) {
                const std::uint16_t shift = Le16(undone.data() + 30);
                std::uint8_t asIs[kHeaderSize];
                if ((shift == 9 || shift == 12) && im.ReadAt(0, asIs, kHeaderSize) == kHeaderSize) {
                    const StreamScore before = WholeStreamScore(im, asIs, shift);
                    Impl trial;
                    trial.image = undone;
                    trial.inMemory = true;
                    trial.fileSize = trial.rawSize = undone.size();
                    take = WholeStreamScore(trial, undone.data(), shift) > before;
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
        if (shift == 9 || shift == 12) FindMovedRun(im, header, shift);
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
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    if (!m_impl || !m_hasWorkbook || m_impl->shiftAt == UINT64_MAX || m_impl->runInStructures) return ranges;
    const Impl& im = *m_impl;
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
