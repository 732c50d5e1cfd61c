// What the Range object does to the model: format changes over ranges (whole rows and
// columns into the layers), values, formulas, fills and merges.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/automation/ExcelServer.h"

namespace vxserver {

enum class Field : uint8_t {
    NumberFormat,
    FontName,
    FontSize,  // twips
    Bold,
    Italic,
    Underline,  // BIFF underline code
    FontColor,
    FillPattern,
    FillFore,
    FillBack,
    BorderStyle,  // edge in FormatChange::edge
    BorderColor,
};

// One property set to one value.
struct FormatChange {
    Field field = Field::NumberFormat;
    uint8_t edge = 0;
    int32_t value = 0;
    std::wstring text;
    // When set, the text is this one (which outlives the change) in place of text.
    const std::wstring* textRef = nullptr;

    const std::wstring& Text() const { return textRef != nullptr ? *textRef : text; }
};

class FormatEditor {
public:
    explicit FormatEditor(VxXlWorkbook& book) : m_book(book) {}

    // The format that results from setting the change on format.
    uint32_t Derive(uint32_t format, const FormatChange& change);

    // Sets the change on every position of range. A range over whole columns (rows 1 to
    // 65,535 or 65,536) changes the column layer and the cells and formatted rows that
    // cross it; a range over whole rows (columns 1 to 255 or 256) the row layer and the
    // cells and formatted columns that cross it; any other range its cells.
    void Apply(VxXlSheet& sheet, const VxXlRange& range, const FormatChange& change);

private:
    struct Key {
        uint32_t format;
        uint8_t field;
        uint8_t edge;
        int32_t value;
        uint32_t text;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const
        {
            uint64_t a = (uint64_t(k.format) << 32) | (uint64_t(k.field) << 24) | (uint64_t(k.edge) << 16);
            uint64_t b = (uint64_t(uint32_t(k.value)) << 32) | k.text;
            return std::hash<uint64_t>()(a * 0x9E3779B97F4A7C15ull ^ b);
        }
    };

    uint32_t DeriveNew(uint32_t format, const FormatChange& change);

    // The changes asked for last, in front of the maps: a run of cell writes sets the same
    // few formats on the same few starting formats, cell after cell.
    struct Recent {
        uint32_t format = 0;
        uint8_t field = 0xFF;  // none yet
        uint8_t edge = 0;
        int32_t value = 0;
        std::wstring text;
        uint32_t result = 0;
    };
    static constexpr size_t kRecent = 32;
    Recent m_recent[kRecent];

    VxXlWorkbook& m_book;
    std::unordered_map<std::wstring, uint32_t> m_textIds;
    std::unordered_map<Key, uint32_t, KeyHash> m_memo;
};

// Gives every position of range the format id: whole columns and rows in their layers
// (with the cells that cross them), any other range cell by cell.
void SetFormatId(VxXlSheet& sheet, const VxXlRange& range, uint32_t id);

bool IsWholeColumns(const VxXlRange& range);
bool IsWholeRows(const VxXlRange& range);

// True when range holds part of an array formula that reaches outside it.
bool CutsArray(const VxXlSheet& sheet, const VxXlRange& range);

// Puts a value on every cell of range. Text is stored as it is; an empty variant clears
// the contents. False (with a reason) when the value cannot be stored.
bool PutValue(VxXlSheet& sheet, const VxXlRange& range, const VxVariant& value, std::wstring& reason);

// Formula on every cell of range, relative references moved with each cell; a text not
// beginning with "=" is a constant (a number, Boolean or error when it reads as one).
// A cell that held a value keeps it as the formula's cached result.
bool PutFormula(VxXlSheet& sheet, const VxXlRange& range, const std::wstring& text, std::wstring& reason);

// One array formula over range.
bool PutFormulaArray(VxXlSheet& sheet, const VxXlRange& range, const std::wstring& text, std::wstring& reason);

// Fills destination from source (which it must extend in one direction). type: 0
// default and 1 copy (contents and formats), 3 formats only, 4 contents only.
bool AutoFill(VxXlSheet& sheet, const VxXlRange& source, const VxXlRange& destination, int type,
              std::wstring& reason);

// Merges (or unmerges) range. Merging swallows the merged areas it touches and keeps
// only the upper-left cell's contents.
bool SetMerged(VxXlSheet& sheet, const VxXlRange& range, bool merged, std::wstring& reason);
bool IsMerged(const VxXlSheet& sheet, const VxXlRange& range);

// The text a cell shows as Formula: its formula text, or its value as text.
std::wstring CellFormulaText(const VxXlSheet& sheet, unsigned row, unsigned col);
// A number with the fewest significant digits (15 to 17) that read back as the same value.
std::wstring NumberAsText(double value);
// A cell's value as a variant (a formula's cached result; empty when none).
VxVariant CellValue(const VxXlSheet& sheet, unsigned row, unsigned col);

// Range edges of the Borders collection: which edge of which cells an index sets.
// False for an index the collection does not know.
bool BorderTargets(int index, const VxXlRange& range, VxXlEdge& edge, VxXlRange& cells, bool& empty);

}  // namespace vxserver
