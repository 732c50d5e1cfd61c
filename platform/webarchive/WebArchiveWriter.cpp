#include "platform/webarchive/WebArchiveWriter.h"

#include "platform/system/VxSystem.h"
#include "platform/varformat/VarFormat.h"
#include "platform/process/VxInterruptCleanup.h"
#include "platform/xlswriter/SaveTarget.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cwctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <random>
#include <system_error>
#include <thread>
#include <unordered_map>
#include "platform/text/VxUtf8.h"

namespace {

void AppendUtf8(std::string& out, wchar_t ch)
{
    uint32_t c = static_cast<uint32_t>(ch);
    if (c >= 0xD800 && c < 0xE000) {
        c = 0xFFFD;
    }
    if (c > 0x10FFFF) {
        c = 0xFFFD;
    }
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Text as HTML: markup characters escaped, line breaks as <br>, control characters dropped.
bool PlainAscii(wchar_t ch) { return ch >= 0x20 && ch < 0x7F && ch != L'&' && ch != L'<' && ch != L'>' && ch != L'"'; }

void AppendHtml(std::string& out, std::wstring_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        // A run of plain ASCII goes over in one piece.
        size_t run = i;
        while (run < text.size() && PlainAscii(text[run])) {
            ++run;
        }
        if (run > i) {
            const size_t at = out.size();
            out.resize(at + (run - i));
            std::transform(text.begin() + i, text.begin() + run, out.begin() + at,
                           [](wchar_t c) { return static_cast<char>(c); });
            i = run;
            if (i == text.size()) {
                break;
            }
        }
        wchar_t ch = text[i];
        switch (ch) {
        case L'&': out += "&amp;"; break;
        case L'<': out += "&lt;"; break;
        case L'>': out += "&gt;"; break;
        case L'"': out += "&quot;"; break;
        case L'\n': out += "<br>"; break;
        case L'\r':
            if (i + 1 >= text.size() || text[i + 1] != L'\n') {
                out += "<br>";
            }
            break;
        case L'\t': out += ' '; break;
        default:
            if (ch >= 0x20 && ch != 0x7F) {
                AppendUtf8(out, ch);
            }
        }
    }
}

std::string Hex(uint32_t rgb)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06X", rgb & 0xFFFFFF);
    return buf;
}

std::string Number(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') {
        s.pop_back();
    }
    if (!s.empty() && s.back() == '.') {
        s.pop_back();
    }
    return s;
}

// Column width in characters as pixels, the way a spreadsheet sizes its columns.
unsigned WidthPixels(double chars)
{
    if (chars < 0) {
        chars = 8.43;
    }
    return static_cast<unsigned>(std::lround(chars * 7 + (chars > 0 ? 5 : 0)));
}

const char* BorderCss(uint8_t style)
{
    switch (style) {
    case 1: return "1px solid";
    case 2: return "2px solid";
    case 3: return "1px dashed";
    case 4: return "1px dotted";
    case 5: return "3px solid";
    case 6: return "3px double";
    case 7: return "1px dotted";
    case 8: return "2px dashed";
    case 9: return "1px dashed";
    case 10: return "2px dashed";
    case 11: return "1px dotted";
    case 12: return "2px dotted";
    case 13: return "2px dashed";
    default: return nullptr;
    }
}

// The HTML font size (1-7) nearest a point size.
int HtmlFontSize(double points)
{
    if (points <= 8) return 1;
    if (points <= 10) return 2;
    if (points <= 12) return 3;
    if (points <= 14) return 4;
    if (points <= 18) return 5;
    if (points <= 24) return 6;
    return 7;
}

// How one format dresses a cell: the td's attributes and inline CSS, and the tags around
// its text.
struct Dress {
    std::string attributes;  // bgcolor and style, with a leading blank
    bool ownFont = false;    // open and close hold a font of the cell's own
    std::string open;        // <font ...><b><i><u>
    std::string close;       // </u></i></b></font>
};

class Palette {
public:
    explicit Palette(const std::vector<uint32_t>& rgb) : m_rgb(rgb) {}
    // The colour of an index (1-56), or the fallback when automatic or unknown.
    uint32_t Color(uint8_t index, uint32_t fallback) const
    {
        if (index == 0 || index > m_rgb.size() || m_rgb[index - 1] > 0xFFFFFF) {
            return fallback;
        }
        return m_rgb[index - 1];
    }

private:
    const std::vector<uint32_t>& m_rgb;
};

