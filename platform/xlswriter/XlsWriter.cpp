#include "platform/xlswriter/XlsWriter.h"

#include "platform/xlswriter/BuiltInNumberFormats.h"
#include "platform/xlswriter/CompoundFileWriter.h"
#include "platform/process/VxInterruptCleanup.h"
#include "platform/xlswriter/SaveTarget.h"
#include "platform/system/VxSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <random>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include "platform/text/VxUtf8.h"

namespace {

constexpr size_t kMaxRecordData = 8224;

enum : uint16_t {
    kBOF = 0x0809, kEOF = 0x000A, kCONTINUE = 0x003C, kCODEPAGE = 0x0042, kWINDOW1 = 0x003D,
    kDATEMODE = 0x0022, kPRECISION = 0x000E, kFONT = 0x0031, kFORMAT = 0x041E, kXF = 0x00E0,
    kSTYLE = 0x0293, kPALETTE = 0x0092, kBOUNDSHEET = 0x0085, kSST = 0x00FC, kEXTSST = 0x00FF,
    kCOUNTRY = 0x008C, kINTERFACEHDR = 0x00E1, kINTERFACEEND = 0x00E2, kMMS = 0x00C1,
    kWRITEACCESS = 0x005C, kDSF = 0x0161, kTABID = 0x013D, kWINDOWPROTECT = 0x0019,
    kPROTECT = 0x0012, kPASSWORD = 0x0013, kBACKUP = 0x0040, kHIDEOBJ = 0x008D,
    kBOOKBOOL = 0x00DA, kUSESELFS = 0x0160, kCALCMODE = 0x000D, kCALCCOUNT = 0x000C,
    kREFMODE = 0x000F, kITERATION = 0x0011, kDELTA = 0x0010, kSAVERECALC = 0x005F,
    kDEFAULTROWHEIGHT = 0x0225, kWSBOOL = 0x0081, kDEFCOLWIDTH = 0x0055, kCOLINFO = 0x007D,
    kDIMENSIONS = 0x0200, kROW = 0x0208, kNUMBER = 0x0203, kLABELSST = 0x00FD, kBOOLERR = 0x0205,
    kBLANK = 0x0201, kFORMULA = 0x0006, kSTRING = 0x0207, kARRAY = 0x0221, kWINDOW2 = 0x023E,
    kMERGEDCELLS = 0x00E5,
};

// The number of style XFs every workbook starts with; cell XFs follow.
constexpr uint32_t kStyleXfCount = 15;
constexpr uint16_t kFirstCustomFormat = 164;

class Bytes {
public:
    std::vector<uint8_t> v;
    void u8(uint8_t x) { v.push_back(x); }
    void u16(uint16_t x) { const uint8_t b[2] = {uint8_t(x), uint8_t(x >> 8)}; put(b, 2); }
    void u32(uint32_t x) { const uint8_t b[4] = {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)}; put(b, 4); }
    void f64(double d) {
        uint64_t x;
        std::memcpy(&x, &d, 8);
        uint8_t b[8];
        for (int i = 0; i < 8; ++i) b[i] = uint8_t(x >> (8 * i));
        put(b, 8);
    }
    // A few bytes at the end: room is made first, so each byte is a plain store.
    void put(const uint8_t* p, size_t n) {
        if (v.capacity() - v.size() < n) v.reserve(std::max<size_t>(256, 2 * v.capacity() + n));
        for (size_t i = 0; i < n; ++i) v.push_back(p[i]);
    }
    void raw(const std::vector<uint8_t>& b) { v.insert(v.end(), b.begin(), b.end()); }
    void zeros(size_t n) { v.insert(v.end(), n, 0); }
};

// UTF-16 units of a text (characters beyond the BMP become surrogate pairs).
std::u16string ToUtf16(const std::wstring& s) {
    std::u16string out;
    out.reserve(s.size());
    for (wchar_t wc : s) {
        uint32_t c = uint32_t(wc);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            out.push_back(char16_t(0xD800 + (c >> 10)));
            out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else if (c > 0x10FFFF) {
            out.push_back(u'\xFFFD');
        } else {
            out.push_back(char16_t(c));
        }
    }
    return out;
}

bool Fits8Bit(const std::u16string& s) {
    return std::all_of(s.begin(), s.end(), [](char16_t c) { return c <= 0xFF; });
}

void PutChars(Bytes& b, const std::u16string& s, bool wide) {
    const size_t at = b.v.size();
    b.v.resize(at + s.size() * (wide ? 2 : 1));
    uint8_t* p = b.v.data() + at;
    for (char16_t c : s) {
        *p++ = uint8_t(c);
        if (wide) *p++ = uint8_t(c >> 8);
    }
}

// ShortXLUnicodeString: 8-bit count, flags, characters (at most 255).
void PutShortString(Bytes& b, const std::wstring& text) {
    std::u16string s = ToUtf16(text).substr(0, 255);
    bool wide = !Fits8Bit(s);
    b.u8(uint8_t(s.size()));
    b.u8(wide ? 1 : 0);
    PutChars(b, s, wide);
}

