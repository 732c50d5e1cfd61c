// Whether a repair that brought back no cell is a repair at all, on every road (the command
// line, the single-file pages, the multi-file rows): a result that holds no cell is saved only
// where the source's own records show a workbook whose sheets are whole and empty; otherwise the
// file fails with one reason, and no result is left under a result name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

class CExcelData;

// The value cells of the recovered model that an .xls result can hold: numbers, formulas,
// Booleans and errors, and text cells whose string was found, in columns A to IV.
std::uint64_t VxXlsCellsToKeep(const CExcelData& data);

// The text cells of the recovered model whose string is not in the shared-string table (lost
// with the damage): a result leaves them out.
std::uint64_t VxXlsTextCellsWithoutString(const CExcelData& data);

// True when the recovered model shows a workbook whose sheets are whole and empty: every
// workbook lists its sheets, every worksheet it lists was found and ran to its own EOF record,
// no sheet was found that it does not list, none holds a value cell, and the source's bytes hold
// no cell record anywhere.
bool VxXlsSheetsWholeAndEmpty(const CExcelData& data);

// True when the package at path opens, lists at least one worksheet part, and each of its
// worksheet parts extracts whole (its size and CRC-32 check out), reads as a worksheet to its
// closing tag and holds no cell element.
bool VxPackageSheetsWholeAndEmpty(const std::filesystem::path& path);

// The reason a repair fails with when its result would hold no cell: one sentence naming the
// source; holdsCells tells whether the source's bytes (or what was salvaged of them) still
// show cell records. Without them, a file that is no workbook of its name's kind is told so
// (VxWrongKindReason), and any other that no cell could be recovered from it.
std::wstring VxEmptyResultReason(const std::filesystem::path& source, bool holdsCells);