Dress MakeDress(const VxXlFormat& f, const Palette& palette, bool withFont)
{
    Dress d;
    std::string css;
    if (f.fill.pattern != 0) {
        // Patterns show as their foreground colour: a plain view has no patterns.
        uint32_t bg = palette.Color(f.fill.foreColor, f.fill.pattern == 1 ? 0xFFFFFF : 0xC0C0C0);
        d.attributes += " bgcolor=\"" + Hex(bg) + "\"";
        css += "background:" + Hex(bg) + ";";
    }
    static const char* const kSides[] = {"left", "right", "top", "bottom"};
    for (unsigned e = 0; e < 4; ++e) {
        if (const char* b = BorderCss(f.borders[e].style)) {
            css += std::string("border-") + kSides[e] + ":" + b + " " + Hex(palette.Color(f.borders[e].color, 0)) + ";";
        }
    }
    if (withFont) {
        d.ownFont = true;
        double points = f.font.heightTwips / 20.0;
        uint32_t color = palette.Color(f.font.color, 0);
        std::string face;
        AppendHtml(face, f.font.name);
        css += "font-family:'" + face + "';font-size:" + Number(points) + "pt;";
        if (f.font.color) {
            css += "color:" + Hex(color) + ";";
        }
        if (f.font.bold) {
            css += "font-weight:bold;";
        }
        if (f.font.italic) {
            css += "font-style:italic;";
        }
        if (f.font.underline) {
            css += "text-decoration:underline;";
        }
        d.open = "<font face=\"" + face + "\" size=\"" + std::to_string(HtmlFontSize(points)) + "\"";
        if (f.font.color) {
            d.open += " color=\"" + Hex(color) + "\"";
        }
        d.open += ">";
        d.close = "</font>";
        if (f.font.bold) {
            d.open += "<b>";
            d.close.insert(0, "</b>");
        }
        if (f.font.italic) {
            d.open += "<i>";
            d.close.insert(0, "</i>");
        }
        if (f.font.underline) {
            d.open += "<u>";
            d.close.insert(0, "</u>");
        }
    }
    if (!css.empty()) {
        d.attributes += " style=\"" + css + "\"";
    }
    return d;
}

bool IsGeneralFormat(const std::wstring& format)
{
    if (format.empty()) {
        return true;
    }
    static const wchar_t kGeneral[] = L"general";
    if (format.size() != 7) {
        return false;
    }
    for (size_t i = 0; i < 7; ++i) {
        if (static_cast<wchar_t>(std::towlower(static_cast<wint_t>(format[i]))) != kGeneral[i]) {
            return false;
        }
    }
    return true;
}

// The general form of the numbers most cells hold, without the format engine's full
// road: whole numbers below 1e15 and magnitudes from 1e-4 to below 1e15 (15 significant
// digits, trailing zeros dropped, as the general form gives them). False for the rest.
bool FastGeneral(double v, std::wstring& text)
{
    char buf[64];
    double magnitude = std::fabs(v);
    std::to_chars_result r;
    if (v == std::floor(v) && magnitude < 1e15) {
        r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
    } else if (magnitude >= 1e-4 && magnitude < 1e15) {
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
        if (std::find(buf, r.ptr, 'e') != r.ptr) {
            return false;
        }
    } else {
        return false;
    }
    if (r.ec != std::errc()) {
        return false;
    }
    text.assign(buf, r.ptr);
    return true;
}

// A cell's text as displayed and its horizontal alignment.
struct Shown {
    std::wstring text;
    const char* align = nullptr;
};

// date1904: the workbook's date system, for numbers in a date format.
Shown ShowValue(VxXlValueKind kind, double number, const std::wstring* text, uint8_t small,
                const std::wstring& numberFormat, bool date1904)
{
    Shown s;
    switch (kind) {
    case VxXlValueKind::Number:
        if (IsGeneralFormat(numberFormat) && FastGeneral(number, s.text)) {
            s.align = "right";
            break;
        }
        if (!VxVarFormat(number, numberFormat, s.text, date1904)) {
            s.text = VxFormatGeneral(number);
        }
        s.align = "right";
        break;
    case VxXlValueKind::Text:
        s.text = *text;
        break;
    case VxXlValueKind::Boolean:
        s.text = small ? L"TRUE" : L"FALSE";
        s.align = "center";
        break;
    case VxXlValueKind::Error:
        s.text = VxXlErrorText(small);
        s.align = "center";
        break;
    case VxXlValueKind::None:
        break;
    }
    return s;
}

Shown ShowCell(const VxXlSheet& sheet, const VxXlCell& cell)
{
    const VxXlWorkbook& book = sheet.Book();
    const std::wstring& format = book.Format(cell.format).numberFormat;
    const bool d1904 = book.date1904;
    switch (cell.kind) {
    case VxXlCellKind::Number: return ShowValue(VxXlValueKind::Number, cell.number, nullptr, 0, format, d1904);
    case VxXlCellKind::Text: return ShowValue(VxXlValueKind::Text, 0, &book.Text(cell.text), 0, format, d1904);
    case VxXlCellKind::Boolean: return ShowValue(VxXlValueKind::Boolean, 0, nullptr, cell.small, format, d1904);
    case VxXlCellKind::Error: return ShowValue(VxXlValueKind::Error, 0, nullptr, cell.small, format, d1904);
    case VxXlCellKind::Formula: {
        const VxXlFormula& f = sheet.Formula(cell.formula);
        const std::wstring* text = f.cachedKind == VxXlValueKind::Text ? &book.Text(f.cachedText) : nullptr;
        return ShowValue(f.cachedKind, f.cachedNumber, text, f.cachedSmall, format, d1904);
    }
    case VxXlCellKind::Blank: break;
    }
    return {};
}

