/*
 * Reads one worksheet part, fed as start, end and text events, into a VxXlSheet. Row, col and
 * mergeCell elements set row heights, column widths, formats and merges as they arrive. A cell's
 * value, formula and inline text are gathered between its start and end tags, and Commit places
 * the cell at the end tag. The shared strings, cell formats and counters of the PackageReadContext
 * are shared with the other parts, and mode 2 keeps only the values. Finish must run after the
 * last event, because array formulas are spread over their ranges only then.
 */
#include "platform/xlsxreader/PackageSheetHandler.h"

#include "platform/automation/ExcelServer.h"
#include "platform/xlsxreader/PackageReadContext.h"
#include "platform/xlsxreader/PackageReadText.h"
#include "platform/xmlbound/VxCellPlaceAfterFault.h"

#include <algorithm>
#include <array>
#include <climits>
#include <string>
#include <unordered_map>

namespace vxpackage {

namespace {

// An array formula's range above this many cells shrinks to its anchor cell. For example, a
// 200-row by 26-column ref has 5200 cells, so only the anchor gets the formula.
constexpr uint64_t kMaxArrayCells = 4096;
// A budget for the whole sheet: the rows that overlap checks may look at, summed over all merges.
// Once it is spent, further merges are dropped.
constexpr uint64_t kMaxMergeCheckRows = uint64_t(VX_XL_MAX_ROWS) * 256;
// Merges inside this corner of a sheet are checked for overlaps in a bitmap of 256 columns
// per row; those reaching beyond it against the list of such merges.
constexpr uint64_t kMergeMapRows = VX_XL_MAX_ROWS;
// 256 columns fill exactly the four 64-bit words kept for each row in m_occupied.
constexpr uint64_t kMergeMapColumns = 256;

}  // namespace

// Keeps two kinds of state. Per-cell state is reset in BeginCell and consumed in Commit. Per-sheet
// state covers the last row and column, the shared formulas, the array anchors and the merge
// bookkeeping.
class PackageSheetHandler::Reader final : public XmlPartHandler {
public:
    Reader(PackageReadContext& ctx, VxXlSheet& sheet) : m_ctx(ctx), m_sheet(sheet) {}

    void OnStart(std::string_view name, const std::vector<Attribute>& a) override
    {
        // Inside extLst, m_ext counts the nesting depth, so every descendant is ignored until the
        // matching end tag brings it back to 0.
        if (m_ext) {
            ++m_ext;
            return;
        }
        if (name == "extLst") {
            m_ext = 1;
        } else if (name == "c") {
            BeginCell(a);
        } else if (!m_inCell) {
            if (name == "row") {
                Row(a);
            } else if (name == "col") {
                Column(a);
            } else if (name == "mergeCell") {
                Merge(a);
            }
        } else if (name == "v") {
            m_capture = Capture::Value;
            m_value.clear();
        } else if (name == "f") {
            m_capture = Capture::Formula;
            m_hasFormula = true;
            m_formulaType = std::string(XmlAttribute(a, "t"));
            m_formulaRef = std::string(XmlAttribute(a, "ref"));
            // si is reset first, so a missing or unparsable si leaves UINT64_MAX, which
            // BuildFormula treats as no shared index.
            m_sharedIndex = UINT64_MAX;
            ParseUnsigned(XmlAttribute(a, "si"), m_sharedIndex);
        } else if (name == "is") {
            m_inInline = true;
            m_value.clear();
        } else if (name == "rPh") {
            // Phonetic runs may nest, and their t elements are kept out of the inline string while
            // the count is above 0.
            ++m_phonetic;
        } else if (name == "t" && m_inInline && m_phonetic == 0) {
            m_capture = Capture::Inline;
        }
    }

    void OnEnd(std::string_view name) override
    {
        if (m_ext) {
            --m_ext;
            return;
        }
        if (!m_inCell) {
            return;
        }
        if (name == "v") {
            m_capture = Capture::None;
            // m_valueDone marks the value text as complete. ReadValue returns nothing without it,
            // and OnBreak keeps a cut cell only when it is set.
            m_valueDone = true;
        } else if (name == "f" || name == "t") {
            m_capture = Capture::None;
        } else if (name == "rPh") {
            if (m_phonetic) {
                --m_phonetic;
            }
        } else if (name == "is") {
            m_inInline = false;
            m_valueDone = true;
        } else if (name == "c") {
            Commit();
        }
    }

