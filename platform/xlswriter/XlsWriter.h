// Writes a workbook description as a real Excel file: an Excel 97-2003 workbook (BIFF8
// records in the "Workbook" stream of an OLE compound file) or an Office Open XML workbook. The description is plain data: fonts, cell
// styles, sheets with sparse cells, column and row information and merged ranges.
// Colours are BIFF palette indexes (8..63 the palette, 64 the system foreground,
// 65 the system background, 0x7FFF "automatic" for fonts).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct XlsFont {
    std::wstring name = L"Arial";
    uint16_t heightTwips = 200;  // 10 points
    bool bold = false;
    bool italic = false;
    bool strikeout = false;
    uint8_t underline = 0;  // 0 none, 1 single, 2 double, 0x21 single accounting, 0x22 double accounting
    uint16_t colorIndex = 0x7FFF;
};

struct XlsBorder {
    uint8_t style = 0;  // BIFF line style, 0 = no line
    uint8_t colorIndex = 64;
};

struct XlsCellStyle {
    uint16_t font = 0;  // index into XlsBook::fonts
    std::wstring numberFormat = L"General";
    uint8_t fillPattern = 0;  // BIFF fill pattern, 0 = no fill, 1 = solid
    uint8_t fillForeground = 64;
    uint8_t fillBackground = 65;
    XlsBorder left, right, top, bottom;
    XlsBorder diagonal;  // drawn where diagonalDown / diagonalUp say
    bool diagonalDown = false;
    bool diagonalUp = false;
    uint8_t horizontalAlign = 0;  // 0 general
    uint8_t verticalAlign = 2;    // 2 bottom
    bool wrap = false;
    bool locked = true;
};

enum class XlsValueKind : uint8_t { Blank, Number, Text, Boolean, Error };

struct XlsValue {
    XlsValueKind kind = XlsValueKind::Blank;
    double number = 0;
    std::wstring text;
    bool boolean = false;
    uint8_t error = 0;  // BIFF error code (0x07 #DIV/0!, 0x2A #N/A, ...)
};

// Rows and columns reach the Office Open XML grid (1,048,576 rows, 16,384 columns); the
// .xls writer leaves out what lies beyond its own grid (65,536 rows, 256 columns).
struct XlsCell {
    uint32_t row = 0;
    uint16_t col = 0;
    uint32_t style = 0;  // index into XlsBook::styles
    // For a plain cell its value; for a formula cell its cached result.
    XlsValue value;
    // A formula cell: its BIFF8 parsed expression (rgce) and the extra data that follows it
    // (rgcb: array constants and the like). Empty tokens mean a plain cell.
    std::vector<uint8_t> formulaTokens;
    std::vector<uint8_t> formulaExtra;
    // The same formula as text without the leading "=" (the .xlsx writer writes this).
    std::wstring formulaText;
    // An array formula's anchor carries the range it fills (all cells of the range are
    // written as formula cells pointing at the anchor; the others need no entry of their own).
    bool isArrayAnchor = false;
    uint32_t arrayLastRow = 0;
    uint16_t arrayLastCol = 0;
    // Another cell of an array formula's range: written as a formula cell pointing at its
    // anchor, with its own cached value (its formula fields stay empty).
    bool isArrayMember = false;
    uint32_t anchorRow = 0;
    uint16_t anchorCol = 0;
};

struct XlsColumnInfo {
    uint16_t firstCol = 0;
    uint16_t lastCol = 0;     // inclusive
    uint16_t width = 0x0900;  // 1/256 of a character
    uint32_t style = 0;
    bool hidden = false;
};

struct XlsRowInfo {
    uint32_t row = 0;
    uint16_t heightTwips = 255;
    bool customHeight = false;
    bool hasStyle = false;
    uint32_t style = 0;
    bool hidden = false;
};

struct XlsRange {
    uint32_t firstRow = 0, lastRow = 0;
    uint16_t firstCol = 0, lastCol = 0;
};

// A sheet's rows handed to the file writers one by one from a workbook model kept
// elsewhere, in place of XlsSheet::cells and XlsSheet::rows: nothing is copied or sorted.
class XlsRowSource {
public:
    virtual ~XlsRowSource() = default;
    // Calls f for every row that holds cells or has a row record, in ascending row order;
    // info is null for a row without a record of its own; cells are sorted by column and
    // stay valid until f returns.
    using RowFn = std::function<void(uint32_t row, const XlsRowInfo* info, const XlsCell* const* cells, size_t count)>;
    virtual void ForEachRow(const RowFn& f) const = 0;
    // About how many cells ForEachRow hands over (0 when not known).
    virtual size_t CellCountHint() const { return 0; }
};

struct XlsSheet {
    std::wstring name;
    std::vector<XlsCell> cells;  // any order; sorted by the writer
    std::vector<XlsColumnInfo> columns;
    std::vector<XlsRowInfo> rows;
    std::vector<XlsRange> merges;
    uint16_t defaultColumnWidth = 8;  // characters
    // When set, the writers take the cells and rows from it (cells and rows unread).
    const XlsRowSource* rowSource = nullptr;
};

struct XlsBook {
    std::vector<XlsFont> fonts{XlsFont{}};              // fonts[0] is the workbook's default font
    std::vector<XlsCellStyle> styles{XlsCellStyle{}};  // styles[0] is the default cell style
    std::vector<XlsSheet> sheets;
    // The palette (56 RGB colours 0xRRGGBB for indexes 8..63; an entry above 0xFFFFFF is
    // a colour the palette does not define). The .xls writer writes it only when every
    // entry is defined; the .xlsx writer turns colour indexes into colours through it
    // (without it, or for an undefined entry, the colour is left out).
    std::vector<uint32_t> palette;
    int activeSheet = 0;
    // The date system: true when date serials count days from 1904-01-01 (the .xls
    // writer's DATEMODE record, the .xlsx writer's workbookPr date1904).
    bool date1904 = false;
    // The .xlsx writer writes the cells' data up to about this many bytes (0: no bound) and
    // leaves out the cells after it.
    uint64_t outputBound = 0;
};

// Builds the "Workbook" stream.
std::vector<uint8_t> BuildXlsWorkbookStream(const XlsBook& book);

// Builds the whole file image (compound file holding the "Workbook" stream).
std::vector<uint8_t> BuildXlsFile(const XlsBook& book);

// Writes the file to a temporary file in the target's folder and renames it onto the
// target only when it is complete; an existing target is replaced only then.
bool WriteXlsFile(const XlsBook& book, const std::filesystem::path& target, std::wstring* error = nullptr);

// Writes an Office Open XML workbook, also through a temporary file and a rename. When cells
// were left out at the book's output bound, notice (when given) says so.
bool WriteXlsxFile(const XlsBook& book, const std::filesystem::path& target, std::wstring* error = nullptr,
                   std::wstring* notice = nullptr);

// Writes bytes to target through a temporary file in the same folder and a rename.
bool WriteFileAtomically(const std::filesystem::path& target, const std::vector<uint8_t>& bytes,
                         std::wstring* error = nullptr);
