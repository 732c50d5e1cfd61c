#include "platform/ole/BiffRecordKinds.h"

#include <algorithm>

namespace {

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

bool VxIsKnownBiffKind(std::uint16_t id) {
    if (id >= 0x1001 && id <= 0x1068) return true;
    const RecordKind* end = kRecordKinds + sizeof kRecordKinds / sizeof kRecordKinds[0];
    const RecordKind* k = std::lower_bound(kRecordKinds, end, id, [](const RecordKind& r, std::uint16_t v) { return r.id < v; });
    return k != end && k->id == id;
}

bool VxMayBeBiffRecord(std::uint16_t id, std::uint32_t length) {
    return VxIsPlausibleBiffRecord(id, length) || (id != 0 && id < 0x1200 && length <= kVxMaxBiffRecordBody && !VxIsKnownBiffKind(id));
}

bool VxIsPlausibleBiffRecord(std::uint16_t id, std::uint32_t length) {
    if (length > kVxMaxBiffRecordBody) return false;
    if (id >= 0x1001 && id <= 0x1068) return true;  // chart records
    const RecordKind* end = kRecordKinds + sizeof kRecordKinds / sizeof kRecordKinds[0];
    const RecordKind* k = std::lower_bound(kRecordKinds, end, id, [](const RecordKind& r, std::uint16_t v) { return r.id < v; });
    return k != end && k->id == id && length >= k->minLength && length <= k->maxLength;
}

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