    bool WantsText() const override { return m_capture != Capture::None; }

    void OnText(std::string_view text) override
    {
        std::string& target = m_capture == Capture::Formula ? m_formula : m_value;
        // Text stops growing at four bytes per allowed character, which is room for a full cell of
        // UTF-8. CapText cuts the converted text later.
        if (target.size() < kMaxCellText * 4) {
            target.append(text);
        }
    }

    void OnBreak() override
    {
        // A cell cut by the fault keeps what it read completely.
        if (m_inCell && m_valueDone) {
            // Only the value is kept, because the formula's text may have been cut. Every nesting
            // counter is then reset so reading resumes at the sheet level.
            m_hasFormula = false;
            Commit();
        }
        m_inCell = false;
        m_capture = Capture::None;
        m_ext = 0;
        m_phonetic = 0;
        m_inInline = false;
    }

    // The skipped text and whether any row has been seen go to m_places. Its later Row and Cell
    // answers decide whether places are still taken as given.
    void OnSkipped(std::string_view skipped) override { m_places.Fault(m_rowSeen, skipped); }

    // Gives every cell of each array formula's range the anchor's formula.
    void Finish()
    {
        // Anchors whose cell is no longer a formula are passed over, for example when another cell
        // took that place first.
        for (const auto& [anchorRow, anchorCol, range] : m_arrays) {
            const VxXlCell* anchor = m_sheet.FindCell(anchorRow, anchorCol);
            if (!anchor || anchor->kind != VxXlCellKind::Formula) {
                continue;
            }
            const VxXlFormulaCode code = m_sheet.Formula(anchor->formula).code;
            for (unsigned r = range.firstRow; r <= range.lastRow; ++r) {
                for (unsigned c = range.firstCol; c <= range.lastCol; ++c) {
                    if (r == anchorRow && c == anchorCol) {
                        continue;
                    }
                    VxXlFormula f;
                    f.code = code;
                    f.isArray = true;
                    f.arrayRange = range;
                    if (const VxXlCell* cell = m_sheet.FindCell(r, c)) {
                        if (cell->kind == VxXlCellKind::Formula) {
                            continue;  // another formula of the package stays
                        }
                        // A plain value already at a range cell becomes that cell's cached result
                        // for the shared array formula.
                        CachedFromCell(*cell, f);
                    }
                    m_sheet.SetFormula(r, c, std::move(f));
                }
            }
        }
    }

private:
    enum class Capture { None, Value, Formula, Inline };

    struct SharedFormula {
        VxXlFormulaCode code;
        uint64_t row = 0;
        uint64_t col = 0;
        bool ok = false;
    };

    // A row without a valid r follows the previous row, or is row 0 if it comes first. For
    // example, r="5" followed by a bare row gives rows 4 and 5. m_col is reset so unnamed cells
    // start at column 0.
    void Row(const std::vector<Attribute>& a)
    {
        uint64_t r = 0;
        const bool named = ParseUnsigned(XmlAttribute(a, "r"), r) && r >= 1;
        if (named) {
            m_row = r - 1;
        } else {
            m_row = m_rowSeen ? m_row + 1 : 0;
        }
        m_rowSeen = true;
        m_col = UINT64_MAX;
        // Heights and formats are taken only when m_places still trusts row places, outside mode 2
        // and inside the grid.
        if (!m_places.Row(named) || m_ctx.mode == 2 || m_row >= VX_XLSX_MAX_ROWS) {
            return;
        }
        double height = 0;
        if (ParseDouble(XmlAttribute(a, "ht"), height) && height >= 0 && height <= 409.5) {
            m_sheet.SetRowHeight(static_cast<unsigned>(m_row), static_cast<float>(height));
        }
        uint64_t style = 0;
        if (IsTrue(XmlAttribute(a, "customFormat")) && ParseUnsigned(XmlAttribute(a, "s"), style)) {
            m_sheet.SetRowFormat(static_cast<unsigned>(m_row), m_ctx.Format(style));
        }
    }

