#include "platform/workbookfiles/WorkbookFiles.h"

#include "platform/webarchive/WebArchiveWriter.h"

#include <algorithm>
#include <cmath>
#include <map>

XlsBook ConvertBook(const VxXlWorkbook& book, const std::vector<uint32_t>& palette, bool withCells);

namespace {

// How many of a row's cells (sorted by column) lie left of column limit.
size_t CellsBelowColumn(const VxXlRow& row, unsigned limit) {
    if (row.cells.empty() || row.cells.back().col < limit) return row.cells.size();
    return size_t(std::lower_bound(row.cells.begin(), row.cells.end(), limit,
                                   [](const VxXlCell& c, unsigned col) { return c.col < col; }) -
                  row.cells.begin());
}

// A server colour (0 automatic, 1-56) as a BIFF palette index; fallback for automatic.
uint16_t PaletteIndex(uint8_t color, uint16_t automatic) { return color ? uint16_t(color + 7) : automatic; }

XlsBorder Border(const VxXlBorderLine& line) {
    XlsBorder b;
    b.style = line.style;
    b.colorIndex = uint8_t(PaletteIndex(line.color, 64));
    return b;
}

XlsValue CachedValue(const VxXlWorkbook& book, const VxXlFormula& f) {
    XlsValue v;
    switch (f.cachedKind) {
    case VxXlValueKind::Number: v.kind = XlsValueKind::Number; v.number = f.cachedNumber; break;
    case VxXlValueKind::Text: v.kind = XlsValueKind::Text; v.text = book.Text(f.cachedText); break;
    case VxXlValueKind::Boolean: v.kind = XlsValueKind::Boolean; v.boolean = f.cachedSmall != 0; break;
    case VxXlValueKind::Error: v.kind = XlsValueKind::Error; v.error = f.cachedSmall; break;
    case VxXlValueKind::None: break;
    }
    return v;
}

// One cell of the server's model as the file writers take it (cell is reused: its texts
// and token vectors keep their storage from cell to cell).
void ConvertCell(const VxXlWorkbook& book, const VxXlSheet& sheet, unsigned r, const VxXlCell& c, bool formulaText,
                 XlsCell& cell) {
    cell.row = r;
    cell.col = c.col;
    cell.style = c.format;
    cell.value.kind = XlsValueKind::Blank;
    cell.value.text.clear();
    cell.formulaTokens.clear();
    cell.formulaExtra.clear();
    cell.formulaText.clear();
    cell.isArrayAnchor = cell.isArrayMember = false;
    switch (c.kind) {
    case VxXlCellKind::Blank: break;
    case VxXlCellKind::Number: cell.value.kind = XlsValueKind::Number; cell.value.number = c.number; break;
    case VxXlCellKind::Text: cell.value.kind = XlsValueKind::Text; cell.value.text = book.Text(c.text); break;
    case VxXlCellKind::Boolean: cell.value.kind = XlsValueKind::Boolean; cell.value.boolean = c.Boolean(); break;
    case VxXlCellKind::Error: cell.value.kind = XlsValueKind::Error; cell.value.error = c.ErrorCode(); break;
    case VxXlCellKind::Formula: {
        const VxXlFormula& f = sheet.Formula(c.formula);
        cell.value = CachedValue(book, f);
        bool anchor = !f.isArray || (f.arrayRange.firstRow == r && f.arrayRange.firstCol == c.col);
        if (anchor) {
            cell.formulaTokens = f.code.tokens;
            cell.formulaExtra = f.code.extra;
            if (formulaText) {
                std::wstring text = VxXlFormulaText(f.code);
                cell.formulaText = !text.empty() && text[0] == L'=' ? text.substr(1) : text;
            }
            if (f.isArray) {
                cell.isArrayAnchor = true;
                cell.arrayLastRow = f.arrayRange.lastRow;
                cell.arrayLastCol = f.arrayRange.lastCol;
            }
        } else {
            cell.isArrayMember = true;
            cell.anchorRow = f.arrayRange.firstRow;
            cell.anchorCol = f.arrayRange.firstCol;
        }
        break;
    }
    }
}

bool RowRecord(unsigned r, const VxXlRow& row, XlsRowInfo& info) {
    if (row.height < 0 && !row.hasFormat) return false;
    info = XlsRowInfo{};
    info.row = r;
    info.customHeight = row.height >= 0;
    info.heightTwips = uint16_t(std::clamp(std::lround(row.height * 20.0), 0L, 8190L));
    info.hasStyle = row.hasFormat;
    info.style = row.format;
    return true;
}

// A sheet of the server's model handed to the file writers row by row, straight from the
// model: its rows and cells are already in order. formulaText: formulas also as text (the
// .xlsx writer writes that; the .xls writer takes the tokens). xlsGrid: only what an
// Excel 97-2003 workbook holds is handed over. stopAfter (0: never): once about this many
// characters of cells were handed over, the rest is not converted, since a writer bound by it
// writes no more.
class SheetRows final : public XlsRowSource {
public:
    SheetRows(const VxXlWorkbook& book, const VxXlSheet& sheet, bool formulaText, bool xlsGrid, uint64_t stopAfter = 0)
        : m_book(book), m_sheet(sheet), m_formulaText(formulaText), m_xlsGrid(xlsGrid), m_stopAfter(stopAfter) {}

