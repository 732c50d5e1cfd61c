// The files behind the automation server's SaveAs and Save: its in-memory workbook
// written as a real Excel 97-2003 workbook (file formats 56 and -4143) or an Office Open
// XML workbook (51).
#pragma once

#include "platform/automation/ExcelServer.h"
#include "platform/xlswriter/XlsWriter.h"

#include <cstdint>
#include <memory>
#include <vector>

// The workbook as the file writers take it. palette: the 56 colours (0xRRGGBB) of colour
// indexes 1 to 56; an entry above 0xFFFFFF is a colour the palette does not define.
XlsBook VxXlBookToXlsBook(const VxXlWorkbook& book, const std::vector<uint32_t>& palette);

// How many cells of the workbook lie beyond the grid of an Excel 97-2003 workbook (65,536
// rows, 256 columns): what an .xls of it leaves out.
uint64_t VxXlCellsOutsideXlsGrid(const VxXlWorkbook& book);

// A writer for VxSetWorkbookWriter that writes through a temporary file in the target's
// folder and a rename, so a failed save leaves no half file and the old file stays. An
// .xls holds the cells inside its grid; the others are left out (VxXlCellsOutsideXlsGrid).
std::shared_ptr<IVxWorkbookWriter> VxCreateFileWorkbookWriter(std::vector<uint32_t> palette);
