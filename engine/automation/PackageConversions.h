// The two conversions of an .xlsx repair (a package to a web archive for the preview, a
// package to an .xlsx workbook for the result), reached through one replaceable object so
// that the package road and the .xlsx saver can be tested without the spreadsheet server.
// The default object runs CFileFormatConverter.
#pragma once

#include <filesystem>
#include <string>

class IPackageConversions {
public:
    virtual ~IPackageConversions() = default;
    // 1 when the web archive was written; 0 otherwise, with a text for the user in
    // strError when there is one to give.
    virtual int ConvertToWebArchive(const std::filesystem::path& source, const std::filesystem::path& target,
                                    std::wstring& strError) = 0;
    // 1 when the workbook was written; 0 otherwise.
    virtual int ConvertToXlsx(const std::filesystem::path& source, const std::filesystem::path& target) = 0;
};

// The conversions in use (thread-safe to read while no one replaces them).
IPackageConversions& VxPackageConversions();

// Replaces the conversions (tests); nullptr restores the default. Returns the previous
// replacement (nullptr when the default was in use).
IPackageConversions* VxSetPackageConversions(IPackageConversions* pConversions);
