#include "platform/xlswriter/BuiltInNumberFormats.h"
#include "platform/xlswriter/XlsWriter.h"
#include "platform/xlswriter/SaveTarget.h"
#include "platform/xlswriter/XlsxDateSystem.h"
#include "platform/process/VxInterruptCleanup.h"
#include "platform/system/VxSystem.h"
#include "platform/zip/ZipReader.h"
#include "platform/zip/ZipWriter.h"

#include <expat.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <optional>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/resource.h>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>
#include "platform/text/VxUtf8.h"

namespace {

// The grid of an Office Open XML workbook.
constexpr uint16_t kMaxColumn = 16383;
constexpr uint32_t kMaxRow = 1048575;
constexpr size_t kMaxTextLength = 32767;  // characters a cell holds

// Text as UTF-8, cut at limit characters.
void Utf8(const std::wstring& s, std::string& out, size_t limit = std::wstring::npos) {
    out.clear();
    const size_t n = std::min(s.size(), limit);
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const wchar_t wc = s[i];
        uint32_t c = uint32_t(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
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
}

std::string Utf8(const std::wstring& s) {
    std::string out;
    Utf8(s, out);
    return out;
}

// Lower case for the letters of the Latin, Greek and Cyrillic alphabets a sheet name is
// compared by; other characters stay.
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

// A sheet name as names are compared: regardless of case.
std::wstring SheetNameKey(std::wstring name) {
    for (wchar_t& c : name) c = FoldCase(c);
    return name;
}

// The names a spreadsheet accepts: 1-31 characters, none of : \ / ? * [ ], no apostrophe
// at either end, unique regardless of case (taken: the keys of the names before it).
bool ValidSheetName(const std::wstring& name, const std::unordered_set<std::wstring>& taken) {
    if (name.empty() || name.size() > 31 || name.front() == L'\'' || name.back() == L'\'') return false;
    if (name.find_first_of(L":\\/?*[]") != std::wstring::npos) return false;
    return taken.count(SheetNameKey(name)) == 0;
}

// The sheets' names as written (an unnamed sheet is "Sheet<n>"), or false with the one a
// spreadsheet refuses.
bool SheetNames(const XlsBook& book, std::vector<std::wstring>& names, std::wstring* error) {
    std::unordered_set<std::wstring> taken;
    for (size_t i = 0; i < book.sheets.size(); ++i) {
        std::wstring name = book.sheets[i].name;
        if (name.empty()) name = L"Sheet" + std::to_wstring(i + 1);
        if (!ValidSheetName(name, taken)) {
            if (error) *error = L"the sheet name \"" + name + L"\" cannot be written";
            return false;
        }
        taken.insert(SheetNameKey(name));
        names.push_back(std::move(name));
    }
    return true;
}

// Merges as the file may hold them: inside the grid, more than one cell, none overlapping
// one before it (a spreadsheet refuses overlapping merges).
std::vector<XlsRange> SoundMerges(const std::vector<XlsRange>& in) {
    std::vector<XlsRange> kept;
    for (XlsRange m : in) {
        if (m.firstCol > kMaxColumn || m.firstRow > kMaxRow || m.lastRow < m.firstRow || m.lastCol < m.firstCol) continue;
        m.lastCol = std::min(m.lastCol, kMaxColumn);
        m.lastRow = std::min(m.lastRow, kMaxRow);
        if (m.firstRow == m.lastRow && m.firstCol == m.lastCol) continue;
        bool overlaps = false;
        for (const XlsRange& k : kept)
            if (k.firstRow <= m.lastRow && m.firstRow <= k.lastRow && k.firstCol <= m.lastCol && m.firstCol <= k.lastCol)
                overlaps = true;
        if (!overlaps) kept.push_back(m);
    }
    return kept;
}

// Merges an area without a format. The library pads every merged area with one blank per
// cell and drops each blank again when it has no format, which costs as much as the area
// claims (a merge of whole columns claims billions of cells). A large area is therefore
// recorded as the library records one, with the same checks: refused when it ends in a row
// already written, and the sheet's dimension grows to its last cell.
constexpr uint64_t kPaddedMergeCells = uint64_t(1) << 16;
void MergeWithoutFormat(lxw_worksheet* ws, const XlsRange& m) {
    const uint64_t cells = (uint64_t(m.lastRow) - m.firstRow + 1) * (uint64_t(m.lastCol) - m.firstCol + 1);
    if (cells <= kPaddedMergeCells) {
        worksheet_merge_range(ws, m.firstRow, m.firstCol, m.lastRow, m.lastCol, "", nullptr);
        return;
    }
    if (ws->optimize && ws->optimize_row != nullptr && m.lastRow < ws->optimize_row->row_num) return;
    auto* range = static_cast<lxw_merged_range*>(std::calloc(1, sizeof(lxw_merged_range)));
    if (range == nullptr) return;
    range->first_row = m.firstRow;
    range->last_row = m.lastRow;
    range->first_col = static_cast<lxw_col_t>(m.firstCol);
    range->last_col = static_cast<lxw_col_t>(m.lastCol);
    STAILQ_INSERT_TAIL(ws->merged_ranges, range, list_pointers);
    ++ws->merged_range_count;
    ws->dim_rowmin = std::min<lxw_row_t>(ws->dim_rowmin, m.lastRow);
    ws->dim_rowmax = std::max<lxw_row_t>(ws->dim_rowmax, m.lastRow);
    ws->dim_colmin = std::min<lxw_col_t>(ws->dim_colmin, static_cast<lxw_col_t>(m.lastCol));
    ws->dim_colmax = std::max<lxw_col_t>(ws->dim_colmax, static_cast<lxw_col_t>(m.lastCol));
}

// A sheet's own cells and rows handed over as a row source: sorted by row and column, the
// later of two cells at one place standing.
class SortedRows final : public XlsRowSource {
public:
    explicit SortedRows(const XlsSheet& sheet) {
        m_cells.reserve(sheet.cells.size());
        for (const XlsCell& c : sheet.cells) m_cells.push_back(&c);
        std::stable_sort(m_cells.begin(), m_cells.end(), [](const XlsCell* a, const XlsCell* b) {
            return a->row != b->row ? a->row < b->row : a->col < b->col;
        });
        // Keep the last of each run of cells at one place.
        std::vector<const XlsCell*> unique;
        unique.reserve(m_cells.size());
        for (size_t i = 0; i < m_cells.size(); ++i) {
            if (i + 1 < m_cells.size() && m_cells[i + 1]->row == m_cells[i]->row && m_cells[i + 1]->col == m_cells[i]->col)
                continue;
            unique.push_back(m_cells[i]);
        }
        m_cells.swap(unique);
        for (const XlsRowInfo& r : sheet.rows) m_rows.push_back(&r);
        std::stable_sort(m_rows.begin(), m_rows.end(),
                         [](const XlsRowInfo* a, const XlsRowInfo* b) { return a->row < b->row; });
    }

    void ForEachRow(const RowFn& f) const override {
        size_t c = 0, r = 0;
        while (c < m_cells.size() || r < m_rows.size()) {
            uint32_t row = UINT32_MAX;
            if (c < m_cells.size()) row = m_cells[c]->row;
            if (r < m_rows.size()) row = std::min<uint32_t>(row, m_rows[r]->row);
            const XlsRowInfo* info = nullptr;
            while (r < m_rows.size() && m_rows[r]->row == row) info = m_rows[r++];  // the last record stands
            const size_t first = c;
            while (c < m_cells.size() && m_cells[c]->row == row) ++c;
            f(row, info, m_cells.data() + first, c - first);
        }
    }

private:
    std::vector<const XlsCell*> m_cells;
    std::vector<const XlsRowInfo*> m_rows;
};

std::string ArrayText(const std::string& formula) {
    std::string out(1, '{');
    out += formula;
    out += '}';
    return out;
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

// A spreadsheet reads "_xHHHH_" in a text as the character HHHH (the library writes
// characters XML cannot hold that way); such a run the text itself holds gets its
// underscore escaped, so it reads back as written.
void EscapeEscapes(std::string& s) {
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    size_t at = s.find("_x");
    if (at == std::string::npos) return;
    std::string out;
    size_t from = 0;
    for (; at != std::string::npos; at = s.find("_x", at + 1)) {
        if (at + 7 > s.size() || !hex(s[at + 2]) || !hex(s[at + 3]) || !hex(s[at + 4]) || !hex(s[at + 5]) ||
            s[at + 6] != '_')
            continue;
        out.append(s, from, at - from);
        out += "_x005F";
        from = at;
    }
    if (from == 0 && out.empty()) return;
    out.append(s, from, std::string::npos);
    s.swap(out);
}

// A formula's text result as the library writes it (its value element only escapes "&", "<"
// and ">"): as EscapeEscapes does, and each control character XML cannot hold as "_xHHHH_", the
// form a spreadsheet reads as that character.
void EscapeResultText(std::string& s) {
    EscapeEscapes(s);
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r'; };
    if (std::none_of(s.begin(), s.end(), control)) return;
    std::string out;
    out.reserve(s.size() + 16);
    for (char c : s) {
        if (!control(c)) {
            out += c;
            continue;
        }
        char code[8];
        std::snprintf(code, sizeof code, "_x%04X_", unsigned(static_cast<unsigned char>(c)));
        out += code;
    }
    s.swap(out);
}

// The library writes numbers with 16 significant digits; the few finite numbers that
// round past the largest double that way are written as the largest that does not.
double Writable(double v) {
    constexpr double kLargest = 1.797693134862315e308;
    return v > kLargest ? kLargest : v < -kLargest ? -kLargest : v;
}

// A cell's A1 reference as the library writes it ("B3").
std::string CellRef(uint32_t row, uint16_t col) {
    std::string letters;
    for (unsigned n = unsigned(col) + 1; n > 0; n = (n - 1) / 26) letters.insert(letters.begin(), char('A' + (n - 1) % 26));
    return letters + std::to_string(row + 1);
}

// Rows turned into the library's calls, a batch at a time.
enum class CellOp : uint8_t { Number, String, Boolean, Blank, FormulaNumber, FormulaString, ArrayFormula };

// What a formula's result is besides the text the library writes for it. None: the formula
// has no result of its own (the source held none); the library's 0 is taken out.
enum class ResultType : uint8_t { AsWritten, Boolean, Error, Text, None };

// A cell whose result the package's copy gives its own type: a Text result keeps its text
// (UTF-8) for that copy.
struct TypedResult {
    ResultType type = ResultType::AsWritten;
    std::string text;
};

struct PreparedCell {
    CellOp op = CellOp::Blank;
    ResultType result = ResultType::AsWritten;
    bool boolean = false;
    uint32_t row = 0;
    uint16_t col = 0;
    uint32_t lastRow = 0;  // an array formula's range
    uint16_t lastCol = 0;
    uint32_t style = 0;
    double number = 0;
    size_t formula = SIZE_MAX;  // offsets of zero-ended texts in RowBatch::texts
    size_t text = SIZE_MAX;
};

struct PreparedRow {
    uint32_t row = 0;
    bool hasInfo = false;  // the row's own settings are written
    bool hidden = false;
    bool hasStyle = false;
    uint32_t style = 0;
    double height = LXW_DEF_ROW_HEIGHT;
    size_t firstCell = 0, cellCount = 0;
};

struct RowBatch {
    std::vector<PreparedRow> rows;
    std::vector<PreparedCell> cells;
    std::string texts;
    std::string scratch, scratchText;  // reused from cell to cell

    size_t Keep(std::string_view s) {
        const size_t at = texts.size();
        texts.append(s);
        texts += '\0';
        return at;
    }
    const char* Text(size_t at) const { return at == SIZE_MAX ? nullptr : texts.data() + at; }
    void Clear() {
        rows.clear();
        cells.clear();
        texts.clear();
    }
};

constexpr size_t kAheadCells = 20000;  // sheets this big are prepared on a second thread
constexpr size_t kBatchCells = 4096;
constexpr size_t kBatchRows = 1024;
constexpr size_t kBatchesAhead = 4;
constexpr size_t kBatchTextBytes = size_t(4) << 20;  // a batch of long texts ends early

// Batches handed from the preparing thread to the writing one; kBatchesAhead go round.
using BatchQueue = VxBufferRelay<RowBatch>;

class XlsxBuilder {
public:
    XlsxBuilder(const XlsBook& book, lxw_workbook* wb)
        : m_book(book), m_wb(wb), m_bound(book.outputBound != 0 ? book.outputBound : UINT64_MAX) {}

    // True when cells were left out at the book's output bound.
    bool BoundReached() const { return m_reached; }

    bool Build(const std::vector<std::wstring>& names, std::wstring* error) {
        m_formats.assign(m_book.styles.size(), nullptr);
        for (size_t i = 0; i < m_book.sheets.size(); ++i) {
            std::string name = Utf8(names[i]);
            lxw_worksheet* ws = workbook_add_worksheet(m_wb, name.c_str());
            if (!ws) return Fail(error, L"the sheet name \"" + names[i] + L"\" cannot be written");
            m_sheetIndex = i;
            m_typed.resize(i + 1);
            m_handed.resize(i + 1);
            if (!WriteSheet(m_book.sheets[i], ws)) return Fail(error, L"the sheet \"" + names[i] + L"\" cannot be written");
            FinishSheet(ws);
            if (int(i) == m_book.activeSheet) worksheet_activate(ws);
        }
        if (m_book.sheets.empty()) {
            workbook_add_worksheet(m_wb, nullptr);
            m_handed.resize(1);
        }
        return true;
    }

    // What the library was handed per sheet (by position): the rows and the cells it writes
    // as elements of the sheet's part.
    struct Handed {
        uint64_t rows = 0;
        uint64_t cells = 0;
        uint32_t lastRow = UINT32_MAX;  // the row counted last (rows come in ascending order)
    };
    const std::vector<Handed>& HandedCounts() const { return m_handed; }

private:
    // The library holds each sheet's last row, and a zeroed table of a pointer per column
    // (128 KiB) for the row being written, until the workbook is closed, and then reads every
    // entry of every sheet's table, touching all its pages again. A sheet written whole
    // needs neither: its last row goes to the sheet's temporary file now and the table goes
    // back, so that a workbook of thousands of sheets holds one table at a time. The row
    // the library would write on closing is then empty, and a sheet without a table is one
    // the library frees as such.
    static void FinishSheet(lxw_worksheet* ws) {
        if (!ws->array) return;
        lxw_worksheet_write_single_row(ws);
        std::free(ws->array);
        ws->array = nullptr;
    }

    static bool Fail(std::wstring* error, const std::wstring& text) {
        if (error) *error = text;
        return false;
    }

    // A BIFF colour index as a colour, or -1 for "leave it out".
    long Colour(uint16_t index) const {
        if (index >= 8 && index < 64 && m_book.palette.size() == 56 && m_book.palette[index - 8] <= 0xFFFFFF)
            return long(m_book.palette[index - 8]);
        return -1;
    }

    lxw_format* Format(uint32_t style) {
        if (style >= m_book.styles.size()) style = 0;
        if (m_formats[style]) return m_formats[style];
        const XlsCellStyle& s = m_book.styles[style];
        lxw_format* f = workbook_add_format(m_wb);
        const XlsFont& font = s.font < m_book.fonts.size() ? m_book.fonts[s.font] : m_book.fonts.front();
        std::string fontName = Utf8(font.name.empty() ? L"Arial" : font.name);
        format_set_font_name(f, fontName.c_str());
        format_set_font_size(f, font.heightTwips / 20.0);
        if (font.bold) format_set_bold(f);
        if (font.italic) format_set_italic(f);
        if (font.strikeout) format_set_font_strikeout(f);
        switch (font.underline) {
        case 1: format_set_underline(f, LXW_UNDERLINE_SINGLE); break;
        case 2: format_set_underline(f, LXW_UNDERLINE_DOUBLE); break;
        case 0x21: format_set_underline(f, LXW_UNDERLINE_SINGLE_ACCOUNTING); break;
        case 0x22: format_set_underline(f, LXW_UNDERLINE_DOUBLE_ACCOUNTING); break;
        default: break;
        }
        if (long c = Colour(font.colorIndex); c >= 0) format_set_font_color(f, lxw_color_t(c));
        if (const int builtIn = XlsBuiltInNumberFormatIndex(s.numberFormat); builtIn > 0) {
            format_set_num_format_index(f, uint8_t(builtIn));
        } else if (!s.numberFormat.empty() && s.numberFormat != L"General") {
            std::string nf = Utf8(s.numberFormat);
            format_set_num_format(f, nf.c_str());
        }
        // BIFF fill patterns and line styles use the same codes as the OOXML ones the
        // library takes; code 0 leaves the fill or the edge out.
        if (s.fillPattern && s.fillPattern <= 18) {
            format_set_pattern(f, s.fillPattern);
            if (long c = Colour(s.fillForeground); c >= 0) format_set_fg_color(f, lxw_color_t(c));
            if (long c = Colour(s.fillBackground); c >= 0 && s.fillPattern != 1) format_set_bg_color(f, lxw_color_t(c));
        }
        auto edge = [this, f](const XlsBorder& b, void (*setStyle)(lxw_format*, uint8_t),
                              void (*setColour)(lxw_format*, lxw_color_t)) {
            if (!b.style || b.style > 13) return;
            setStyle(f, b.style);
            if (long c = Colour(b.colorIndex); c >= 0) setColour(f, lxw_color_t(c));
        };
        edge(s.left, format_set_left, format_set_left_color);
        edge(s.right, format_set_right, format_set_right_color);
        edge(s.top, format_set_top, format_set_top_color);
        edge(s.bottom, format_set_bottom, format_set_bottom_color);
        if (s.diagonal.style && s.diagonal.style <= 13 && (s.diagonalDown || s.diagonalUp)) {
            format_set_diag_type(f, s.diagonalDown && s.diagonalUp ? LXW_DIAGONAL_BORDER_UP_DOWN
                                    : s.diagonalUp                 ? LXW_DIAGONAL_BORDER_UP
                                                                   : LXW_DIAGONAL_BORDER_DOWN);
            format_set_diag_border(f, s.diagonal.style);
            if (long c = Colour(s.diagonal.colorIndex); c >= 0) format_set_diag_color(f, lxw_color_t(c));
        }
        if (s.horizontalAlign >= 1 && s.horizontalAlign <= 7) format_set_align(f, s.horizontalAlign);
        switch (s.verticalAlign) {
        case 0: format_set_align(f, LXW_ALIGN_VERTICAL_TOP); break;
        case 1: format_set_align(f, LXW_ALIGN_VERTICAL_CENTER); break;
        case 3: format_set_align(f, LXW_ALIGN_VERTICAL_JUSTIFY); break;
        case 4: format_set_align(f, LXW_ALIGN_VERTICAL_DISTRIBUTED); break;
        default: break;
        }
        if (s.wrap) format_set_text_wrap(f);
        if (!s.locked) format_set_unlocked(f);
        m_formats[style] = f;
        return f;
    }

    // The workbook is written in constant memory: each row goes to the file as the next one
    // starts, so rows come in ascending order, a row's settings before its cells, and the
    // column settings before any row.
    bool WriteSheet(const XlsSheet& sheet, lxw_worksheet* ws) {
        for (const XlsColumnInfo& c : sheet.columns) {
            if (c.firstCol > kMaxColumn) continue;
            lxw_row_col_options opt{};
            opt.hidden = c.hidden;
            worksheet_set_column_opt(ws, c.firstCol, std::min<uint16_t>(std::max(c.lastCol, c.firstCol), kMaxColumn),
                                     c.width / 256.0, c.style ? Format(c.style) : nullptr, &opt);
        }
        if (m_reached) return true;  // past the output bound: the sheet is there, its cells are not
        std::unique_ptr<SortedRows> own;
        const XlsRowSource* rows = sheet.rowSource;
        if (!rows) {
            own = std::make_unique<SortedRows>(sheet);
            rows = own.get();
        }
        // A merge is recorded once the rows before its first are written and before any row
        // after it starts (the library refuses one that starts in a row already written);
        // without a format it writes no cells of its own.
        std::vector<XlsRange> merges = SoundMerges(sheet.merges);
        std::stable_sort(merges.begin(), merges.end(),
                         [](const XlsRange& a, const XlsRange& b) { return a.firstRow < b.firstRow; });
        size_t nextMerge = 0;
        auto mergeUpTo = [&](uint32_t row) {
            for (; nextMerge < merges.size() && merges[nextMerge].firstRow <= row; ++nextMerge) {
                const XlsRange& m = merges[nextMerge];
                MergeWithoutFormat(ws, m);
            }
        };
        auto write = [&](const RowBatch& batch) {
            for (const PreparedRow& r : batch.rows) {
                if (m_reached) return;
                mergeUpTo(r.row);
                if (r.hasInfo) {
                    lxw_row_col_options opt{};
                    opt.hidden = r.hidden;
                    if (worksheet_set_row_opt(ws, r.row, r.height, r.hasStyle ? Format(r.style) : nullptr, &opt) ==
                        LXW_NO_ERROR)
                        CountRow(r.row);
                }
                for (size_t i = r.firstCell; i < r.firstCell + r.cellCount && Charge(batch, batch.cells[i]); ++i)
                    WriteCell(batch, batch.cells[i], ws);
            }
        };
        if (rows->CellCountHint() >= kAheadCells) {
            WriteRowsPreparedAhead(*rows, write);
        } else {
            RowBatch batch;
            rows->ForEachRow([&](uint32_t row, const XlsRowInfo* info, const XlsCell* const* cells, size_t count) {
                if (m_reached) return;
                batch.Clear();
                PrepareRow(row, info, cells, count, batch);
                write(batch);
            });
        }
        mergeUpTo(UINT32_MAX);
        return true;
    }

    // Big sheets: a second thread turns the rows into what the library takes (texts and
    // formulas in UTF-8) a few batches ahead, while this one hands them to the library; the
    // library sees the very calls, in the very order, that preparing each row in turn gives.
    template <class Write>
    void WriteRowsPreparedAhead(const XlsRowSource& rows, const Write& write) {
        BatchQueue queue(kBatchesAhead);
        std::thread producer;
        try {
            producer = std::thread([&queue, &rows] { Produce(rows, queue); });
        } catch (const std::system_error&) {
            // No thread to be had: prepare each row in turn.
            RowBatch batch;
            rows.ForEachRow([&](uint32_t row, const XlsRowInfo* info, const XlsCell* const* cells, size_t count) {
                batch.Clear();
                PrepareRow(row, info, cells, count, batch);
                write(batch);
            });
            return;
        }
        // Whatever ends this function, the producer is stopped and joined first.
        struct Stop {
            BatchQueue& queue;
            std::thread& producer;
            ~Stop() {
                queue.Cancel();
                producer.join();
            }
        } stop{queue, producer};
        while (std::unique_ptr<RowBatch> batch = queue.Take()) {
            write(*batch);
            if (m_reached) return;  // the producer is stopped on the way out
            queue.GiveBack(std::move(batch));
        }
        if (std::exception_ptr error = queue.Error()) std::rethrow_exception(error);
    }

    static void Produce(const XlsRowSource& rows, BatchQueue& queue) {
        auto spare = [&queue] {
            std::unique_ptr<RowBatch> batch = queue.Spare();
            if (batch) batch->Clear();
            return batch;
        };
        try {
            std::unique_ptr<RowBatch> batch = spare();
            rows.ForEachRow([&](uint32_t row, const XlsRowInfo* info, const XlsCell* const* cells, size_t count) {
                if (!batch) return;  // cancelled
                PrepareRow(row, info, cells, count, *batch);
                if (batch->cells.size() >= kBatchCells || batch->rows.size() >= kBatchRows ||
                    batch->texts.size() >= kBatchTextBytes) {
                    queue.Put(std::move(batch));
                    batch = spare();
                }
            });
            if (batch && !batch->rows.empty()) queue.Put(std::move(batch));
        } catch (...) {
            queue.Fail(std::current_exception());
        }
        queue.Close();
    }

    static void PrepareRow(uint32_t row, const XlsRowInfo* info, const XlsCell* const* cells, size_t count,
                           RowBatch& batch) {
        if (row > kMaxRow) return;
        PreparedRow r;
        r.row = row;
        if (info && (info->customHeight || info->hasStyle || info->hidden)) {
            r.hasInfo = true;
            r.hidden = info->hidden;
            r.height = info->customHeight ? info->heightTwips / 20.0 : LXW_DEF_ROW_HEIGHT;
            r.hasStyle = info->hasStyle;
            r.style = info->style;
        }
        r.firstCell = batch.cells.size();
        for (size_t i = 0; i < count; ++i) PrepareCell(*cells[i], batch);
        r.cellCount = batch.cells.size() - r.firstCell;
        batch.rows.push_back(r);
    }

    // The library call a cell takes and its arguments, texts kept in the batch.
    static void PrepareCell(const XlsCell& c, RowBatch& batch) {
        if (c.col > kMaxColumn) return;
        PreparedCell p;
        p.row = c.row;
        p.col = c.col;
        p.style = c.style;
        // A number no spreadsheet holds (infinite, not a number) is written as #NUM!.
        const bool finite = c.value.kind != XlsValueKind::Number || std::isfinite(c.value.number);
        // Cells of an array formula's range other than its anchor keep only their values.
        if (!c.formulaText.empty() && !c.isArrayMember) {
            std::string& formula = batch.scratch;
            formula.assign(1, '=');
            Utf8(c.formulaText, batch.scratchText);
            formula += batch.scratchText;
            if (c.isArrayAnchor) {
                p.op = CellOp::ArrayFormula;
                p.number = c.value.kind == XlsValueKind::Number && finite ? Writable(c.value.number) : 0;
                if (!NumberWithType(c, finite, p) && c.value.kind == XlsValueKind::Text) {
                    // A text result too is written as a number (0) and given its text by the copy.
                    Utf8(c.value.text, batch.scratchText, kMaxTextLength);
                    EscapeResultText(batch.scratchText);
                    p.result = ResultType::Text;
                    p.text = batch.Keep(batch.scratchText);
                } else if (c.value.kind == XlsValueKind::Blank) {
                    p.result = ResultType::None;
                }
                p.lastRow = std::min(std::max(c.arrayLastRow, c.row), kMaxRow);
                p.lastCol = std::min(std::max(c.arrayLastCol, c.col), kMaxColumn);
                p.formula = batch.Keep(ArrayText(formula));
                batch.cells.push_back(p);
                return;
            }
            p.formula = batch.Keep(formula);
            if (!finite) {
                p.op = CellOp::FormulaString;
                p.result = ResultType::Error;
                p.text = batch.Keep("#NUM!");
                batch.cells.push_back(p);
                return;
            }
            switch (c.value.kind) {
            case XlsValueKind::Number: p.op = CellOp::FormulaNumber; p.number = Writable(c.value.number); break;
            case XlsValueKind::Text:
                Utf8(c.value.text, batch.scratchText, kMaxTextLength);
                EscapeResultText(batch.scratchText);
                p.op = CellOp::FormulaString;
                p.text = batch.Keep(batch.scratchText);
                break;
            case XlsValueKind::Boolean:
                p.op = CellOp::FormulaString;
                p.result = ResultType::Boolean;
                p.text = batch.Keep(c.value.boolean ? "TRUE" : "FALSE");
                break;
            case XlsValueKind::Error:
                p.op = CellOp::FormulaString;
                p.result = ResultType::Error;
                p.text = batch.Keep(ErrorText(c.value.error));
                break;
            case XlsValueKind::Blank:
                p.op = CellOp::FormulaNumber;
                p.number = 0;
                p.result = ResultType::None;
                break;
            }
            batch.cells.push_back(p);
            return;
        }
        if (c.isArrayMember && (!finite || c.value.kind == XlsValueKind::Error) && NumberWithType(c, finite, p)) {
            // A cell of an array formula's range holds no formula of its own.
            p.op = CellOp::Number;
            batch.cells.push_back(p);
            return;
        }
        if (!finite) {
            // The library has no error cells: an error is kept as a formula that gives it.
            p.op = CellOp::FormulaString;
            p.result = ResultType::Error;
            p.formula = batch.Keep("=#NUM!");
            p.text = batch.Keep("#NUM!");
            batch.cells.push_back(p);
            return;
        }
        switch (c.value.kind) {
        case XlsValueKind::Number: p.op = CellOp::Number; p.number = Writable(c.value.number); break;
        case XlsValueKind::Text:
            Utf8(c.value.text, batch.scratchText, kMaxTextLength);
            EscapeEscapes(batch.scratchText);
            p.op = CellOp::String;
            p.text = batch.Keep(batch.scratchText);
            break;
        case XlsValueKind::Boolean: p.op = CellOp::Boolean; p.boolean = c.value.boolean; break;
        case XlsValueKind::Error: {
            std::string& formula = batch.scratch;
            formula.assign(1, '=');
            formula += ErrorText(c.value.error);
            p.op = CellOp::FormulaString;
            p.result = ResultType::Error;
            p.formula = batch.Keep(formula);
            p.text = batch.Keep(ErrorText(c.value.error));
            break;
        }
        case XlsValueKind::Blank: p.op = CellOp::Blank; break;
        }
        batch.cells.push_back(p);
    }

    // A Boolean or error result the library can only write as a number (an array formula's
    // result, a cell of its range): 1 or 0, or the error's code, which the package's copy
    // turns into the result's own type. False for any other value.
    static bool NumberWithType(const XlsCell& c, bool finite, PreparedCell& p) {
        if (!finite || c.value.kind == XlsValueKind::Error) {
            p.result = ResultType::Error;
            p.number = finite ? c.value.error : 0x24;  // #NUM! for a number no spreadsheet holds
            return true;
        }
        if (c.value.kind == XlsValueKind::Boolean) {
            p.result = ResultType::Boolean;
            p.number = c.value.boolean ? 1 : 0;
            return true;
        }
        return false;
    }

    // Charges about the bytes a cell makes in the sheet's XML; false once the bound is reached.
    bool Charge(const RowBatch& batch, const PreparedCell& c) {
        constexpr uint64_t kCellBytes = 32;  // tags, reference and number
        uint64_t bytes = kCellBytes;
        if (const char* t = batch.Text(c.text)) bytes += std::strlen(t);
        if (const char* f = batch.Text(c.formula)) bytes += std::strlen(f);
        if (m_written >= m_bound || bytes > m_bound - m_written) {
            m_reached = true;
            return false;
        }
        m_written += bytes;
        return true;
    }

    void WriteCell(const RowBatch& batch, const PreparedCell& c, lxw_worksheet* ws) {
        lxw_format* f = c.style ? Format(c.style) : nullptr;
        const char* formula = batch.Text(c.formula);
        const char* text = batch.Text(c.text);
        lxw_error written = LXW_NO_ERROR;
        // A blank (or an empty text) without a format is no element of the part.
        bool element = true;
        switch (c.op) {
        case CellOp::Number:
            written = worksheet_write_number(ws, c.row, c.col, c.number, f);
            if (c.result != ResultType::AsWritten) m_typed[m_sheetIndex][CellRef(c.row, c.col)] = {c.result, {}};
            break;
        case CellOp::String:
            written = worksheet_write_string(ws, c.row, c.col, text, f);
            element = f != nullptr || (text != nullptr && *text != '\0');
            break;
        case CellOp::Boolean: written = worksheet_write_boolean(ws, c.row, c.col, c.boolean, f); break;
        case CellOp::Blank:
            written = worksheet_write_blank(ws, c.row, c.col, f);
            element = f != nullptr;
            break;
        case CellOp::FormulaNumber:
            written = worksheet_write_formula_num(ws, c.row, c.col, formula, f, c.number);
            if (c.result != ResultType::AsWritten) m_typed[m_sheetIndex][CellRef(c.row, c.col)] = {c.result, {}};
            break;
        case CellOp::FormulaString:
            written = worksheet_write_formula_str(ws, c.row, c.col, formula, f, text);
            if (c.result != ResultType::AsWritten) m_typed[m_sheetIndex][CellRef(c.row, c.col)] = {c.result, {}};
            break;
        case CellOp::ArrayFormula:
            written = worksheet_write_array_formula_num(ws, c.row, c.col, c.lastRow, c.lastCol, formula, f, c.number);
            if (c.result != ResultType::AsWritten)
                m_typed[m_sheetIndex][CellRef(c.row, c.col)] = {c.result, c.result == ResultType::Text ? text : ""};
            break;
        }
        if (written == LXW_NO_ERROR && element) {
            ++m_handed[m_sheetIndex].cells;
            CountRow(c.row);
        }
    }

    void CountRow(uint32_t row) {
        Handed& h = m_handed[m_sheetIndex];
        if (h.lastRow != row) ++h.rows;
        h.lastRow = row;
    }

public:
    // Per sheet (by position), the cells whose formula results are Booleans or errors, and the
    // array formulas whose results are texts.
    using TypedResults = std::vector<std::unordered_map<std::string, TypedResult>>;
    const TypedResults& Typed() const { return m_typed; }

private:
    const XlsBook& m_book;
    lxw_workbook* m_wb;
    std::vector<lxw_format*> m_formats;
    TypedResults m_typed;
    std::vector<Handed> m_handed;
    size_t m_sheetIndex = 0;
    const uint64_t m_bound;
    uint64_t m_written = 0;  // about the bytes of the cells written
    bool m_reached = false;
};

// The library writes every formula's result as a number or as a string (t="str"): it has no
// call for a Boolean or an error result, nor for an array formula's text result. Once it has
// written the package, the cells listed get their result's own type: t="b" with 1 or 0, t="e"
// with the error's text, t="str" with the text, as a reader that does not calculate must see
// them; a formula without a result loses the library's <v>0</v>. The sheet parts that hold such cells are rewritten on their way into a new package,
// every other entry is copied; the library's cells are written in one known form,
// <c r="A1" [s="n"] t="str"><f>...</f><v>...</v></c>, or, for an array formula and a cell of
// its range, without a type and with a number: 1 or 0, the error's code, or 0 for a text (or
// for no result).
class ResultRetyper {
public:
    explicit ResultRetyper(const std::unordered_map<std::string, TypedResult>& cells) : m_cells(cells) {}

    // Takes the next piece of a sheet part; complete cells go to out.
    void Put(const char* data, size_t size, std::string& out) {
        m_pending.append(data, size);
        if (m_pending.size() < kPieceBytes) return;
        const size_t cut = m_pending.rfind("</c>");
        if (cut == std::string::npos) return;
        Rewrite(std::string_view(m_pending).substr(0, cut + 4), out);
        m_pending.erase(0, cut + 4);
    }
    void Finish(std::string& out) {
        Rewrite(m_pending, out);
        m_pending.clear();
    }

private:
    static constexpr size_t kPieceBytes = size_t(1) << 20;

    void Rewrite(std::string_view xml, std::string& out) const {
        size_t pos = 0;
        while (pos < xml.size()) {
            const size_t at = xml.find("<c r=\"", pos);
            const size_t refEnd = at == std::string_view::npos ? at : xml.find('"', at + 6);
            const size_t tagEnd = refEnd == std::string_view::npos ? refEnd : xml.find('>', refEnd);
            if (tagEnd == std::string_view::npos) break;
            const bool empty = xml[tagEnd - 1] == '/';
            const size_t close = empty ? tagEnd : xml.find("</c>", tagEnd);
            if (close == std::string_view::npos) break;
            const size_t end = empty ? tagEnd + 1 : close + 4;
            auto it = empty ? m_cells.end() : m_cells.find(std::string(xml.substr(at + 6, refEnd - at - 6)));
            if (it == m_cells.end()) {
                out.append(xml.substr(pos, end - pos));
                pos = end;
                continue;
            }
            out.append(xml.substr(pos, at - pos));
            std::string cell(xml.substr(at, end - at));
            const size_t type = cell.find(" t=\"str\"");
            if (type == std::string::npos || type > tagEnd - at) {
                TypeNumber(it->second, tagEnd - at, cell);
            } else {
                const bool boolean = it->second.type == ResultType::Boolean;
                cell.replace(type, 8, boolean ? " t=\"b\"" : " t=\"e\"");
                if (boolean) {
                    for (const auto& [from, to] : {std::pair<const char*, const char*>{"<v>TRUE</v>", "<v>1</v>"},
                                                   {"<v>FALSE</v>", "<v>0</v>"}}) {
                        if (size_t v = cell.find(from); v != std::string::npos) cell.replace(v, std::strlen(from), to);
                    }
                }
            }
            out += cell;
            pos = end;
        }
        out.append(xml.substr(pos));
    }

    // A cell written as a number (its start tag ending at tagEnd) gets the result's type; an
    // error's code becomes its text, and a text result's 0 its text (t="str").
    static void TypeNumber(const TypedResult& result, size_t tagEnd, std::string& cell) {
        if (result.type == ResultType::None) {
            const size_t v = cell.find("<v>", tagEnd);
            const size_t vEnd = v == std::string::npos ? v : cell.find("</v>", v);
            if (vEnd != std::string::npos) cell.erase(v, vEnd + 4 - v);
            return;
        }
        if (result.type == ResultType::Text) {
            const size_t v = cell.find("<v>", tagEnd);
            const size_t vEnd = v == std::string::npos ? v : cell.find("</v>", v);
            if (vEnd == std::string::npos) return;
            cell.replace(v + 3, vEnd - v - 3, XmlText(result.text));
            cell.insert(tagEnd, " t=\"str\"");
            return;
        }
        const bool boolean = result.type == ResultType::Boolean;
        if (!boolean) {
            const size_t v = cell.find("<v>", tagEnd);
            const size_t vEnd = v == std::string::npos ? v : cell.find("</v>", v);
            if (vEnd == std::string::npos) return;
            unsigned code = 0;
            if (std::sscanf(cell.c_str() + v + 3, "%u", &code) != 1 || code > 0xFF) return;
            cell.replace(v + 3, vEnd - v - 3, ErrorText(uint8_t(code)));
        }
        cell.insert(tagEnd, boolean ? " t=\"b\"" : " t=\"e\"");
    }

    // A text result (escaped as EscapeResultText does) as the content of an element, as the
    // library writes a formula's text result: "&", "<" and ">" as entities.
    static std::string XmlText(const std::string& text) {
        std::string out;
        out.reserve(text.size());
        for (char c : text) {
            if (c == '&') out += "&amp;";
            else if (c == '<') out += "&lt;";
            else if (c == '>') out += "&gt;";
            else out += c;
        }
        return out;
    }

    const std::unordered_map<std::string, TypedResult>& m_cells;
    std::string m_pending;
};

// Copies the package at from into a new one written through the descriptor to: the sheet
// parts with typed results rewritten, and in a 1904 workbook the workbook part with its date
// system (the library writes the 1900 system only). False when any entry cannot be copied,
// with the system's error number of the first write that failed in failure (0 when none is
// known).
bool RewritePackage(const std::filesystem::path& from, int to, const XlsxBuilder::TypedResults& typed,
                    bool date1904, int& failure) {
    failure = 0;
    HZIP in = ZipReaderOpenFile(from);
    if (!in) return false;
    errno = 0;
    HZIP out = ZipWriterCreateOnHandle(to);
    if (!out) {
        failure = errno;
        ZipReaderClose(in);
        return false;
    }
    const std::filesystem::path part = VxPrivateTempFolder() / ("retype-" + std::to_string(to));
    bool ok = true;
    bool sawWorkbook = false;
    const int count = ZipReaderGetEntryCount(in);
    for (int i = 0; ok && i < count; ++i) {
        ZipEntryInfo info;
        ok = ZipReaderGetEntry(in, i, &info) == ZIP_OK;
        if (!ok) break;
        if (date1904 && info.m_strName == "xl/workbook.xml") {
            std::string xml;
            ok = ZipReaderExtractEntryToMemory(in, i, xml) == ZIP_OK && ZipReaderLastExtractionIntact(in) &&
                 VxXlsxAddDate1904(xml) && ZipWriterAddMemory(out, info.m_strName, xml.data(), xml.size()) == ZIP_OK;
            sawWorkbook = true;
            continue;
        }
        const std::unordered_map<std::string, TypedResult>* cells = nullptr;
        unsigned sheet = 0;
        if (std::sscanf(info.m_strName.c_str(), "xl/worksheets/sheet%u.xml", &sheet) == 1 && sheet >= 1 &&
            sheet <= typed.size() && !typed[sheet - 1].empty() &&
            info.m_strName == "xl/worksheets/sheet" + std::to_string(sheet) + ".xml")
            cells = &typed[sheet - 1];
        errno = 0;
        FILE* file = std::fopen(part.c_str(), "wb");
        if (!file) {
            failure = errno;
            ok = false;
            break;
        }
        std::optional<ResultRetyper> retyper;
        if (cells) retyper.emplace(*cells);
        std::string piece;
        auto write = [&](const char* data, size_t size) {
            if (size == 0 || std::fwrite(data, 1, size, file) == size) return true;
            if (failure == 0) failure = errno;
            return false;
        };
        unsigned rc = ZipReaderExtractEntryWith(in, i, 0, [&](const unsigned char* data, size_t size) {
            if (!retyper) return write(reinterpret_cast<const char*>(data), size);
            piece.clear();
            retyper->Put(reinterpret_cast<const char*>(data), size, piece);
            return write(piece.data(), piece.size());
        });
        ok = rc == ZIP_OK && ZipReaderLastExtractionIntact(in);
        if (ok && retyper) {
            piece.clear();
            retyper->Finish(piece);
            ok = write(piece.data(), piece.size());
        }
        errno = 0;
        if (std::fclose(file) != 0 && ok) {
            failure = errno;
            ok = false;
        }
        errno = 0;
        if (ok && ZipWriterAdd(out, info.m_strName, part) != ZIP_OK) {
            failure = errno;
            ok = false;
        }
    }
    std::error_code ec;
    std::filesystem::remove(part, ec);
    ZipReaderClose(in);
    errno = 0;
    const bool closed = ZipWriterClose(out) == ZIP_OK;
    if (!closed && ok) failure = errno;
    ok = closed && ok && (sawWorkbook || !date1904);
    return ok;
}

// The library writes a sheet's rows to a temporary file of its own and does not check those
// writes: one that failed (a full disk) shows only in the file's error state. The system's error
// number of the first such failure, or 0.
int RowFileError(lxw_workbook* wb) {
    lxw_worksheet* ws = nullptr;
    STAILQ_FOREACH(ws, wb->worksheets, list_pointers) {
        std::FILE* rows = ws->optimize_tmpfile;
        if (rows == nullptr) continue;
        if (std::fflush(rows) != 0) return errno != 0 ? errno : EIO;
        if (std::ferror(rows)) return EIO;
    }
    return 0;
}

// The library also writes every part to a temporary file before it zips it, unchecked: a part
// whose writes failed there would still be zipped, cut short or with a stretch missing (when room
// came back meanwhile), and such a stretch may well leave well-formed XML behind. So every XML
// part of the finished file must be whole, well-formed XML with a matching CRC-32, and every
// sheet part must hold the rows and cells the library was handed for it. Empty when so;
// otherwise what is wrong.
std::wstring PartsNotWhole(const std::filesystem::path& file, const std::vector<XlsxBuilder::Handed>& handed,
                           const std::vector<std::wstring>& names) {
    HZIP zip = ZipReaderOpenFile(file);
    if (!zip) return L"it cannot be read back";
    struct Counts {
        uint64_t rows = 0, cells = 0;
        bool seen = false;
    };
    std::vector<Counts> found(handed.size());
    std::wstring wrong;
    const int count = ZipReaderGetEntryCount(zip);
    for (int i = 0; wrong.empty() && i < count; ++i) {
        ZipEntryInfo info;
        if (ZipReaderGetEntry(zip, i, &info) != ZIP_OK) {
            wrong = L"its entries cannot be read back";
            break;
        }
        const std::string& name = info.m_strName;
        const auto endsWith = [&name](std::string_view ending) {
            return name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
        };
        if (!endsWith(".xml") && !endsWith(".rels")) continue;
        unsigned sheet = 0;
        Counts* counts = nullptr;
        if (std::sscanf(name.c_str(), "xl/worksheets/sheet%u.xml", &sheet) == 1 && sheet >= 1 &&
            sheet <= found.size() && name == "xl/worksheets/sheet" + std::to_string(sheet) + ".xml")
            counts = &found[sheet - 1];
        XML_Parser parser = XML_ParserCreate(nullptr);
        if (!parser) {
            wrong = L"its parts cannot be read back";
            break;
        }
        if (counts) {
            counts->seen = true;
            XML_SetUserData(parser, counts);
            XML_SetStartElementHandler(parser, [](void* user, const XML_Char* element, const XML_Char**) {
                Counts& c = *static_cast<Counts*>(user);
                if (std::strcmp(element, "c") == 0) ++c.cells;
                else if (std::strcmp(element, "row") == 0) ++c.rows;
            });
        }
        bool wellFormed = true;
        const unsigned result = ZipReaderExtractEntryWith(zip, i, 0, [&](const unsigned char* p, size_t n) {
            wellFormed = XML_Parse(parser, reinterpret_cast<const char*>(p), int(n), XML_FALSE) == XML_STATUS_OK;
            return wellFormed;
        });
        wellFormed = wellFormed && XML_Parse(parser, nullptr, 0, XML_TRUE) == XML_STATUS_OK;
        XML_ParserFree(parser);
        if (result != ZIP_OK || !ZipReaderLastExtractionIntact(zip) || !wellFormed)
            wrong = L"its part " + std::wstring(name.begin(), name.end()) + L" is not whole";
    }
    ZipReaderClose(zip);
    for (size_t i = 0; wrong.empty() && i < handed.size(); ++i) {
        const std::wstring sheet = i < names.size() ? L"the sheet \"" + names[i] + L"\"" : L"its sheet";
        if (!found[i].seen) {
            wrong = sheet + L" is missing";
        } else if (found[i].cells != handed[i].cells || found[i].rows != handed[i].rows) {
            wrong = sheet + L" holds " + std::to_wstring(found[i].cells) + L" of its " +
                    std::to_wstring(handed[i].cells) + L" cells in " + std::to_wstring(found[i].rows) + L" of its " +
                    std::to_wstring(handed[i].rows) + L" rows";
        }
    }
    return wrong;
}

// The system's error of a failed write in the library's temporary files, as far as errno
// still tells it: only the errors of a write that ran out of room or failed.
std::wstring WriteErrorText(int number) {
    switch (number) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO: return VxErrorText(number);
    default: return {};
    }
}

}  // namespace

namespace {

// The library keeps a temporary file open for each sheet until the workbook is closed, and
// fails badly when one cannot be opened. Makes room for that many more open files (up to the
// limit the system sets for the process); false when there is not.
bool RoomForOpenFiles(size_t more, std::wstring* error)
{
    size_t open = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++open;
    const rlim_t need = rlim_t(open) + rlim_t(more) + 64;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return true;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < need) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? need : std::min<rlim_t>(need, limit.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= need) return true;
    if (error)
        *error = L"its " + std::to_wstring(more) + L" sheets need more open files at once than the system allows (" +
                 std::to_wstring(static_cast<unsigned long long>(limit.rlim_max)) + L"; ulimit -n)";
    return false;
}

}  // namespace