// The displayed texts of a sheet's cells, row by row in ascending order. On a big sheet a
// second thread works them out a few chunks of rows ahead while the page is written (the
// display of numbers through their formats is most of a page's cost); on a small one each
// row's are worked out when asked for.
class ShownRows {
public:
    ShownRows(const VxXlSheet& sheet, unsigned lastRow) : m_sheet(sheet), m_lastRow(lastRow)
    {
        if (sheet.CellCount() < kAheadCells) {
            return;
        }
        try {
            m_worker = std::thread([this] { Work(); });
        } catch (const std::system_error&) {
            // no thread to be had: each row in turn
        }
    }

    ~ShownRows()
    {
        if (m_worker.joinable()) {
            m_relay.Cancel();
            m_worker.join();
        }
    }

    ShownRows(const ShownRows&) = delete;
    ShownRows& operator=(const ShownRows&) = delete;

    // The texts of row r's cells (in the order of its cells); rows are asked for in
    // ascending order.
    const Shown* Row(unsigned r)
    {
        if (!m_worker.joinable()) {
            m_current.first = r;
            Fill(m_current, r, r);
            return m_current.shown.data();
        }
        while (!m_taken || r > m_taken->last) {
            if (m_taken) {
                m_relay.GiveBack(std::move(m_taken));
            }
            m_taken = m_relay.Take();
            if (!m_taken) {
                if (std::exception_ptr error = m_relay.Error()) {
                    std::rethrow_exception(error);
                }
                m_current.first = r;  // not to be reached: the worker covers every row
                Fill(m_current, r, r);
                return m_current.shown.data();
            }
        }
        return m_taken->shown.data() + m_taken->offsets[r - m_taken->first];
    }

private:
    static constexpr uint64_t kAheadCells = 20000;
    static constexpr unsigned kChunkRows = 256;
    // A chunk ends early once its texts hold this many characters, so that long texts in
    // many cells never pile up ahead of the page.
    static constexpr size_t kChunkChars = size_t(1) << 20;
    static constexpr size_t kChunks = 4;

    struct Chunk {
        unsigned first = 0, last = 0;
        std::vector<size_t> offsets;  // per row, where its texts start
        std::vector<Shown> shown;
    };

    // Fills rows first to at most last (fewer once kChunkChars are reached); chunk.last says
    // where it ended.
    void Fill(Chunk& chunk, unsigned first, unsigned last) const
    {
        chunk.first = first;
        chunk.offsets.clear();
        chunk.shown.clear();
        size_t chars = 0;
        for (unsigned r = first; r <= last; ++r) {
            chunk.last = r;
            chunk.offsets.push_back(chunk.shown.size());
            if (const VxXlRow* row = m_sheet.FindRow(r)) {
                for (const VxXlCell& cell : row->cells) {
                    chunk.shown.push_back(ShowCell(m_sheet, cell));
                    chars += chunk.shown.back().text.size();
                }
            }
            if (chars >= kChunkChars) {
                break;
            }
        }
    }

    void Work()
    {
        try {
            for (uint64_t first = 0; first <= m_lastRow;) {
                std::unique_ptr<Chunk> chunk = m_relay.Spare();
                if (!chunk) {
                    break;  // cancelled
                }
                const unsigned last = static_cast<unsigned>(std::min<uint64_t>(first + kChunkRows - 1, m_lastRow));
                Fill(*chunk, static_cast<unsigned>(first), last);
                first = uint64_t(chunk->last) + 1;
                m_relay.Put(std::move(chunk));
            }
        } catch (...) {
            m_relay.Fail(std::current_exception());
        }
        m_relay.Close();
    }

    const VxXlSheet& m_sheet;
    const unsigned m_lastRow;
    Chunk m_current;                 // the row worked out when asked for
    std::unique_ptr<Chunk> m_taken;  // the chunk being written
    VxBufferRelay<Chunk> m_relay{kChunks};
    std::thread m_worker;
};

// Hands over the page written so far (whole lines) and lets the writer go on with an empty
// buffer, so a big sheet is encoded and written as it goes.
using Flush = std::function<void(const std::string&)>;
constexpr size_t kFlushBytes = size_t(1) << 20;

// The bytes of the page made so far against the bound on them (the workbook's output bound):
// rows and sheets after it are left out.
struct PageBound {
    uint64_t bound = UINT64_MAX;
    uint64_t flushed = 0;  // bytes handed over
    bool reached = false;

    bool Reached(const std::string& pending)
    {
        reached = reached || flushed + pending.size() >= bound;
        return reached;
    }
};

// What the page shows of the workbook against the view's bounds, and the sheets it shows in
// part or not at all.
struct ViewCut {
    VxWebArchiveView view;
    uint64_t cells = 0;  // table cells written
    bool cellsReached = false;
    std::vector<std::wstring> inPart, notShown;

    bool Full() const { return view.cells != 0 && cells >= view.cells; }
};

// 40000 as "40,000".
std::string Grouped(uint64_t n)
{
    std::string digits = std::to_string(n);
    for (size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, ",");
    }
    return digits;
}

