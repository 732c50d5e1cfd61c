#include "tools/xlsdump/XlsDump.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "engine/biff/CExcelRecordBOOLERR.h"
#include "engine/biff/CExcelRecordFormula.h"
#include "engine/biff/CExcelRecordLABELSST.h"
#include "engine/biff/CExcelRecordNUMBER.h"
#include "engine/biff/CExcelRecordNUMBERList.h"
#include "engine/biff/CExcelRecordRKVALUE.h"
#include "engine/biff/CExcelRecordRKVALUEList.h"
#include "engine/biff/CExcelWorkBook.h"
#include "engine/biff/CExcelWorkSheet.h"
#include "platform/text/VxUtf8.h"
#include "engine/biff/CExcelWorkSheetList.h"
#include "engine/biff/CTList.h"
#include "engine/biff/Utf16Text.h"
#include "engine/format/CFormatNumberApiFormating.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/CFileParsingManager.h"
#include "engine/pipeline/ProcessStatus.h"

const char* const kXlsDumpCounterNames[7] = {"TextCells", "FormulaCells", "NumericCells", "OtherCells",
                                             "Sheets",    "Charts",       "Pictures"};

std::wstring XlsDumpNumber(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

namespace {

std::string Escaped(const std::wstring& text) {
    std::wstring escaped;
    escaped.reserve(text.size());
    for (wchar_t c : text) {
        if (c == L'\t') escaped += L"\\t";
        else if (c == L'\r') escaped += L"\\r";
        else if (c == L'\n') escaped += L"\\n";
        else escaped.push_back(c);
    }
    return WStringToUtf8(escaped);
}

// A number cell: its value, no formula, and its display text in its number format (dates in
// the workbook's date system).
XlsDumpCell Number(uint32_t sheet, uint32_t row, uint32_t col, double value, const std::wstring& format,
                   bool bDate1904) {
    XlsDumpCell cell;
    cell.sheet = sheet;
    cell.row = row;
    cell.col = col;
    cell.kind = 'N';
    cell.number = value;
    cell.value = XlsDumpNumber(value);
    cell.extra = {std::wstring(), CFormatNumberApiFormating::Format(format, value, bDate1904)};
    return cell;
}

// A text, Boolean or error cell: shown as it is.
XlsDumpCell Text(uint32_t sheet, uint32_t row, uint32_t col, char kind, std::wstring value) {
    XlsDumpCell cell;
    cell.sheet = sheet;
    cell.row = row;
    cell.col = col;
    cell.kind = kind;
    cell.value = std::move(value);
    cell.extra = {std::wstring(), cell.value};
    return cell;
}

void CollectSheet(const CExcelWorkBook& book, const CExcelWorkSheet& sheet, uint32_t index,
                  std::vector<XlsDumpCell>& cells) {
    for (const CExcelRecordNUMBER* p : sheet.GetNumberList())
        cells.push_back(Number(index, p->GetRow(), p->GetColumn(), p->GetValue(), p->GetNumberFormatString(&book),
                                 book.GetDate1904()));
    for (const CExcelRecordRKVALUE* p : sheet.GetRKValueList())
        cells.push_back(Number(index, p->GetRow(), p->GetColumn(), p->GetValue(), p->GetNumberFormatString(&book),
                                 book.GetDate1904()));
    for (const CExcelRecordLABELSST* p : sheet.GetLabelSSTList())
        cells.push_back(Text(index, p->GetRow(), p->GetColumn(), 'S', book.GetSharedString(p->GetSSTIndex())));
    for (const CExcelRecordBOOLERR* p : sheet.GetBoolErrList())
        cells.push_back(Text(index, p->GetRow(), p->GetColumn(), p->IsError() ? 'E' : 'B', p->GetValueText()));
    for (CExcelRecordFormula* p : sheet.GetFormulaList()) {
        XlsDumpCell cell;
        switch (p->GetResultType()) {
        case 4:
            cell = Number(index, p->GetRow(), p->GetColumn(), p->GetNumberValue(), p->GetNumberFormatString(&book),
                          book.GetDate1904());
            break;
        case 1: cell = Text(index, p->GetRow(), p->GetColumn(), 'B', p->GetResultText()); break;
        case 2: cell = Text(index, p->GetRow(), p->GetColumn(), 'E', p->GetResultText()); break;
        default: cell = Text(index, p->GetRow(), p->GetColumn(), 'S', p->GetResultText()); break;
        }
        std::wstring text = p->GetFormulaText(&book, &sheet);
        if (!text.empty()) cell.extra[0] = L"=" + text;
        cells.push_back(std::move(cell));
    }
}

}  // namespace

void XlsDumpCollect(const CExcelData& data, XlsDumpResult& result) {
    result.counters[0] = g_ProcessStatus.m_nTextCells.load();
    result.counters[1] = g_ProcessStatus.m_nFormulaCells.load();
    result.counters[2] = g_ProcessStatus.m_nNumericCells.load();
    result.counters[3] = g_ProcessStatus.m_nOtherCells.load();
    result.counters[4] = g_ProcessStatus.m_nSheets.load();
    result.counters[5] = g_ProcessStatus.m_nCharts.load();
    result.counters[6] = g_ProcessStatus.m_nPictures.load();
    result.sheetNames.clear();
    result.cells.clear();
    uint32_t index = 0;
    for (const CExcelWorkBook* book : *data.m_pWorkBooks) {
        for (const CExcelWorkSheet* sheet = book->GetWorkSheetList().GetHead(); sheet != nullptr;
             sheet = sheet->next, ++index) {
            result.sheetNames.push_back(sheet->GetName());
            CollectSheet(*book, *sheet, index, result.cells);
        }
    }
    std::stable_sort(result.cells.begin(), result.cells.end(), [](const XlsDumpCell& a, const XlsDumpCell& b) {
        if (a.sheet != b.sheet) return a.sheet < b.sheet;
        if (a.row != b.row) return a.row < b.row;
        return a.col < b.col;
    });
}

XlsDumpResult XlsDumpFile(const std::filesystem::path& file) {
    XlsDumpResult result;
    g_ProcessStatus.ResetCounters();
    auto data = std::make_unique<CExcelData>();
    data->SetSourcePath(file);
    CFileParsingManager manager;
    manager.Start(data.get());
    g_eventParseFinished.Wait();
    result.parsed = g_bParseSucceeded.load();
    XlsDumpCollect(*data, result);
    return result;
}

std::string XlsDumpFormat(const XlsDumpResult& result) {
    std::string out;
    for (int i = 0; i < 7; ++i)
        out += std::string("# ") + kXlsDumpCounterNames[i] + "\t" + std::to_string(result.counters[i]) + "\n";
    for (std::size_t i = 0; i < result.sheetNames.size(); ++i)
        // A name may hold any character: every control character is escaped, as each tool shows names.
        out += "# Sheet\t" + std::to_string(i) + "\t" + WStringToUtf8(VxEscapedName(result.sheetNames[i])) + "\n";
    for (const XlsDumpCell& c : result.cells) {
        out += std::to_string(c.sheet) + "\t" + std::to_string(c.row) + "\t" + std::to_string(c.col) + "\t";
        out.push_back(c.kind);
        out += "\t" + Escaped(c.value);
        for (const std::wstring& column : c.extra) out += "\t" + Escaped(column);
        out += "\n";
    }
    return out;
}