// XLUnicodeString: 16-bit count, flags, characters (short enough for one record).
void PutString(Bytes& b, const std::wstring& text, size_t maxChars) {
    std::u16string s = ToUtf16(text).substr(0, maxChars);
    bool wide = !Fits8Bit(s);
    b.u16(uint16_t(s.size()));
    b.u8(wide ? 1 : 0);
    PutChars(b, s, wide);
}

class StreamWriter {
public:
    std::vector<uint8_t> out;
    // When set, Drain hands what out holds to sink and forgets it: a sheet is then written
    // block by block instead of being kept whole.
    std::function<bool(const uint8_t*, size_t)> sink;
    uint64_t drained = 0;
    bool failed = false;

    void Drain() {
        if (!sink || out.empty()) return;
        if (!failed && !sink(out.data(), out.size())) failed = true;
        drained += out.size();
        out.clear();
    }
    // Bytes written so far, drained ones included.
    uint64_t Size() const { return drained + out.size(); }

    size_t Record(uint16_t id, const std::vector<uint8_t>& body) {
        size_t at = out.size();
        size_t first = std::min(body.size(), kMaxRecordData);
        Header(id, first);
        out.insert(out.end(), body.begin(), body.begin() + first);
        for (size_t pos = first; pos < body.size(); pos += kMaxRecordData) {
            size_t n = std::min(body.size() - pos, kMaxRecordData);
            Header(kCONTINUE, n);
            out.insert(out.end(), body.begin() + pos, body.begin() + pos + n);
        }
        return at;
    }
    size_t Record(uint16_t id, const Bytes& body) { return Record(id, body.v); }

    void Header(uint16_t id, size_t len) {
        const uint8_t h[4] = {uint8_t(id), uint8_t(id >> 8), uint8_t(len), uint8_t(len >> 8)};
        out.insert(out.end(), h, h + 4);
    }
    void Patch32(size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i)); }
};

// Writes a record whose body is a header followed by strings, continuing in CONTINUE
// records as BIFF8 asks: a string's count and flags never split; when its characters split,
// the CONTINUE record starts with the flags byte again. Used for SST and STRING.
class ContinuedStringRecord {
public:
    ContinuedStringRecord(StreamWriter& w, uint16_t id) : m_w(w), m_id(id) {}

    void Raw(const std::vector<uint8_t>& b) { m_cur.insert(m_cur.end(), b.begin(), b.end()); }

    // Appends one string; returns its absolute stream offset and the offset of its start
    // within the record that holds it (counting the 4-byte header), for EXTSST.
    std::pair<uint32_t, uint16_t> String(const std::u16string& s) {
        bool wide = !Fits8Bit(s);
        if (m_cur.size() + 3 + (s.empty() ? 0 : (wide ? 2 : 1)) > kMaxRecordData) Flush();
        uint32_t abs = uint32_t(m_w.out.size() + 4 + m_cur.size());
        uint16_t inRec = uint16_t(4 + m_cur.size());
        m_cur.push_back(uint8_t(s.size())); m_cur.push_back(uint8_t(s.size() >> 8));
        m_cur.push_back(wide ? 1 : 0);
        size_t i = 0;
        const size_t unit = wide ? 2 : 1;
        while (i < s.size()) {
            size_t room = (kMaxRecordData - m_cur.size()) / unit;
            if (room == 0) {
                Flush();
                m_cur.push_back(wide ? 1 : 0);
                continue;
            }
            size_t n = std::min(room, s.size() - i);
            for (size_t k = 0; k < n; ++k) {
                m_cur.push_back(uint8_t(s[i + k]));
                if (wide) m_cur.push_back(uint8_t(s[i + k] >> 8));
            }
            i += n;
        }
        return {abs, inRec};
    }

    void Finish() { Flush(); }

private:
    void Flush() {
        if (m_cur.empty() && m_started) return;
        m_w.Header(m_started ? uint16_t(kCONTINUE) : m_id, m_cur.size());
        m_w.out.insert(m_w.out.end(), m_cur.begin(), m_cur.end());
        m_cur.clear();
        m_started = true;
    }

    StreamWriter& m_w;
    uint16_t m_id;
    std::vector<uint8_t> m_cur;
    bool m_started = false;
};

Bytes Bof(uint16_t type) {
    Bytes b;
    b.u16(0x0600); b.u16(type); b.u16(0x0DBB); b.u16(0x07CC);
    b.u32(0x000000C1); b.u32(0x00000306);
    return b;
}

Bytes U16Body(uint16_t x) { Bytes b; b.u16(x); return b; }

Bytes FontBody(const XlsFont& f) {
    Bytes b;
    b.u16(f.heightTwips);
    // Bit 0 repeats the weight for readers that still look at it.
    b.u16(uint16_t((f.bold ? 0x01 : 0) | (f.italic ? 0x02 : 0) | (f.strikeout ? 0x08 : 0)));
    b.u16(f.colorIndex);
    b.u16(f.bold ? 700 : 400);
    b.u16(0);
    b.u8(f.underline);
    b.u8(0);  // family
    b.u8(0);  // character set
    b.u8(0);
    PutShortString(b, f.name.empty() ? L"Arial" : f.name);
    return b;
}

uint8_t Color7(uint8_t c) { return c & 0x7F; }