    void ForEachRow(const RowFn& f) const override {
        uint64_t handed = 0;
        m_sheet.ForEachRow([&](unsigned r, const VxXlRow& row) {
            if (m_stopAfter != 0 && handed > m_stopAfter) return;
            if (m_xlsGrid && r >= VX_XL_MAX_ROWS) return;
            const size_t n = m_xlsGrid ? CellsBelowColumn(row, VX_XL_MAX_COLUMNS) : row.cells.size();
            if (m_cells.size() < n) m_cells.resize(n);
            m_pointers.resize(n);
            for (size_t i = 0; i < n; ++i) {
                ConvertCell(m_book, m_sheet, r, row.cells[i], m_formulaText, m_cells[i]);
                m_pointers[i] = &m_cells[i];
                handed += 1 + m_cells[i].value.text.size() + m_cells[i].formulaText.size();
            }
            XlsRowInfo info;
            const bool hasInfo = RowRecord(r, row, info);
            f(r, hasInfo ? &info : nullptr, m_pointers.data(), n);
        });
    }

    size_t CellCountHint() const override { return size_t(m_sheet.CellCount()); }

private:
    const VxXlWorkbook& m_book;
    const VxXlSheet& m_sheet;
    const bool m_formulaText;
    const bool m_xlsGrid;
    const uint64_t m_stopAfter;
    mutable std::vector<XlsCell> m_cells;
    mutable std::vector<const XlsCell*> m_pointers;
};

class FileWorkbookWriter final : public IVxWorkbookWriter {
public:
    explicit FileWorkbookWriter(std::vector<uint32_t> palette) : m_palette(std::move(palette)) {}

    bool Write(const VxXlWorkbook& book, const std::filesystem::path& path, int fileFormat,
               std::wstring& error) override {
        switch (fileFormat) {
        case VX_XL_FORMAT_XLS:
        case VX_XL_FORMAT_NORMAL:
        case VX_XL_FORMAT_XLSX: {
            // Everything but the cells is converted; the cells go from the model to the file.
            const bool xlsx = fileFormat == VX_XL_FORMAT_XLSX;
            XlsBook out = ConvertBook(book, m_palette, false);
            std::vector<std::unique_ptr<SheetRows>> rows;
            for (size_t i = 0; i < out.sheets.size(); ++i) {
                rows.push_back(std::make_unique<SheetRows>(book, book.Sheet(i), xlsx, !xlsx, xlsx ? book.outputBound : 0));
                out.sheets[i].rowSource = rows.back().get();
            }
            // A file cut at the output bound is written, and error says what was left out.
            return xlsx ? WriteXlsxFile(out, path, &error, &error) : WriteXlsFile(out, path, &error);
        }
        // A web archive is made for the .xlsx preview and shows what a preview shows: the
        // first rows of each sheet, and it says where it is cut.
        case VX_XL_FORMAT_WEBARCHIVE: return VxWriteWebArchive(book, m_palette, path, error, &error, kVxPreviewView);
        default:
            error = L"The file format " + std::to_wstring(fileFormat) + L" cannot be written.";
            return false;
        }
    }

private:
    std::vector<uint32_t> m_palette;
};

}  // namespace

uint64_t VxXlCellsOutsideXlsGrid(const VxXlWorkbook& book) {
    uint64_t n = 0;
    for (size_t i = 0; i < book.SheetCount(); ++i) {
        book.Sheet(i).ForEachRow([&](unsigned r, const VxXlRow& row) {
            n += row.cells.size() - (r < VX_XL_MAX_ROWS ? CellsBelowColumn(row, VX_XL_MAX_COLUMNS) : 0);
        });
    }
    return n;
}

XlsBook VxXlBookToXlsBook(const VxXlWorkbook& book, const std::vector<uint32_t>& palette) {
    return ConvertBook(book, palette, true);
}

