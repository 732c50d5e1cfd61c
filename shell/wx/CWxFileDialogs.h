// The desktop's file and folder pickers for the shell.
#pragma once

#include <wx/string.h>

#include "shell/ShellServices.h"

class CWxFileDialogs : public IFileDialogs {
public:
    bool ChooseFile(const std::wstring& title, std::filesystem::path& chosen) override;
    bool ChooseFiles(const std::wstring& title, std::vector<std::filesystem::path>& chosen) override;
    bool ChooseFolder(const std::wstring& title, const std::filesystem::path& initial,
                      std::filesystem::path& chosen) override;

    // The workbook filter: .xls and .xlsx in any letter case (names on this system are
    // case-sensitive, so the patterns spell out both cases).
    static wxString WorkbookFilter();
};
