// The texts of a workbook package's parts as its reader takes them: numbers, cell and range
// references, Boolean attributes, strings with their escapes, and texts cut to what a cell holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vxpackage {

// The characters a cell holds.
inline constexpr size_t kMaxCellText = 32767;

// A whole number without sign, after blanks (what follows the digits is passed over).
bool ParseUnsigned(std::string_view s, uint64_t& value);

// A finite number with blanks around it and an optional plus sign, and nothing else.
bool ParseDouble(std::string_view s, double& value);

// An attribute value that stands for true.
bool IsTrue(std::string_view v);

// "AB12" (with or without "$") as 0-based row and column; false when it is not a cell
// reference. Rows and columns beyond a package's grid are refused too.
bool ParseCellRef(std::string_view s, uint64_t& row, uint64_t& col);

// "A1:B2" (or one cell) as first row, first column, last row, last column (0-based, in order).
bool ParseRangeRef(std::string_view s, uint64_t& r1, uint64_t& c1, uint64_t& r2, uint64_t& c2);

// A package's sheets have the Office Open XML grid.
bool InGrid(uint64_t row, uint64_t col);

// Text of an XML string with its "_xHHHH_" escapes of control characters resolved.
std::wstring XstringToWide(std::string_view utf8);

// The text cut to what a cell holds; cut counts the texts that were longer.
std::wstring CapText(std::wstring text, uint64_t& cut);

}  // namespace vxpackage
