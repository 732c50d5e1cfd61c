// The Office Open XML writer: the workbook description as an .xlsx package. The parts are
// written straight into the ZIP as they are made, each deflated as a stream, so a sheet of a
// million cells costs neither a copy of the workbook nor the whole sheet's text in memory;
// only the shared strings table is held until the sheets are written.
#include "platform/xlswriter/BuiltInNumberFormats.h"
#include "platform/xlswriter/SaveTarget.h"
#include "platform/xlswriter/XlsWriter.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kXmlDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr uint16_t kMaxColumn = 255;
constexpr size_t kMaxTextLength = 32767;  // characters a cell holds

// ------------------------------------------------------------------------------------
// Text

// One character as UTF-8; characters XML cannot carry become U+FFFD.
void AppendCodePoint(uint32_t c, std::string& out) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) c = 0xFFFD;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Text as XML character data (also fit for an attribute in double quotes): markup
// characters as entities, a carriage return as a character reference (a parser would turn
// a literal one into a line feed), other control characters, which XML cannot carry, in
// the spreadsheet's own _xHHHH_ form, and a literal "_x" that would read as that form
// escaped itself. At most maxChars characters are taken.
void AppendXmlText(std::wstring_view s, std::string& out, size_t maxChars = std::wstring_view::npos) {
    if (s.size() > maxChars) s = s.substr(0, maxChars);
    for (size_t i = 0; i < s.size(); ++i) {
        const uint32_t c = uint32_t(s[i]);
        switch (c) {
        case '&': out += "&amp;"; continue;
        case '<': out += "&lt;"; continue;
        case '>': out += "&gt;"; continue;
        case '"': out += "&quot;"; continue;
        case '\r': out += "&#13;"; continue;
        case '\t':
        case '\n': out += char(c); continue;
        case '_':
            if (i + 1 < s.size() && (s[i + 1] == L'x' || s[i + 1] == L'X')) {
                out += "_x005F_";
                continue;
            }
            break;
        default: break;
        }
        if (c < 0x20) {
            static const char hex[] = "0123456789ABCDEF";
            out += "_x00";
            out += hex[c >> 4];
            out += hex[c & 15];
            out += '_';
            continue;
        }
        AppendCodePoint(c, out);
    }
}

void AppendXmlText(std::string_view s, std::string& out) {
    for (char ch : s) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += ch;
        }
    }
}

// Whether escaped text (as AppendXmlText makes it) starts or ends with white space, which a
// reader keeps only when told to.
bool NeedsPreserve(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    constexpr std::string_view cr = "&#13;";
    return !s.empty() && (space(s.front()) || space(s.back()) || s.substr(0, cr.size()) == cr ||
                          (s.size() >= cr.size() && s.substr(s.size() - cr.size()) == cr));
}

void AppendUnsigned(uint64_t v, std::string& out) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// The shortest text that reads back as the same double.
void AppendNumber(double v, std::string& out) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void AppendColumnName(unsigned col, std::string& out) {
    if (col >= 26) out += char('A' + col / 26 - 1);
    out += char('A' + col % 26);
}

void AppendCellRef(unsigned row, unsigned col, std::string& out) {
    AppendColumnName(col, out);
    AppendUnsigned(uint64_t(row) + 1, out);
}

// A letter's lower-case form for comparing names regardless of case, whatever the locale:
// ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic capitals.
wchar_t FoldCase(wchar_t c) {
    const uint32_t u = uint32_t(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7) || (u >= 0x391 && u <= 0x3AB && u != 0x3A2) ||
        (u >= 0x410 && u <= 0x42F))
        return wchar_t(u + 0x20);
    if (u >= 0x400 && u <= 0x40F) return wchar_t(u + 0x50);
    if (u >= 0x100 && u <= 0x17F && u != 0x130 && u != 0x131 && u != 0x138 && u != 0x149 && u != 0x17F) {
        // Pairs: capital on the even code point, except in 0x139-0x148 and 0x179-0x17E.
        const bool oddCapitals = (u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E);
        if ((u % 2 == 1) == oddCapitals) return wchar_t(u + 1);
    }
    return c;
}

const char* ErrorText(uint8_t code) {
    switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    default: return "#N/A";
    }
}

// ------------------------------------------------------------------------------------
// The package: a ZIP whose entries are deflated as they are written; each local header is
// completed in place once its entry's sizes are known.