Bytes XfBody(uint16_t font, uint16_t format, const XlsCellStyle& s, bool styleXf) {
    Bytes b;
    b.u16(font);
    b.u16(format);
    uint16_t prot = uint16_t(s.locked ? 1 : 0);
    prot |= styleXf ? uint16_t(0xFFF4) : uint16_t(0x0000);  // style XF: fStyle and parent 0xFFF
    b.u16(prot);
    b.u8(uint8_t((s.horizontalAlign & 7) | (s.wrap ? 0x08 : 0) | ((s.verticalAlign & 7) << 4)));
    b.u8(0);  // rotation
    b.u8(0);  // indent, shrink, merge, reading order
    b.u8(styleXf ? 0x00 : 0xF8);  // which attributes the XF sets itself
    uint32_t borders = uint32_t(s.left.style & 0xF) | uint32_t(s.right.style & 0xF) << 4 |
                       uint32_t(s.top.style & 0xF) << 8 | uint32_t(s.bottom.style & 0xF) << 12 |
                       uint32_t(s.left.style ? Color7(s.left.colorIndex) : 0) << 16 |
                       uint32_t(s.right.style ? Color7(s.right.colorIndex) : 0) << 23;
    const bool diagonal = s.diagonal.style && (s.diagonalDown || s.diagonalUp);
    if (diagonal) borders |= uint32_t(s.diagonalDown ? 1 : 0) << 30 | uint32_t(s.diagonalUp ? 1 : 0) << 31;
    b.u32(borders);
    uint32_t more = uint32_t(s.top.style ? Color7(s.top.colorIndex) : 0) |
                    uint32_t(s.bottom.style ? Color7(s.bottom.colorIndex) : 0) << 7 |
                    uint32_t(diagonal ? Color7(s.diagonal.colorIndex) : 0) << 14 |
                    uint32_t(diagonal ? s.diagonal.style & 0xF : 0) << 21 |
                    uint32_t(s.fillPattern & 0x3F) << 26;
    b.u32(more);
    uint8_t fg = s.fillPattern ? Color7(s.fillForeground) : 64;
    uint8_t bg = s.fillPattern ? Color7(s.fillBackground) : 65;
    b.u16(uint16_t(fg | (bg << 7)));
    return b;
}

// The cached result of a formula cell, as the 8 bytes of a FORMULA record.
void PutFormulaResult(Bytes& b, const XlsValue& v) {
    switch (v.kind) {
    case XlsValueKind::Number: b.f64(v.number); return;
    case XlsValueKind::Text:
        b.u8(v.text.empty() ? 3 : 0); b.zeros(5); b.u16(0xFFFF); return;
    case XlsValueKind::Boolean:
        b.u8(1); b.u8(0); b.u8(v.boolean ? 1 : 0); b.zeros(3); b.u16(0xFFFF); return;
    case XlsValueKind::Error:
        b.u8(2); b.u8(0); b.u8(v.error); b.zeros(3); b.u16(0xFFFF); return;
    case XlsValueKind::Blank:
        b.u8(3); b.zeros(5); b.u16(0xFFFF); return;
    }
}

struct SharedStrings {
    std::vector<std::u16string> list;
    std::unordered_map<std::u16string, uint32_t> index;
    uint32_t total = 0;
    uint32_t Add(const std::wstring& text) {
        ++total;
        scratch.clear();
        for (wchar_t wc : text) {
            uint32_t c = uint32_t(wc);
            if (c >= 0x10000 && c <= 0x10FFFF) {
                c -= 0x10000;
                scratch.push_back(char16_t(0xD800 + (c >> 10)));
                scratch.push_back(char16_t(0xDC00 + (c & 0x3FF)));
            } else {
                scratch.push_back(c > 0x10FFFF ? u'\xFFFD' : char16_t(c));
            }
        }
        if (scratch.size() > 32767) scratch.resize(32767);
        auto it = index.find(scratch);
        if (it != index.end()) return it->second;
        const uint32_t id = uint32_t(list.size());
        list.push_back(scratch);
        index.emplace(scratch, id);
        return id;
    }
    std::u16string scratch;
};

struct Layout {
    std::vector<uint16_t> fontIndex;    // book font -> written FONT index
    std::vector<uint16_t> formatIndex;  // book style -> format index
    std::vector<std::pair<uint16_t, std::wstring>> formats;
};

// The cells' extent as DIMENSIONS gives it (rows and columns one past the last).
struct SheetExtent {
    bool anyCell = false;
    uint32_t firstRow = 0, lastRow = 0;
    uint16_t firstCol = 255, lastCol = 0;
};

