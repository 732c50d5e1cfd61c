/*
 * Converts between the option bit mask and the seven box states through the box-order bit table.
 */
#include "shell/SaveOptionBoxes.h"

CSaveOptionBoxes SaveOptionBoxesFromBits(std::uint32_t nBits) {
    CSaveOptionBoxes boxes{};
    // Bits without a box are ignored: 0x31 checks boxes 0 and 4, and the result converts back to
    // 0x21.
    for (std::size_t i = 0; i < boxes.size(); ++i) boxes[i] = (nBits & kSaveOptionBoxBits[i]) != 0;
    return boxes;
}

std::uint32_t SaveOptionBitsFromBoxes(const CSaveOptionBoxes& boxes) {
    std::uint32_t nBits = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i]) nBits |= kSaveOptionBoxBits[i];
    return nBits;
}
