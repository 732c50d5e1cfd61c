// The workbook model: sparse rows of cells in blocks of 256 rows, a format pool and a
// text pool shared by all sheets of a workbook.
#include "platform/automation/ExcelServer.h"

#include <algorithm>
#include <array>
#include <new>
#include <cwctype>
#include <unordered_map>
#include <utility>
#include <unordered_set>

// ------------------------------------------------------------------------------------
// Formats
// ------------------------------------------------------------------------------------

bool VxXlFormat::operator==(const VxXlFormat& o) const
{
    if (!(numberFormat == o.numberFormat && font == o.font && fill == o.fill)) {
        return false;
    }
    for (unsigned i = 0; i < VxXlEdgeCount; ++i) {
        if (!(borders[i] == o.borders[i])) {
            return false;
        }
    }
    return true;
}

namespace {

size_t Mix(size_t h, size_t v)
{
    return h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
}

size_t HashFormat(const VxXlFormat& f)
{
    size_t h = std::hash<std::wstring>()(f.numberFormat);
    h = Mix(h, std::hash<std::wstring>()(f.font.name));
    h = Mix(h, f.font.heightTwips | (size_t(f.font.bold) << 16) | (size_t(f.font.italic) << 17) |
                   (size_t(f.font.underline) << 18) | (size_t(f.font.color) << 26));
    h = Mix(h, f.fill.pattern | (size_t(f.fill.foreColor) << 8) | (size_t(f.fill.backColor) << 16));
    for (unsigned i = 0; i < VxXlEdgeCount; ++i) {
        h = Mix(h, f.borders[i].style | (size_t(f.borders[i].color) << 8));
    }
    return h;
}

}  // namespace

// Sets of pool ids that hash and compare by the pooled value, so that a value can be
// looked up without a second copy of it.
struct VxXlWorkbook::Pools {
    explicit Pools(VxXlWorkbook& book) : formats(64, FormatHash{&book}, FormatEq{&book}), texts(1024, TextHash{&book}, TextEq{&book}) {}

    struct FormatHash {
        using is_transparent = void;
        const VxXlWorkbook* book;
        size_t operator()(uint32_t id) const { return HashFormat(book->m_formats[id]); }
        size_t operator()(const VxXlFormat& f) const { return HashFormat(f); }
    };
    struct FormatEq {
        using is_transparent = void;
        const VxXlWorkbook* book;
        bool operator()(uint32_t a, uint32_t b) const { return a == b; }
        bool operator()(const VxXlFormat& a, uint32_t b) const { return a == book->m_formats[b]; }
        bool operator()(uint32_t a, const VxXlFormat& b) const { return book->m_formats[a] == b; }
    };
    struct TextHash {
        using is_transparent = void;
        const VxXlWorkbook* book;
        size_t operator()(uint32_t id) const { return std::hash<std::wstring_view>()(book->m_texts[id]); }
        size_t operator()(std::wstring_view t) const { return std::hash<std::wstring_view>()(t); }
    };
    struct TextEq {
        using is_transparent = void;
        const VxXlWorkbook* book;
        bool operator()(uint32_t a, uint32_t b) const { return a == b; }
        bool operator()(std::wstring_view a, uint32_t b) const { return a == book->m_texts[b]; }
        bool operator()(uint32_t a, std::wstring_view b) const { return book->m_texts[a] == b; }
    };

    std::unordered_set<uint32_t, FormatHash, FormatEq> formats;
    std::unordered_set<uint32_t, TextHash, TextEq> texts;
    // Sheets by their names folded to upper case, so that a lookup costs the same in a
    // workbook of 20,000 sheets as in one of three.
    std::unordered_multimap<std::wstring, VxXlSheet*> sheetsByName;
};

namespace {

std::wstring FoldedName(std::wstring_view name)
{
    std::wstring folded(name);
    for (wchar_t& ch : folded) {
        ch = static_cast<wchar_t>(std::towupper(ch));
    }
    return folded;
}

}  // namespace

VxXlWorkbook::VxXlWorkbook() : m_pools(std::make_unique<Pools>(*this))
{
    m_formats.emplace_back();
    m_pools->formats.insert(0);
}

VxXlWorkbook::~VxXlWorkbook() = default;

