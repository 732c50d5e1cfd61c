#include "engine/pipeline/RepairVerdict.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "engine/biff/CExcelRecordBOOLERR.h"
#include "engine/biff/CExcelRecordFormula.h"
#include "engine/biff/CExcelRecordLABELSST.h"
#include "engine/biff/CExcelRecordNUMBERList.h"
#include "engine/biff/CExcelRecordRKVALUEList.h"
#include "engine/biff/CExcelWorkBook.h"
#include "engine/biff/CExcelWorkSheet.h"
#include "engine/biff/CExcelWorkSheetList.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/SourceFileCheck.h"
#include "platform/text/VxUtf8.h"
#include "platform/zip/ZipReader.h"

namespace {

// The last column an .xls result holds (IV).
constexpr std::uint32_t kLastXlsColumn = 255;

template <class F>
void ForEachSheet(const CExcelData& data, F&& f) {
    if (!data.m_pWorkBooks) return;
    for (const CExcelWorkBook* book : *data.m_pWorkBooks)
        for (const CExcelWorkSheet* sheet = book->GetWorkSheetList().GetHead(); sheet != nullptr; sheet = sheet->next)
            f(*book, *sheet);
}

template <class TList>
std::uint64_t InGrid(const TList& list) {
    std::uint64_t n = 0;
    for (const auto* record : list)
        if (record->GetColumn() <= kLastXlsColumn) ++n;
    return n;
}

bool HoldsAnyCell(const CExcelWorkSheet& sheet) {
    return !sheet.GetNumberList().IsEmpty() || !sheet.GetRKValueList().IsEmpty() || !sheet.GetLabelSSTList().IsEmpty() ||
           !sheet.GetBoolErrList().IsEmpty() || !sheet.GetFormulaList().IsEmpty();
}

}  // namespace

std::uint64_t VxXlsCellsToKeep(const CExcelData& data) {
    std::uint64_t n = 0;
    ForEachSheet(data, [&n](const CExcelWorkBook& book, const CExcelWorkSheet& sheet) {
        n += InGrid(sheet.GetNumberList()) + InGrid(sheet.GetRKValueList()) + InGrid(sheet.GetFormulaList()) +
             InGrid(sheet.GetBoolErrList());
        for (const CExcelRecordLABELSST* record : sheet.GetLabelSSTList()) {
            bool found = false;
            book.GetSharedString(record->GetSSTIndex(), found);
            if (found && record->GetColumn() <= kLastXlsColumn) ++n;
        }
    });
    return n;
}

std::uint64_t VxXlsTextCellsWithoutString(const CExcelData& data) {
    std::uint64_t n = 0;
    ForEachSheet(data, [&n](const CExcelWorkBook& book, const CExcelWorkSheet& sheet) {
        for (const CExcelRecordLABELSST* record : sheet.GetLabelSSTList()) {
            bool found = false;
            book.GetSharedString(record->GetSSTIndex(), found);
            if (!found) ++n;
        }
    });
    return n;
}

bool VxXlsSheetsWholeAndEmpty(const CExcelData& data) {
    if (!data.m_pWorkBooks) return false;
    bool anySheet = false;
    for (const CExcelWorkBook* book : *data.m_pWorkBooks) {
        const std::uint32_t sheets = book->GetWorkSheetList().GetCount();
        // Sheets the reader found that the workbook does not list (named "unknown") are damage.
        std::uint32_t listed = 0;
        for (const CExcelBoundSheetEntry& entry : book->m_BoundSheets.Entries()) {
            if (entry.m_nType == 0 && entry.m_nSheetIndex < 0) return false;
            if (entry.m_nSheetIndex >= 0) ++listed;
        }
        if (listed != sheets) return false;
        for (const CExcelWorkSheet* sheet = book->GetWorkSheetList().GetHead(); sheet != nullptr; sheet = sheet->next) {
            if (!sheet->m_bEndSeen || HoldsAnyCell(*sheet)) return false;
            anySheet = true;
        }
    }
    return anySheet && !VxHoldsBiffCellRecords(data.GetSourcePath());
}

bool VxPackageSheetsWholeAndEmpty(const std::filesystem::path& path) {
    HZIP zip = ZipReaderOpenFile(path);
    if (zip == nullptr) return false;
    bool anySheet = false, allWholeAndEmpty = true;
    const int count = ZipReaderGetEntryCount(zip);
    for (int i = 0; i < count && allWholeAndEmpty; ++i) {
        ZipEntryInfo info;
        if (ZipReaderGetEntry(zip, i, &info) != ZIP_OK) {
            allWholeAndEmpty = false;
            break;
        }
        if (!VxInWorksheetsFolder(info.m_strName)) continue;
        std::string name = info.m_strName;
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".xml") != 0) continue;
        anySheet = true;
        // Read piece by piece (a part may be large): whether it names a worksheet, whether a
        // cell element starts in it, and its last bytes, where its closing tag stands.
        bool opens = false, cell = false;
        std::string tail;
        const unsigned result = ZipReaderExtractEntryWith(zip, i, 0, [&](const unsigned char* data, std::size_t size) {
            std::string text = tail;
            text.append(reinterpret_cast<const char*>(data), size);
            opens = opens || text.find("worksheet") != std::string::npos;
            cell = VxHoldsCellTag(text);
            // The tail keeps what the closing tag and a tag split between pieces need.
            tail = text.substr(text.size() - std::min<std::size_t>(64, text.size()));
            return !cell;
        });
        if (result != ZIP_OK || !ZipReaderLastExtractionIntact(zip) || cell) {
            allWholeAndEmpty = false;
            break;
        }
        while (!tail.empty() && std::isspace(static_cast<unsigned char>(tail.back()))) tail.pop_back();
        const std::string_view end = tail;
        const std::size_t close = end.rfind("</");
        const bool closes = close != std::string_view::npos && end.size() >= 10 &&
                            end.substr(end.size() - 10) == "worksheet>";
        allWholeAndEmpty = opens && closes;
    }
    ZipReaderClose(zip);
    return anySheet && allWholeAndEmpty;
}

std::wstring VxEmptyResultReason(const std::filesystem::path& source, bool holdsCells) {
    if (holdsCells) return VxNoCellRecoveredReason(source);
    // A file that is no workbook of its name's kind gave nothing for that reason.
    if (std::wstring wrong = VxWrongKindReason(source); !wrong.empty()) return wrong;
    return L"The file '" + VxPathText(source) + L"' cannot be repaired: no cell could be recovered from it.";
}