XlsBook ConvertBook(const VxXlWorkbook& book, const std::vector<uint32_t>& palette, bool withCells) {
    XlsBook out;
    out.palette = palette;
    // The workbook's own colours stand over the default ones.
    for (size_t i = 0; i < book.palette.size() && i < out.palette.size(); ++i)
        if (book.palette[i] <= 0xFFFFFF) out.palette[i] = book.palette[i];
    out.activeSheet = int(book.activeSheet);
    out.date1904 = book.date1904;
    out.outputBound = book.outputBound;

    // One cell style per format of the server's pool (format id = style index), and one
    // font per distinct font.
    out.fonts.clear();
    out.styles.clear();
    std::map<std::tuple<std::wstring, uint16_t, bool, bool, uint8_t, uint8_t>, uint16_t> fonts;
    for (size_t id = 0; id < book.FormatCount(); ++id) {
        const VxXlFormat& f = book.Format(uint32_t(id));
        auto key = std::make_tuple(f.font.name, f.font.heightTwips, f.font.bold, f.font.italic, f.font.underline,
                                   f.font.color);
        auto [it, added] = fonts.emplace(key, uint16_t(out.fonts.size()));
        if (added) {
            XlsFont font;
            font.name = f.font.name;
            font.heightTwips = f.font.heightTwips;
            font.bold = f.font.bold;
            font.italic = f.font.italic;
            font.underline = f.font.underline;
            font.colorIndex = PaletteIndex(f.font.color, 0x7FFF);
            out.fonts.push_back(font);
        }
        XlsCellStyle s;
        s.font = it->second;
        s.numberFormat = f.numberFormat.empty() ? L"General" : f.numberFormat;
        s.fillPattern = f.fill.pattern;
        s.fillForeground = uint8_t(PaletteIndex(f.fill.foreColor, 64));
        s.fillBackground = uint8_t(PaletteIndex(f.fill.backColor, 65));
        s.left = Border(f.borders[VxXlEdgeLeft]);
        s.right = Border(f.borders[VxXlEdgeRight]);
        s.top = Border(f.borders[VxXlEdgeTop]);
        s.bottom = Border(f.borders[VxXlEdgeBottom]);
        const VxXlBorderLine& down = f.borders[VxXlEdgeDiagonalDown];
        const VxXlBorderLine& up = f.borders[VxXlEdgeDiagonalUp];
        // BIFF has one diagonal line style for both directions.
        s.diagonalDown = down.style != 0;
        s.diagonalUp = up.style != 0;
        s.diagonal = Border(down.style ? down : up);
        out.styles.push_back(s);
    }
    if (out.styles.empty()) {
        out.fonts.push_back(XlsFont{});
        out.styles.push_back(XlsCellStyle{});
    }

    for (size_t si = 0; si < book.SheetCount(); ++si) {
        const VxXlSheet& sheet = book.Sheet(si);
        XlsSheet xs;
        xs.name = sheet.Name();
        if (withCells) {
            xs.cells.reserve(size_t(sheet.CellCount()));
            sheet.ForEachRow([&](unsigned r, const VxXlRow& row) {
                XlsRowInfo info;
                if (RowRecord(r, row, info)) xs.rows.push_back(info);
                for (const VxXlCell& c : row.cells) {
                    xs.cells.emplace_back();
                    ConvertCell(book, sheet, r, c, true, xs.cells.back());
                }
            });
        }
        // Columns: runs of equal width and format become one column record.
        const unsigned columns = sheet.ColumnCount();
        for (unsigned c = 0; c < columns;) {
            const VxXlColumn& col = sheet.Column(c);
            unsigned last = c;
            while (last + 1 < columns && sheet.Column(last + 1).width == col.width &&
                   sheet.Column(last + 1).format == col.format)
                ++last;
            if (col.width >= 0 || col.format != 0) {
                XlsColumnInfo info;
                info.firstCol = uint16_t(c);
                info.lastCol = uint16_t(last);
                double width = col.width >= 0 ? col.width : 8.43;
                info.width = uint16_t(std::clamp(std::lround(width * 256.0), 0L, 65535L));
                info.style = col.format;
                xs.columns.push_back(info);
            }
            c = last + 1;
        }
        for (const VxXlRange& m : sheet.Merges()) xs.merges.push_back({m.firstRow, m.lastRow, m.firstCol, m.lastCol});
        out.sheets.push_back(std::move(xs));
    }
    return out;
}

std::shared_ptr<IVxWorkbookWriter> VxCreateFileWorkbookWriter(std::vector<uint32_t> palette) {
    return std::make_shared<FileWorkbookWriter>(std::move(palette));
}