constexpr const char* kHoldEveryRow = "the repaired files hold every row.";

class SheetWriter {
public:
    SheetWriter(const VxXlSheet& sheet, const Palette& palette, std::string& out, const Flush& flush,
                PageBound& limit, ViewCut& cut)
        : m_sheet(sheet), m_book(sheet.Book()), m_palette(palette), m_out(out), m_flush(flush), m_limit(limit),
          m_cut(cut)
    {
    }

    void Write(size_t index)
    {
        m_out += "<a name=\"sheet" + std::to_string(index + 1) + "\"></a>\n<h3>";
        AppendHtml(m_out, m_sheet.Name());
        m_out += "</h3>\n";

        VxXlRange bounds;
        bool any = m_sheet.CellBounds(bounds);
        for (const VxXlRange& m : m_sheet.Merges()) {
            if (!any) {
                bounds = m;
                any = true;
            }
            bounds.lastRow = std::max(bounds.lastRow, m.lastRow);
            bounds.lastCol = std::max(bounds.lastCol, m.lastCol);
        }
        if (any && m_cut.Full()) {
            // The page holds as many cells as the view shows: this sheet only says so.
            m_cut.notShown.push_back(m_sheet.Name());
            m_cut.cellsReached = true;
            m_out += "<p><i>The preview shows no row of this sheet (" + Grouped(uint64_t(bounds.lastRow) + 1) +
                     " rows); " + kHoldEveryRow + "</i></p>\n";
            return;
        }
        ChooseBase(any ? bounds.lastRow : 0);
        const VxXlFormat& base = m_book.Format(m_base);
        // The base font wraps the table (its cells inherit it); cells of another font carry
        // their own.
        Dress tableDress = MakeDress(base, m_palette, true);
        m_out += tableDress.open + "\n";
        m_out += "<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" bordercolor=\"#D0D7E5\""
                 " style=\"border-collapse:collapse;table-layout:fixed;" + FontCss(base) + "\">\n";
        if (!any) {
            m_out += "<tr><td width=\"64\">&nbsp;</td></tr>\n</table>\n" + tableDress.close + "\n";
            return;
        }
        const unsigned sheetLastRow = bounds.lastRow;
        unsigned lastRow = sheetLastRow;
        if (m_cut.view.rowsPerSheet != 0 && lastRow >= m_cut.view.rowsPerSheet) {
            lastRow = m_cut.view.rowsPerSheet - 1;
        }
        unsigned lastCol = bounds.lastCol;
        for (unsigned c = 0; c <= lastCol; ++c) {
            unsigned px = WidthPixels(m_sheet.Column(c).width);
            m_out += "<col width=\"" + std::to_string(px) + "\" style=\"width:" + Number(px * 0.75) + "pt\">\n";
        }
        PrepareMerges(lastRow);

        uint64_t rows = 0;  // rows written
        {
            ShownRows shown(m_sheet, lastRow);
            for (unsigned r = 0; r <= lastRow && !m_limit.Reached(m_out) && (r == 0 || !m_cut.Full()); ++r) {
                const VxXlRow* row = m_sheet.FindRow(r);
                WriteRow(r, row, lastCol, r == 0, shown.Row(r));
                ++rows;
                if (m_flush && m_out.size() >= kFlushBytes) {
                    m_flush(m_out);
                    m_out.clear();
                }
            }
        }
        m_out += "</table>\n" + tableDress.close + "\n";
        // Rows the view leaves out (those after the byte bound are the bound's notice's).
        if (rows <= sheetLastRow && !m_limit.reached) {
            m_cut.inPart.push_back(m_sheet.Name());
            m_cut.cellsReached = m_cut.cellsReached || rows <= lastRow;
            m_out += "<p><i>The preview shows rows 1 to " + Grouped(rows) + " of this sheet's " +
                     Grouped(uint64_t(sheetLastRow) + 1) + "; " + kHoldEveryRow + "</i></p>\n";
        }
    }

private:
    struct Span {
        uint16_t firstCol;
        uint16_t lastCol;
        unsigned rows;  // 0 when the span is covered by a merge anchored above or to the left
        unsigned cols;
    };

    std::string FontCss(const VxXlFormat& f)
    {
        std::string face;
        AppendHtml(face, f.font.name);
        return "font-family:'" + face + "';font-size:" + Number(f.font.heightTwips / 20.0) + "pt";
    }

    // The format most cells use: the table carries it, its cells need no dress of their own.
    // Each row without cells up to lastRow counts once for the default format, so that the
    // empty stretches of a sparse sheet need no dress either.
    void ChooseBase(unsigned lastRow)
    {
        std::unordered_map<uint32_t, uint64_t> counts;
        uint64_t rowsWithCells = 0;
        m_sheet.ForEachRow([&](unsigned, const VxXlRow& row) {
            rowsWithCells += row.cells.empty() ? 0 : 1;
            for (const VxXlCell& c : row.cells) {
                ++counts[c.format];
            }
        });
        if (uint64_t(lastRow) + 1 > rowsWithCells) {
            counts[0] += uint64_t(lastRow) + 1 - rowsWithCells;
        }
        uint64_t best = 0;
        m_base = 0;
        for (const auto& [id, n] : counts) {
            const VxXlFormat& f = m_book.Format(id);
            bool plain = f.fill.pattern == 0 && std::all_of(std::begin(f.borders), std::end(f.borders),
                                                             [](const VxXlBorderLine& l) { return l.style == 0; });
            if (plain && (n > best || (n == best && id < m_base))) {
                best = n;
                m_base = id;
            }
        }
    }

