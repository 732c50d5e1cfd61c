// A generated web archive of one large sheet, as the .xlsx road leaves for the preview: rows x
// cols cells, the first cell "<label> first row" and the last row's first cell "<label> last
// row", the others numbers and short texts. For the .xlsx preview's load test and benchmark.
#pragma once

#include <filesystem>
#include <string>

#include "engine/automation/WorkbookFileSetup.h"
#include "platform/automation/ExcelServer.h"
#include "platform/webarchive/WebArchiveWriter.h"

namespace vxlarge {

inline std::wstring FirstRowText(const std::wstring& label) { return label + L" first row"; }
inline std::wstring LastRowText(const std::wstring& label) { return label + L" last row"; }

inline bool WriteLargeWebArchive(const std::filesystem::path& path, const std::wstring& label, unsigned rows,
                                 unsigned cols)
{
    VxXlWorkbook book;
    book.name = label + L".xlsx";
    VxXlSheet& sheet = book.InsertSheet(0, label);
    for (unsigned r = 0; r < rows; ++r) {
        for (unsigned c = 0; c < cols; ++c) {
            if (c % 3 == 1)
                sheet.SetText(r, c, L"t" + std::to_wstring(r) + L"." + std::to_wstring(c));
            else
                sheet.SetNumber(r, c, r * 100.0 + c);
        }
    }
    sheet.SetText(0, 0, FirstRowText(label));
    sheet.SetText(rows - 1, 0, LastRowText(label));
    std::wstring error;
    return VxWriteWebArchive(book, DefaultPaletteRgb(), path, error);
}

}  // namespace vxlarge