    // min and max are 1-based and inclusive, and max is clamped to the grid. For example, min=3
    // max=5 width=10 sets the width of columns 2 to 4.
    void Column(const std::vector<Attribute>& a)
    {
        if (m_ctx.mode == 2) {
            return;
        }
        uint64_t first = 0;
        uint64_t last = 0;
        if (!ParseUnsigned(XmlAttribute(a, "min"), first) || !ParseUnsigned(XmlAttribute(a, "max"), last) ||
            first < 1 || last < first || first > VX_XLSX_MAX_COLUMNS) {
            return;
        }
        last = std::min<uint64_t>(last, VX_XLSX_MAX_COLUMNS);
        double width = 0;
        bool hasWidth = ParseDouble(XmlAttribute(a, "width"), width) && width >= 0 && width <= 255;
        uint64_t style = 0;
        bool hasStyle = ParseUnsigned(XmlAttribute(a, "style"), style);
        for (uint64_t c = first; c <= last; ++c) {
            if (hasWidth) {
                m_sheet.SetColumnWidth(static_cast<unsigned>(c - 1), width);
            }
            if (hasStyle) {
                m_sheet.SetColumnFormat(static_cast<unsigned>(c - 1), m_ctx.Format(style));
            }
        }
    }

    void Merge(const std::vector<Attribute>& a)
    {
        if (m_ctx.mode == 2) {
            return;
        }
        uint64_t r1, c1, r2, c2;
        // ParseRangeRef orders the corners, so checking the last corner against the grid covers
        // the whole range. Single-cell merges are ignored.
        if (!ParseRangeRef(XmlAttribute(a, "ref"), r1, c1, r2, c2) || !InGrid(r2, c2) || (r1 == r2 && c1 == c2)) {
            return;
        }
        // Overlapping merges are dropped: a sheet keeps the first of them. The rows a
        // check looks at are bounded per sheet, so a flood of merges costs little.
        VxXlRange range;
        range.firstRow = static_cast<uint32_t>(r1);
        range.lastRow = static_cast<uint32_t>(r2);
        range.firstCol = static_cast<uint16_t>(c1);
        range.lastCol = static_cast<uint16_t>(c2);
        // A merge inside the corner costs its row count. A wider merge costs one more than the
        // current wide list, which is what scanning that list costs. A merge that would pass the
        // budget is dropped.
        const bool inMap = r2 < kMergeMapRows && c2 < kMergeMapColumns;
        uint64_t rows = inMap ? r2 - r1 + 1 : m_wideMerges.size() + 1;
        if (m_mergeRowsChecked + rows > kMaxMergeCheckRows) {
            return;
        }
        m_mergeRowsChecked += rows;
        // Every merge, whether in the corner or not, is compared first with the wide merges
        // already kept.
        for (const VxXlRange& wide : m_wideMerges) {
            if (wide.Intersects(range)) {
                return;
            }
        }
        if (!inMap) {
            // Checked against the corner's merges through the bitmap's rows it reaches.
            if (r1 < kMergeMapRows && c1 < kMergeMapColumns && !m_occupied.empty()) {
                std::array<uint64_t, 4> mask = MergeMask(c1, std::min<uint64_t>(c2, kMergeMapColumns - 1));
                for (uint64_t r = r1; r <= std::min<uint64_t>(r2, kMergeMapRows - 1); ++r) {
                    for (int w = 0; w < 4; ++w) {
                        if (m_occupied[r][w] & mask[w]) {
                            return;
                        }
                    }
                }
            }
            m_wideMerges.push_back(range);
            m_sheet.MutableMerges().push_back(range);
            return;
        }
        // The bitmap is allocated the first time a merge fits the corner.
        if (m_occupied.empty()) {
            m_occupied.resize(kMergeMapRows);
        }
        // All rows are checked before any bit is set, so a rejected merge leaves no marks behind.
        std::array<uint64_t, 4> mask = MergeMask(c1, c2);
        for (uint64_t r = r1; r <= r2; ++r) {
            for (int w = 0; w < 4; ++w) {
                if (m_occupied[r][w] & mask[w]) {
                    return;
                }
            }
        }
        for (uint64_t r = r1; r <= r2; ++r) {
            for (int w = 0; w < 4; ++w) {
                m_occupied[r][w] |= mask[w];
            }
        }
        m_sheet.MutableMerges().push_back(range);
    }

    // Column c sets bit c%64 of word c/64. For example, columns 62 to 65 give bits 62 and 63 of
    // word 0 and bits 0 and 1 of word 1. Callers keep c2 below 256.
    static std::array<uint64_t, 4> MergeMask(uint64_t c1, uint64_t c2)
    {
        std::array<uint64_t, 4> mask{};
        for (uint64_t c = c1; c <= c2; ++c) {
            mask[c / 64] |= uint64_t(1) << (c % 64);
        }
        return mask;
    }