    // Per row, the merged spans that start in it or cover it.
    void PrepareMerges(unsigned lastRow)
    {
        m_rowSpans.assign(lastRow + 1, {});
        for (const VxXlRange& m : m_sheet.Merges()) {
            // A merge reaching past the rows shown spans the rows shown.
            const unsigned spanRows = unsigned(std::min(m.lastRow, lastRow) - m.firstRow + 1);
            for (unsigned r = m.firstRow; r <= m.lastRow && r <= lastRow; ++r) {
                Span s{m.firstCol, m.lastCol, r == m.firstRow ? spanRows : 0u,
                       unsigned(m.lastCol - m.firstCol + 1)};
                m_rowSpans[r].push_back(s);
            }
        }
        for (auto& spans : m_rowSpans) {
            std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.firstCol < b.firstCol; });
        }
    }

    const Dress& DressOf(uint32_t format)
    {
        auto it = m_dresses.find(format);
        if (it == m_dresses.end()) {
            const VxXlFormat& f = m_book.Format(format);
            bool ownFont = format != m_base && !(f.font == m_book.Format(m_base).font);
            it = m_dresses.emplace(format, MakeDress(f, m_palette, ownFont)).first;
        }
        return it->second;
    }

    void OpenCell(unsigned col, unsigned colspan, unsigned rowspan, uint32_t format, const char* align,
                  bool sizing)
    {
        m_out += "<td";
        ++m_cut.cells;
        if (colspan > 1) {
            m_out += " colspan=\"" + std::to_string(colspan) + "\"";
        }
        if (rowspan > 1) {
            m_out += " rowspan=\"" + std::to_string(rowspan) + "\"";
        }
        if (sizing) {
            unsigned px = 0;
            for (unsigned c = col; c < col + colspan; ++c) {
                px += WidthPixels(m_sheet.Column(c).width);
            }
            m_out += " width=\"" + std::to_string(px) + "\"";
        }
        if (align) {
            m_out += " align=\"";
            m_out += align;
            m_out += "\"";
        }
        if (format != m_base) {
            m_out += DressOf(format).attributes;
        }
        m_out += ">";
    }

    void WriteContent(const Shown& shown, uint32_t format)
    {
        const Dress* d = format != m_base ? &DressOf(format) : nullptr;
        if (d && d->ownFont) {
            m_out += d->open;
        }
        if (shown.text.empty()) {
            m_out += "&nbsp;";
        } else {
            AppendHtml(m_out, shown.text);
        }
        if (d && d->ownFont) {
            m_out += d->close;
        }
        m_out += "</td>\n";
    }

    static bool HasBorders(const VxXlFormat& f)
    {
        return std::any_of(std::begin(f.borders), std::end(f.borders), [](const VxXlBorderLine& l) { return l.style != 0; });
    }

    // Where a stretch of positions without a cell that show format ends, from such a position
    // c on: at the next cell, the next merged span or a position of another format (a wide
    // sheet's empty stretches are passed over at once, not column by column).
    unsigned RunEnd(const VxXlRow* row, unsigned c, unsigned lastCol, size_t cellIndex, unsigned nextSpan,
                    uint32_t format) const
    {
        unsigned end = lastCol + 1;
        if (row && cellIndex < row->cells.size()) {
            end = std::min<unsigned>(end, row->cells[cellIndex].col);
        }
        end = std::min(end, nextSpan);
        if (row && row->hasFormat) {
            return row->format == format ? end : c + 1;
        }
        // Columns past the last one with settings of its own show the default format (id 0).
        unsigned next = c + 1;
        while (next < end && next < m_sheet.ColumnCount() && m_sheet.Column(next).format == format) {
            ++next;
        }
        if (next >= m_sheet.ColumnCount() && format == 0) {
            next = std::max(next, end);
        }
        return next;
    }

    // shown: the displayed texts of the row's cells.
    void WriteRow(unsigned r, const VxXlRow* row, unsigned lastCol, bool sizing, const Shown* shown)
    {
        m_out += "<tr";
        if (row && row->height >= 0) {
            m_out += " height=\"" + std::to_string(std::lround(row->height * 4.0 / 3.0)) + "\" style=\"height:" +
                     Number(row->height) + "pt\"";
        }
        m_out += ">\n";
        const std::vector<Span>& spans = m_rowSpans[r];
        size_t spanIndex = 0;
        size_t cellIndex = 0;
        unsigned blankStart = UINT32_MAX;
        auto flushBlanks = [&](unsigned end) {
            if (blankStart == UINT32_MAX) {
                return;
            }
            OpenCell(blankStart, end - blankStart, 1, m_base, nullptr, false);
            m_out += "&nbsp;</td>\n";
            blankStart = UINT32_MAX;
        };
        for (unsigned c = 0; c <= lastCol;) {
            while (spanIndex < spans.size() && spans[spanIndex].lastCol < c) {
                ++spanIndex;
            }
            const VxXlCell* cell = nullptr;
            if (row) {
                while (cellIndex < row->cells.size() && row->cells[cellIndex].col < c) {
                    ++cellIndex;
                }
                if (cellIndex < row->cells.size() && row->cells[cellIndex].col == c) {
                    cell = &row->cells[cellIndex];
                }
            }
            if (spanIndex < spans.size() && spans[spanIndex].firstCol <= c) {
                const Span& s = spans[spanIndex];
                flushBlanks(c);
                if (s.rows > 0 && s.firstCol == c) {
                    uint32_t format = cell ? cell->format : m_sheet.EffectiveFormat(r, c);
                    const Shown& text = cell ? shown[cellIndex] : m_none;
                    OpenCell(c, s.cols, s.rows, format, text.align, sizing);
                    WriteContent(text, format);
                }
                c = s.lastCol + 1u;
                ++spanIndex;
                continue;
            }
            uint32_t format = cell ? cell->format : m_sheet.EffectiveFormat(r, c);
            bool blank = !cell || cell->kind == VxXlCellKind::Blank;
            if (!cell && !sizing) {
                // A stretch of empty positions of one format: one table cell across it (only
                // without borders, which would then go round the stretch, not each position).
                const unsigned nextSpan = spanIndex < spans.size() ? spans[spanIndex].firstCol : UINT32_MAX;
                const unsigned end = RunEnd(row, c, lastCol, cellIndex, nextSpan, format);
                if (format == m_base) {
                    if (blankStart == UINT32_MAX) {
                        blankStart = c;
                    }
                    c = end;
                    continue;
                }
                if (!HasBorders(m_book.Format(format))) {
                    flushBlanks(c);
                    OpenCell(c, end - c, 1, format, nullptr, false);
                    WriteContent(m_none, format);
                    c = end;
                    continue;
                }
            }
            if (blank && format == m_base && !sizing) {
                if (blankStart == UINT32_MAX) {
                    blankStart = c;
                }
                ++c;
                continue;
            }
            flushBlanks(c);
            const Shown& text = cell ? shown[cellIndex] : m_none;
            OpenCell(c, 1, 1, format, text.align, sizing);
            WriteContent(text, format);
            ++c;
        }
        flushBlanks(lastCol + 1);
        m_out += "</tr>\n";
    }

    const VxXlSheet& m_sheet;
    const VxXlWorkbook& m_book;
    const Palette& m_palette;
    std::string& m_out;
    const Flush& m_flush;
    PageBound& m_limit;
    ViewCut& m_cut;
    uint32_t m_base = 0;
    std::unordered_map<uint32_t, Dress> m_dresses;
    std::vector<std::vector<Span>> m_rowSpans;
    const Shown m_none;
};

