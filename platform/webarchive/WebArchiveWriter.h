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
#include <vector>

#include "platform/automation/ExcelServer.h"

// The HTML page alone (UTF-8). palette: the 56 colours (0xRRGGBB) of colour indexes 1-56.
std::string VxWebArchiveHtml(const VxXlWorkbook& book, const std::vector<uint32_t>& palette);

// The whole archive as bytes.
std::string VxWebArchiveBytes(const VxXlWorkbook& book, const std::vector<uint32_t>& palette);

// Writes the archive through a temporary file beside target and a rename; false with a
// description in error when the file could not be written. The page holds at most the
// workbook's output bound in bytes (when it has one): the rows and sheets after it are left
// out, and notice (when given) says so.
bool VxWriteWebArchive(const VxXlWorkbook& book, const std::vector<uint32_t>& palette,
                       const std::filesystem::path& target, std::wstring& error, std::wstring* notice = nullptr);
