// The shell's file and folder pickers. The application installs the desktop's own; tests
// install scripted ones. Message boxes go through VxMessageBox (platform/ui/UiBridge.h).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

class IFileDialogs {
public:
    virtual ~IFileDialogs() = default;
    // One existing workbook; false on Cancel.
    virtual bool ChooseFile(const std::wstring& title, std::filesystem::path& chosen) = 0;
    // One or more existing workbooks; false on Cancel.
    virtual bool ChooseFiles(const std::wstring& title, std::vector<std::filesystem::path>& chosen) = 0;
    // A folder, starting at initial; false on Cancel.
    virtual bool ChooseFolder(const std::wstring& title, const std::filesystem::path& initial,
                              std::filesystem::path& chosen) = 0;
};

// The installed pickers (nullptr until the application or a test installs some; a shell
// operation that needs a picker then behaves as if the user cancelled).
IFileDialogs* VxFileDialogs();
// Installs pickers; returns the previous ones.
IFileDialogs* VxSetFileDialogs(IFileDialogs* dialogs);
