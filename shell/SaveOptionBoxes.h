// The seven save-option check boxes of the Options dialog and the multi-file save page, and
// the save option bits they stand for. Blank cells (bit 16) have no box: a value built from
// the boxes never holds it.
#pragma once

#include <array>
#include <cstdint>

// Box order: number, formula, Boolean, text, merged cells, column information, row information.
inline constexpr std::array<std::uint32_t, 7> kSaveOptionBoxBits = {0x01, 0x02, 0x04, 0x08, 0x20, 0x40, 0x80};

using CSaveOptionBoxes = std::array<bool, 7>;

// Each box checked when its bit is set.
CSaveOptionBoxes SaveOptionBoxesFromBits(std::uint32_t nBits);
// The bits of the checked boxes.
std::uint32_t SaveOptionBitsFromBoxes(const CSaveOptionBoxes& boxes);