// Quoted-printable (RFC 2045) of UTF-8 text with CRLF line ends; lines of the text stay
// lines of the encoding, longer ones are broken with soft line breaks.
void AppendQuotedPrintable(std::string& out, std::string_view text)
{
    static const char kHex[] = "0123456789ABCDEF";
    out.reserve(out.size() + text.size() + text.size() / 16);
    size_t lineLength = 0;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            // A blank before a line end would be lost in transport.
            if (lineLength > 0 && (out.back() == ' ' || out.back() == '\t')) {
                char last = out.back();
                out.pop_back();
                if (lineLength + 2 > 75) {
                    out += "=\r\n";
                }
                out += '=';
                out += kHex[static_cast<unsigned char>(last) >> 4];
                out += kHex[static_cast<unsigned char>(last) & 15];
            }
            out += "\r\n";
            lineLength = 0;
            ++i;
            continue;
        }
        if (c == '\r') {
            ++i;
            continue;
        }
        bool literal = (c >= 33 && c <= 126 && c != '=') || c == ' ' || c == '\t';
        if (literal) {
            // A run of plain characters up to the line's room.
            size_t room = 75 - lineLength;
            size_t j = i;
            while (j < text.size() && j - i < room) {
                unsigned char d = static_cast<unsigned char>(text[j]);
                if (!((d >= 33 && d <= 126 && d != '=') || d == ' ' || d == '\t')) {
                    break;
                }
                ++j;
            }
            if (j == i) {
                out += "=\r\n";
                lineLength = 0;
                continue;
            }
            out.append(text.data() + i, j - i);
            lineLength += j - i;
            i = j;
            continue;
        }
        if (lineLength + 3 > 75) {
            out += "=\r\n";
            lineLength = 0;
        }
        out += '=';
        out += kHex[c >> 4];
        out += kHex[c & 15];
        lineLength += 3;
        ++i;
    }
    if (lineLength > 0) {
        out += "\r\n";
    }
}