// Writes one sheet's substream. Without a sink on w the whole substream lands in w.out and
// DIMENSIONS is filled in at the end; with one, the substream is drained block by block and
// DIMENSIONS takes the extent given in known (a pass before found it). found, when given,
// receives the extent the cells have.
void WriteSheet(StreamWriter& w, const XlsSheet& sheet, bool selected, SharedStrings& sst, size_t styleCount,
                const SheetExtent* known = nullptr, SheetExtent* found = nullptr) {
    auto xf = [styleCount](uint32_t style) { return uint16_t(kStyleXfCount + (style < styleCount ? style : 0)); };

    w.Record(kBOF, Bof(0x0010));
    w.Record(kCALCMODE, U16Body(1));
    w.Record(kCALCCOUNT, U16Body(100));
    w.Record(kREFMODE, U16Body(1));
    w.Record(kITERATION, U16Body(0));
    { Bytes b; b.f64(0.001); w.Record(kDELTA, b); }
    w.Record(kSAVERECALC, U16Body(1));
    { Bytes b; b.u16(0); b.u16(255); w.Record(kDEFAULTROWHEIGHT, b); }
    w.Record(kWSBOOL, U16Body(0x04C1));
    w.Record(kDEFCOLWIDTH, U16Body(sheet.defaultColumnWidth));

    std::vector<XlsColumnInfo> cols = sheet.columns;
    std::sort(cols.begin(), cols.end(), [](const auto& a, const auto& b) { return a.firstCol < b.firstCol; });
    for (const XlsColumnInfo& c : cols) {
        if (c.firstCol > 255) continue;
        Bytes b;
        b.u16(c.firstCol);
        b.u16(std::min<uint16_t>(std::max(c.lastCol, c.firstCol), 255));
        b.u16(c.width);
        b.u16(xf(c.style));
        b.u16(c.hidden ? 1 : 0);
        b.u16(0);
        w.Record(kCOLINFO, b);
    }

    // About 24 bytes a cell: a stream kept whole takes its storage once.
    if (!w.sink)
        w.out.reserve(w.out.size() + 24 * (sheet.rowSource != nullptr ? sheet.rowSource->CellCountHint() : sheet.cells.size()));
    // DIMENSIONS is patched once every cell has been seen, unless the extent is known.
    const size_t dimensionsAt = w.out.size() + 4;
    {
        Bytes b;
        if (known != nullptr && known->anyCell) {
            b.u32(known->firstRow); b.u32(known->lastRow); b.u16(known->firstCol); b.u16(known->lastCol); b.u16(0);
        } else {
            b.zeros(14);
        }
        w.Record(kDIMENSIONS, b);
    }
    bool anyCell = false;
    uint32_t firstRow = 0, lastRow = 0;
    uint16_t firstCol = 255, lastCol = 0;

    // Rows in blocks of 32: the ROW records of a block, then its cells.
    StreamWriter rowRecords, cellRecords;
    long block = -1;
    auto flush = [&]() {
        w.out.insert(w.out.end(), rowRecords.out.begin(), rowRecords.out.end());
        w.out.insert(w.out.end(), cellRecords.out.begin(), cellRecords.out.end());
        rowRecords.out.clear();
        cellRecords.out.clear();
        w.Drain();
    };
    Bytes b;  // one record body at a time
    auto onRow = [&](uint32_t r, const XlsRowInfo* info, const XlsCell* const* cells, size_t count) {
        if (r > 0xFFFF) return;  // beyond the grid of the file format
        uint16_t extentFirst = 0, extentLast = 0;
        bool hasCells = false;
        for (size_t i = 0; i < count; ++i) {
            if (cells[i]->col > 255) continue;
            if (!hasCells) extentFirst = cells[i]->col;
            hasCells = true;
            extentLast = uint16_t(cells[i]->col + 1);
        }
        if (!hasCells && !info) return;
        if (long(r / 32) != block) {
            flush();
            block = r / 32;
        }
        b.v.clear();
        b.u16(uint16_t(r)); b.u16(extentFirst); b.u16(extentLast);
        bool custom = info && info->customHeight;
        b.u16(custom ? uint16_t(info->heightTwips & 0x7FFF) : uint16_t(0x80FF));
        b.u16(0); b.u16(0);
        uint32_t flags = 0x100;
        if (custom) flags |= 0x40;
        if (info && info->hidden) flags |= 0x20;
        if (info && info->hasStyle) flags |= 0x80 | uint32_t(xf(info->style) & 0xFFF) << 16;
        else flags |= uint32_t(kStyleXfCount) << 16;
        b.u32(flags);
        rowRecords.Record(kROW, b);
        if (!hasCells) return;
        if (!anyCell) firstRow = r;
        anyCell = true;
        lastRow = uint32_t(r) + 1;
        firstCol = std::min(firstCol, extentFirst);
        lastCol = std::max(lastCol, extentLast);

        StreamWriter& cw = cellRecords;
        for (size_t i = 0; i < count; ++i) {
            const XlsCell& c = *cells[i];
            if (c.col > 255) continue;
            if (!c.isArrayMember && c.formulaTokens.empty()) {
                // A value cell's record (most cells) goes to the stream in one piece.
                uint8_t rec[4 + 14];
                auto at16 = [&rec](size_t at, uint16_t x) { rec[at] = uint8_t(x); rec[at + 1] = uint8_t(x >> 8); };
                at16(4, uint16_t(r)); at16(6, c.col); at16(8, xf(c.style));
                uint16_t id = kBLANK;
                size_t len = 6;
                switch (c.value.kind) {
                case XlsValueKind::Number: {
                    uint64_t x;
                    std::memcpy(&x, &c.value.number, 8);
                    for (int k = 0; k < 8; ++k) rec[10 + k] = uint8_t(x >> (8 * k));
                    id = kNUMBER;
                    len = 14;
                    break;
                }
                case XlsValueKind::Text: {
                    const uint32_t n = sst.Add(c.value.text);
                    at16(10, uint16_t(n)); at16(12, uint16_t(n >> 16));
                    id = kLABELSST;
                    len = 10;
                    break;
                }
                case XlsValueKind::Boolean: rec[10] = c.value.boolean ? 1 : 0; rec[11] = 0; id = kBOOLERR; len = 8; break;
                case XlsValueKind::Error: rec[10] = c.value.error; rec[11] = 1; id = kBOOLERR; len = 8; break;
                case XlsValueKind::Blank: break;
                }
                at16(0, id); at16(2, uint16_t(len));
                cw.out.insert(cw.out.end(), rec, rec + 4 + len);
                continue;
            }
            b.v.clear();
            b.u16(uint16_t(r)); b.u16(c.col); b.u16(xf(c.style));
            if (c.isArrayMember) {
                PutFormulaResult(b, c.value);
                b.u16(0x0003);
                b.u32(0);
                b.u16(5); b.u8(0x01); b.u16(uint16_t(c.anchorRow)); b.u16(c.anchorCol);
                cw.Record(kFORMULA, b);
                if (c.value.kind == XlsValueKind::Text && !c.value.text.empty()) {
                    ContinuedStringRecord s(cw, kSTRING);
                    s.String(ToUtf16(c.value.text).substr(0, 32767));
                    s.Finish();
                }
                continue;
            }
            if (!c.formulaTokens.empty()) {
                PutFormulaResult(b, c.value);
                b.u16(0x0003);  // always calculate, calculate on load
                b.u32(0);
                if (c.isArrayAnchor) {
                    // The anchor points at itself; the ARRAY record that follows holds the formula.
                    b.u16(5); b.u8(0x01); b.u16(uint16_t(r)); b.u16(c.col);
                } else {
                    b.u16(uint16_t(c.formulaTokens.size()));
                    b.raw(c.formulaTokens);
                    b.raw(c.formulaExtra);
                }
                cw.Record(kFORMULA, b);
                if (c.isArrayAnchor) {
                    Bytes a;
                    a.u16(uint16_t(r)); a.u16(uint16_t(std::min<uint32_t>(std::max(c.arrayLastRow, r), 0xFFFF)));
                    a.u8(uint8_t(c.col)); a.u8(uint8_t(std::max(c.arrayLastCol, c.col)));
                    a.u16(0x0003); a.u32(0);
                    a.u16(uint16_t(c.formulaTokens.size()));
                    a.raw(c.formulaTokens);
                    a.raw(c.formulaExtra);
                    cw.Record(kARRAY, a);
                }
                if (c.value.kind == XlsValueKind::Text && !c.value.text.empty()) {
                    ContinuedStringRecord s(cw, kSTRING);
                    s.String(ToUtf16(c.value.text).substr(0, 32767));
                    s.Finish();
                }
                continue;
            }
        }
    };

    if (sheet.rowSource != nullptr) {
        sheet.rowSource->ForEachRow(onRow);
    } else {
        // Cells in any order: sorted here, and the rows with records merged in.
        std::vector<const XlsCell*> cells;
        cells.reserve(sheet.cells.size());
        for (const XlsCell& c : sheet.cells)
            if (c.col <= 255) cells.push_back(&c);
        std::stable_sort(cells.begin(), cells.end(), [](const XlsCell* a, const XlsCell* b) {
            return a->row != b->row ? a->row < b->row : a->col < b->col;
        });
        std::map<uint32_t, const XlsRowInfo*> rowInfo;
        for (const XlsRowInfo& r : sheet.rows) rowInfo[r.row] = &r;
        auto info = rowInfo.begin();
        size_t i = 0;
        while (i < cells.size() || info != rowInfo.end()) {
            const uint32_t nextCellRow = i < cells.size() ? cells[i]->row : UINT32_MAX;
            const uint32_t nextInfoRow = info != rowInfo.end() ? info->first : UINT32_MAX;
            const uint32_t r = std::min(nextCellRow, nextInfoRow);
            size_t j = i;
            while (j < cells.size() && cells[j]->row == r) ++j;
            const XlsRowInfo* rowRecord = nextInfoRow == r ? info->second : nullptr;
            if (nextInfoRow == r) ++info;
            onRow(r, rowRecord, cells.data() + i, j - i);
            i = j;
        }
    }
    flush();
    if (found != nullptr) {
        found->anyCell = anyCell;
        found->firstRow = firstRow;
        found->lastRow = lastRow;
        found->firstCol = firstCol;
        found->lastCol = lastCol;
    }
    if (anyCell && known == nullptr && !w.sink) {
        w.Patch32(dimensionsAt, firstRow);
        w.Patch32(dimensionsAt + 4, lastRow);
        w.out[dimensionsAt + 8] = uint8_t(firstCol); w.out[dimensionsAt + 9] = uint8_t(firstCol >> 8);
        w.out[dimensionsAt + 10] = uint8_t(lastCol); w.out[dimensionsAt + 11] = uint8_t(lastCol >> 8);
    }

    {
        Bytes b;
        // Grid lines, headers, zeros, outline symbols; only the active sheet is selected and
        // shown (a sheet selected with it would be grouped with it).
        b.u16(uint16_t(0x00B6 | (selected ? 0x0600 : 0)));
        b.u16(0); b.u16(0); b.u16(64); b.u16(0); b.u16(0); b.u16(0); b.u32(0);
        w.Record(kWINDOW2, b);
    }

    std::vector<XlsRange> merges;
    for (const XlsRange& m : sheet.merges) {
        if (m.firstCol > 255 || m.firstRow > 0xFFFF || m.lastRow < m.firstRow || m.lastCol < m.firstCol) continue;
        XlsRange r = m;
        r.lastCol = std::min<uint16_t>(r.lastCol, 255);
        r.lastRow = std::min<uint32_t>(r.lastRow, 0xFFFF);
        merges.push_back(r);
    }
    for (size_t i = 0; i < merges.size(); i += 1026) {
        size_t n = std::min<size_t>(1026, merges.size() - i);
        Bytes b;
        b.u16(uint16_t(n));
        for (size_t k = 0; k < n; ++k) {
            const XlsRange& r = merges[i + k];
            b.u16(uint16_t(r.firstRow)); b.u16(uint16_t(r.lastRow)); b.u16(r.firstCol); b.u16(r.lastCol);
        }
        w.Record(kMERGEDCELLS, b);
    }
    w.Record(kEOF, Bytes{});
    w.Drain();
}

}  // namespace

