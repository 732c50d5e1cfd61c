// Converts a workbook package with the spreadsheet program: it opens the package (normal
// load, then repair, then extract data) and saves what loaded as a web archive (.mht, the
// .xlsx preview) or as an .xlsx workbook (the saved result). The program is driven through
// a dispatch driver with the fixed dispatch ids of its object model; each conversion starts
// and quits one instance.
#pragma once

#include <filesystem>
#include <string>

#include "platform/automation/ExcelServer.h"

class CFileFormatConverter {
public:
    // File formats handed to SaveAs.
    static constexpr int kFormatWebArchive = 45;
    static constexpr int kFormatXlsx = 51;
    // CorruptLoad modes of Workbooks.Open.
    static constexpr int kNormalLoad = 0;
    static constexpr int kRepairFile = 1;
    static constexpr int kExtractData = 2;

    CFileFormatConverter() = default;
    virtual ~CFileFormatConverter() = default;

    // Saves the source package as a web archive at target. 1 when the conversion ran
    // through (strError then holds the limit notice, when there is one); 0 when no suitable
    // spreadsheet program is there (strError then says so) or when loading or saving failed
    // (strError left as it was).
    int ConvertToWebArchive(const std::filesystem::path& source, const std::filesystem::path& target,
                            std::wstring& strError);

    // Saves the source package as an .xlsx workbook at target. 1 or 0 as above; without a
    // suitable program a message box says so; a failed load or save puts the program's
    // message into the save error text, and so does a limit notice.
    int ConvertToXlsx(const std::filesystem::path& source, const std::filesystem::path& target);

    // What the last conversion left out at a bound relative to the package's size (the
    // package open's, the writer's), one notice a line; empty when it reached none.
    const std::wstring& GetLimitNotice() const { return m_strLimitNotice; }

    // Workbooks.Open of path with the corrupt-load mode; the opened workbook goes to
    // workbook. Raises CDispatchException when the program refuses.
    void OpenWorkbook(const VxDispatchPtr& workbooks, VxDispatchPtr& workbook, int nCorruptLoad,
                      const std::filesystem::path& path);

private:
    std::wstring m_strLimitNotice;
};