std::string Boundary()
{
    std::random_device rd;
    char buf[64];
    std::snprintf(buf, sizeof buf, "----=_NextPart_%08X.%08X", rd(), rd());
    return buf;
}

std::string PageName(const VxXlWorkbook& book)
{
    std::string name;
    for (wchar_t ch : book.name) {
        // A location of ASCII letters, digits and a few marks only.
        if ((ch >= L'a' && ch <= L'z') || (ch >= L'A' && ch <= L'Z') || (ch >= L'0' && ch <= L'9') || ch == L'_' ||
            ch == L'-') {
            name += static_cast<char>(ch);
        } else if (ch == L'.') {
            break;
        } else {
            name += '_';
        }
    }
    return name.empty() ? "Book" : name;
}

}  // namespace

namespace {

// Writes the page, handing it to flush piece by piece (whole lines); the last piece is
// handed over at the end. True when the whole workbook is on it; false when rows or sheets
// were left out at the workbook's output bound.
// The names, as UTF-8: at most three of them, then how many more.
std::string NameList(const std::vector<std::wstring>& names)
{
    constexpr size_t kNamed = 3;
    std::string out;
    for (size_t i = 0; i < names.size() && i < kNamed; ++i) {
        if (i > 0) {
            out += i + 1 == names.size() ? " and " : ", ";
        }
        for (wchar_t ch : names[i]) {
            if (ch >= 0x20 && ch != 0x7F) {
                AppendUtf8(out, ch);
            }
        }
    }
    if (names.size() > kNamed) {
        out += " and " + Grouped(names.size() - kNamed) + " more";
    }
    return out;
}

constexpr std::string_view kNoteOpen = "<!--vx-preview-note:";

// The note on what the page leaves out, inside a comment: bytes that could end the comment or
// be taken for markup are written as %XX.
std::string PreviewNoteComment(const ViewCut& cut)
{
    std::string text = "The preview shows ";
    if (cut.view.rowsPerSheet != 0) {
        text += "the first " + Grouped(cut.view.rowsPerSheet) + " rows of each sheet";
        if (cut.cellsReached) {
            text += " and ";
        }
    }
    if (cut.cellsReached) {
        text += Grouped(cut.view.cells) + " cells in all";
    }
    text += std::string("; ") + kHoldEveryRow;
    if (!cut.inPart.empty()) {
        text += " Shown in part: " + NameList(cut.inPart) + (cut.notShown.empty() ? "." : ";");
    }
    if (!cut.notShown.empty()) {
        text += std::string(cut.inPart.empty() ? " Not shown: " : " not shown: ") + NameList(cut.notShown) + ".";
    }
    std::string out(kNoteOpen);
    for (unsigned char c : text) {
        if (c < 0x20 || c == '%' || c == '-' || c == '<' || c == '>' || c == '&') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "-->\n";
}

bool WritePage(const VxXlWorkbook& book, const std::vector<uint32_t>& paletteRgb, const Flush& flush,
               const VxWebArchiveView& view)
{
    ViewCut cut;
    cut.view = view;
    PageBound limit;
    if (book.outputBound != 0) {
        limit.bound = book.outputBound;
    }
    const Flush counted = [&](const std::string& piece) {
        limit.flushed += piece.size();
        flush(piece);
    };
    Palette palette(paletteRgb);
    std::string out;
    out.reserve(kFlushBytes + (kFlushBytes >> 2));
    out += "<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n<title>";
    AppendHtml(out, book.name);
    out += "</title>\n</head>\n<body bgcolor=\"#FFFFFF\" text=\"#000000\" style=\"background:#FFFFFF;color:#000000\">\n";
    for (size_t i = 0; i < book.SheetCount() && !limit.Reached(out); ++i) {
        SheetWriter writer(book.Sheet(i), palette, out, counted, limit, cut);
        writer.Write(i);
        out += "<br>\n";
    }
    if (!cut.inPart.empty() || !cut.notShown.empty()) {
        out += PreviewNoteComment(cut);
    }
    out += "</body>\n</html>\n";
    flush(out);
    return !limit.reached;
}

std::string Header(const VxXlWorkbook& book, const std::string& boundary)
{
    std::string out;
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: multipart/related; boundary=\"" + boundary + "\"; type=\"text/html\"\r\n";
    out += "\r\nThis is a web archive: a multi-part message in MIME format.\r\n\r\n";
    out += "--" + boundary + "\r\n";
    out += "Content-Location: file:///" + PageName(book) + ".htm\r\n";
    out += "Content-Transfer-Encoding: quoted-printable\r\n";
    out += "Content-Type: text/html; charset=\"utf-8\"\r\n\r\n";
    return out;
}

std::string Trailer(const std::string& boundary) { return "\r\n--" + boundary + "--\r\n"; }

// Writes all bytes; false with the system's error number in failure when a write fails.
bool WriteAll(int fd, const std::string& bytes, int& failure)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            failure = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Pieces of the page, encoded as quoted-printable and written to the file on a thread of
// its own (in turn on this one when no thread is to be had). A few pieces wait at most; the
// buffers are reused.
class PieceWriter {
public:
    PieceWriter(int fd, bool ok) : m_fd(fd), m_ok(ok)
    {
        try {
            m_thread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
        }
    }

    ~PieceWriter() { Close(); }

    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;

    void Put(const std::string& piece)
    {
        if (!m_thread.joinable()) {
            Encode(piece);
            return;
        }
        std::unique_ptr<std::string> copy = m_relay.Spare();
        copy->assign(piece);
        m_relay.Put(std::move(copy));
    }

    // The system's error number of the write that failed, or 0.
    int Failure() const { return m_failure; }

    // Waits until every piece is written; false when a write failed.
    bool Close()
    {
        if (m_thread.joinable()) {
            m_relay.Close();
            m_thread.join();
        }
        return m_ok;
    }

private:
    static constexpr size_t kPieces = 2;

    void Encode(const std::string& piece)
    {
        if (!m_ok) {
            return;
        }
        m_encoded.clear();
        AppendQuotedPrintable(m_encoded, piece);
        m_ok = WriteAll(m_fd, m_encoded, m_failure);
    }

    void Run()
    {
        while (std::unique_ptr<std::string> piece = m_relay.Take()) {
            try {
                Encode(*piece);
            } catch (...) {
                m_ok = false;  // out of memory: the archive is not written
            }
            m_relay.GiveBack(std::move(piece));
        }
    }

    const int m_fd;
    bool m_ok;  // touched by the writing thread only until Close
    int m_failure = 0;
    std::string m_encoded;
    VxBufferRelay<std::string> m_relay{kPieces};
    std::thread m_thread;
};

}  // namespace

std::string VxWebArchiveHtml(const VxXlWorkbook& book, const std::vector<uint32_t>& palette,
                             const VxWebArchiveView& view)
{
    std::string page;
    WritePage(book, palette, [&](const std::string& piece) { page += piece; }, view);
    return page;
}

std::string VxWebArchiveBytes(const VxXlWorkbook& book, const std::vector<uint32_t>& palette,
                              const VxWebArchiveView& view)
{
    std::string boundary = Boundary();
    std::string out = Header(book, boundary);
    WritePage(book, palette, [&](const std::string& piece) { AppendQuotedPrintable(out, piece); }, view);
    out += Trailer(boundary);
    return out;
}

bool VxWriteWebArchive(const VxXlWorkbook& book, const std::vector<uint32_t>& palette,
                       const std::filesystem::path& target, std::wstring& error, std::wstring* notice,
                       const VxWebArchiveView& view)
{
    std::filesystem::path temp;
    int fd = CreateFileBeside(target, ".mht", temp, &error);
    if (fd < 0) {
        if (error.empty()) {
            error = L"The web archive could not be created.";
        }
        return false;
    }
    std::string boundary = Boundary();
    int failure = 0;  // the system's error number of the first write that failed
    bool ok = WriteAll(fd, Header(book, boundary), failure);
    bool whole = true;
    {
        // The page is encoded and written on a second thread while it is made.
        PieceWriter writer(fd, ok);
        whole = WritePage(book, palette, [&](const std::string& piece) { writer.Put(piece); }, view);
        ok = writer.Close();
        if (!ok && failure == 0) {
            failure = writer.Failure();
        }
    }
    ok = ok && WriteAll(fd, Trailer(boundary), failure);
    if (::close(fd) != 0 && ok) {
        failure = errno;
        ok = false;
    }
    // Placed only when the partial name still holds the file written.
    if (ok && !VxInterruptCleanup::PlacePartial(temp, target, true)) {
        failure = errno;
        ok = false;
    }
    if (!ok) {
        // A web archive not written whole is removed: nothing may pass for it.
        VxInterruptCleanup::RemovePartial(temp);
        error = L"The web archive " + VxPathText(target) + L" could not be written" +
                (failure != 0 ? L": " + VxInterruptCleanup::PlaceErrorText(failure) : std::wstring()) + L".";
        return false;
    }
    if (!whole && notice != nullptr) {
        *notice = L"The web archive reached its bound of " + std::to_wstring(book.outputBound) +
                  L" bytes (" + std::to_wstring(book.outputBound >> 20) +
                  L" MiB, relative to the package's size): the rows and sheets after it are left out.";
    }
    return true;
}

std::string VxWebArchivePreviewNote(std::string_view page)
{
    const size_t open = page.rfind(kNoteOpen);
    if (open == std::string_view::npos) {
        return {};
    }
    const size_t from = open + kNoteOpen.size();
    const size_t close = page.find("-->", from);
    if (close == std::string_view::npos) {
        return {};
    }
    std::string note;
    for (size_t i = from; i < close; ++i) {
        int value = 0;
        if (page[i] == '%' && i + 2 < close &&
            std::from_chars(page.data() + i + 1, page.data() + i + 3, value, 16).ptr == page.data() + i + 3) {
            note += static_cast<char>(value);
            i += 2;
        } else {
            note += page[i];
        }
    }
    return note;
}
