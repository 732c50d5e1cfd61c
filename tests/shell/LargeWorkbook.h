// A generated .xls with one large sheet and two small ones, for the preview fill's stress test
// and benchmark. Cell A1 of every sheet holds a marker text naming the sheet, so a test can tell
// which sheet a grid shows.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/xls_road/XlsGenerator.h"

namespace vxlarge {

inline std::wstring Marker(const std::wstring& sheet) { return L"Marker of " + sheet; }

// Writes the workbook to `path`: "Big" (rows x cols), "Small" (150 x 6) and "Middle" (2,000 x 8).
inline bool WriteLargeWorkbook(const std::filesystem::path& path, unsigned rows, unsigned cols)
{
    xlsgen::Book book;
    book.sheets.push_back(xlsgen::MakeSheet(L"Big", uint16_t(rows), uint16_t(cols), 7));
    book.sheets.push_back(xlsgen::MakeSheet(L"Small", 150, 6, 8));
    book.sheets.push_back(xlsgen::MakeSheet(L"Middle", 2000, 8, 9));
    for (xlsgen::Sheet& s : book.sheets) {
        xlsgen::Cell& a1 = s.cells.front();
        a1.kind = 'S';
        a1.formula = false;
        a1.text = Marker(s.name);
    }
    const std::vector<uint8_t> file = xlsgen::WrapInCompoundFile(xlsgen::Build(book));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace vxlarge
