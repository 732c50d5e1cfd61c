// The 1904 date system of an Office Open XML workbook written by the .xlsx writer. The
// writing library has no setting for it: the writer's copy of the package it wrote gives
// the workbook part's workbookPr element date1904="1".
#pragma once

#include <filesystem>
#include <string>

// Adds date1904="1" to the workbookPr element of a workbook part's text (UTF-8), or a
// workbookPr element holding it in front of the workbook element's first child when there
// is none. False (the text unchanged) when the text has no workbook element.
bool VxXlsxAddDate1904(std::string& workbookXml);