bool WriteXlsxFile(const XlsBook& book, const std::filesystem::path& target, std::wstring* error,
                   std::wstring* notice) {
    std::vector<std::wstring> names;
    if (!SheetNames(book, names, error)) return false;
    // A partial file beside the target. The library opens its file by a name: it is given the
    // descriptor's own name, which leads to the file created whatever another hand puts under the
    // partial name meanwhile.
    std::filesystem::path temp;
    int fd = CreateFileBeside(target, ".xlsx", temp, error);
    if (fd < 0) return false;
    auto cannotWrite = [error, &target](const std::wstring& why) {
        if (error) *error = L"cannot write " + VxPathText(target) + L": " + why;
        return false;
    };
    auto discard = [&fd, &temp] {
        ::close(fd);
        VxInterruptCleanup::RemovePartial(temp);
    };
    const std::filesystem::path written = DescriptorPath(fd);
    if (written.empty()) {
        discard();
        return cannotWrite(L"the system shows no path of an open file (/proc)");
    }
    // Rows go to the library's temporary files (in our private folder) as they are written,
    // so the whole sheet is never held.
    if (!RoomForOpenFiles(book.sheets.size(), error)) {
        discard();
        return false;
    }
    std::string tmpdir = VxPrivateTempFolder().string();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmpdir.data();
    options.use_zip64 = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(written.c_str(), &options);
    if (!wb) {
        discard();
        if (error) *error = L"cannot start the workbook";
        return false;
    }
    XlsxBuilder builder(book, wb);
    bool built = builder.Build(names, error);
    const int rowsFailed = built ? RowFileError(wb) : 0;
    // A write in the library's temporary files that failed leaves its error number behind.
    errno = 0;
    lxw_error closed = workbook_close(wb);
    const int closeErrno = errno;
    // A workbook not written whole is removed: nothing may pass for the result.
    if (!built || rowsFailed != 0 || closed != LXW_NO_ERROR) {
        discard();
        if (!built) return false;
        if (rowsFailed != 0) return cannotWrite(VxErrorText(rowsFailed) + L" (in the temporary folder " +
                                                VxPathText(VxPrivateTempFolder()) + L")");
        std::string why = lxw_strerror(closed);
        return cannotWrite(std::wstring(why.begin(), why.end()) +
                           (closeErrno != 0 ? L" (" + VxErrorText(closeErrno) + L")" : std::wstring()));
    }
    // What is read back from here on is the package written, through its descriptor.
    std::filesystem::path check = written;
    const auto& typed = builder.Typed();
    const bool retype = std::any_of(typed.begin(), typed.end(), [](const auto& cells) { return !cells.empty(); });
    if (retype || book.date1904) {
        // One copy of the library's package gives Boolean and error results (and array
        // formulas' text results) their own types and a 1904 workbook its date system. A copy
        // that fails fails the workbook: without it those results would read as their texts (or
        // as 0) and the dates would move. Both are read and written through their descriptors.
        std::filesystem::path rewritten;
        const int rfd = CreateFileBeside(target, ".xlsx", rewritten, error);
        if (rfd < 0) {
            discard();
            return false;
        }
        int failure = 0;
        bool copied = RewritePackage(written, rfd, typed, book.date1904, failure);
        // The copy takes the partial name of the library's package (and its tracking).
        bool placed = false;
        if (copied) {
            placed = VxInterruptCleanup::PlacePartial(rewritten, temp, true);
            if (!placed) failure = errno;
        }
        if (!placed) {
            ::close(rfd);
            VxInterruptCleanup::RemovePartial(rewritten);
            discard();
            const std::wstring what = book.date1904 && !retype
                                          ? L"the copy that sets its date system"
                                          : L"the copy that gives its Boolean, error and array text results their types";
            if (copied) return cannotWrite(what + L" failed: " + VxInterruptCleanup::PlaceErrorText(failure));
            return cannotWrite(what + L" failed" + (failure != 0 ? L" (" + VxErrorText(failure) + L")" : std::wstring()));
        }
        ::close(fd);
        fd = rfd;
        check = DescriptorPath(rfd);
    }
    // Read back what was written: every part whole, every sheet with the rows and cells it was
    // handed.
    if (const std::wstring wrong = PartsNotWhole(check, builder.HandedCounts(), names); !wrong.empty()) {
        discard();
        const std::wstring cause = WriteErrorText(closeErrno);
        return cannotWrite(wrong + L" (" +
                           (cause.empty() ? L"the writer's temporary files" : cause + L": the temporary files") +
                           L" in " + VxPathText(VxPrivateTempFolder()) + L" could not be written whole)");
    }
    if (::close(fd) != 0) {
        const int number = errno;
        VxInterruptCleanup::RemovePartial(temp);
        return cannotWrite(VxErrorText(number));
    }
    // Placed only when the partial name still holds the package written.
    if (!VxInterruptCleanup::PlacePartial(temp, target, true)) {
        const int number = errno;
        VxInterruptCleanup::RemovePartial(temp);
        if (error)
            *error = L"cannot move the file onto " + VxPathText(target) + L": " + VxInterruptCleanup::PlaceErrorText(number);
        return false;
    }
    if (builder.BoundReached() && notice)
        *notice = L"The workbook reached its bound of " + std::to_wstring(book.outputBound) +
                  L" bytes of cell data (relative to the package's size): the cells after it are left out.";
    return true;
}
