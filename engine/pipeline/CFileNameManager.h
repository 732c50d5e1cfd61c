// Names of the program's files: the temporary names (all inside the process's private
// temporary folder) and the output names, which carry the Suffix setting and, when a
// name is taken, a counter "_0", "_1", ... before the extension.
//
// The extension of a path is looked for in its file-name part only, never in a folder
// name; paths are used as given (never case-folded).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

class CFileNameManager {
public:
    CFileNameManager() = default;
    virtual ~CFileNameManager() = default;

    // Raw record file of the globals loop: "<temporary folder>/_WBR_1234xyz_<n>.txt".
    // Empty when the temporary folder cannot be made.
    static std::filesystem::path GetRecordTempFileName(std::uint32_t nNumber);

    // "<temporary folder>/<GUID text>" with a fresh GUID on every call (lower case, "_"
    // in place of "-"): the prefix of the .xlsx road's files. Empty without a folder.
    static std::filesystem::path GetTempGuidPath();

    // "<temporary folder>/XXXXXXXX-XXXX-XXXX-XXXXXXXXXXXXXXXX<ending>" with a fresh GUID
    // in upper case: the working copy (".tmp") and the .xls saver's temporary workbook
    // (".xls"). Empty without a folder.
    static std::filesystem::path GetTempGuidFileName(const std::wstring& ending);

    // The two output names of an .xlsx repair: folder + source file name with the suffix,
    // "_01" / "_02" and a counter shared by the two names before the extension (".xls"
    // appended when the name has none). Neither name exists when it is returned.
    static void GetRecoveredFileNames(const std::filesystem::path& folder,
                                      const std::filesystem::path& source,
                                      std::filesystem::path& first, std::filesystem::path& second);
    // The same with the given suffix instead of the Suffix setting.
    static void GetRecoveredFileNames(const std::filesystem::path& folder,
                                      const std::filesystem::path& source, const std::wstring& suffix,
                                      std::filesystem::path& first, std::filesystem::path& second);

    // The output name of an .xls repair: folder + source file name with the suffix and
    // then "", "_0", "_1", ... before the extension (".xls" appended when the name has
    // none), the first that does not exist. The multi-file worker names its outputs with
    // the destination folder, the repair page its proposal with the source's own folder.
    static std::filesystem::path GetNumberedFileName(const std::filesystem::path& folder,
                                                     const std::filesystem::path& source);
    static std::filesystem::path GetNumberedFileName(const std::filesystem::path& folder,
                                                     const std::filesystem::path& source,
                                                     const std::wstring& suffix);

    // path with text put before the extension of its file name; when the file name has no
    // ".", path + text + ".xls".
    static std::filesystem::path InsertBeforeExtension(const std::filesystem::path& path,
                                                       const std::wstring& text);

    // Puts a finished file of ours in place under target, never replacing a file: when a file
    // of that name exists at that moment (another run took it meanwhile), under the first
    // free name of target with "_0", "_1", ... before the extension. placed gets the name
    // taken. False with errno set when the file could not be moved (EXDEV: another file
    // system; nothing was moved then).
    static bool PlaceUnderFreeName(const std::filesystem::path& finished, const std::filesystem::path& target,
                                   std::filesystem::path& placed);

    // True when a file or folder (or a link, even a dangling one) of that name exists.
    static bool NameExists(const std::filesystem::path& path);

    // A new GUID in standard text form, lower case, with every "-" replaced by "_".
    static std::wstring GetGuidString();

    // True when the file name's extension, compared without case, is ".xls" or ".xlsx".
    // A file name without "." is compared whole.
    static bool IsExcelFileName(const std::filesystem::path& path);

    // The file name's extension from its last "." (the whole file name when it has none),
    // as written.
    static std::wstring GetExtension(const std::filesystem::path& path);
};