class PackageZip {
public:
    explicit PackageZip(int fd) : m_fd(fd) {
        m_buffer.reserve(kBufferSize);
        std::time_t now = std::time(nullptr);
        std::tm t{};
        localtime_r(&now, &t);
        const int year = std::clamp(t.tm_year + 1900, 1980, 2107);
        m_dosTime = uint16_t(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
        m_dosDate = uint16_t((year - 1980) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
    }
    ~PackageZip() {
        if (m_open) deflateEnd(&m_z);
    }

    bool Begin(const std::string& name) {
        if (!m_ok || m_open) return Fail();
        Entry e;
        e.name = name;
        e.offset = m_offset;
        std::string h;
        Put32(h, 0x04034b50);
        Put16(h, 20);
        Put16(h, 0);
        Put16(h, 8);
        Put16(h, m_dosTime);
        Put16(h, m_dosDate);
        Put32(h, 0);  // CRC and sizes: filled in by End
        Put32(h, 0);
        Put32(h, 0);
        Put16(h, uint16_t(name.size()));
        Put16(h, 0);
        h += name;
        m_entries.push_back(std::move(e));
        std::memset(&m_z, 0, sizeof m_z);
        if (deflateInit2(&m_z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return Fail();
        m_open = true;
        m_crc = crc32(0, Z_NULL, 0);
        m_size = 0;
        return Emit(h.data(), h.size());
    }

    bool Write(const char* p, size_t n) {
        if (!m_ok || !m_open) return Fail();
        m_crc = crc32_z(m_crc, reinterpret_cast<const Bytef*>(p), n);
        m_size += n;
        return Deflate(p, n, Z_NO_FLUSH);
    }
    bool Write(const std::string& s) { return Write(s.data(), s.size()); }

    bool End() {
        if (!m_ok || !m_open) return Fail();
        if (!Deflate(nullptr, 0, Z_FINISH)) return false;
        deflateEnd(&m_z);
        m_open = false;
        Entry& e = m_entries.back();
        e.crc = uint32_t(m_crc);
        e.size = m_size;
        e.compressed = m_offset - e.offset - 30 - e.name.size();
        if (e.size >= 0xFFFFFFFFu || e.compressed >= 0xFFFFFFFFu || e.offset >= 0xFFFFFFFFu) return Fail();
        std::string fix;
        Put32(fix, e.crc);
        Put32(fix, uint32_t(e.compressed));
        Put32(fix, uint32_t(e.size));
        if (!Flush()) return false;
        return PatchAt(e.offset + 14, fix);
    }

    bool Finish() {
        if (!m_ok || m_open || m_entries.size() > 0xFFFF) return Fail();
        const uint64_t start = m_offset;
        std::string d;
        for (const Entry& e : m_entries) {
            Put32(d, 0x02014b50);
            Put16(d, 20);
            Put16(d, 20);
            Put16(d, 0);
            Put16(d, 8);
            Put16(d, m_dosTime);
            Put16(d, m_dosDate);
            Put32(d, e.crc);
            Put32(d, uint32_t(e.compressed));
            Put32(d, uint32_t(e.size));
            Put16(d, uint16_t(e.name.size()));
            Put16(d, 0);
            Put16(d, 0);
            Put16(d, 0);
            Put16(d, 0);
            Put32(d, 0);
            Put32(d, uint32_t(e.offset));
            d += e.name;
        }
        const uint64_t size = d.size();
        if (start >= 0xFFFFFFFFu || size >= 0xFFFFFFFFu) return Fail();
        Put32(d, 0x06054b50);
        Put16(d, 0);
        Put16(d, 0);
        Put16(d, uint16_t(m_entries.size()));
        Put16(d, uint16_t(m_entries.size()));
        Put32(d, uint32_t(size));
        Put32(d, uint32_t(start));
        Put16(d, 0);
        return Emit(d.data(), d.size()) && Flush();
    }

    bool Ok() const { return m_ok; }

private:
    struct Entry {
        std::string name;
        uint64_t offset = 0;
        uint32_t crc = 0;
        uint64_t size = 0;
        uint64_t compressed = 0;
    };
    static constexpr size_t kBufferSize = 1 << 20;

    static void Put16(std::string& s, uint16_t v) {
        s += char(v & 0xFF);
        s += char(v >> 8);
    }
    static void Put32(std::string& s, uint32_t v) {
        Put16(s, uint16_t(v));
        Put16(s, uint16_t(v >> 16));
    }

    bool Fail() {
        m_ok = false;
        return false;
    }

    bool Deflate(const char* p, size_t n, int flush) {
        m_z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p));
        m_z.avail_in = uInt(n);
        char out[1 << 16];
        for (;;) {
            m_z.next_out = reinterpret_cast<Bytef*>(out);
            m_z.avail_out = sizeof out;
            const int rc = deflate(&m_z, flush);
            if (rc == Z_STREAM_ERROR) return Fail();
            const size_t made = sizeof out - m_z.avail_out;
            if (made && !Emit(out, made)) return false;
            if (flush == Z_FINISH ? rc == Z_STREAM_END : (m_z.avail_in == 0 && m_z.avail_out != 0)) return true;
        }
    }

    bool Emit(const char* p, size_t n) {
        m_offset += n;
        if (m_buffer.size() + n > kBufferSize) {
            if (!Flush()) return false;
            if (n >= kBufferSize) return WriteAll(p, n);
        }
        m_buffer.append(p, n);
        return true;
    }

    bool Flush() {
        if (!WriteAll(m_buffer.data(), m_buffer.size())) return false;
        m_buffer.clear();
        return true;
    }

    bool WriteAll(const char* p, size_t n) {
        while (n) {
            const ssize_t w = ::write(m_fd, p, n);
            if (w <= 0) return Fail();
            p += w;
            n -= size_t(w);
        }
        return true;
    }

    bool PatchAt(uint64_t at, const std::string& bytes) {
        if (::pwrite(m_fd, bytes.data(), bytes.size(), off_t(at)) != ssize_t(bytes.size())) return Fail();
        return true;
    }

    int m_fd;
    std::string m_buffer;
    uint64_t m_offset = 0;
    std::vector<Entry> m_entries;
    z_stream m_z{};
    bool m_open = false;
    bool m_ok = true;
    uLong m_crc = 0;
    uint64_t m_size = 0;
    uint16_t m_dosTime = 0, m_dosDate = 0;
};

// A part's XML gathered in a buffer that goes into the package whenever it grows large.
class PartWriter {
public:
    PartWriter(PackageZip& zip, const std::string& name) : m_zip(zip) {
        m_zip.Begin(name);
        out.reserve(kChunk + 4096);
    }
    void Pump() {
        if (out.size() >= kChunk) {
            m_zip.Write(out);
            out.clear();
        }
    }
    bool Close() {
        if (!out.empty()) m_zip.Write(out);
        out.clear();
        return m_zip.End();
    }
    std::string out;

private:
    static constexpr size_t kChunk = 1 << 18;
    PackageZip& m_zip;
};

// ------------------------------------------------------------------------------------
// Styles: every cell style of the book becomes the cell format of the same index.

class StyleSheet {
public:
    explicit StyleSheet(const XlsBook& book) : m_book(book) {}

    std::string Xml() {
        std::vector<std::string> xfs;
        for (const XlsCellStyle& s : m_book.styles) xfs.push_back(Xf(s));
        if (xfs.empty()) xfs.push_back(Xf(XlsCellStyle{}));
        std::string x = kXmlDecl;
        x += "<styleSheet xmlns=\"";
        x += kMainNs;
        x += "\">";
        if (!m_numFmts.empty()) {
            x += "<numFmts count=\"" + std::to_string(m_numFmts.size()) + "\">";
            for (const auto& [code, id] : m_numFmts) {
                x += "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"";
                AppendXmlText(code, x);
                x += "\"/>";
            }
            x += "</numFmts>";
        }
        AppendList(x, "fonts", m_fonts);
        AppendList(x, "fills", m_fills);
        AppendList(x, "borders", m_borders);
        x += "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
        x += "<cellXfs count=\"" + std::to_string(xfs.size()) + "\">";
        for (const std::string& xf : xfs) x += xf;
        x += "</cellXfs>";
        x += "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>";
        x += "<dxfs count=\"0\"/><tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium9\" "
             "defaultPivotStyle=\"PivotStyleLight16\"/></styleSheet>";
        return x;
    }

private:
    static void AppendList(std::string& x, const char* tag, const std::vector<std::string>& items) {
        x += '<';
        x += tag;
        x += " count=\"" + std::to_string(items.size()) + "\">";
        for (const std::string& i : items) x += i;
        x += "</";
        x += tag;
        x += '>';
    }

    static size_t Intern(std::vector<std::string>& list, std::map<std::string, size_t>& index, std::string item) {
        auto [it, added] = index.emplace(item, list.size());
        if (added) list.push_back(std::move(item));
        return it->second;
    }

    // A BIFF colour index as a colour, or -1 for "leave it out".
    long Colour(uint16_t index) const {
        if (index >= 8 && index < 64 && m_book.palette.size() == 56 && m_book.palette[index - 8] <= 0xFFFFFF)
            return long(m_book.palette[index - 8]);
        return -1;
    }

    void AppendColour(std::string& x, const char* tag, long rgb) const {
        char buf[48];
        std::snprintf(buf, sizeof buf, "<%s rgb=\"FF%06lX\"/>", tag, rgb);
        x += buf;
    }

    size_t Font(const XlsFont& f) {
        std::string x = "<font>";
        if (f.bold) x += "<b/>";
        if (f.italic) x += "<i/>";
        if (f.strikeout) x += "<strike/>";
        switch (f.underline) {
        case 1: x += "<u/>"; break;
        case 2: x += "<u val=\"double\"/>"; break;
        case 0x21: x += "<u val=\"singleAccounting\"/>"; break;
        case 0x22: x += "<u val=\"doubleAccounting\"/>"; break;
        default: break;
        }
        x += "<sz val=\"";
        AppendNumber(f.heightTwips / 20.0, x);
        x += "\"/>";
        if (long c = Colour(f.colorIndex); c >= 0) AppendColour(x, "color", c);
        x += "<name val=\"";
        AppendXmlText(f.name.empty() ? std::wstring_view(L"Arial") : std::wstring_view(f.name), x, 31);
        x += "\"/><family val=\"2\"/></font>";
        return Intern(m_fonts, m_fontIndex, std::move(x));
    }

    size_t Fill(const XlsCellStyle& s) {
        // BIFF fill patterns 1-18 in the order of the OOXML pattern names.
        static const char* const kPatterns[] = {"none",         "solid",        "mediumGray",     "darkGray",
                                                "lightGray",    "darkHorizontal", "darkVertical", "darkDown",
                                                "darkUp",       "darkGrid",     "darkTrellis",    "lightHorizontal",
                                                "lightVertical", "lightDown",   "lightUp",        "lightGrid",
                                                "lightTrellis", "gray125",      "gray0625"};
        if (!s.fillPattern || s.fillPattern > 18) return 0;
        std::string x = "<fill><patternFill patternType=\"";
        x += kPatterns[s.fillPattern];
        x += "\">";
        if (long c = Colour(s.fillForeground); c >= 0) AppendColour(x, "fgColor", c);
        if (long c = Colour(s.fillBackground); c >= 0 && s.fillPattern != 1) AppendColour(x, "bgColor", c);
        x += "</patternFill></fill>";
        return Intern(m_fills, m_fillIndex, std::move(x));
    }

    void Edge(std::string& x, const char* tag, const XlsBorder& b) const {
        static const char* const kStyles[] = {"",       "thin",         "medium",     "dashed",       "dotted",
                                              "thick",  "double",       "hair",       "mediumDashed", "dashDot",
                                              "mediumDashDot", "dashDotDot", "mediumDashDotDot", "slantDashDot"};
        x += '<';
        x += tag;
        if (!b.style || b.style > 13) {
            x += "/>";
            return;
        }
        x += " style=\"";
        x += kStyles[b.style];
        x += "\">";
        if (long c = Colour(b.colorIndex); c >= 0) AppendColour(x, "color", c);
        x += "</";
        x += tag;
        x += '>';
    }

    size_t Border(const XlsCellStyle& s) {
        const bool diagonal = s.diagonal.style && s.diagonal.style <= 13 && (s.diagonalDown || s.diagonalUp);
        std::string x = "<border";
        if (diagonal && s.diagonalUp) x += " diagonalUp=\"1\"";
        if (diagonal && s.diagonalDown) x += " diagonalDown=\"1\"";
        x += '>';
        Edge(x, "left", s.left);
        Edge(x, "right", s.right);
        Edge(x, "top", s.top);
        Edge(x, "bottom", s.bottom);
        Edge(x, "diagonal", diagonal ? s.diagonal : XlsBorder{});
        x += "</border>";
        return Intern(m_borders, m_borderIndex, std::move(x));
    }

    unsigned NumberFormat(const std::wstring& text) {
        if (const int builtIn = XlsBuiltInNumberFormatIndex(text); builtIn > 0) return unsigned(builtIn);
        if (text.empty() || text == L"General") return 0;
        std::string code;
        for (wchar_t c : text) AppendCodePoint(uint32_t(c), code);
        auto [it, added] = m_numFmts.emplace(code, unsigned(164 + m_numFmts.size()));
        return it->second;
    }

    std::string Xf(const XlsCellStyle& s) {
        if (m_fonts.empty()) {
            Font(m_book.fonts.empty() ? XlsFont{} : m_book.fonts.front());
            Intern(m_fills, m_fillIndex, "<fill><patternFill patternType=\"none\"/></fill>");
            Intern(m_fills, m_fillIndex, "<fill><patternFill patternType=\"gray125\"/></fill>");
            Border(XlsCellStyle{});
        }
        const XlsFont& font = s.font < m_book.fonts.size() ? m_book.fonts[s.font]
                              : m_book.fonts.empty()       ? XlsFont{}
                                                           : m_book.fonts.front();
        const unsigned numFmt = NumberFormat(s.numberFormat);
        const size_t fontId = Font(font), fillId = Fill(s), borderId = Border(s);
        std::string x = "<xf numFmtId=\"" + std::to_string(numFmt) + "\" fontId=\"" + std::to_string(fontId) +
                        "\" fillId=\"" + std::to_string(fillId) + "\" borderId=\"" + std::to_string(borderId) +
                        "\" xfId=\"0\"";
        if (numFmt) x += " applyNumberFormat=\"1\"";
        if (fontId) x += " applyFont=\"1\"";
        if (fillId) x += " applyFill=\"1\"";
        if (borderId) x += " applyBorder=\"1\"";
        static const char* const kHorizontal[] = {"general", "left",    "center",           "right",
                                                  "fill",    "justify", "centerContinuous", "distributed"};
        static const char* const kVertical[] = {"top", "center", "bottom", "justify", "distributed"};
        const bool horizontal = s.horizontalAlign >= 1 && s.horizontalAlign <= 7;
        const bool vertical = s.verticalAlign <= 4 && s.verticalAlign != 2;
        const bool alignment = horizontal || vertical || s.wrap;
        if (alignment) x += " applyAlignment=\"1\"";
        if (!s.locked) x += " applyProtection=\"1\"";
        if (!alignment && s.locked) return x + "/>";
        x += '>';
        if (alignment) {
            x += "<alignment";
            if (horizontal) x += std::string(" horizontal=\"") + kHorizontal[s.horizontalAlign] + "\"";
            if (vertical) x += std::string(" vertical=\"") + kVertical[s.verticalAlign] + "\"";
            if (s.wrap) x += " wrapText=\"1\"";
            x += "/>";
        }
        if (!s.locked) x += "<protection locked=\"0\"/>";
        return x + "</xf>";
    }

    const XlsBook& m_book;
    std::vector<std::string> m_fonts, m_fills, m_borders;
    std::map<std::string, size_t> m_fontIndex, m_fillIndex, m_borderIndex;
    std::map<std::string, unsigned> m_numFmts;
};

// ------------------------------------------------------------------------------------
// Sheets

// A column width in characters as the file stores it: with the cell padding of the
// default font's digit width added, in whole pixels.
double StoredColumnWidth(double width) {
    const double digit = 7, padding = 5;
    if (width <= 0) return 0;
    double pixels = width < 1 ? std::floor(width * (digit + padding) + 0.5) : std::floor(width * digit + 0.5) + padding;
    return std::floor(pixels / digit * 256.0) / 256.0;
}

class PackageBuilder {
public:
    PackageBuilder(const XlsBook& book, PackageZip& zip) : m_book(book), m_zip(zip) {}

    bool Build(std::wstring* error) {
        std::vector<std::wstring> names;
        for (size_t i = 0; i < m_book.sheets.size(); ++i) {
            std::wstring name = m_book.sheets[i].name;
            if (name.empty()) name = L"Sheet" + std::to_wstring(i + 1);
            if (!ValidSheetName(name, names)) return Fail(error, L"the sheet name \"" + name + L"\" cannot be written");
            names.push_back(name);
        }
        if (names.empty()) names.push_back(L"Sheet1");
        const size_t active =
            m_book.activeSheet >= 0 && size_t(m_book.activeSheet) < names.size() ? size_t(m_book.activeSheet) : 0;
        for (size_t i = 0; i < names.size(); ++i) {
            static const XlsSheet empty;
            const XlsSheet& sheet = i < m_book.sheets.size() ? m_book.sheets[i] : empty;
            if (!WriteSheet(sheet, i, i == active))
                return Fail(error, L"the sheet \"" + names[i] + L"\" cannot be written");
        }
        if (!m_strings.empty()) {
            PartWriter p(m_zip, "xl/sharedStrings.xml");
            p.out = kXmlDecl;
            p.out += "<sst xmlns=\"";
            p.out += kMainNs;
            p.out += "\" count=\"" + std::to_string(m_stringUses) + "\" uniqueCount=\"" +
                     std::to_string(m_strings.size()) + "\">";
            for (const std::string* text : m_order) {
                p.out += NeedsPreserve(*text) ? "<si><t xml:space=\"preserve\">" : "<si><t>";
                p.out += *text;
                p.out += "</t></si>";
                p.Pump();
            }
            p.out += "</sst>";
            if (!p.Close()) return Fail(error, L"cannot write the file");
        }
        if (!WholePart("xl/styles.xml", StyleSheet(m_book).Xml())) return Fail(error, L"cannot write the file");

        std::string wb = kXmlDecl;
        wb += "<workbook xmlns=\"" + std::string(kMainNs) + "\" xmlns:r=\"" + kRelNs + "\">";
        wb += "<bookViews><workbookView activeTab=\"" + std::to_string(active) + "\"/></bookViews><sheets>";
        for (size_t i = 0; i < names.size(); ++i) {
            wb += "<sheet name=\"";
            AppendXmlText(names[i], wb);
            wb += "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"rId" + std::to_string(i + 1) + "\"/>";
        }
        // Formulas are worked out again on opening; the cached results serve readers that do not calculate.
        wb += "</sheets><calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/></workbook>";

        const std::string relType = std::string(kRelNs) + "/";
        std::string rels = kXmlDecl;
        rels += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
        for (size_t i = 0; i < names.size(); ++i)
            rels += "<Relationship Id=\"rId" + std::to_string(i + 1) + "\" Type=\"" + relType +
                    "worksheet\" Target=\"worksheets/sheet" + std::to_string(i + 1) + ".xml\"/>";
        rels += "<Relationship Id=\"rId" + std::to_string(names.size() + 1) + "\" Type=\"" + relType +
                "styles\" Target=\"styles.xml\"/>";
        if (!m_strings.empty())
            rels += "<Relationship Id=\"rId" + std::to_string(names.size() + 2) + "\" Type=\"" + relType +
                    "sharedStrings\" Target=\"sharedStrings.xml\"/>";
        rels += "</Relationships>";

        const std::string ct = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
        std::string types = kXmlDecl;
        types += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                 "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                 "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
        types += "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + ct + "sheet.main+xml\"/>";
        for (size_t i = 0; i < names.size(); ++i)
            types += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i + 1) + ".xml\" ContentType=\"" + ct +
                     "worksheet+xml\"/>";
        types += "<Override PartName=\"/xl/styles.xml\" ContentType=\"" + ct + "styles+xml\"/>";
        if (!m_strings.empty())
            types += "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"" + ct + "sharedStrings+xml\"/>";
        types += "</Types>";

        std::string rootRels = kXmlDecl;
        rootRels += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                    "<Relationship Id=\"rId1\" Type=\"" + relType + "officeDocument\" Target=\"xl/workbook.xml\"/>"
                    "</Relationships>";
        if (!WholePart("xl/workbook.xml", wb) || !WholePart("xl/_rels/workbook.xml.rels", rels) ||
            !WholePart("[Content_Types].xml", types) || !WholePart("_rels/.rels", rootRels) || !m_zip.Finish())
            return Fail(error, L"cannot write the file");
        return true;
    }

private:
    static bool Fail(std::wstring* error, const std::wstring& text) {
        if (error) *error = text;
        return false;
    }

    // The names a spreadsheet accepts: 1-31 characters, none of : \ / ? * [ ], no
    // apostrophe at either end, unique regardless of case.
    static bool ValidSheetName(const std::wstring& name, const std::vector<std::wstring>& taken) {
        if (name.empty() || name.size() > 31 || name.front() == L'\'' || name.back() == L'\'') return false;
        if (name.find_first_of(L":\\/?*[]") != std::wstring::npos) return false;
        auto lower = [](std::wstring s) {
            for (wchar_t& c : s) c = FoldCase(c);
            return s;
        };
        const std::wstring key = lower(name);
        for (const std::wstring& t : taken)
            if (lower(t) == key) return false;
        return true;
    }

    bool WholePart(const std::string& name, const std::string& xml) {
        PartWriter p(m_zip, name);
        p.out = xml;
        return p.Close();
    }

    // The shared string index of a text, adding it to the table when new.
    uint32_t SharedString(const std::wstring& text) {
        m_key.clear();
        AppendXmlText(text, m_key, kMaxTextLength);
        ++m_stringUses;
        auto [it, added] = m_strings.try_emplace(m_key, uint32_t(m_strings.size()));
        if (added) m_order.push_back(&it->first);  // a key stays in place as the table grows
        return it->second;
    }

    // Merges as the file may hold them: inside the grid, more than one cell, none
    // overlapping one before it (a spreadsheet refuses overlapping merges).
    static std::vector<XlsRange> SoundMerges(const std::vector<XlsRange>& in) {
        std::vector<XlsRange> sorted;
        for (XlsRange m : in) {
            if (m.firstCol > kMaxColumn || m.lastRow < m.firstRow || m.lastCol < m.firstCol) continue;
            m.lastCol = std::min(m.lastCol, kMaxColumn);
            if (m.firstRow == m.lastRow && m.firstCol == m.lastCol) continue;
            sorted.push_back(m);
        }
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const XlsRange& a, const XlsRange& b) { return a.firstRow < b.firstRow; });
        std::vector<XlsRange> kept, active;
        for (const XlsRange& m : sorted) {
            active.erase(std::remove_if(active.begin(), active.end(),
                                        [&](const XlsRange& a) { return a.lastRow < m.firstRow; }),
                         active.end());
            bool overlaps = false;
            for (const XlsRange& a : active)
                if (a.firstCol <= m.lastCol && m.firstCol <= a.lastCol) overlaps = true;
            if (overlaps) continue;
            kept.push_back(m);
            active.push_back(m);
        }
        return kept;
    }

    uint32_t StyleOf(uint32_t style) const { return style < m_book.styles.size() ? style : 0; }

    bool WriteSheet(const XlsSheet& sheet, size_t index, bool active) {
        PartWriter p(m_zip, "xl/worksheets/sheet" + std::to_string(index + 1) + ".xml");
        std::string& x = p.out;
        x = kXmlDecl;
        x += "<worksheet xmlns=\"" + std::string(kMainNs) + "\" xmlns:r=\"" + kRelNs + "\">";
        // The used range, which some readers size the sheet by.
        XlsRange bounds{};
        bool any = false;
        if (sheet.rowSource) {
            any = sheet.rowSource->CellBounds(bounds);
        } else {
            for (const XlsCell& c : sheet.cells) {
                if (c.col > kMaxColumn) continue;
                if (!any) bounds = {c.row, c.row, c.col, c.col};
                any = true;
                bounds.firstRow = std::min(bounds.firstRow, c.row);
                bounds.lastRow = std::max(bounds.lastRow, c.row);
                bounds.firstCol = std::min(bounds.firstCol, c.col);
                bounds.lastCol = std::max(bounds.lastCol, c.col);
            }
        }
        x += "<dimension ref=\"";
        if (any) {
            AppendCellRef(bounds.firstRow, bounds.firstCol, x);
            if (bounds.lastRow != bounds.firstRow || bounds.lastCol != bounds.firstCol) {
                x += ':';
                AppendCellRef(bounds.lastRow, std::min(bounds.lastCol, kMaxColumn), x);
            }
        } else {
            x += "A1";
        }
        x += "\"/>";
        x += active ? "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
                    : "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>";
        x += "<sheetFormatPr defaultRowHeight=\"15\"/>";
        bool anyColumn = false;
        for (const XlsColumnInfo& c : sheet.columns) {
            if (c.firstCol > kMaxColumn) continue;
            if (!anyColumn) x += "<cols>";
            anyColumn = true;
            x += "<col min=\"";
            AppendUnsigned(c.firstCol + 1u, x);
            x += "\" max=\"";
            AppendUnsigned(std::min<unsigned>(std::max(c.lastCol, c.firstCol), kMaxColumn) + 1u, x);
            x += "\" width=\"";
            AppendNumber(StoredColumnWidth(c.width / 256.0), x);
            x += '"';
            if (StyleOf(c.style)) {
                x += " style=\"";
                AppendUnsigned(StyleOf(c.style), x);
                x += '"';
            }
            if (c.hidden) x += " hidden=\"1\"";
            x += " customWidth=\"1\"/>";
        }
        if (anyColumn) x += "</cols>";
        x += "<sheetData>";

        auto onRow = [&](uint16_t r, const XlsRowInfo* info, const XlsCell* const* cells, size_t count) {
            x += "<row r=\"";
            AppendUnsigned(r + 1u, x);
            x += '"';
            if (info) {
                if (info->hasStyle && StyleOf(info->style)) {
                    x += " s=\"";
                    AppendUnsigned(StyleOf(info->style), x);
                    x += "\" customFormat=\"1\"";
                }
                if (info->customHeight) {
                    x += " ht=\"";
                    AppendNumber(info->heightTwips / 20.0, x);
                    x += "\" customHeight=\"1\"";
                }
                if (info->hidden) x += " hidden=\"1\"";
            }
            x += '>';
            for (size_t i = 0; i < count; ++i) {
                // Of two cells at one place the later stands.
                if (i + 1 < count && cells[i + 1]->col == cells[i]->col) continue;
                WriteCell(*cells[i], r, x);
            }
            x += "</row>";
            p.Pump();
        };
        if (sheet.rowSource) {
            sheet.rowSource->ForEachRow(onRow);
        } else {
            // Cells in any order: sorted here, and the rows with records merged in.
            std::vector<const XlsCell*> cells;
            cells.reserve(sheet.cells.size());
            for (const XlsCell& c : sheet.cells) cells.push_back(&c);
            std::stable_sort(cells.begin(), cells.end(), [](const XlsCell* a, const XlsCell* b) {
                return a->row != b->row ? a->row < b->row : a->col < b->col;
            });
            std::vector<const XlsRowInfo*> infos;
            for (const XlsRowInfo& r : sheet.rows) infos.push_back(&r);
            std::stable_sort(infos.begin(), infos.end(),
                             [](const XlsRowInfo* a, const XlsRowInfo* b) { return a->row < b->row; });
            size_t i = 0, k = 0;
            while (i < cells.size() || k < infos.size()) {
                const uint32_t cellRow = i < cells.size() ? cells[i]->row : 0x10000u;
                const uint32_t infoRow = k < infos.size() ? infos[k]->row : 0x10000u;
                const uint16_t r = uint16_t(std::min(cellRow, infoRow));
                const XlsRowInfo* info = nullptr;
                while (k < infos.size() && infos[k]->row == r) info = infos[k++];  // the last record stands
                size_t j = i;
                while (j < cells.size() && cells[j]->row == r) ++j;
                onRow(r, info, cells.data() + i, j - i);
                i = j;
            }
        }
        x += "</sheetData>";
        const std::vector<XlsRange> merges = SoundMerges(sheet.merges);
        if (!merges.empty()) {
            x += "<mergeCells count=\"" + std::to_string(merges.size()) + "\">";
            for (const XlsRange& m : merges) {
                x += "<mergeCell ref=\"";
                AppendCellRef(m.firstRow, m.firstCol, x);
                x += ':';
                AppendCellRef(m.lastRow, m.lastCol, x);
                x += "\"/>";
                p.Pump();
            }
            x += "</mergeCells>";
        }
        x += "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>";
        x += "</worksheet>";
        return p.Close();
    }

    // A value as the <v> of a cell whose type attribute was already written.
    void AppendNumberValue(double v, std::string& x) {
        x += "<v>";
        AppendNumber(v, x);
        x += "</v>";
    }

    void WriteCell(const XlsCell& c, uint16_t row, std::string& x) {
        if (c.col > kMaxColumn) return;
        const uint32_t style = StyleOf(c.style);
        const bool formula = !c.formulaText.empty() && !c.isArrayMember;
        // A blank cell without a format says nothing.
        if (!formula && c.value.kind == XlsValueKind::Blank && !style) return;
        x += "<c r=\"";
        AppendCellRef(row, c.col, x);
        x += '"';
        if (style) {
            x += " s=\"";
            AppendUnsigned(style, x);
            x += '"';
        }
        const bool finite = c.value.kind != XlsValueKind::Number || std::isfinite(c.value.number);
        // A number no spreadsheet holds (infinite, not a number) is written as #NUM!.
        const XlsValueKind kind = finite ? c.value.kind : XlsValueKind::Error;
        const char* errorText = finite ? ErrorText(c.value.error) : "#NUM!";
        if (formula) {
            switch (kind) {
            case XlsValueKind::Text: x += " t=\"str\""; break;
            case XlsValueKind::Boolean: x += " t=\"b\""; break;
            case XlsValueKind::Error: x += " t=\"e\""; break;
            default: break;
            }
            x += '>';
            if (c.isArrayAnchor) {
                x += "<f t=\"array\" ref=\"";
                AppendCellRef(row, c.col, x);
                x += ':';
                AppendCellRef(std::max(c.arrayLastRow, row), std::min(std::max(c.arrayLastCol, c.col), kMaxColumn), x);
                x += "\">";
            } else {
                x += "<f>";
            }
            AppendXmlText(c.formulaText, x);
            x += "</f>";
            switch (kind) {
            case XlsValueKind::Number: AppendNumberValue(c.value.number, x); break;
            case XlsValueKind::Text:
                x += "<v>";
                AppendXmlText(c.value.text, x, kMaxTextLength);
                x += "</v>";
                break;
            case XlsValueKind::Boolean: x += c.value.boolean ? "<v>1</v>" : "<v>0</v>"; break;
            case XlsValueKind::Error:
                x += "<v>";
                x += errorText;
                x += "</v>";
                break;
            case XlsValueKind::Blank: break;  // no result known: none is made up
            }
            x += "</c>";
            return;
        }
        switch (kind) {
        case XlsValueKind::Number:
            x += '>';
            AppendNumberValue(c.value.number, x);
            x += "</c>";
            break;
        case XlsValueKind::Text:
            x += " t=\"s\"><v>";
            AppendUnsigned(SharedString(c.value.text), x);
            x += "</v></c>";
            break;
        case XlsValueKind::Boolean: x += c.value.boolean ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>"; break;
        case XlsValueKind::Error:
            x += " t=\"e\"><v>";
            x += errorText;
            x += "</v></c>";
            break;
        case XlsValueKind::Blank: x += "/>"; break;
        }
    }

    const XlsBook& m_book;
    PackageZip& m_zip;
    std::unordered_map<std::string, uint32_t> m_strings;  // escaped text -> index
    std::vector<const std::string*> m_order;              // the table's texts in order
    uint64_t m_stringUses = 0;
    std::string m_key;
};

}  // namespace

bool WriteXlsxFile(const XlsBook& book, const std::filesystem::path& target, std::wstring* error) {
    std::filesystem::path temp;
    int fd = CreateFileBeside(target, ".xlsx", temp, error);
    if (fd < 0) return false;
    bool built = false;
    {
        PackageZip zip(fd);
        std::wstring why;
        built = PackageBuilder(book, zip).Build(&why);
        if (!built && error) *error = why.empty() ? L"cannot write the file" : why;
    }
    const bool closed = ::close(fd) == 0;
    if (!built || !closed) {
        ::unlink(temp.c_str());
        if (built && error) *error = L"cannot write the file";
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        ::unlink(temp.c_str());
        if (error) *error = L"cannot move the file onto " + target.wstring();
        return false;
    }
    return true;
}
