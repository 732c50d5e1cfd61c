// What a source file is, said to the user in sentences that name the file: why it cannot be
// read at all (before either road starts), and what a file that holds no workbook is.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/zip/ZipCommon.h"

// Empty when source is a regular file that can be opened for reading and holds at least one
// byte; otherwise one sentence naming source and what is wrong: it does not exist, is a
// directory or another kind of file that is not a regular one, cannot be read (with the
// system's reason, e.g. "permission denied"), or is empty. Only looks: never blocks on a pipe
// or a device, and reads nothing of the file.
std::wstring VxSourceFileProblem(const std::filesystem::path& source);

// What a readable file that holds no workbook of its road is, as a sentence after the one
// that refuses it ("It is a ZIP archive but not an .xlsx package."), from the signatures and
// part names in its bytes: an .xlsx package, another ZIP archive, an Excel 97-2003 workbook
// under a name ending in .xlsx (xlsxName), a compound document without one, or no workbook at
// all. Empty when it looks like an .xlsx package and xlsxName is true (the package road then has
// nothing to add).
std::wstring VxDescribeNonWorkbook(const std::filesystem::path& source, bool xlsxName);

// True when the file's bytes hold at least one BIFF8 record of a cell with a value (a number,
// an RK number, a shared-string label, a Boolean or error, a formula) whose length is one its
// kind can have and that another record that may stand in a workbook stream follows, at any
// byte offset: a file whose repair brings back no cell while this holds lost them to the repair.
bool VxHoldsBiffCellRecords(const std::filesystem::path& source);

// The reason a repair fails with when it brought back no cell from a source whose bytes still
// hold cells: one sentence naming the source.
std::wstring VxNoCellRecoveredReason(const std::filesystem::path& source);

// True when the ZIP package at path opens and test holds for one of its entries, given the open
// package, the entry's index and its name; the entries after the first that does are not looked at.
bool VxAnyPackageEntry(const std::filesystem::path& path,
                       const std::function<bool(HZIP zip, int index, const std::string& name)>& test);

// True when text holds the start of a cell element, with or without a namespace prefix ("<c",
// "<x:c") followed by white space, ">" or "/".
bool VxHoldsCellTag(std::string_view text);

// True when a package entry's name lies in a worksheets folder and is no relationships part,
// whatever the case of its letters.
bool VxInWorksheetsFolder(const std::string& entryName);

// True when an entry of the ZIP package at path (only its worksheet parts when worksheetsOnly),
// as far as it extracts, holds a cell element (see VxHoldsCellTag). False
// when the package does not open.
bool VxPackageHoldsCellElements(const std::filesystem::path& path, bool worksheetsOnly);