    void BeginCell(const std::vector<Attribute>& a)
    {
        m_inCell = true;
        m_valueDone = false;
        m_stringLost = false;
        m_hasFormula = false;
        m_inInline = false;
        m_phonetic = 0;
        m_capture = Capture::None;
        m_value.clear();
        m_formula.clear();
        m_formulaType.clear();
        m_formulaRef.clear();
        // A cell without a valid r goes one column right of the previous cell in the current row.
        // For example, after C2 (row 1, column 2) it lands at row 1, column 3. m_row and m_col
        // then follow it, so later unnamed cells continue from here.
        uint64_t r = 0;
        uint64_t c = 0;
        bool found = false;
        std::string_view ref = XmlAttribute(a, "r", &found);
        const bool named = found && ParseCellRef(ref, r, c);
        m_placeKnown = m_places.Cell(named);
        if (named) {
            m_cellRow = r;
            m_cellCol = c;
        } else {
            m_cellRow = m_rowSeen ? m_row : 0;
            m_cellCol = m_col == UINT64_MAX ? 0 : m_col + 1;
        }
        m_row = m_cellRow;
        m_rowSeen = true;
        m_col = m_cellCol;
        m_type = std::string(XmlAttribute(a, "t"));
        m_style = 0;
        ParseUnsigned(XmlAttribute(a, "s"), m_style);
    }

    // The value the cell's text stands for.
    struct Value {
        VxXlValueKind kind = VxXlValueKind::None;
        double number = 0;
        uint32_t text = 0;
        uint8_t small = 0;
    };

    // The t attribute chooses how the text is read. An absent or unknown t falls through to a
    // number. "s" goes through the shared table and sets m_stringLost on failure. "d" is kept as
    // text, and an unknown error text gives no value.
    Value ReadValue()
    {
        Value v;
        if (!m_valueDone) {
            return v;
        }
        if (m_type == "s") {
            uint64_t index = 0;
            if (ParseUnsigned(m_value, index) && m_ctx.SharedText(index, v.text)) {
                v.kind = VxXlValueKind::Text;
            } else {
                m_stringLost = true;
            }
        } else if (m_type == "str" || m_type == "inlineStr" || m_type == "d") {
            v.kind = VxXlValueKind::Text;
            v.text = m_ctx.book->InternText(CapText(XstringToWide(m_value), m_ctx.report->textsCut));
        } else if (m_type == "b") {
            v.kind = VxXlValueKind::Boolean;
            v.small = IsTrue(m_value) ? 1 : 0;
        } else if (m_type == "e") {
            int code = VxXlErrorCode(XmlUtf8ToWide(m_value));
            if (code >= 0) {
                v.kind = VxXlValueKind::Error;
                v.small = static_cast<uint8_t>(code);
            }
        } else if (ParseDouble(m_value, v.number)) {
            v.kind = VxXlValueKind::Number;
        }
        return v;
    }

    static void CachedFromCell(const VxXlCell& cell, VxXlFormula& f)
    {
        switch (cell.kind) {
        case VxXlCellKind::Number: f.cachedKind = VxXlValueKind::Number; f.cachedNumber = cell.number; break;
        case VxXlCellKind::Text: f.cachedKind = VxXlValueKind::Text; f.cachedText = cell.text; break;
        case VxXlCellKind::Boolean: f.cachedKind = VxXlValueKind::Boolean; f.cachedSmall = cell.small; break;
        case VxXlCellKind::Error: f.cachedKind = VxXlValueKind::Error; f.cachedSmall = cell.small; break;
        default: break;
        }
    }