namespace {

// The "Workbook" stream as consecutive parts: the globals, then each sheet's substream
// (the BOUNDSHEET offsets already count the parts before each sheet).
// A workbook with at least one sheet (spreadsheet programs refuse one without), at least
// one font and one style.
struct PreparedBook {
    explicit PreparedBook(const XlsBook& given)
        : book(given.sheets.empty() ? withSheet : given),
          fonts(given.fonts.empty() ? std::vector<XlsFont>{XlsFont{}} : given.fonts),
          styles(given.styles.empty() ? std::vector<XlsCellStyle>{XlsCellStyle{}} : given.styles) {
        if (given.sheets.empty()) {
            withSheet = given;
            withSheet.sheets.push_back(XlsSheet{L"Sheet1", {}, {}, {}, {}, 8});
        }
    }
    XlsBook withSheet;
    const XlsBook& book;
    std::vector<XlsFont> fonts;
    std::vector<XlsCellStyle> styles;
};

// The sheet shown and selected when the workbook opens: the book's active sheet, or the
// nearest one there is.
int ActiveSheet(const XlsBook& book) {
    return book.sheets.empty() ? 0 : std::clamp(book.activeSheet, 0, int(book.sheets.size()) - 1);
}

// The globals substream in front of sheets of the given sizes (in bytes, in order).
std::vector<uint8_t> BuildGlobals(const XlsBook& book, const std::vector<XlsFont>& fonts,
                                  const std::vector<XlsCellStyle>& styles, const SharedStrings& sst,
                                  const std::vector<uint64_t>& sheetSizes) {
    StreamWriter w;
    w.Record(kBOF, Bof(0x0005));
    w.Record(kINTERFACEHDR, U16Body(0x04B0));
    w.Record(kMMS, U16Body(0));
    w.Record(kINTERFACEEND, Bytes{});
    {
        Bytes b;
        PutString(b, L"Vexmora", 100);
        while (b.v.size() < 112) b.u8(' ');
        w.Record(kWRITEACCESS, b);
    }
    w.Record(kCODEPAGE, U16Body(0x04B0));
    w.Record(kDSF, U16Body(0));
    {
        Bytes b;
        for (size_t i = 0; i < book.sheets.size(); ++i) b.u16(uint16_t(i + 1));
        if (!book.sheets.empty()) w.Record(kTABID, b);
    }
    w.Record(kWINDOWPROTECT, U16Body(0));
    w.Record(kPROTECT, U16Body(0));
    w.Record(kPASSWORD, U16Body(0));
    {
        Bytes b;
        b.u16(0x0168); b.u16(0x001E); b.u16(0x3A5C); b.u16(0x2328); b.u16(0x0038);
        b.u16(uint16_t(ActiveSheet(book))); b.u16(0); b.u16(1); b.u16(0x0258);
        w.Record(kWINDOW1, b);
    }
    w.Record(kBACKUP, U16Body(0));
    w.Record(kHIDEOBJ, U16Body(0));
    w.Record(kDATEMODE, U16Body(book.date1904 ? 1 : 0));
    w.Record(kPRECISION, U16Body(1));
    w.Record(kBOOKBOOL, U16Body(0));

    // Fonts: the default font four times (indexes 0 to 3), index 4 does not exist, then
    // every font of the book from index 5 on.
    for (int i = 0; i < 4; ++i) w.Record(kFONT, FontBody(fonts[0]));
    for (const XlsFont& f : fonts) w.Record(kFONT, FontBody(f));
    auto fontIndex = [&fonts](uint16_t f) { return uint16_t((f < fonts.size() ? f : 0) + 5); };

    // Number formats: "General" is format 0; every other text gets a FORMAT record.
    std::map<std::wstring, uint16_t> formatIndex;
    std::vector<uint16_t> styleFormat(styles.size(), 0);
    for (size_t i = 0; i < styles.size(); ++i) {
        const std::wstring& f = styles[i].numberFormat;
        if (f.empty() || f == L"General" || f == L"general") continue;
        // A built-in format goes by its index, so that readers show it as their locale asks.
        if (const int builtIn = XlsBuiltInNumberFormatIndex(f); builtIn >= 0) {
            styleFormat[i] = uint16_t(builtIn);
            continue;
        }
        auto [it, added] = formatIndex.emplace(f, uint16_t(kFirstCustomFormat + formatIndex.size()));
        if (added) {
            Bytes b;
            b.u16(it->second);
            PutString(b, f, 255);
            w.Record(kFORMAT, b);
        }
        styleFormat[i] = it->second;
    }

    // Style XFs 0..14, then one cell XF per style of the book.
    XlsCellStyle plain;
    for (uint32_t i = 0; i < kStyleXfCount; ++i) {
        Bytes b = XfBody(0, 0, plain, true);
        if (i > 0) b.v[9] = 0xF4;
        w.Record(kXF, b);
    }
    for (size_t i = 0; i < styles.size(); ++i) w.Record(kXF, XfBody(fontIndex(styles[i].font), styleFormat[i], styles[i], false));
    {
        Bytes b;
        b.u16(0x8000); b.u8(0); b.u8(0xFF);
        w.Record(kSTYLE, b);
    }
    if (book.palette.size() == 56 &&
        std::all_of(book.palette.begin(), book.palette.end(), [](uint32_t rgb) { return rgb <= 0xFFFFFF; })) {
        Bytes b;
        b.u16(56);
        for (uint32_t rgb : book.palette) { b.u8(uint8_t(rgb >> 16)); b.u8(uint8_t(rgb >> 8)); b.u8(uint8_t(rgb)); b.u8(0); }
        w.Record(kPALETTE, b);
    }
    w.Record(kUSESELFS, U16Body(1));

    std::vector<size_t> boundsheetAt;
    for (const XlsSheet& s : book.sheets) {
        Bytes b;
        b.u32(0); b.u8(0); b.u8(0);
        PutShortString(b, s.name.substr(0, 31));
        boundsheetAt.push_back(w.Record(kBOUNDSHEET, b) + 4);
    }
    { Bytes b; b.u16(1); b.u16(1); w.Record(kCOUNTRY, b); }

    // SST with its EXTSST index: one bucket per `perBucket` strings.
    const uint16_t perBucket = uint16_t(std::max<size_t>(8, (sst.list.size() + 127) / 128));
    std::vector<std::pair<uint32_t, uint16_t>> buckets;
    {
        ContinuedStringRecord rec(w, kSST);
        Bytes head;
        head.u32(sst.total); head.u32(uint32_t(sst.list.size()));
        rec.Raw(head.v);
        for (size_t i = 0; i < sst.list.size(); ++i) {
            auto at = rec.String(sst.list[i]);
            if (i % perBucket == 0) buckets.push_back(at);
        }
        rec.Finish();
    }
    {
        Bytes b;
        b.u16(perBucket);
        for (auto [abs, inRec] : buckets) { b.u32(abs); b.u16(inRec); b.u16(0); }
        w.Record(kEXTSST, b);
    }
    w.Record(kEOF, Bytes{});

    uint64_t offset = w.out.size();
    for (size_t i = 0; i < sheetSizes.size() && i < boundsheetAt.size(); ++i) {
        w.Patch32(boundsheetAt[i], uint32_t(offset));
        offset += sheetSizes[i];
    }
    return std::move(w.out);
}

std::vector<std::vector<uint8_t>> BuildXlsWorkbookParts(const XlsBook& given) {
    const PreparedBook prepared(given);
    const XlsBook& book = prepared.book;
    const std::vector<XlsFont>& fonts = prepared.fonts;
    const std::vector<XlsCellStyle>& styles = prepared.styles;

    // Sheets are written in full first (their strings fill the SST), then the globals are
    // built in front of them with the BOUNDSHEET offsets known.
    SharedStrings sst;
    std::vector<std::vector<uint8_t>> sheetStreams;
    std::vector<uint64_t> sizes;
    for (size_t i = 0; i < book.sheets.size(); ++i) {
        StreamWriter s;
        WriteSheet(s, book.sheets[i], int(i) == ActiveSheet(book), sst, styles.size());
        sizes.push_back(s.out.size());
        sheetStreams.push_back(std::move(s.out));
    }
    std::vector<std::vector<uint8_t>> parts;
    parts.reserve(1 + sheetStreams.size());
    parts.push_back(BuildGlobals(book, fonts, styles, sst, sizes));
    for (auto& s : sheetStreams) parts.push_back(std::move(s));
    return parts;
}


}  // namespace