uint32_t VxXlWorkbook::InternFormat(const VxXlFormat& format)
{
    auto it = m_pools->formats.find(format);
    if (it != m_pools->formats.end()) {
        return *it;
    }
    uint32_t id = static_cast<uint32_t>(m_formats.size());
    m_formats.push_back(format);
    m_pools->formats.insert(id);
    return id;
}

uint32_t VxXlWorkbook::InternText(std::wstring_view text)
{
    auto it = m_pools->texts.find(text);
    if (it != m_pools->texts.end()) {
        return *it;
    }
    uint32_t id = static_cast<uint32_t>(m_texts.size());
    m_texts.emplace_back(text);
    m_pools->texts.insert(id);
    return id;
}

int VxXlWorkbook::IndexOf(const VxXlSheet* sheet) const
{
    for (size_t i = 0; i < m_sheets.size(); ++i) {
        if (m_sheets[i].get() == sheet) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

VxXlSheet& VxXlWorkbook::InsertSheet(size_t position, std::wstring name)
{
    position = std::min(position, m_sheets.size());
    auto sheet = std::make_unique<VxXlSheet>(*this, std::move(name));
    VxXlSheet& result = *sheet;
    m_pools->sheetsByName.emplace(FoldedName(result.Name()), &result);
    m_sheets.insert(m_sheets.begin() + static_cast<std::ptrdiff_t>(position), std::move(sheet));
    return result;
}

void VxXlWorkbook::MoveSheet(size_t from, size_t to)
{
    if (from >= m_sheets.size() || to >= m_sheets.size() || from == to) {
        return;
    }
    auto sheet = std::move(m_sheets[from]);
    m_sheets.erase(m_sheets.begin() + static_cast<std::ptrdiff_t>(from));
    m_sheets.insert(m_sheets.begin() + static_cast<std::ptrdiff_t>(to), std::move(sheet));
}

VxXlSheet* VxXlWorkbook::FindSheet(std::wstring_view name)
{
    auto [first, last] = m_pools->sheetsByName.equal_range(FoldedName(name));
    VxXlSheet* found = nullptr;
    int foundIndex = -1;
    for (auto it = first; it != last; ++it) {
        if (found == nullptr) {
            found = it->second;
            continue;
        }
        // Two sheets of one name (a reader's own doing): the first in tab order answers.
        if (foundIndex < 0) {
            foundIndex = IndexOf(found);
        }
        const int index = IndexOf(it->second);
        if (index < foundIndex) {
            found = it->second;
            foundIndex = index;
        }
    }
    return found;
}

void VxXlWorkbook::SheetRenamed(VxXlSheet& sheet, const std::wstring& oldName)
{
    auto [first, last] = m_pools->sheetsByName.equal_range(FoldedName(oldName));
    for (auto it = first; it != last; ++it) {
        if (it->second == &sheet) {
            m_pools->sheetsByName.erase(it);
            break;
        }
    }
    m_pools->sheetsByName.emplace(FoldedName(sheet.Name()), &sheet);
}

// ------------------------------------------------------------------------------------
// Sheets
// ------------------------------------------------------------------------------------

struct VxXlSheet::Block {
    std::array<VxXlRow, 256> rows;
};

struct VxXlSheet::BlockGroup {
    std::array<std::unique_ptr<Block>, 64> blocks;
};

VxXlSheet::VxXlSheet(VxXlWorkbook& book, std::wstring name) : m_pBook(&book), m_name(std::move(name)) {}

VxXlSheet::~VxXlSheet() = default;

void VxXlSheet::SetName(std::wstring name)
{
    std::wstring oldName = std::exchange(m_name, std::move(name));
    m_pBook->SheetRenamed(*this, oldName);
}

void VxXlSheet::ForEachRow(const std::function<void(unsigned, const VxXlRow&)>& f) const
{
    for (unsigned g = 0; g < m_groups.size(); ++g) {
        if (!m_groups[g]) {
            continue;
        }
        for (unsigned b = 0; b < 64; ++b) {
            const Block* block = m_groups[g]->blocks[b].get();
            if (block == nullptr) {
                continue;
            }
            for (unsigned r = 0; r < 256; ++r) {
                const VxXlRow& row = block->rows[r];
                if (row.IsUsed()) {
                    f((g * 64 + b) * 256 + r, row);
                }
            }
        }
    }
}

const VxXlRow* VxXlSheet::FindRow(unsigned row) const
{
    const unsigned group = row >> 14;
    if (group >= m_groups.size() || !m_groups[group]) {
        return nullptr;
    }
    const Block* block = m_groups[group]->blocks[(row >> 8) & 63].get();
    return block != nullptr ? &block->rows[row & 0xFF] : nullptr;
}

VxXlRow* VxXlSheet::FindRow(unsigned row)
{
    return const_cast<VxXlRow*>(std::as_const(*this).FindRow(row));
}

VxXlRow& VxXlSheet::GetRow(unsigned row)
{
    // Callers stay inside the grid; a row beyond it wraps round rather than grow the sheet.
    row %= m_pBook->MaxRows();
    const unsigned group = row >> 14;
    if (group >= m_groups.size()) {
        m_groups.resize(group + 1);
    }
    if (!m_groups[group]) {
        m_groups[group] = std::make_unique<BlockGroup>();
    }
    auto& block = m_groups[group]->blocks[(row >> 8) & 63];
    if (!block) {
        block = std::make_unique<Block>();
    }
    return block->rows[row & 0xFF];
}

namespace {

auto LowerBound(std::vector<VxXlCell>& cells, unsigned col)
{
    return std::lower_bound(cells.begin(), cells.end(), col,
                            [](const VxXlCell& c, unsigned value) { return c.col < value; });
}

auto LowerBound(const std::vector<VxXlCell>& cells, unsigned col)
{
    return std::lower_bound(cells.begin(), cells.end(), col,
                            [](const VxXlCell& c, unsigned value) { return c.col < value; });
}

}  // namespace

const VxXlCell* VxXlSheet::FindCell(unsigned row, unsigned col) const
{
    const VxXlRow* r = FindRow(row);
    if (!r || r->cells.empty()) {
        return nullptr;
    }
    // A cell is most often written with several calls in a row: the last one written first.
    if (row == m_hintRow && m_hintIndex < r->cells.size() && r->cells[m_hintIndex].col == col) {
        return &r->cells[m_hintIndex];
    }
    // Cells are most often written left to right: try the last one first.
    if (r->cells.back().col == col) {
        return &r->cells.back();
    }
    auto it = LowerBound(r->cells, col);
    return it != r->cells.end() && it->col == col ? &*it : nullptr;
}

VxXlCell* VxXlSheet::FindCell(unsigned row, unsigned col)
{
    return const_cast<VxXlCell*>(static_cast<const VxXlSheet*>(this)->FindCell(row, col));
}

uint32_t VxXlSheet::InheritedFormat(unsigned row, unsigned col) const
{
    const VxXlRow* r = FindRow(row);
    if (r && r->hasFormat) {
        return r->format;
    }
    return Column(col).format;
}

const VxXlColumn& VxXlSheet::Column(unsigned col) const
{
    static const VxXlColumn kDefault;
    return col < m_columns.size() ? m_columns[col] : kDefault;
}

VxXlColumn* VxXlSheet::MutableColumn(unsigned col)
{
    if (col >= m_pBook->MaxColumns()) {
        return nullptr;
    }
    if (col >= m_columns.size()) {
        m_columns.resize(col + 1);
    }
    return &m_columns[col];
}

void VxXlSheet::SetColumnWidth(unsigned col, double width)
{
    if (VxXlColumn* c = MutableColumn(col)) {
        c->width = width;
    }
}

void VxXlSheet::SetColumnFormat(unsigned col, uint32_t format)
{
    if (VxXlColumn* c = MutableColumn(col)) {
        c->format = format;
    }
}

uint32_t VxXlSheet::EffectiveFormat(unsigned row, unsigned col) const
{
    if (const VxXlCell* cell = FindCell(row, col)) {
        return cell->format;
    }
    return InheritedFormat(row, col);
}

VxXlCell& VxXlSheet::GetCell(unsigned row, unsigned col)
{
    // Callers stay inside the grid; a place beyond it wraps round rather than grow the sheet.
    col %= m_pBook->MaxColumns();
    row %= m_pBook->MaxRows();
    VxXlRow& r = GetRow(row);
    if (row == m_hintRow && m_hintIndex < r.cells.size() && r.cells[m_hintIndex].col == col) {
        return r.cells[m_hintIndex];
    }
    VxXlCell& cell = FindOrAddCell(r, col);
    m_hintRow = row;
    m_hintIndex = static_cast<uint32_t>(&cell - r.cells.data());
    return cell;
}

VxXlCell& VxXlSheet::FindOrAddCell(VxXlRow& r, unsigned col)
{
    if (r.cells.empty() || r.cells.back().col < col) {
        VxXlCell cell;
        cell.col = static_cast<uint16_t>(col);
        cell.format = r.hasFormat ? r.format : Column(col).format;
        // Rows fill up one cell at a time: a row's first growth leaves room for a few.
        if (r.cells.size() == r.cells.capacity() && r.cells.capacity() < 8) r.cells.reserve(8);
        r.cells.push_back(cell);
        ++m_nCells;
        return r.cells.back();
    }
    auto it = LowerBound(r.cells, col);
    if (it != r.cells.end() && it->col == col) {
        return *it;
    }
    VxXlCell cell;
    cell.col = static_cast<uint16_t>(col);
    cell.format = r.hasFormat ? r.format : Column(col).format;
    ++m_nCells;
    return *r.cells.insert(it, cell);
}

void VxXlSheet::ReserveCells(unsigned row, size_t count)
{
    count = std::min<size_t>(count, m_pBook->MaxColumns());
    if (row >= m_pBook->MaxRows() || count == 0) {
        return;
    }
    VxXlRow& r = GetRow(row);
    if (r.cells.capacity() < count) {
        r.cells.reserve(count);
    }
}

void VxXlSheet::ReleaseContents(VxXlCell& cell)
{
    if (cell.kind == VxXlCellKind::Formula) {
        FreeFormula(cell.formula);
    }
    cell.kind = VxXlCellKind::Blank;
    cell.small = 0;
    cell.number = 0;
}

bool VxXlSheet::RemoveCell(unsigned row, unsigned col)
{
    VxXlRow* r = FindRow(row);
    if (!r) {
        return false;
    }
    auto it = LowerBound(r->cells, col);
    if (it == r->cells.end() || it->col != col) {
        return false;
    }
    ReleaseContents(*it);
    r->cells.erase(it);
    if (r->cells.empty()) {
        r->cells.shrink_to_fit();
    }
    --m_nCells;
    return true;
}

void VxXlSheet::SetNumber(unsigned row, unsigned col, double value)
{
    VxXlCell& cell = GetCell(row, col);
    ReleaseContents(cell);
    cell.kind = VxXlCellKind::Number;
    cell.number = value;
}

void VxXlSheet::SetText(unsigned row, unsigned col, std::wstring_view text)
{
    SetTextId(row, col, m_pBook->InternText(text));
}

void VxXlSheet::SetTextId(unsigned row, unsigned col, uint32_t id)
{
    VxXlCell& cell = GetCell(row, col);
    ReleaseContents(cell);
    cell.kind = VxXlCellKind::Text;
    cell.text = id;
}

void VxXlSheet::SetBoolean(unsigned row, unsigned col, bool value)
{
    VxXlCell& cell = GetCell(row, col);
    ReleaseContents(cell);
    cell.kind = VxXlCellKind::Boolean;
    cell.small = value ? 1 : 0;
}

void VxXlSheet::SetError(unsigned row, unsigned col, uint8_t code)
{
    VxXlCell& cell = GetCell(row, col);
    ReleaseContents(cell);
    cell.kind = VxXlCellKind::Error;
    cell.small = code;
}

void VxXlSheet::SetFormula(unsigned row, unsigned col, VxXlFormula formula)
{
    uint32_t id = NewFormula(std::move(formula));
    VxXlCell& cell = GetCell(row, col);
    ReleaseContents(cell);
    cell.kind = VxXlCellKind::Formula;
    cell.formula = id;
}

void VxXlSheet::ClearContents(unsigned row, unsigned col)
{
    VxXlCell* cell = FindCell(row, col);
    if (!cell) {
        return;
    }
    ReleaseContents(*cell);
    if (cell->format == InheritedFormat(row, col)) {
        RemoveCell(row, col);
    }
}

void VxXlSheet::SetCellFormat(unsigned row, unsigned col, uint32_t format)
{
    GetCell(row, col).format = format;
}

void VxXlSheet::SetRowFormat(unsigned row, uint32_t format)
{
    VxXlRow& r = GetRow(row);
    r.format = format;
    r.hasFormat = true;
}

bool VxXlSheet::CellBounds(VxXlRange& bounds) const
{
    bool any = false;
    ForEachRow([&](unsigned row, const VxXlRow& r) {
        if (r.cells.empty()) {
            return;
        }
        uint16_t first = r.cells.front().col;
        uint16_t last = r.cells.back().col;
        if (!any) {
            bounds = VxXlRange{row, row, first, last};
            any = true;
            return;
        }
        bounds.lastRow = row;
        bounds.firstCol = std::min(bounds.firstCol, first);
        bounds.lastCol = std::max(bounds.lastCol, last);
    });
    return any;
}

// ------------------------------------------------------------------------------------
// Formula slots
// ------------------------------------------------------------------------------------

VxXlFormulaSlots::~VxXlFormulaSlots()
{
    for (size_t i = 0; i < m_size; ++i) {
        Slot(i)->~VxXlFormula();
    }
    for (const Block& b : m_blocks) {
        ::operator delete(b.slots, std::align_val_t(alignof(VxXlFormula)));
    }
}

void VxXlFormulaSlots::push_back(VxXlFormula formula)
{
    const size_t capacity = m_blocks.empty() ? 0 : kFirstBlock + (m_blocks.size() - 1) * kBlock;
    if (m_size == capacity) {
        Block b;
        const size_t count = m_blocks.empty() ? kFirstBlock : kBlock;
        b.bytes = count * sizeof(VxXlFormula);
        b.slots = static_cast<VxXlFormula*>(::operator new(b.bytes, std::align_val_t(alignof(VxXlFormula))));
        try {
            m_blocks.push_back(b);
        } catch (...) {
            ::operator delete(b.slots, std::align_val_t(alignof(VxXlFormula)));
            throw;
        }
    }
    new (Slot(m_size)) VxXlFormula(std::move(formula));
    ++m_size;
}

uint32_t VxXlSheet::NewFormula(VxXlFormula formula)
{
    if (!m_freeFormulas.empty()) {
        uint32_t id = m_freeFormulas.back();
        m_freeFormulas.pop_back();
        m_formulas[id] = std::move(formula);
        return id;
    }
    m_formulas.push_back(std::move(formula));
    return static_cast<uint32_t>(m_formulas.size() - 1);
}

void VxXlSheet::FreeFormula(uint32_t id)
{
    if (id >= m_formulas.size()) {
        return;
    }
    m_formulas[id] = VxXlFormula{};
    m_freeFormulas.push_back(id);
}

// ------------------------------------------------------------------------------------
// Names and error texts
// ------------------------------------------------------------------------------------

namespace {

struct ErrorName {
    uint8_t code;
    const wchar_t* text;
};

const ErrorName g_errors[] = {
    {0x00, L"#NULL!"}, {0x07, L"#DIV/0!"}, {0x0F, L"#VALUE!"}, {0x17, L"#REF!"},
    {0x1D, L"#NAME?"}, {0x24, L"#NUM!"},   {0x2A, L"#N/A"},
};

}  // namespace

std::wstring VxXlErrorText(uint8_t code)
{
    for (const auto& e : g_errors) {
        if (e.code == code) {
            return e.text;
        }
    }
    return {};
}

int VxXlErrorCode(std::wstring_view text)
{
    for (const auto& e : g_errors) {
        std::wstring_view name(e.text);
        if (name.size() != text.size()) {
            continue;
        }
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i) {
            same = static_cast<wchar_t>(std::towupper(text[i])) == name[i];
        }
        if (same) {
            return e.code;
        }
    }
    return -1;
}

std::wstring VxXlColumnName(unsigned col)
{
    col %= VX_XLSX_MAX_COLUMNS;
    std::wstring name;
    for (unsigned n = col + 1; n > 0; n = (n - 1) / 26) {
        name.insert(name.begin(), static_cast<wchar_t>(L'A' + (n - 1) % 26));
    }
    return name;
}

std::wstring VxXlCellName(unsigned row, unsigned col, bool absoluteRow, bool absoluteCol)
{
    std::wstring text;
    if (absoluteCol) {
        text += L'$';
    }
    text += VxXlColumnName(col);
    if (absoluteRow) {
        text += L'$';
    }
    text += std::to_wstring(row % VX_XLSX_MAX_ROWS + 1);
    return text;
}
