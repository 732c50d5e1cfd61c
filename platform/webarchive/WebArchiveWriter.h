// Writes a workbook of the automation server as a web archive: a MIME multipart/related
// message holding one HTML page (quoted-printable, UTF-8) with every sheet as a table under
// a heading with the sheet's name. Cells show their values as displayed (numbers through
// their number formats); merges become colspan / rowspan; widths, heights, fonts, fills
// and borders are given both as plain HTML attributes (width, height, bgcolor, <font>,
// <b>, <i>, <u>) and as inline CSS, so simple HTML views and browsers both show them.
// Every table row and cell starts a line of its own: no line of the page grows with the
// size of the sheet.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/ExcelServer.h"

// How much of a workbook a page shows (0: no bound). A view lays out every table cell of its
// page, so a page for the preview shows the first rows of each sheet and a bounded number of
// cells in all: what the view needs then does not grow with the workbook. Where a sheet is cut
// the page says so under its table ("The preview shows rows 1 to 2,000 of this sheet's
// 40,000; ..."), and the page ends with a note for the window that shows it (see
// VxWebArchivePreviewNote).
struct VxWebArchiveView {
    unsigned rowsPerSheet = 0;
    uint64_t cells = 0;  // table cells (td) of the whole page; a row is never cut
};
// The preview's: the first 2,000 rows of each sheet, about 50,000 table cells in all.
inline constexpr VxWebArchiveView kVxPreviewView{2000, 50000};

// The HTML page alone (UTF-8). palette: the 56 colours (0xRRGGBB) of colour indexes 1-56.
std::string VxWebArchiveHtml(const VxXlWorkbook& book, const std::vector<uint32_t>& palette,
                             const VxWebArchiveView& view = {});

// The whole archive as bytes.
std::string VxWebArchiveBytes(const VxXlWorkbook& book, const std::vector<uint32_t>& palette,
                              const VxWebArchiveView& view = {});

// Writes the archive through a temporary file beside target and a rename; false with a
// description in error when the file could not be written. The page holds at most the
// workbook's output bound in bytes (when it has one): the rows and sheets after it are left
// out, and notice (when given) says so. view bounds what the page shows (not noticed: the
// page says it).
bool VxWriteWebArchive(const VxXlWorkbook& book, const std::vector<uint32_t>& palette,
                       const std::filesystem::path& target, std::wstring& error, std::wstring* notice = nullptr,
                       const VxWebArchiveView& view = {});

// The note a page ends with when it shows part of its workbook only, as plain UTF-8 text
// ("The preview shows the first 2,000 rows of each sheet; the repaired files hold every row.
// Shown in part: ..."); "" when the page shows the whole workbook or holds no note.
std::string VxWebArchivePreviewNote(std::string_view page);