std::vector<uint8_t> BuildXlsWorkbookStream(const XlsBook& book) {
    std::vector<std::vector<uint8_t>> parts = BuildXlsWorkbookParts(book);
    size_t total = 0;
    for (const auto& p : parts) total += p.size();
    std::vector<uint8_t> stream;
    stream.reserve(total);
    for (const auto& p : parts) stream.insert(stream.end(), p.begin(), p.end());
    return stream;
}

std::vector<uint8_t> BuildXlsFile(const XlsBook& book) {
    CompoundFileWriter cfb;
    cfb.AddStreamParts(u"Workbook", BuildXlsWorkbookParts(book));
    return cfb.Build();
}

int CreateFileBeside(const std::filesystem::path& target, const char* ending, std::filesystem::path& created,
                     std::wstring* error) {
    // A partial file: removed when a signal ends the program, and by a later run when this one
    // is killed.
    const int fd = VxInterruptCleanup::CreatePartial(target, ending, created);
    // The reason names the result the partial file was for.
    if (fd < 0 && error) *error = L"cannot write " + VxPathText(target) + L": " + VxErrorText(errno);
    return fd;
}

std::filesystem::path DescriptorPath(int fd) {
    const std::filesystem::path path = "/proc/self/fd/" + std::to_string(fd);
    struct stat held {};
    struct stat shown {};
    if (fd < 0 || ::fstat(fd, &held) != 0 || ::stat(path.c_str(), &shown) != 0 || held.st_dev != shown.st_dev ||
        held.st_ino != shown.st_ino)
        return {};
    return path;
}

