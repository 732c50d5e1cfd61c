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

// Which workbook a file's bytes hold, from the signatures and part names in them: an .xlsx
// package, an Excel 97-2003 workbook (a compound document with its workbook stream, or BIFF8
// cell records without a compound document around them), a ZIP archive that is no package, a
// compound document without a workbook, or no workbook at all.
enum class VxSourceKind { Package, Biff8, ZipNotPackage, CompoundNoWorkbook, NoWorkbook };
VxSourceKind VxSourceKindOf(const std::filesystem::path& source);

// The one reason a readable file cannot be repaired when its bytes are not a workbook of the kind
// its name takes (.xls or .xlsx, without case; any other name takes neither): one sentence that
// names the file and the cause, the same whatever the name ("... is not a workbook at all ...",
// "... is a ZIP archive but not an .xlsx package ..."), and for a workbook of the other kind, or
// under a name of no workbook, the extension its name needs. Empty when the bytes hold a
// workbook of the kind the name takes: then the road's own reason says what it found. Every road
// that refuses a file, or finds nothing in it, tells a wrong kind with this sentence.
std::wstring VxWrongKindReason(const std::filesystem::path& source);

// What a readable file named .xlsx that the package road found nothing in is, as a sentence
// after the one that says so ("It is a ZIP archive but not an .xlsx package."): the kind of
// VxSourceKindOf. Empty when it looks like an .xlsx package (the package road then has nothing
// to add).
std::wstring VxDescribeNonWorkbook(const std::filesystem::path& source);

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