    // The formula of the cell as tokens; false when the server cannot hold it.
    bool BuildFormula(VxXlFormula& f)
    {
        std::wstring text = L"=" + XstringToWide(m_formula);
        // The first cell of a shared group has formula text and becomes the master under its si,
        // with its parse result stored even when it fails. Later cells with empty text copy the
        // master, shifted by their offset from it: a master at row 1 and a follower at row 4 in
        // the same column give a shift of (3, 0).
        if (m_formulaType == "shared") {
            if (m_sharedIndex == UINT64_MAX) {
                return false;
            }
            bool hasText = m_formula.find_first_not_of(" \t\r\n") != std::string::npos;
            if (hasText) {
                SharedFormula master;
                master.row = m_cellRow;
                master.col = m_cellCol;
                master.ok = VxXlParseFormula(text, VxXlFormulaType::Cell, master.code);
                // Once a million masters are held, new indexes are no longer stored, though
                // existing ones may still be replaced.
                if (m_shared.size() < 1000000 || m_shared.count(m_sharedIndex)) {
                    m_shared[m_sharedIndex] = master;
                }
                f.code = master.code;
                return master.ok;
            }
            auto it = m_shared.find(m_sharedIndex);
            if (it == m_shared.end() || !it->second.ok) {
                return false;
            }
            f.code = it->second.code;
            VxXlShiftFormula(f.code, static_cast<int>(int64_t(m_cellRow) - int64_t(it->second.row)),
                             static_cast<int>(int64_t(m_cellCol) - int64_t(it->second.col)));
            return true;
        }
        if (m_formulaType == "array") {
            if (!VxXlParseFormula(text, VxXlFormulaType::Array, f.code)) {
                return false;
            }
            uint64_t r1 = m_cellRow, c1 = m_cellCol, r2 = m_cellRow, c2 = m_cellCol;
            uint64_t a1, b1, a2, b2;
            // The ref is used only when it starts at this cell. Its far corner is clamped to the
            // grid, and a range over kMaxArrayCells falls back to the anchor alone.
            if (ParseRangeRef(m_formulaRef, a1, b1, a2, b2) && a1 == m_cellRow && b1 == m_cellCol) {
                r2 = std::min<uint64_t>(a2, VX_XLSX_MAX_ROWS - 1);
                c2 = std::min<uint64_t>(b2, VX_XLSX_MAX_COLUMNS - 1);
                if ((r2 - r1 + 1) * (c2 - c1 + 1) > kMaxArrayCells) {
                    r2 = r1;
                    c2 = c1;
                }
            }
            f.isArray = true;
            f.arrayRange = VxXlRange{uint32_t(r1), uint32_t(r2), uint16_t(c1), uint16_t(c2)};
            if (!f.arrayRange.IsSingleCell()) {
                m_arrays.push_back({static_cast<unsigned>(r1), static_cast<unsigned>(c1), f.arrayRange});
            }
            return true;
        }
        // Data tables and empty formula text are refused, so the cell keeps its cached value
        // instead.
        if (m_formulaType == "dataTable" || m_formula.find_first_not_of(" \t\r\n") == std::string::npos) {
            return false;
        }
        return VxXlParseFormula(text, VxXlFormulaType::Cell, f.code);
    }

    void Commit()
    {
        m_inCell = false;
        m_capture = Capture::None;
        // The steps run in a fixed order: the grid, a known place, a free place, then the formula
        // or the value, and finally the format. Each early return leaves the sheet untouched and
        // counts the reason.
        if (!InGrid(m_cellRow, m_cellCol)) {
            ++m_ctx.report->cellsOutsideGrid;
            return;
        }
        unsigned row = static_cast<unsigned>(m_cellRow);
        unsigned col = static_cast<unsigned>(m_cellCol);
        if (!m_placeKnown) {
            // A cell whose place is unknown is counted only when it carried a formula or a value,
            // but it is never placed.
            if (m_hasFormula || ReadValue().kind != VxXlValueKind::None) {
                ++m_ctx.report->cellsWithoutTheirPlace;
            }
            return;
        }
        if (m_sheet.FindCell(row, col) != nullptr) {
            // No writer puts two cells at one place: a later one is a piece of damage (a stream
            // that decoded on into copies of its own text), and the cell read first stays.
            ++m_ctx.report->cellsRepeatingAPlace;
            return;
        }
        // Format is 0 in mode 2, so an empty cell gets a format there only when it was placed.
        uint32_t format = m_ctx.Format(m_style);
        Value v = ReadValue();
        bool placed = false;
        if (v.kind != VxXlValueKind::None || m_hasFormula) {
            RoomInRow(row);
        }
        // Mode 2 never builds a formula, so such a cell falls through to its cached value.
        // formulasKeptAsValues counts only formulas that fail to build.
        if (m_hasFormula && m_ctx.mode != 2) {
            VxXlFormula f;
            if (BuildFormula(f)) {
                f.cachedKind = v.kind;
                f.cachedNumber = v.number;
                f.cachedText = v.text;
                f.cachedSmall = v.small;
                m_sheet.SetFormula(row, col, std::move(f));
                placed = true;
            } else {
                ++m_ctx.report->formulasKeptAsValues;
            }
        }
        if (!placed) {
            switch (v.kind) {
            case VxXlValueKind::Number: m_sheet.SetNumber(row, col, v.number); placed = true; break;
            case VxXlValueKind::Text: m_sheet.SetTextId(row, col, v.text); placed = true; break;
            case VxXlValueKind::Boolean: m_sheet.SetBoolean(row, col, v.small != 0); placed = true; break;
            case VxXlValueKind::Error: m_sheet.SetError(row, col, v.small); placed = true; break;
            case VxXlValueKind::None: break;
            }
        }
        if (!placed && m_stringLost) {
            ++m_ctx.report->stringCellsLeftOut;
        }
        // A cell with no content is stored only when its format differs from the one it inherits.
        // A blank cell styled like its row or column therefore adds nothing.
        if (placed || (m_ctx.mode != 2 && format != m_sheet.InheritedFormat(row, col))) {
            m_sheet.SetCellFormat(row, col, format);
        }
    }

