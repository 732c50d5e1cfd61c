// The 1904 date system of an Office Open XML workbook written by the .xlsx writer. The
// writing library has no setting for it: the package it wrote is copied entry by entry,
// with date1904="1" given to the workbook part's workbookPr element.
#pragma once

#include <filesystem>
#include <string>

// Adds date1904="1" to the workbookPr element of a workbook part's text (UTF-8), or a
// workbookPr element holding it in front of the workbook element's first child when there
// is none. False (the text unchanged) when the text has no workbook element.
bool VxXlsxAddDate1904(std::string& workbookXml);

// Copies the package at from into a new package at to, every entry as it is except
// xl/workbook.xml, which gets the 1904 date system. False with error set when an entry
// cannot be read or written or the package has no workbook part (to is then incomplete).
bool VxXlsxCopyWithDate1904(const std::filesystem::path& from, const std::filesystem::path& to,
                            std::wstring* error = nullptr);
