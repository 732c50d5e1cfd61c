// The desktop's file and folder pickers for the shell.
#pragma once

#include <wx/string.h>

class wxFileDialog;

#include "shell/ShellServices.h"

class CWxFileDialogs : public IFileDialogs {
public:
    bool ChooseFile(const std::wstring& title, std::filesystem::path& chosen) override;
    bool ChooseFiles(const std::wstring& title, std::vector<std::filesystem::path>& chosen) override;
    bool ChooseFolder(const std::wstring& title, const std::filesystem::path& initial,
                      std::filesystem::path& chosen) override;

    // The open dialogs' filters: workbooks (.xls and .xlsx in any letter case; names on this
    // system are case-sensitive, so the patterns spell out both cases), then all files.
    static wxString WorkbookFilter();
    // Makes the dialog's workbook filter take a workbook by its name's bytes too.
    static void MatchWorkbooksByTheirBytes(wxFileDialog& dialog);
    // The files an accepted dialog chose, with the bytes of their names.
    static std::vector<std::filesystem::path> ChosenFiles(wxFileDialog& dialog);
};