    // Rows of a sheet mostly hold alike numbers of cells: a row's first cell makes room
    // for as many as the row before took, so the row does not grow cell by cell.
    void RoomInRow(unsigned row)
    {
        // The size of the row just left is taken when a new row starts. The reserve applies only
        // to a row that is still empty.
        if (row == m_lastRow) {
            return;
        }
        if (const VxXlRow* before = m_sheet.FindRow(m_lastRow)) {
            m_lastRowCells = before->cells.size();
        }
        m_lastRow = row;
        VxXlRow& target = m_sheet.GetRow(row);
        if (target.cells.empty() && m_lastRowCells > target.cells.capacity()) {
            target.cells.reserve(m_lastRowCells);
        }
    }

    PackageReadContext& m_ctx;
    VxXlSheet& m_sheet;
    // UINT_MAX stands for no row yet, so the first call always looks up the row before.
    unsigned m_lastRow = UINT_MAX;
    size_t m_lastRowCells = 0;
    unsigned m_ext = 0;
    uint64_t m_row = 0;
    bool m_rowSeen = false;
    // UINT64_MAX means no cell has been read in the current row yet, so the next unnamed cell
    // takes column 0.
    uint64_t m_col = UINT64_MAX;
    VxCellPlaceAfterFault m_places;
    bool m_placeKnown = true;  // the cell being read stands where the workbook had it

    bool m_inCell = false;
    uint64_t m_cellRow = 0;
    uint64_t m_cellCol = 0;
    std::string m_type;
    uint64_t m_style = 0;
    bool m_valueDone = false;
    bool m_stringLost = false;  // the cell names a shared string the table does not hold or lost
    bool m_hasFormula = false;
    bool m_inInline = false;
    unsigned m_phonetic = 0;
    Capture m_capture = Capture::None;
    std::string m_value;
    std::string m_formula;
    std::string m_formulaType;
    std::string m_formulaRef;
    uint64_t m_sharedIndex = UINT64_MAX;

    // Shared formula masters by si, used by their followers in BuildFormula.
    std::unordered_map<uint64_t, SharedFormula> m_shared;
    struct ArrayAnchor {
        unsigned row;
        unsigned col;
        VxXlRange range;
    };
    // Anchors of multi-cell array formulas, in reading order, which Finish spreads over their
    // ranges.
    std::vector<ArrayAnchor> m_arrays;
    std::vector<std::array<uint64_t, 4>> m_occupied;
    std::vector<VxXlRange> m_wideMerges;  // merges reaching beyond the bitmap's corner
    uint64_t m_mergeRowsChecked = 0;
};

// Every event is forwarded to the Reader. Finish has to follow the last event of the part.
PackageSheetHandler::PackageSheetHandler(PackageReadContext& ctx, VxXlSheet& sheet)
    : m_reader(std::make_unique<Reader>(ctx, sheet))
{
}

PackageSheetHandler::~PackageSheetHandler() = default;

void PackageSheetHandler::OnStart(std::string_view name, const std::vector<Attribute>& a) { m_reader->OnStart(name, a); }
void PackageSheetHandler::OnEnd(std::string_view name) { m_reader->OnEnd(name); }
bool PackageSheetHandler::WantsText() const { return m_reader->WantsText(); }
void PackageSheetHandler::OnText(std::string_view text) { m_reader->OnText(text); }
void PackageSheetHandler::OnBreak() { m_reader->OnBreak(); }
void PackageSheetHandler::OnSkipped(std::string_view skipped) { m_reader->OnSkipped(skipped); }
void PackageSheetHandler::Finish() { m_reader->Finish(); }

}  // namespace vxpackage