namespace {

// Writes what produce hands over (through the function it is given) to a temporary file
// beside target, then renames it onto target.
bool WriteFileAtomicallyWith(const std::filesystem::path& target,
                             const std::function<bool(const std::function<bool(const uint8_t*, size_t)>&)>& produce,
                             std::wstring* error) {
    int failure = 0;  // the system's error number of the first write that failed
    auto fail = [error, &target](int number) {
        if (error) *error = L"cannot write " + VxPathText(target) + L": " + VxErrorText(number);
        return false;
    };
    std::filesystem::path temp;
    int fd = CreateFileBeside(target, ".tmp", temp, error);
    if (fd < 0) return false;
    // Small pieces are gathered so that the file is written in large blocks.
    std::vector<uint8_t> buffer;
    buffer.reserve(1 << 20);
    auto writeAll = [fd, &failure](const uint8_t* p, size_t size) {
        size_t done = 0;
        while (done < size) {
            ssize_t n = ::write(fd, p + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failure = n < 0 ? errno : ENOSPC;
                return false;
            }
            done += size_t(n);
        }
        return true;
    };
    auto emit = [&](const uint8_t* p, size_t n) {
        if (buffer.size() + n > buffer.capacity()) {
            if (!writeAll(buffer.data(), buffer.size())) return false;
            buffer.clear();
            if (n >= buffer.capacity()) return writeAll(p, n);
        }
        buffer.insert(buffer.end(), p, p + n);
        return true;
    };
    // A file that was not written whole is removed, never left beside the target.
    if (!produce(emit) || !writeAll(buffer.data(), buffer.size())) {
        ::close(fd);
        VxInterruptCleanup::RemovePartial(temp);
        if (failure == 0 && error) *error = L"cannot write " + VxPathText(target);
        return failure == 0 ? false : fail(failure);
    }
    if (::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
        VxInterruptCleanup::RemovePartial(temp);
        return fail(failure);
    }
    // Placed only when the partial name still holds the file written.
    if (!VxInterruptCleanup::PlacePartial(temp, target, true)) {
        const int number = errno;
        VxInterruptCleanup::RemovePartial(temp);
        if (error)
            *error = L"cannot move the file onto " + VxPathText(target) + L": " + VxInterruptCleanup::PlaceErrorText(number);
        return false;
    }
    return true;
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& target, const std::vector<uint8_t>& bytes, std::wstring* error) {
    return WriteFileAtomicallyWith(
        target, [&bytes](const std::function<bool(const uint8_t*, size_t)>& out) { return out(bytes.data(), bytes.size()); },
        error);
}

bool WriteXlsFile(const XlsBook& given, const std::filesystem::path& target, std::wstring* error) {
    // Every sheet is written twice: once to learn its size, its cells' extent and the
    // strings it brings to the SST (its bytes are counted, not kept), then, behind the
    // globals, straight into the file block by block. No sheet is ever held whole.
    const PreparedBook prepared(given);
    const XlsBook& book = prepared.book;
    const size_t styleCount = prepared.styles.size();
    SharedStrings sst;
    std::vector<uint64_t> sizes;
    std::vector<SheetExtent> extents(book.sheets.size());
    for (size_t i = 0; i < book.sheets.size(); ++i) {
        StreamWriter s;
        s.sink = [](const uint8_t*, size_t) { return true; };
        WriteSheet(s, book.sheets[i], int(i) == ActiveSheet(book), sst, styleCount, nullptr, &extents[i]);
        sizes.push_back(s.Size());
    }
    std::vector<CompoundFileWriter::ProducedPart> pieces;
    for (size_t i = 0; i < book.sheets.size(); ++i) {
        pieces.push_back({sizes[i], [&, i](const CompoundFileWriter::Emit& out) {
                              StreamWriter s;
                              s.sink = out;
                              WriteSheet(s, book.sheets[i], int(i) == ActiveSheet(book), sst, styleCount, &extents[i]);
                              return !s.failed;
                          }});
    }
    CompoundFileWriter cfb;
    cfb.AddProducedStream(u"Workbook", BuildGlobals(book, prepared.fonts, prepared.styles, sst, sizes),
                          std::move(pieces));
    return WriteFileAtomicallyWith(
        target, [&cfb](const std::function<bool(const uint8_t*, size_t)>& out) { return cfb.Write(out); }, error);
}
