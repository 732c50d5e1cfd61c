#include "engine/automation/CFileFormatConverter.h"

#include "engine/automation/CDispatchDriver.h"
#include "engine/automation/WorkbookFileSetup.h"
#include "engine/pipeline/ProcessStatus.h"
#include "platform/ui/UiBridge.h"
#include "platform/text/VxUtf8.h"

namespace {

using D = VxXlDispIds;

constexpr const wchar_t* kInstallExcel = L"Please install MS Excel 2007 or higher version and repair the file again.";
constexpr const wchar_t* kAppCaption = L"Vexmora for Excel";
constexpr std::size_t kMaxErrorText = 8192;

// Starts the program: the 2007 registration first, then the 2010 one.
bool CreateExcel(CDispatchDriver& app)
{
    return app.CreateDispatch(L"Excel.Application.12") || app.CreateDispatch(L"Excel.Application.14");
}

// Quits and lets go of the program. A program that no longer answers is simply released:
// nothing of it may escape the conversion.
void QuitExcel(CDispatchDriver& app)
{
    try {
        app.InvokeHelper(D::Quit, VX_DISPATCH_METHOD);
    } catch (const CDispatchException&) {
    }
    app.ReleaseDispatch();
}

// What opening and saving the workbook left out at a bound, one notice a line.
std::wstring LimitNotice(const VxDispatchPtr& workbook)
{
    std::wstring text;
    if (const VxXlWorkbook* model = VxXlWorkbookOf(workbook)) {
        for (const std::wstring& notice : model->notices) {
            text += (text.empty() ? L"" : L"\n") + notice;
        }
    }
    return text;
}

// Opens the source (normal load, else repair, else extract data) and saves it as target
// in fileFormat; notice receives what was left out at a bound, saveError why the save failed.
// Raises CDispatchException when extract data fails too or the save fails.
void OpenAndSave(CFileFormatConverter& converter, CDispatchDriver& app, const std::filesystem::path& source,
                 const std::filesystem::path& target, int fileFormat, std::wstring& notice,
                 std::wstring* saveError = nullptr)
{
    VxVariant books = app.GetProperty(D::Workbooks);
    if (books.Type() != VxVarType::Dispatch || !books.DispatchValue()) {
        return;
    }
    CDispatchDriver workbooks(books.DispatchValue());
    app.SetProperty(D::DisplayAlerts, VxVariant::Bool(false));

    VxDispatchPtr workbook;
    try {
        converter.OpenWorkbook(workbooks.GetDispatch(), workbook, CFileFormatConverter::kNormalLoad, source);
    } catch (const CDispatchException&) {
        try {
            converter.OpenWorkbook(workbooks.GetDispatch(), workbook, CFileFormatConverter::kRepairFile, source);
        } catch (const CDispatchException&) {
            converter.OpenWorkbook(workbooks.GetDispatch(), workbook, CFileFormatConverter::kExtractData, source);
        }
    }
    if (workbook) {
        CDispatchDriver book(workbook);
        std::vector<VxVariant> args;
        args.push_back(VxVariant::Text(VxPathText(target)));
        args.push_back(VxVariant::Long(fileFormat));
        for (int i = 0; i < 4; ++i) {
            args.push_back(VxVariant::Missing());
        }
        args.push_back(VxVariant::Long(0));  // AccessMode
        for (int i = 0; i < 5; ++i) {
            args.push_back(VxVariant::Missing());
        }
        try {
            book.InvokeHelper(D::SaveAs, VX_DISPATCH_METHOD, args);
        } catch (const CDispatchException& e) {
            if (saveError != nullptr) {
                *saveError = e.GetErrorMessage();
            }
            throw;
        }
        notice = LimitNotice(workbook);
        book.ReleaseDispatch();
    }
    workbooks.InvokeHelper(D::Close, VX_DISPATCH_METHOD);
    workbooks.ReleaseDispatch();
}

}  // namespace

void CFileFormatConverter::OpenWorkbook(const VxDispatchPtr& workbooks, VxDispatchPtr& workbook, int nCorruptLoad,
                                        const std::filesystem::path& path)
{
    std::vector<VxVariant> args;
    args.push_back(VxVariant::Text(VxPathText(path)));
    for (int i = 0; i < 13; ++i) {
        args.push_back(VxVariant::Missing());
    }
    args.push_back(VxVariant::Long(nCorruptLoad));
    CDispatchDriver driver(workbooks);
    VxVariant result = driver.InvokeHelper(VxXlDispIds::Open, VX_DISPATCH_METHOD, args);
    if (result.Type() != VxVarType::Dispatch || !result.DispatchValue()) {
        throw CDispatchException(VX_DISP_E_TYPEMISMATCH, L"Open method of Workbooks class returned no workbook.");
    }
    workbook = result.DispatchValue();
}

int CFileFormatConverter::ConvertToWebArchive(const std::filesystem::path& source,
                                              const std::filesystem::path& target, std::wstring& strError)
{
    EnsureWorkbookFileHandlers();
    m_strLimitNotice.clear();
    int nResult = 1;
    std::wstring saveError;
    CDispatchDriver app;
    try {
        if (!CreateExcel(app)) {
            strError = kInstallExcel;
            return 0;
        }
        VxVariant version = app.GetProperty(D::Version);
        std::wstring text;
        if (version.Type() == VxVarType::Bstr) {
            text = version.TextValue();
        }
        if (text != L"12.0" && text != L"14.0") {
            strError = kInstallExcel;
            QuitExcel(app);
            return 0;
        }
        OpenAndSave(*this, app, source, target, kFormatWebArchive, m_strLimitNotice, &saveError);
        if (!m_strLimitNotice.empty()) {
            strError = m_strLimitNotice;
        }
    } catch (const CDispatchException& e) {
        // An archive that could not be written says which file and why; a package that could
        // not be opened says why as the .xlsx result's conversion does, unless an earlier
        // conversion's text is there to keep.
        if (!saveError.empty()) {
            strError = saveError.substr(0, kMaxErrorText);
        } else if (strError.empty()) {
            strError = e.GetErrorMessage().substr(0, kMaxErrorText);
        }
        nResult = 0;
    }
    QuitExcel(app);
    return nResult;
}

int CFileFormatConverter::ConvertToXlsx(const std::filesystem::path& source, const std::filesystem::path& target)
{
    EnsureWorkbookFileHandlers();
    m_strLimitNotice.clear();
    int nResult = 1;
    CDispatchDriver app;
    try {
        if (!CreateExcel(app)) {
            VxMessageBox(kInstallExcel, kAppCaption, VxButtons::Ok);
            return 0;
        }
        OpenAndSave(*this, app, source, target, kFormatXlsx, m_strLimitNotice);
        if (!m_strLimitNotice.empty()) {
            g_strSaveError.Set(m_strLimitNotice);
        }
    } catch (const CDispatchException& e) {
        std::wstring message = e.GetErrorMessage();
        if (message.size() > kMaxErrorText) {
            message.resize(kMaxErrorText);
        }
        g_strSaveError.Set(std::move(message));
        nResult = 0;
    }
    QuitExcel(app);
    return nResult;
}
