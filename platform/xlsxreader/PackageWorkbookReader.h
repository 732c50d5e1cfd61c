// Reads an Office Open XML workbook package (.xlsx) into the automation server's model:
// the workbook part and its relationships, the sheets in workbook order, shared strings
// (rich text as its plain text), styles (number formats, fonts, fills, borders, cell
// formats), cells with values, formulas (shared formulas expanded per cell) and their
// cached results, merges, column widths and row heights.
//
// Load modes, as Workbooks.Open's CorruptLoad gives them:
//  0  normal: any part that is not well formed or truncated, and any relationship that
//     points at a missing part, refuses the whole package.
//  1  repair: keeps everything read before a fault, goes on at the next cell (row, shared
//     string, sheet entry) after it, and skips parts it cannot read or find.
//  2  extract data: as repair, but keeps only cell values and sheet names.
//
// Bounds: every part is read to at most kPackageMaxPartBytes; XML depth and attributes are
// bounded and no document type declarations are taken; nothing is sized from what a part
// claims (dimensions, counts), only from the bytes that are there. Sheets are read up to a
// count that grows with the package's size (VxPackageMaxSheets). Each bound reached is told
// in a note (VxPackageReadReport::boundNotes, also among the workbook's notices). The workbook takes the
// Office Open XML grid (1,048,576 rows, 16,384 columns); cells outside it are left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation/ExcelServer.h"

inline constexpr uint64_t kPackageMaxPartBytes = uint64_t(512) << 20;
// Sheets read of a package: kPackageMinSheets, or one per kPackageBytesPerSheet bytes of the
// package when that is more (a sheet takes at least that much of a package: its part's
// two ZIP records and names, its workbook entry and relationship, its cells).
// A string of the shared-string table whose text was lost keeps its place as
// <si xmlns:vx="kPackageLostStringNamespace" vx:lost="1"><t/></si>: cells naming it are left out.
inline constexpr char kPackageLostStringNamespace[] = "urn:vexmora:lost-string";
inline constexpr size_t kPackageMinSheets = 4096;
inline constexpr uint64_t kPackageBytesPerSheet = 256;
size_t VxPackageMaxSheets(uint64_t packageBytes);
// Bounds relative to the package's size, so that entries sharing their data cannot multiply
// the work: one open reads and inflates at most kPackageBoundFloor + kPackageBoundPerByte bytes
// per byte of the package in all parts together (compressed and inflated bytes both count),
// and a writer makes at most as many bytes of the workbook opened (VxXlWorkbook::outputBound).
inline constexpr uint64_t kPackageBoundFloor = uint64_t(64) << 20;
inline constexpr uint64_t kPackageBoundPerByte = 200;

// The bound above for a package of that size.
uint64_t VxPackageBound(uint64_t packageBytes);

// What a read met besides the model.
struct VxPackageReadReport {
    unsigned brokenParts = 0;       // parts not well formed or truncated (read up to the fault)
    unsigned skippedParts = 0;      // parts or sheets left out: missing, unreadable
    uint64_t cellsOutsideGrid = 0;  // cells beyond row 1,048,576 or column 16,384
    uint64_t textsCut = 0;          // shared strings and cell texts longer than 32,767 characters, cut
    uint64_t stringCellsLeftOut = 0;  // cells naming a shared string the table does not hold or lost
    uint64_t formulasKeptAsValues = 0;  // formulas the server cannot hold: their results kept
    uint64_t cellsWithoutTheirPlace = 0;  // cells after a fault that name no place, where rows or cells were lost
    uint64_t cellsRepeatingAPlace = 0;  // cells at the place of a cell read before them: the first stays
    bool readBoundReached = false;      // the bound on the bytes read was reached: parts cut or left out
    uint64_t sheetsLeftOut = 0;         // sheets past VxPackageMaxSheets
    // What the open left out at one of its bounds, a note each ("Sheet3: elements nested
    // deeper than 256 levels are left out"), for the status line. The same notes are among
    // the workbook's notices (VxXlWorkbook::notices), in this order.
    std::vector<std::wstring> boundNotes;
};

// palette: the 56 colours (0xRRGGBB) of colour indexes 1 to 56, which colours of the
// package are matched to; entries above 0xFFFFFF are not used.
bool VxReadWorkbookPackage(const std::filesystem::path& path, int corruptLoad, const std::vector<uint32_t>& palette,
                           VxXlWorkbook& book, std::wstring& error, VxPackageReadReport* report = nullptr);
bool VxReadWorkbookPackageMemory(const void* data, size_t size, int corruptLoad, const std::vector<uint32_t>& palette,
                                 VxXlWorkbook& book, std::wstring& error, VxPackageReadReport* report = nullptr);

// A reader for VxSetWorkbookReader.
std::shared_ptr<IVxWorkbookReader> VxCreatePackageWorkbookReader(std::vector<uint32_t> palette);
