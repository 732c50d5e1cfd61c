/*
 * Carries out the sheet edits behind the range automation objects: writing values, formulas and
 * array formulas, filling, merging, picking border targets and changing formats. Each write first
 * checks that the range is ordered, inside the column limit and does not cut a multi-cell array
 * formula, then walks the positions row by row and stores into the sheet. Format changes go
 * through FormatEditor, which derives a new interned format from an old one plus one field change
 * and memoises the result, choosing a whole-column, whole-row or per-cell path. Reads turn a cell
 * back into a variant or text, and formula cells answer from their cached result.
 */
#include "platform/automation/server/RangeOps.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <cwctype>

namespace vxserver {

namespace {

// The cell text limit used by PutValue and PutFormula: 32,767 characters pass and 32,768 are
// refused.
constexpr size_t kMaxCellText = 32767;

// Positions of a range, row by row.
template <class F>
void ForEachPosition(const VxXlRange& range, F&& f)
{
    // Row-major order with inclusive bounds: A1:B2 visits A1, B1, A2, B2.
    for (unsigned r = range.firstRow; r <= range.lastRow; ++r) {
        for (unsigned c = range.firstCol; c <= range.lastCol; ++c) {
            f(r, c);
        }
    }
}

// Reads a whole text as a plain decimal number.
bool ReadNumber(const std::wstring& text, double& value)
{
    if (text.empty()) {
        return false;
    }
    for (wchar_t c : text) {
        // The character filter rejects spaces, hex prefixes and words such as INF before wcstod
        // sees them. "1-2" passes the filter but fails below, because wcstod stops at the second
        // '-'.
        if (!(std::iswdigit(c) || c == L'.' || c == L'e' || c == L'E' || c == L'+' || c == L'-')) {
            return false;
        }
    }
    wchar_t* end = nullptr;
    double d = std::wcstod(text.c_str(), &end);
    // wcstod must consume the whole text and give a finite result: "1e5" gives 100000, while
    // "1e999" overflows to infinity and is refused.
    if (end == text.c_str() || *end != 0 || !std::isfinite(d)) {
        return false;
    }
    value = d;
    return true;
}

// The value a cell holds, as a formula's cached result.
void TakeCachedResult(const VxXlSheet& sheet, unsigned row, unsigned col, VxXlFormula& formula)
{
    const VxXlCell* cell = sheet.FindCell(row, col);
    if (!cell) {
        // An absent cell leaves the formula's cached fields as they were constructed.
        return;
    }
    switch (cell->kind) {
    case VxXlCellKind::Number:
        formula.cachedKind = VxXlValueKind::Number;
        formula.cachedNumber = cell->number;
        break;
    case VxXlCellKind::Text:
        formula.cachedKind = VxXlValueKind::Text;
        formula.cachedText = cell->text;
        break;
    case VxXlCellKind::Boolean:
        formula.cachedKind = VxXlValueKind::Boolean;
        formula.cachedSmall = cell->small;
        break;
    case VxXlCellKind::Error:
        formula.cachedKind = VxXlValueKind::Error;
        formula.cachedSmall = cell->small;
        break;
    case VxXlCellKind::Formula: {
        // An existing formula passes on its own cached result, so rewriting a formula cell keeps
        // the value it showed.
        const VxXlFormula& old = sheet.Formula(cell->formula);
        formula.cachedKind = old.cachedKind;
        formula.cachedSmall = old.cachedSmall;
        formula.cachedNumber = old.cachedNumber;
        formula.cachedText = old.cachedText;
        break;
    }
    default:
        break;
    }
}

// Stores a constant typed as text: a number, Boolean or error when it reads as one.
void PutConstant(VxXlSheet& sheet, unsigned row, unsigned col, const std::wstring& text)
{
    double number = 0;
    // The upper-cased copy is used only for the TRUE/FALSE test; the number and error checks see
    // the original text.
    std::wstring upper = text;
    for (wchar_t& c : upper) {
        c = static_cast<wchar_t>(std::towupper(c));
    }
    // The order matters: a number wins over a Boolean or an error, and only text that matches none
    // of them is stored as text. "true" becomes a Boolean and "12" a number.
    if (text.empty()) {
        sheet.ClearContents(row, col);
    } else if (ReadNumber(text, number)) {
        sheet.SetNumber(row, col, number);
    } else if (upper == L"TRUE" || upper == L"FALSE") {
        sheet.SetBoolean(row, col, upper == L"TRUE");
    } else if (int code = VxXlErrorCode(text); code >= 0) {
        sheet.SetError(row, col, static_cast<uint8_t>(code));
    } else {
        sheet.SetText(row, col, text);
    }
}

bool ValidRange(const VxXlRange& r)
{
    // Checks only the order of the bounds and the column limit; rows are not compared with the
    // sheet's row count here.
    return r.firstRow <= r.lastRow && r.firstCol <= r.lastCol && r.lastCol < VX_XL_MAX_COLUMNS;
}

}  // namespace

std::wstring NumberAsText(double value)
{
    wchar_t buffer[64];
    // Tries 15, 16 and 17 significant digits and keeps the first text that reads back as the same
    // double. 0.1 stops at 15 as "0.1", while 0.1 + 0.2 needs 17 and gives "0.30000000000000004".
    // If none matches, as for NaN, the 17-digit text is returned; %G writes exponents in capitals,
    // such as 1E+20.
    for (int precision = 15; precision <= 17; ++precision) {
        std::swprintf(buffer, 64, L"%.*G", precision, value);
        if (std::wcstod(buffer, nullptr) == value) {
            break;
        }
    }
    return buffer;
}

// ------------------------------------------------------------------------------------
// Formats
// ------------------------------------------------------------------------------------

uint32_t FormatEditor::Derive(uint32_t format, const FormatChange& change)
{
    // Only NumberFormat and FontName carry text; for other fields the text is left out of both the
    // hash and the match.
    const bool hasText = change.field == Field::NumberFormat || change.field == Field::FontName;
    const std::wstring& text = change.Text();
    // For text fields the hash also mixes in the text's length and its first and last characters.
    // The hash only picks a slot: a hit still needs every field and the full text to match.
    uint64_t h = (uint64_t(format) << 32 | uint64_t(change.field) << 24 | uint64_t(change.edge) << 16) ^
                 uint64_t(uint32_t(change.value)) * 0x9E3779B97F4A7C15ull;
    if (hasText) h ^= (uint64_t(text.size()) << 40) ^ (text.empty() ? 0u : uint64_t(text.back()) << 48) ^
                      (text.empty() ? 0u : uint64_t(text.front()) << 8);
    // The top 5 bits of the product pick one of 32 slots, each remembering the last change derived
    // through it. When two changes land in one slot, the later one simply overwrites it.
    Recent& recent = m_recent[(h * 0xBF58476D1CE4E5B9ull) >> 59];
    if (recent.field == static_cast<uint8_t>(change.field) && recent.format == format && recent.edge == change.edge &&
        recent.value == change.value && (!hasText || recent.text == text)) {
        return recent.result;
    }
    // On a miss, DeriveNew answers from the full memo or builds the format, and the slot then
    // remembers the result. Repeated cells that share a format and a change skip the map lookups.
    const uint32_t result = DeriveNew(format, change);
    recent.format = format;
    recent.field = static_cast<uint8_t>(change.field);
    recent.edge = change.edge;
    recent.value = change.value;
    if (hasText) recent.text = text;
    else recent.text.clear();
    recent.result = result;
    return result;
}

uint32_t FormatEditor::DeriveNew(uint32_t format, const FormatChange& change)
{
    uint32_t textId = 0;
    // Texts get ids from 1 upward in the order first seen, and textId 0 marks a change without
    // text. A text change therefore never shares a key with a numeric change.
    if (change.field == Field::NumberFormat || change.field == Field::FontName) {
        auto it = m_textIds.find(change.Text());
        if (it == m_textIds.end()) {
            it = m_textIds.emplace(change.Text(), static_cast<uint32_t>(m_textIds.size() + 1)).first;
        }
        textId = it->second;
    }
    // The key holds textId instead of the text, so the memo compares numbers only.
    Key key{format, static_cast<uint8_t>(change.field), change.edge, change.value, textId};
    auto it = m_memo.find(key);
    if (it != m_memo.end()) {
        return it->second;
    }
    // Copies the base format and changes one field; interning makes equal formats share one index.
    VxXlFormat f = m_book.Format(format);
    // Byte-sized fields take the low byte of value, while FontSize keeps 16 bits, for example 230
    // twips.
    uint8_t small = static_cast<uint8_t>(change.value);
    switch (change.field) {
    case Field::NumberFormat: f.numberFormat = change.Text(); break;
    case Field::FontName: f.font.name = change.Text(); break;
    case Field::FontSize: f.font.heightTwips = static_cast<uint16_t>(change.value); break;
    case Field::Bold: f.font.bold = change.value != 0; break;
    case Field::Italic: f.font.italic = change.value != 0; break;
    case Field::Underline: f.font.underline = small; break;
    case Field::FontColor: f.font.color = small; break;
    case Field::FillPattern: f.fill.pattern = small; break;
    case Field::FillFore: f.fill.foreColor = small; break;
    case Field::FillBack: f.fill.backColor = small; break;
    // The edge is reduced modulo VxXlEdgeCount before it indexes the border array.
    case Field::BorderStyle: f.borders[change.edge % VxXlEdgeCount].style = small; break;
    case Field::BorderColor: f.borders[change.edge % VxXlEdgeCount].color = small; break;
    }
    uint32_t id = m_book.InternFormat(f);
    // The result is memoised against the key, so the same change to the same format is interned
    // only once.
    m_memo.emplace(key, id);
    return id;
}

void SetFormatId(VxXlSheet& sheet, const VxXlRange& range, uint32_t id)
{
    if (!ValidRange(range)) {
        return;
    }
    // For whole columns, the column formats are set and each existing cell in those columns is
    // overwritten; no cells are created for rows that lack them.
    if (IsWholeColumns(range)) {
        for (unsigned c = range.firstCol; c <= range.lastCol; ++c) {
            sheet.SetColumnFormat(c, id);
        }
        sheet.ForEachRow([&](unsigned r, const VxXlRow&) {
            // ForEachRow hands out a const row, so the row is looked up again to write its cells.
            VxXlRow* row = sheet.FindRow(r);
            for (VxXlCell& cell : row->cells) {
                if (cell.col >= range.firstCol && cell.col <= range.lastCol) {
                    cell.format = id;
                }
            }
        });
        return;
    }
    if (IsWholeRows(range)) {
        for (unsigned r = range.firstRow; r <= range.lastRow; ++r) {
            // For whole rows, the row format is set and that row's existing cells are overwritten;
            // GetRow is used for every row in the range.
            sheet.SetRowFormat(r, id);
            for (VxXlCell& cell : sheet.GetRow(r).cells) {
                cell.format = id;
            }
        }
        return;
    }
    // Any other range gets the id on the cell at every position, fetched through GetCell.
    ForEachPosition(range, [&](unsigned r, unsigned c) { sheet.GetCell(r, c).format = id; });
}

bool IsWholeColumns(const VxXlRange& range)
{
    // Covers rows from 0 down to at least VX_XL_MAX_ROWS - 2, so lastRow may stop one short of the
    // last row index.
    return range.firstRow == 0 && range.lastRow >= VX_XL_MAX_ROWS - 2;
}

bool IsWholeRows(const VxXlRange& range)
{
    // The same test for columns, against VX_XL_MAX_COLUMNS - 2.
    return range.firstCol == 0 && range.lastCol >= VX_XL_MAX_COLUMNS - 2;
}

void FormatEditor::Apply(VxXlSheet& sheet, const VxXlRange& range, const FormatChange& change)
{
    if (!ValidRange(range)) {
        return;
    }
    // Both flags are true for a range covering the whole sheet, which takes the column path and
    // also updates the existing row formats.
    bool columns = IsWholeColumns(range);
    bool rows = IsWholeRows(range);

    if (columns) {
        for (unsigned c = range.firstCol; c <= range.lastCol; ++c) {
            // Each column's own format is derived separately, so columns with different formats
            // stay different apart from the changed field.
            sheet.SetColumnFormat(c, Derive(sheet.Column(c).format, change));
        }
        // Every row index is scanned. Absent blocks are skipped 256 rows at a time, while rows
        // that exist but are unused are passed over one by one.
        for (unsigned r = 0; r < VX_XL_MAX_ROWS; ++r) {
            VxXlRow* row = sheet.FindRow(r);
            if (!row || !row->IsUsed()) {
                // The jump is taken only at a row that is a multiple of 256 and has no record.
                // With the loop's ++r, the next row tried is the first row of the following block.
                if ((r & 0xFF) == 0 && !row) {
                    r += 255;  // no block: skip its 256 rows
                }
                continue;
            }
            // Row formats change only when the whole sheet is covered, and only for rows that
            // already have a format.
            if (rows && row->hasFormat) {
                row->format = Derive(row->format, change);
            }
            for (VxXlCell& cell : row->cells) {
                if (cell.col >= range.firstCol && cell.col <= range.lastCol) {
                    // Existing cells in the columns get the derived format; rows without cells in
                    // those columns show the column format.
                    cell.format = Derive(cell.format, change);
                }
            }
        }
        return;
    }

    if (rows) {
        for (unsigned r = range.firstRow; r <= range.lastRow; ++r) {
            // GetRow is used here, so each row in the range gets a record even if it had none.
            VxXlRow& row = sheet.GetRow(r);
            for (VxXlCell& cell : row.cells) {
                cell.format = Derive(cell.format, change);
            }
            // The row's format is the row's own: where it crosses a formatted column the
            // row's format shows, and no cell is made for the crossing.
            sheet.SetRowFormat(r, Derive(row.hasFormat ? row.format : 0, change));
        }
        return;
    }

    ForEachPosition(range, [&](unsigned r, unsigned c) {
        // The partial-range path creates a cell at every position that lacks one.
        VxXlCell& cell = sheet.GetCell(r, c);
        cell.format = Derive(cell.format, change);
    });
}

// ------------------------------------------------------------------------------------
// Contents
// ------------------------------------------------------------------------------------

bool CutsArray(const VxXlSheet& sheet, const VxXlRange& range)
{
    // For one cell, the range cuts an array only when the cell holds part of a multi-cell array; a
    // one-cell array formula may be overwritten.
    if (range.IsSingleCell()) {
        const VxXlCell* cell = sheet.FindCell(range.firstRow, range.firstCol);
        return cell && cell->kind == VxXlCellKind::Formula && sheet.Formula(cell->formula).isArray &&
               !sheet.Formula(cell->formula).arrayRange.IsSingleCell();
    }
    bool cuts = false;
    // Stops at the first formula whose multi-cell array reaches outside the range. Arrays lying
    // wholly inside the range are allowed, so a write covering a whole array replaces it.
    for (unsigned r = range.firstRow; r <= range.lastRow && !cuts; ++r) {
        const VxXlRow* row = sheet.FindRow(r);
        if (!row) {
            continue;
        }
        for (const VxXlCell& cell : row->cells) {
            // Only existing formula cells inside the column span are checked.
            if (cell.col < range.firstCol || cell.col > range.lastCol || cell.kind != VxXlCellKind::Formula) {
                continue;
            }
            const VxXlFormula& f = sheet.Formula(cell.formula);
            if (f.isArray && !f.arrayRange.IsSingleCell()) {
                const VxXlRange& a = f.arrayRange;
                if (a.firstRow < range.firstRow || a.lastRow > range.lastRow || a.firstCol < range.firstCol ||
                    a.lastCol > range.lastCol) {
                    cuts = true;
                    break;
                }
            }
        }
    }
    return cuts;
}

namespace {

// Contents may be written into cells of the sheet that cut no array formula.
bool CanWriteContents(const VxXlSheet& sheet, const VxXlRange& range, std::wstring& reason)
{
    if (!ValidRange(range)) {
        reason = L"The range is outside the sheet.";
        return false;
    }
    if (CutsArray(sheet, range)) {
        reason = L"You cannot change part of an array.";
        return false;
    }
    return true;
}

}  // namespace

bool PutValue(VxXlSheet& sheet, const VxXlRange& range, const VxVariant& value, std::wstring& reason)
{
    if (!CanWriteContents(sheet, range, reason)) {
        return false;
    }
    // If the checks fail the range is left untouched. An Empty variant or an empty string clears
    // every cell.
    switch (value.Type()) {
    case VxVarType::Empty:
        ForEachPosition(range, [&](unsigned r, unsigned c) { sheet.ClearContents(r, c); });
        return true;
    case VxVarType::Bstr: {
        const std::wstring& text = value.TextValue();
        if (text.size() > kMaxCellText) {
            reason = L"Text longer than 32,767 characters.";
            return false;
        }
        if (text.empty()) {
            ForEachPosition(range, [&](unsigned r, unsigned c) { sheet.ClearContents(r, c); });
            return true;
        }
        // Text is stored as text even when it reads as a number; PutFormula is the path that
        // parses constants.
        ForEachPosition(range, [&](unsigned r, unsigned c) { sheet.SetText(r, c, text); });
        return true;
    }
    case VxVarType::I2:
    case VxVarType::I4:
    case VxVarType::R8: {
        double d = 0;
        // I2, I4 and R8 are widened to double, and a non-finite value is refused before any cell
        // changes.
        value.ToDouble(d);
        if (!std::isfinite(d)) {
            reason = L"The number cannot be stored.";
            return false;
        }
        ForEachPosition(range, [&](unsigned r, unsigned c) { sheet.SetNumber(r, c, d); });
        return true;
    }
    case VxVarType::Bool: {
        bool b = value.BoolValue();
        ForEachPosition(range, [&](unsigned r, unsigned c) { sheet.SetBoolean(r, c, b); });
        return true;
    }
    case VxVarType::Error: {
        // An error value: the spreadsheet's error numbers 2000 + BIFF code.
        int32_t scode = value.ErrorValue();
        // Works as the inverse of CellValue: code 7 is written as 0x800A07D7, whose low 16 bits
        // are 2007. Numbers below 2000 become -1 and are refused, as is any code without an error
        // text.
        int number = scode & 0xFFFF;
        int code = number >= 2000 ? number - 2000 : -1;
        if (code < 0 || code > 0xFF || VxXlErrorText(static_cast<uint8_t>(code)).empty()) {
            reason = L"Unknown error value.";
            return false;
        }
        ForEachPosition(range, [&](unsigned r, unsigned c) { sheet.SetError(r, c, static_cast<uint8_t>(code)); });
        return true;
    }
    default:
        // Any other variant type is refused with no cell changed.
        reason = L"The value cannot be stored in a cell.";
        return false;
    }
}

bool PutFormula(VxXlSheet& sheet, const VxXlRange& range, const std::wstring& text, std::wstring& reason)
{
    if (!CanWriteContents(sheet, range, reason)) {
        return false;
    }
    // Text not starting with '=' is a constant, stored through PutConstant: "12" becomes a number,
    // "TRUE" a Boolean, and empty text clears the cells.
    if (text.empty() || text[0] != L'=') {
        if (text.size() > kMaxCellText) {
            reason = L"Text longer than 32,767 characters.";
            return false;
        }
        ForEachPosition(range, [&](unsigned r, unsigned c) { PutConstant(sheet, r, c, text); });
        return true;
    }
    // A cell formula's parsed form depends on its text alone (it is moved to the cell
    // afterwards), and savers put the same text on many cells in a row: the last text
    // parsed is kept with its form, per thread.
    thread_local std::wstring lastText;
    thread_local VxXlFormulaCode lastCode;
    // The cache is updated only after a successful parse, so a failed formula leaves the previous
    // text and its code in place.
    if (text != lastText) {
        VxXlFormulaCode code;
        if (!VxXlParseFormula(text, VxXlFormulaType::Cell, code, &reason)) {
            reason = L"The formula contains an error: " + reason;
            return false;
        }
        lastCode = std::move(code);
        lastText = text;
    }
    const VxXlFormulaCode& code = lastCode;
    ForEachPosition(range, [&](unsigned r, unsigned c) {
        VxXlFormula formula;
        // Each cell gets its own copy of the parsed code.
        formula.code = code;
        if (r != range.firstRow || c != range.firstCol) {
            // Cells after the first get the code shifted by their offset from the first cell: on
            // B1:B3, cell B3 is shifted by 2 rows and 0 columns.
            VxXlShiftFormula(formula.code, static_cast<int>(r) - range.firstRow, static_cast<int>(c) - range.firstCol);
        }
        // The new formula keeps the cell's previous value as its cached result.
        TakeCachedResult(sheet, r, c, formula);
        sheet.SetFormula(r, c, std::move(formula));
    });
    return true;
}

bool PutFormulaArray(VxXlSheet& sheet, const VxXlRange& range, const std::wstring& text, std::wstring& reason)
{
    if (!CanWriteContents(sheet, range, reason)) {
        return false;
    }
    // Any overlap with a merged area refuses the whole write.
    for (const VxXlRange& m : sheet.Merges()) {
        if (m.Intersects(range)) {
            reason = L"Array formulas are not valid in merged cells.";
            return false;
        }
    }
    // 65,536 cells are allowed; 65,537 are refused.
    if (range.CellCount() > 65536) {
        reason = L"The array range is too large.";
        return false;
    }
    VxXlFormulaCode code;
    // Parsed once as an array formula, with no cache and no shifting. Every cell gets the same
    // code and records the whole range as its array.
    if (!VxXlParseFormula(text, VxXlFormulaType::Array, code, &reason)) {
        reason = L"The formula contains an error: " + reason;
        return false;
    }
    ForEachPosition(range, [&](unsigned r, unsigned c) {
        VxXlFormula formula;
        formula.code = code;
        formula.isArray = true;
        formula.arrayRange = range;
        TakeCachedResult(sheet, r, c, formula);
        sheet.SetFormula(r, c, std::move(formula));
    });
    return true;
}

bool AutoFill(VxXlSheet& sheet, const VxXlRange& source, const VxXlRange& destination, int type,
              std::wstring& reason)
{
    // Set first so that every early refusal carries a message; only the array cases replace it.
    reason = L"AutoFill method of Range class failed";
    if (!ValidRange(source) || !ValidRange(destination) || source == destination) {
        return false;
    }
    // Type 3 copies formats only and type 4 contents only, while 0 and 1 copy both; any other type
    // fails.
    if (type != 0 && type != 1 && type != 3 && type != 4) {
        return false;
    }
    // The destination must keep the source's columns (vertical) or rows (horizontal), contain the
    // source and share one end with it. Source A2:A3 with destination A2:A7 fills down; with A1:A3
    // it fills up.
    bool vertical = destination.firstCol == source.firstCol && destination.lastCol == source.lastCol &&
                    (destination.firstRow == source.firstRow || destination.lastRow == source.lastRow) &&
                    destination.firstRow <= source.firstRow && destination.lastRow >= source.lastRow;
    bool horizontal = destination.firstRow == source.firstRow && destination.lastRow == source.lastRow &&
                      (destination.firstCol == source.firstCol || destination.lastCol == source.lastCol) &&
                      destination.firstCol <= source.firstCol && destination.lastCol >= source.lastCol;
    if (!vertical && !horizontal) {
        return false;
    }
    if (CutsArray(sheet, source) || CutsArray(sheet, destination)) {
        reason = L"You cannot change part of an array.";
        return false;
    }
    // Any array formula in the source is refused, even one lying wholly inside it.
    for (unsigned r = source.firstRow; r <= source.lastRow; ++r) {
        for (unsigned c = source.firstCol; c <= source.lastCol; ++c) {
            const VxXlCell* cell = sheet.FindCell(r, c);
            if (cell && cell->kind == VxXlCellKind::Formula && sheet.Formula(cell->formula).isArray) {
                reason = L"You cannot change part of an array.";
                return false;
            }
        }
    }
    bool contents = type != 3;
    bool formats = type != 4;
    long height = source.lastRow - source.firstRow + 1;
    long width = source.lastCol - source.firstCol + 1;
    ForEachPosition(destination, [&](unsigned r, unsigned c) {
        // Source cells inside the destination are left as they are.
        if (source.Contains(r, c)) {
            return;
        }
        // The source cell this one repeats (the pattern runs away from the source).
        long sr = r, sc = c;
        if (vertical) {
            long off = static_cast<long>(r) - source.firstRow;
            // The offset is taken modulo the source height and made non-negative. With source rows
            // 2-3 filled down, row 6 has off 4 and repeats row 2. Filled up to row 0, off -2
            // repeats row 2 and row 1 (off -1) repeats row 3.
            sr = source.firstRow + ((off % height) + height) % height;
        } else {
            long off = static_cast<long>(c) - source.firstCol;
            sc = source.firstCol + ((off % width) + width) % width;
        }
        const VxXlCell* src = sheet.FindCell(static_cast<unsigned>(sr), static_cast<unsigned>(sc));
        // Copy what the source holds before the destination cell is touched (the cell
        // storage may move when a cell is created).
        VxXlCell copy;
        bool hasSource = src != nullptr;
        VxXlFormula formula;
        if (src) {
            // copy keeps the cell data, including the text id that is read back from the book when
            // written, and formula takes a copy of the source code.
            copy = *src;
            if (src->kind == VxXlCellKind::Formula) {
                formula.code = sheet.Formula(src->formula).code;
            }
        }
        // With no source cell, the format that the source position inherits is used.
        uint32_t sourceFormat = hasSource ? copy.format : sheet.InheritedFormat(static_cast<unsigned>(sr), static_cast<unsigned>(sc));
        if (contents) {
            if (!hasSource || copy.kind == VxXlCellKind::Blank) {
                sheet.ClearContents(r, c);
            } else {
                switch (copy.kind) {
                case VxXlCellKind::Number: sheet.SetNumber(r, c, copy.number); break;
                case VxXlCellKind::Text: sheet.SetText(r, c, sheet.Book().Text(copy.text)); break;
                case VxXlCellKind::Boolean: sheet.SetBoolean(r, c, copy.small != 0); break;
                case VxXlCellKind::Error: sheet.SetError(r, c, copy.small); break;
                case VxXlCellKind::Formula:
                    // The formula is shifted by its distance from the source cell, for example 4
                    // rows for row 6 repeating row 2.
                    VxXlShiftFormula(formula.code, static_cast<int>(r) - static_cast<int>(sr),
                                     static_cast<int>(c) - static_cast<int>(sc));
                    TakeCachedResult(sheet, r, c, formula);
                    sheet.SetFormula(r, c, std::move(formula));
                    break;
                default: break;
                }
            }
        }
        // A format is written only where the effective format differs from the source's.
        if (formats && sheet.EffectiveFormat(r, c) != sourceFormat) {
            sheet.SetCellFormat(r, c, sourceFormat);
        }
    });
    return true;
}

bool IsMerged(const VxXlSheet& sheet, const VxXlRange& range)
{
    // Looks only at the range's first cell.
    for (const VxXlRange& m : sheet.Merges()) {
        if (m.Contains(range.firstRow, range.firstCol)) {
            return true;
        }
    }
    return false;
}

bool SetMerged(VxXlSheet& sheet, const VxXlRange& range, bool merged, std::wstring& reason)
{
    if (!ValidRange(range)) {
        reason = L"The range is outside the sheet.";
        return false;
    }
    std::vector<VxXlRange>& merges = sheet.MutableMerges();
    if (!merged) {
        // Unmerging removes every merged area that overlaps the range, even one that extends
        // beyond it.
        merges.erase(std::remove_if(merges.begin(), merges.end(),
                                    [&](const VxXlRange& m) { return m.Intersects(range); }),
                     merges.end());
        return true;
    }
    // Grow the range over the merged areas it touches.
    VxXlRange area = range;
    // Repeats until a pass grows nothing, because a grown area can reach merges it did not touch
    // before. Merging A1:B1 while B1:B3 is merged gives A1:B3, which may then meet another merge.
    for (bool grown = true; grown;) {
        grown = false;
        for (const VxXlRange& m : merges) {
            if (m.Intersects(area)) {
                VxXlRange u{std::min(area.firstRow, m.firstRow), std::max(area.lastRow, m.lastRow),
                            std::min(area.firstCol, m.firstCol), std::max(area.lastCol, m.lastCol)};
                if (!(u == area)) {
                    area = u;
                    grown = true;
                }
            }
        }
    }
    // Checked on the grown area, before any merge is removed.
    if (CutsArray(sheet, area)) {
        reason = L"You cannot change part of an array.";
        return false;
    }
    // Removes the merges the area has swallowed; a new merge is added only when the area has more
    // than one cell.
    merges.erase(std::remove_if(merges.begin(), merges.end(), [&](const VxXlRange& m) { return m.Intersects(area); }),
                 merges.end());
    // A one-cell area adds no merge and clears no contents.
    if (area.IsSingleCell()) {
        return true;
    }
    // Only the upper-left cell keeps its contents.
    for (unsigned r = area.firstRow; r <= area.lastRow; ++r) {
        const VxXlRow* row = sheet.FindRow(r);
        if (!row || row->cells.empty()) {
            continue;
        }
        std::vector<uint16_t> cols;
        for (const VxXlCell& cell : row->cells) {
            // Non-blank cells other than the upper-left one are gathered, then cleared.
            if (cell.col >= area.firstCol && cell.col <= area.lastCol && cell.kind != VxXlCellKind::Blank &&
                !(r == area.firstRow && cell.col == area.firstCol)) {
                cols.push_back(cell.col);
            }
        }
        for (uint16_t c : cols) {
            sheet.ClearContents(r, c);
        }
    }
    // The grown area is stored as one merge.
    merges.push_back(area);
    return true;
}

std::wstring CellFormulaText(const VxXlSheet& sheet, unsigned row, unsigned col)
{
    const VxXlCell* cell = sheet.FindCell(row, col);
    if (!cell) {
        // An absent cell, and any cell kind not listed below, gives empty text.
        return {};
    }
    switch (cell->kind) {
    case VxXlCellKind::Number: return NumberAsText(cell->number);
    case VxXlCellKind::Text: return sheet.Book().Text(cell->text);
    case VxXlCellKind::Boolean: return cell->small ? L"TRUE" : L"FALSE";
    case VxXlCellKind::Error: return VxXlErrorText(cell->small);
    // Formula cells give the text rebuilt from their code, not their cached result.
    case VxXlCellKind::Formula: return VxXlFormulaText(sheet.Formula(cell->formula).code);
    default: return {};
    }
}

VxVariant CellValue(const VxXlSheet& sheet, unsigned row, unsigned col)
{
    const VxXlCell* cell = sheet.FindCell(row, col);
    if (!cell) {
        return {};
    }
    // Errors come back as 0x800A0000 plus 2000 plus the code, the form PutValue reads back.
    auto error = [](uint8_t code) { return VxVariant::Error(static_cast<int32_t>(0x800A0000u | (2000u + code))); };
    switch (cell->kind) {
    case VxXlCellKind::Number: return VxVariant::Double(cell->number);
    case VxXlCellKind::Text: return VxVariant::Text(sheet.Book().Text(cell->text));
    case VxXlCellKind::Boolean: return VxVariant::Bool(cell->small != 0);
    case VxXlCellKind::Error: return error(cell->small);
    case VxXlCellKind::Formula: {
        // Formula cells answer from their cached result; a formula with no cached kind gives an
        // empty variant.
        const VxXlFormula& f = sheet.Formula(cell->formula);
        switch (f.cachedKind) {
        case VxXlValueKind::Number: return VxVariant::Double(f.cachedNumber);
        case VxXlValueKind::Text: return VxVariant::Text(sheet.Book().Text(f.cachedText));
        case VxXlValueKind::Boolean: return VxVariant::Bool(f.cachedSmall != 0);
        case VxXlValueKind::Error: return error(f.cachedSmall);
        default: return {};
        }
    }
    default: return {};
    }
}

bool BorderTargets(int index, const VxXlRange& range, VxXlEdge& edge, VxXlRange& cells, bool& empty)
{
    // cells starts as the whole range and empty as false; only indices 7-12 narrow cells.
    cells = range;
    empty = false;
    switch (index) {
    // Indices 1-6 and the four named constants select one edge on every cell of the range.
    case 1:
    case -4131: edge = VxXlEdgeLeft; return true;
    case 2:
    case -4152: edge = VxXlEdgeRight; return true;
    case 3:
    case -4160: edge = VxXlEdgeTop; return true;
    case 4:
    case -4107: edge = VxXlEdgeBottom; return true;
    case 5: edge = VxXlEdgeDiagonalDown; return true;
    case 6: edge = VxXlEdgeDiagonalUp; return true;
    case 7:
        // Indices 7-10 pick one outer line of cells: the first column's left edges, the first
        // row's top edges, the last row's bottom edges and the last column's right edges. For
        // example, 10 on A1:C5 gives C1:C5.
        edge = VxXlEdgeLeft;
        cells.lastCol = range.firstCol;
        return true;
    case 8:
        edge = VxXlEdgeTop;
        cells.lastRow = range.firstRow;
        return true;
    case 9:
        edge = VxXlEdgeBottom;
        cells.firstRow = range.lastRow;
        return true;
    case 10:
        edge = VxXlEdgeRight;
        cells.firstCol = range.lastCol;
        return true;
    case 11:
        // Indices 11 and 12 pick the lines between cells: the right edges of all columns but the
        // last, or the bottom edges of all rows but the last. A range one column or one row wide
        // leaves nothing, which is reported through empty.
        edge = VxXlEdgeRight;
        empty = range.firstCol == range.lastCol;
        if (!empty) {
            cells.lastCol = static_cast<uint16_t>(range.lastCol - 1);
        }
        return true;
    case 12:
        edge = VxXlEdgeBottom;
        empty = range.firstRow == range.lastRow;
        if (!empty) {
            cells.lastRow = static_cast<uint16_t>(range.lastRow - 1);
        }
        return true;
    default:
        // An unknown index fails with edge left unchanged.
        return false;
    }
}

}  // namespace vxserver
