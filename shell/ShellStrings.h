// Texts the shell shows in more than one place.
#pragma once

namespace VxStr {
// Used as the caption of the shell's message boxes.
inline constexpr const wchar_t* AppName = L"Vexmora for Excel";
inline constexpr const wchar_t* HelpFileName = L"Vexmora for Excel.html";
inline constexpr const wchar_t* CloseQuestion = L"Do you want to close the application?";
// Each description and its pattern are separated by "|", and the list ends in "||".
inline constexpr const wchar_t* ExcelFileFilter = L"Worksheet Files (*.xls;*.xlsx)|*.xls;*.xlsx||";
inline constexpr const wchar_t* SelectFileTitle = L"Select MS Excel file to repair";
inline constexpr const wchar_t* AddFilesTitle = L"Add MS Excel files";
// It begins with a space because it is appended directly after a file's name.
inline constexpr const wchar_t* AlreadyInList = L" already exists in the list.";
}  // namespace VxStr
