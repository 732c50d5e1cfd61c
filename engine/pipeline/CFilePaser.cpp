#include "engine/pipeline/CFilePaser.h"

#include <cerrno>
#include <cstring>
#include <cwctype>
#include <string>

#include "engine/automation/CSaveProcessManagerExcel.h"
#include "engine/biff/CExcelProcessData.h"
#include "engine/biff/CExcelScanFile.h"
#include "engine/biff/CExcelWorkSheetParser.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/ProcessStatus.h"
#include "engine/pipeline/SourceFileCheck.h"
#include "platform/ole/InterfaceOle.h"
#include "platform/text/VxUtf8.h"

bool CFilePaser::SetProcessData(CExcelData* pData) {
    m_pData = pData;
    return true;
}

std::filesystem::path CFilePaser::MakeWorkingCopyName() {
    const std::filesystem::path name = CSaveProcessManagerExcel::GetTempFileName();
    if (name.empty()) return name;
    // Only the file name is lower-cased: the folder is kept exactly as the system names it.
    std::wstring file = VxPathText(name.filename());
    for (wchar_t& c : file) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    for (std::size_t at = file.find(L".xls"); at != std::wstring::npos; at = file.find(L".xls", at + 4))
        file.replace(at, 4, L".tmp");
    return name.parent_path() / file;
}

bool CFilePaser::ParseOle() {
    if (m_pData == nullptr) return false;
    CInterfaceOle ole;
    ole.SetFileNameSrc(m_pData->GetSourcePath());
    ole.ParseFile();
    if (ole.GetParseError() != 0 || ole.AnalizeFileStructureOle() == 0) return false;
    // The stream may have been pieced together from sectors out of order: only the copy
    // holds it as it is, so a copy that cannot be written fails the parse with its reason.
    const std::filesystem::path target = MakeWorkingCopyName();
    if (target.empty()) {
        m_pData->m_strParseFailure = L"No temporary folder could be made for the workbook stream; it cannot be repaired.";
        return false;
    }
    errno = 0;
    if (ole.CopyWorkbook(target) != 0) {
        const int error = errno;
        std::wstring reason;
        if (error != 0) {
            const std::string text = std::strerror(error);
            reason = L" (" + std::wstring(text.begin(), text.end()) + L")";
        }
        m_pData->m_strParseFailure = L"The temporary file '" + VxPathText(target) + L"' cannot be written" + reason + L".";
        return false;
    }
    m_pData->SetWorkingCopyPath(target);
    return true;
}

bool CFilePaser::ScanWorkbook() {
    if (m_pData == nullptr) return false;
    CExcelScanFile scan(m_pData->GetPathToOpen());
    if (ParseCheckPoint()) return false;
    if (!scan.ScanFile(m_pData) || ParseCheckPoint()) return false;
    if (!scan.FoundBiff8()) {
        // Nothing of a BIFF8 workbook is there to recover: say so rather than report an empty
        // workbook as repaired.
        const std::wstring name = VxPathText(m_pData->GetSourcePath());
        std::wstring what;
        switch (scan.GetOlderBiffVersion()) {
        case 5: what = L" It is an Excel 5.0/95 workbook (BIFF5)."; break;
        case 4: what = L" It is an Excel 4.0 workbook (BIFF4)."; break;
        case 3: what = L" It is an Excel 3.0 workbook (BIFF3)."; break;
        case 2: what = L" It is an Excel 2.x workbook (BIFF2)."; break;
        default: what = L" " + VxDescribeNonWorkbook(m_pData->GetSourcePath(), false); break;
        }
        m_pData->ReportParseFailure(L"The file '" + name +
                                    L"' is not an Excel 97-2003 workbook (BIFF8); it cannot be repaired here." + what);
        return false;
    }
    CExcelProcessData().CreateWorkBooks(m_pData);
    if (ParseCheckPoint()) return false;
    scan.ScanWorkbooks(m_pData);
    return !ParseCheckPoint();
}

bool CFilePaser::ParseSheets() {
    if (m_pData == nullptr || ParseCheckPoint()) return false;
    CExcelWorkSheetParser parser(m_pData->GetPathToOpen(), m_pData);
    if (ParseCheckPoint()) return false;
    parser.ParseAll();
    return !ParseCheckPoint();
}
