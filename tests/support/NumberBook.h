// A workbook of one sheet "Data" of numbers, rows × columns, each cell's number telling its
// place (row * 10 + column + offset): what the write-failure tests hand the writers and count.
#pragma once

#include <cstdint>

#include "platform/xlswriter/XlsWriter.h"

namespace vxtest {

inline XlsBook NumberBook(uint32_t rows, uint16_t columns, double offset = 0) {
    XlsBook book;
    XlsSheet sheet;
    sheet.name = L"Data";
    sheet.cells.reserve(size_t(rows) * columns);
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint16_t c = 0; c < columns; ++c) {
            XlsCell cell;
            cell.row = r;
            cell.col = c;
            cell.value.kind = XlsValueKind::Number;
            cell.value.number = r * 10.0 + c + offset;
            sheet.cells.push_back(cell);
        }
    }
    book.sheets.push_back(std::move(sheet));
    return book;
}

}  // namespace vxtest
