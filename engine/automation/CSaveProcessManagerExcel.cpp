#include "engine/automation/CSaveProcessManagerExcel.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cwctype>
#include <fstream>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "engine/automation/CXLEzAutomation.h"
#include "engine/automation/WorkbookFileSetup.h"
#include "engine/biff/CExcelCelRange8.h"
#include "engine/pipeline/CFileIO.h"
#include "engine/biff/CExcelRecordBLANK.h"
#include "engine/biff/CExcelRecordBOOLERR.h"
#include "engine/biff/CExcelRecordCOLINFO.h"
#include "engine/biff/CExcelRecordFormula.h"
#include "engine/biff/CExcelRecordLABELSST.h"
#include "engine/biff/CExcelRecordMERGEDCELLS.h"
#include "engine/biff/CExcelRecordMULBLANK.h"
#include "engine/biff/CExcelRecordMulOpTable.h"
#include "engine/biff/CExcelRecordNUMBER.h"
#include "engine/biff/CExcelRecordNUMBERList.h"
#include "engine/biff/CExcelRecordPALETTE.h"
#include "engine/biff/CExcelRecordQUICKTIP.h"
#include "engine/biff/CExcelRecordROW.h"
#include "engine/biff/CExcelRecordRKVALUE.h"
#include "engine/biff/CExcelRecordRKVALUEList.h"
#include "engine/biff/CExcelRecordWBFONT.h"
#include "engine/biff/CExcelRecordWBFORMAT.h"
#include "engine/biff/CExcelRecordWBXF.h"
#include "engine/biff/CExcelWorkBook.h"
#include "engine/biff/CExcelWorkSheet.h"
#include "engine/biff/CExcelWorkSheetList.h"
#include "engine/biff/CTList.h"
#include "engine/formula/CExcelFormulaParser.h"
#include "platform/functions/CExcelFunctionTable.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/CFileNameManager.h"
#include "engine/pipeline/CShellState.h"
#include "engine/pipeline/ProcessStatus.h"
#include "engine/pipeline/RepairVerdict.h"
#include "platform/process/VxInterruptCleanup.h"
#include "platform/system/VxSystem.h"

#include <sys/stat.h>
#include "platform/ui/UiBridge.h"
#include "platform/xlswriter/BuiltInNumberFormats.h"
#include "platform/text/VxUtf8.h"

namespace fs = std::filesystem;

namespace {

constexpr const wchar_t* kCaption = L"Vexmora for Excel";
// The last column of the grid (1-based).
constexpr unsigned kLastColumn = 256;
// A whole column's block reaches this row; a whole row's block this column.
constexpr unsigned kColumnBlockLastRow = 65535;
constexpr unsigned kRowBlockLastColumn = 255;

// ---- formula tokens ----

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Walks one parsed expression (cce, tokens, extra data) as the formula text decoder
// reads it and reports the first token whose text cannot be written faithfully.
CSaveProcessManagerExcel::FormulaFidelity ScanTokens(const uint8_t* p, uint32_t n)
{
    using F = CSaveProcessManagerExcel;
    if (p == nullptr || n < 2) return F::FormulaWritable;
    const uint32_t end = std::min<uint32_t>(n, 2u + U16(p));
    uint32_t pos = 2;
    auto skip = [&](uint32_t bytes) { pos = (end - pos >= bytes) ? pos + bytes : end; };
    while (pos < end) {
        const uint8_t t = p[pos++];
        if (t < 0x20) {
            switch (t) {
            case 0x01: skip(4); break;                     // ptgExp: the attached body is scanned too
            case 0x02: return F::FormulaTable;             // ptgTbl
            case 0x17:                                     // ptgStr
                if (end - pos >= 2) {
                    const uint32_t cch = p[pos];
                    const bool wide = (p[pos + 1] & 1) != 0;
                    pos += 2;
                    skip(wide ? 2 * cch : cch);
                } else {
                    pos = end;
                }
                break;
            case 0x19:                                     // ptgAttr
                if (pos < end) {
                    const uint8_t a = p[pos++];
                    if (a == 0x04) {
                        if (end - pos >= 2) skip(2 + 2 * (static_cast<uint32_t>(U16(p + pos)) + 1));
                        else pos = end;
                    } else if (a == 0x01 || a == 0x02 || a == 0x08 || a == 0x10 || a == 0x20 || a == 0x40 ||
                               a == 0x41) {
                        skip(2);
                    }
                }
                break;
            case 0x1C: case 0x1D: skip(1); break;
            case 0x1E: skip(2); break;
            case 0x1F: skip(8); break;
            default: break;                                // operators, ptgParen, ptgMissArg, ptgExtend
            }
            continue;
        }
        if (t >= 0x80) continue;
        switch ((t & 0x1F) | 0x20) {
        case 0x20: skip(7); break;                         // ptgArray
        case 0x21:                                         // ptgFunc
            if (end - pos >= 2) {
                if (CExcelFunctionTable::GetName(U16(p + pos)).empty()) return F::FormulaAddIn;
            }
            skip(2);
            break;
        case 0x22:                                         // ptgFuncVar
            if (end - pos >= 3) {
                const unsigned fn = U16(p + pos + 1) & 0x7FFFu;
                if (fn == CExcelFunctionTable::kExternalFunction || CExcelFunctionTable::GetName(fn).empty())
                    return F::FormulaAddIn;
            }
            skip(3);
            break;
        case 0x23: return F::FormulaDefinedName;           // ptgName
        case 0x39: return F::FormulaAddIn;                 // ptgNameX: an add-in or external name
        case 0x3A: case 0x3B: case 0x3C: case 0x3D:        // three-dimensional references
            return F::FormulaExternal;
        case 0x24: case 0x2A: case 0x2C: skip(4); break;
        case 0x25: case 0x2B: case 0x2D: skip(8); break;
        case 0x26: case 0x27: case 0x28: skip(6); break;
        case 0x29: case 0x2E: case 0x2F: skip(2); break;
        default: break;
        }
    }
    return F::FormulaWritable;
}

CSaveProcessManagerExcel::FormulaFidelity ScanBody(const CByteBuffer* pBody, uint32_t nOffset)
{
    if (pBody == nullptr || pBody->GetData() == nullptr || pBody->GetPayloadSize() <= nOffset)
        return CSaveProcessManagerExcel::FormulaWritable;
    return ScanTokens(pBody->GetData() + nOffset, pBody->GetPayloadSize() - nOffset);
}

uint32_t CellKey(unsigned nRow, unsigned nColumn) { return (static_cast<uint32_t>(nRow) << 16) | (nColumn & 0xFFFFu); }

int ClampToInt(uint64_t n) { return n > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(n); }

// ---- colours ----

constexpr int kAutomaticColor = -4105;
constexpr int kNoFill = -4142;
// The built-in colours 0 to 7 as 0xRRGGBB; the default palette holds them at 8 to 15.
constexpr uint32_t kBuiltInRgb[8] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF};

int DefaultServerColor(uint32_t nIndex)
{
    if (nIndex >= 8 && nIndex <= 63) return static_cast<int>(nIndex - 7);
    if (nIndex < 8) return static_cast<int>(nIndex + 1);
    return kAutomaticColor;
}

// The line styles and fill patterns the file format defines; anything else is none.
uint32_t LineStyle(uint32_t nStyle) { return nStyle <= 13 ? nStyle : 0; }
uint32_t FillPattern(uint32_t nPattern) { return nPattern <= 18 ? nPattern : 0; }

// A font height in points as the server takes it (1 to 409).
double FontPoints(const CExcelRecordWBFONT& font) { return std::clamp(font.GetHeight() / 20.0, 1.0, 409.0); }

}  // namespace

CSaveProcessManagerExcel::CSaveProcessManagerExcel() = default;

CSaveProcessManagerExcel::~CSaveProcessManagerExcel() = default;

bool CSaveProcessManagerExcel::Cancelled() { return SaveCheckPoint(); }

void CSaveProcessManagerExcel::StepProgress() { g_nSaveProgress.fetch_add(1); }

void CSaveProcessManagerExcel::AppendLog(const std::wstring& text) { g_ProcessStatus.m_strSaveLog.Append(text); }

fs::path CSaveProcessManagerExcel::GetTempFileName() { return CFileNameManager::GetTempGuidFileName(L".xls"); }

int CSaveProcessManagerExcel::ConvertColor8(uint32_t nIndex) { return DefaultServerColor(nIndex & 0xFFu); }

int CSaveProcessManagerExcel::ConvertColor16(uint32_t nIndex) { return DefaultServerColor(nIndex & 0xFFFFu); }

int CSaveProcessManagerExcel::ServerColor(uint32_t nIndex) const
{
    nIndex &= 0xFFFFu;
    if (nIndex < 8 && m_paletteRgb.size() == 56) {
        for (size_t i = 0; i < 56; ++i)
            if (m_paletteRgb[i] == kBuiltInRgb[nIndex]) return static_cast<int>(i + 1);
    }
    return DefaultServerColor(nIndex);
}

std::wstring CSaveProcessManagerExcel::NumberFormatOfXF(const CExcelWorkBook* pWorkBook, unsigned nXFIndex)
{
    if (pWorkBook == nullptr) return L"General";
    const CExcelRecordWBXF* pXF = pWorkBook->GetXFList().GetAt(nXFIndex);
    const unsigned nFormat = pXF != nullptr ? pXF->GetFormatIndex() : 0;
    // The workbook's own text for an index stands over the built-in one (files keep
    // the locale's currency formats 5 to 8 and 41 to 44 this way).
    if (nFormat >= 5) {
        for (const CExcelRecordWBFORMAT* p = pWorkBook->GetFormatList().GetHead(); p != nullptr; p = p->next) {
            if (p->GetFormatIndex() != nFormat) continue;
            std::wstring text = p->GetFormatString();
            if (!text.empty()) return text;
        }
    }
    // 50 to 58 are the East Asian locales' date formats: elsewhere spreadsheet programs show
    // such a cell as a short date, and the result keeps it one.
    if (nFormat >= 50 && nFormat <= 58) return XlsBuiltInNumberFormat(14);
    const wchar_t* pszBuiltIn = XlsBuiltInNumberFormat(nFormat);
    return *pszBuiltIn != 0 ? pszBuiltIn : L"General";
}

CSaveProcessManagerExcel::FormulaFidelity CSaveProcessManagerExcel::CheckFormula(const CExcelRecordFormula& formula,
                                                                                  const std::wstring& strText)
{
    if (strText.empty()) return FormulaEmpty;
    if (strText.find(L'!') != std::wstring::npos) return FormulaExternal;
    const std::vector<uint8_t> tokens = formula.GetTokens();
    FormulaFidelity verdict = ScanTokens(tokens.data(), static_cast<uint32_t>(tokens.size()));
    if (verdict != FormulaWritable) return verdict;
    const CByteBuffer* pShared = formula.GetSharedFormula();
    const CByteBuffer* pArray = formula.GetArray();
    if (pShared == nullptr && pArray == nullptr && formula.GetSharedMaster() != nullptr) {
        pShared = formula.GetSharedMaster()->GetSharedFormula();
        pArray = formula.GetSharedMaster()->GetArray();
    }
    // The decoder follows the shared body when both are attached.
    if (pShared != nullptr) return ScanBody(pShared, 8);
    return ScanBody(pArray, 12);
}

// ---------------------------------------------------------------------------------------
// Save
// ---------------------------------------------------------------------------------------

std::wstring CSaveProcessManagerExcel::LeftOutNote(std::uint64_t nCellsLeftOut, std::uint64_t nSheetsRenamed,
                                                   std::uint64_t nTextsLost, std::uint64_t nTextsUnsure,
                                                   std::uint64_t nCellsMoved, std::uint64_t nCellsUnsure,
                                                   std::uint64_t nCellsSheetUnsure, std::uint64_t nTextsCut)
{
    std::wstring note;
    if (nTextsLost > 0)
        note = L"left out: " + std::to_wstring(nTextsLost) + L" text cells whose strings were lost";
    if (nCellsLeftOut > 0)
        note += (note.empty() ? L"left out: " : L", ") + std::to_wstring(nCellsLeftOut) +
                L" cells beyond column IV (an .xls holds 256 columns)";
    if (nTextsUnsure > 0)
        note += (note.empty() ? L"" : L"; ") + std::wstring(L"left out: ") + std::to_wstring(nTextsUnsure) +
                L" text cells whose line breaks lost CRs that cannot be put back with certainty";
    if (nCellsMoved > 0)
        note += (note.empty() ? L"" : L"; ") + std::wstring(L"left out: ") + std::to_wstring(nCellsMoved) +
                L" cells whose record or shared string lies where the file gained or lost bytes";
    if (nCellsUnsure > 0)
        note += (note.empty() ? L"" : L"; ") + std::wstring(L"left out: ") + std::to_wstring(nCellsUnsure) +
                L" cells whose records lost CRs that cannot be put back with certainty";
    if (nCellsSheetUnsure > 0)
        note += (note.empty() ? L"" : L"; ") + std::wstring(L"left out: ") + std::to_wstring(nCellsSheetUnsure) +
                L" cells whose sheet cannot be told (a sheet's BOF, EOF or BOUNDSHEET record was damaged)";
    if (nSheetsRenamed > 0)
        note += (note.empty() ? L"" : L"; ") + std::wstring(L"renamed: ") + std::to_wstring(nSheetsRenamed) +
                L" sheets whose names an .xls cannot hold (over 31 characters, or holding [ ] : * ? / \\), "
                L"cut and changed as little as the format allows";
    if (nTextsCut > 0)
        note += (note.empty() ? L"" : L"; ") + std::wstring(L"cut: ") + std::to_wstring(nTextsCut) +
                (nTextsCut == 1 ? L" text longer than 32,767 characters" : L" texts longer than 32,767 characters") +
                L", to the 32,767 a cell holds";
    return note;
}

std::int32_t CSaveProcessManagerExcel::Save(CDataContainer* pContainer)
{
    if (Cancelled()) return ResultNotSaved;
    m_pData = dynamic_cast<CExcelData*>(pContainer);
    if (m_pData == nullptr) return ResultNothingToSave;
    m_pData->m_strSaveNote.clear();
    // A model without a single sheet holds nothing that was recovered: there is nothing
    // to save (an empty workbook would pass for a repaired one).
    bool bAnySheet = false;
    if (m_pData->m_pWorkBooks)
        for (CExcelWorkBook* pBook : *m_pData->m_pWorkBooks)
            bAnySheet = bAnySheet || pBook->GetWorkSheetList().GetHead() != nullptr;
    if (!bAnySheet) return ResultNothingToSave;

    g_ProcessStatus.m_nCellsLeftOut = 0;
    g_ProcessStatus.m_nSheetsRenamed = 0;
    m_nTextsLost = 0;
    m_nTextsCut = 0;
    m_pExcel.reset(new CXLEzAutomation(false));
    if (!m_pExcel->StartExcel()) {
        m_pExcel.reset();
        return ResultNotSaved;
    }
    SetProgressRange();
    AddWorksheets();
    fs::path strTemporary;
    if (SaveTemporary(strTemporary)) {
        // Nothing was written: the server is let go without saving.
        m_pExcel->ReleaseExcel();
        m_pExcel.reset();
        return ResultNotSaved;
    }
    if (m_strSaveAsFailure.empty()) WriteSheets();
    // The cells the result holds, not those the reader had: a result without one is no repair
    // unless the source showed whole, empty sheets. Nothing is placed, and the file fails.
    if (m_strSaveAsFailure.empty() && !Cancelled() && m_pExcel->CountCells() == 0 &&
        !VxXlsSheetsWholeAndEmpty(*m_pData)) {
        m_pExcel->ReleaseExcel();
        m_pExcel.reset();
        DeleteIfExists(strTemporary);
        FailEmptyResult();
        return ResultNothingToSave;
    }
    return FinishSave(strTemporary) == 1 ? ResultNotSaved : ResultSaved;
}

void CSaveProcessManagerExcel::SetProgressRange()
{
    uint64_t nTotal = 0;
    if (m_pData == nullptr || !m_pData->m_pWorkBooks) return;
    for (CExcelWorkBook* pBook : *m_pData->m_pWorkBooks) {
        for (CExcelWorkSheet* pSheet = pBook->GetWorkSheetList().GetHead(); pSheet != nullptr; pSheet = pSheet->next) {
            nTotal += 1;
            nTotal += pSheet->GetNumberList().GetCount();
            nTotal += pSheet->GetRKValueList().GetCount();
            nTotal += pSheet->GetFormulaList().GetCount();
            nTotal += pSheet->GetBlankList().GetCount();
            nTotal += pSheet->GetMulBlankList().GetCount();
            nTotal += pSheet->GetBoolErrList().GetCount();
            nTotal += pSheet->GetColInfoList().GetCount();
            nTotal += pSheet->GetRowList().GetCount();
            nTotal += pSheet->GetQuickTipList().GetCount();
            nTotal += pSheet->GetMergedCellsList().GetCount();
            nTotal += pSheet->GetLabelSSTList().GetCount();
        }
    }
    if (m_pData->m_pSaveProgress != nullptr) {
        m_pData->m_pSaveProgress->SetRange32(0, ClampToInt(nTotal));
        m_pData->m_pSaveProgress->SetPos(1);
    }
}

namespace {

std::wstring SheetNameKey(std::wstring name)
{
    for (wchar_t& c : name) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return name;
}

// The name of the k-th sheet (from 1) as far as an .xls holds it: the characters it cannot hold
// ([ ] : * ? / \ and control characters) become "_", apostrophes at either end go, the name is
// cut to 31 characters and made unique regardless of case with " (2)", " (3)", ... (taken: the
// keys of the names given before; "History" is reserved).
std::wstring XlsSheetName(std::wstring name, uint32_t k, std::unordered_set<std::wstring>& taken)
{
    constexpr std::size_t kMaxName = 31;
    for (wchar_t& c : name)
        if (c == L'[' || c == L']' || c == L':' || c == L'*' || c == L'?' || c == L'/' || c == L'\\' ||
            static_cast<std::uint32_t>(c) < 0x20)
            c = L'_';
    while (!name.empty() && name.front() == L'\'') name.erase(name.begin());
    while (!name.empty() && name.back() == L'\'') name.pop_back();
    if (name.size() > kMaxName) name.resize(kMaxName);
    if (name.empty()) name = L"Sheet" + std::to_wstring(k);
    std::wstring candidate = name;
    for (unsigned n = 2; taken.count(SheetNameKey(candidate)) != 0 || SheetNameKey(candidate) == L"HISTORY"; ++n) {
        const std::wstring suffix = L" (" + std::to_wstring(n) + L")";
        std::wstring stem = name.substr(0, kMaxName - suffix.size());
        while (!stem.empty() && stem.back() == L'\'') stem.pop_back();
        candidate = stem + suffix;
    }
    taken.insert(SheetNameKey(candidate));
    return candidate;
}

}  // namespace

int CSaveProcessManagerExcel::AddWorksheets()
{
    if (Cancelled()) return 1;
    {
        std::wstring log = L"Saving recovered file";
        log += L"\r\nAdding worksheets";
        g_ProcessStatus.m_strSaveLog.Set(std::move(log));
    }
    uint32_t k = 0;
    std::unordered_set<std::wstring> taken;
    if (m_pData->m_pWorkBooks) {
        for (CExcelWorkBook* pBook : *m_pData->m_pWorkBooks) {
            for (CExcelWorkSheet* pSheet = pBook->GetWorkSheetList().GetHead(); pSheet != nullptr;
                 pSheet = pSheet->next) {
                // A name the format cannot hold keeps what it can, and the log says so.
                const std::wstring name = XlsSheetName(pSheet->GetName(), k + 1, taken);
                AppendLog(L"\r\n  Adding " + name);
                if (name != pSheet->GetName()) {
                    ++g_ProcessStatus.m_nSheetsRenamed;
                    AppendLog(L" (renamed from \"" + VxEscapedName(pSheet->GetName()) +
                              L"\": an .xls sheet name holds at most 31 characters and none of [ ] : * ? / \\)");
                }
                ++k;
                g_nSaveProgress = k;
                if (k == 1) {
                    m_pExcel->CreateWorkbook();
                    // The result counts dates as the first recovered workbook does: its
                    // date serials are written as they are.
                    if (pBook->GetDate1904()) m_pExcel->SetDate1904(true);
                } else
                    m_pExcel->AddWorksheet();
                m_pExcel->SelectSheet(1);
                m_pExcel->SetSheetName(name);
                if (Cancelled()) return 1;
            }
            if (Cancelled()) return 1;
        }
    }
    if (k == 0) {
        g_nSaveProgress = 1;
        m_pExcel->CreateWorkbook();
        m_pExcel->SelectSheet(1);
        m_pExcel->SetSheetName(L"Unnamed1");
    }
    return 0;
}

bool CSaveProcessManagerExcel::SaveTemporary(fs::path& strPath)
{
    if (Cancelled()) return true;
    strPath = GetTempFileName();
    std::wstring strVersion;
    m_pExcel->GetExcelVersion(strVersion);
    int nFormat = -4143;
    if (strVersion == L"12.0" || strVersion == L"14.0") {
        m_pExcel->GetDefaultSaveFormat();
        m_pExcel->SetDefaultSaveFormat(56);
        nFormat = 56;
    }
    m_strSaveAsFailure.clear();
    if (m_pExcel->SaveAs(VxPathText(strPath), false, nFormat) == 0) {
        m_strSaveAsFailure = m_pExcel->GetLastFailure();
        if (m_strSaveAsFailure.empty()) m_strSaveAsFailure = L"cannot write " + VxPathText(strPath);
    }
    return false;
}

int CSaveProcessManagerExcel::WriteSheets()
{
    if (Cancelled()) return 1;
    // However the writing ends, no decoding outlives it.
    struct DecodingWait {
        std::future<std::vector<std::wstring>>& decoding;
        ~DecodingWait()
        {
            if (decoding.valid()) decoding.wait();
        }
    } decodingWait{m_decodedFormulas};
    AppendLog(L"\r\nWriting data to worksheet");
    int n = 0;
    const CSaveOption& options = m_pData->m_SaveOption;
    if (m_pData->m_pWorkBooks) {
        for (CExcelWorkBook* pBook : *m_pData->m_pWorkBooks) {
            BeginWorkBook(pBook);
            for (CExcelWorkSheet* pSheet = pBook->GetWorkSheetList().GetHead(); pSheet != nullptr;
                 pSheet = pSheet->next) {
                m_pWorkSheet = pSheet;
                AppendLog(L"\r\n  Writing data to " + pSheet->GetName());
                ++n;
                m_pExcel->SelectSheet(m_pExcel->GetSheetCount() - n + 1);
                if (options.IsOptionSet(CSaveOption::BlankCells) && CountMulBlank()) return 1;
                if (options.IsOptionSet(CSaveOption::ColumnInfo) && WriteColumnInfo()) return 1;
                if (options.IsOptionSet(CSaveOption::RowInfo) && WriteRowInfo()) return 1;
                if (options.IsOptionSet(CSaveOption::Formulas)) StartDecodingFormulas();
                if (ReserveRowCells()) return 1;
                if (const uint64_t nBeyond = CountCellsBeyondGrid(); nBeyond > 0) {
                    // Not silently lost: the saving page and the headless status line say so.
                    g_ProcessStatus.m_nCellsLeftOut += nBeyond;
                    AppendLog(L"\r\n  " + std::to_wstring(nBeyond) +
                              L" cells beyond column IV left out (an .xls holds 256 columns)");
                }
                if (options.IsOptionSet(CSaveOption::Numbers) && (WriteNumbers() || WriteRkNumbers())) return 1;
                if (options.IsOptionSet(CSaveOption::Formulas) && WriteFormulas()) return 1;
                if (options.IsOptionSet(CSaveOption::BoolErrors) && WriteBoolErr()) return 1;
                if (options.IsOptionSet(CSaveOption::Text) && WriteText()) return 1;
                if (options.IsOptionSet(CSaveOption::BlankCells) && WriteBlankCells()) return 1;
                if (options.IsOptionSet(CSaveOption::MergedCells) && WriteMergedCells()) return 1;
                m_pExcel->SelectCell(1, 1);
                if (Cancelled()) return 1;
            }
            if (Cancelled()) return 1;
        }
    }
    // The result opens on the sheet the source opens on (sheets are counted from the last).
    m_pExcel->SelectSheet(m_pExcel->GetSheetCount() - static_cast<int>(ActiveSheetPosition()));
    return 0;
}

uint32_t CSaveProcessManagerExcel::ActiveSheetPosition() const
{
    // The result's sheets start with those of the first workbook that has any: the sheet its
    // WINDOW1 record names, when that one was recovered; otherwise the first.
    if (!m_pData->m_pWorkBooks) return 0;
    for (const CExcelWorkBook* pBook : *m_pData->m_pWorkBooks) {
        const uint32_t nSheets = pBook->GetWorkSheetList().GetCount();
        if (nSheets == 0) continue;
        const int32_t nTab = pBook->GetActiveTab();
        const CExcelBoundSheetEntry* pEntry = nTab >= 0 ? pBook->m_BoundSheets.GetAt(static_cast<uint32_t>(nTab)) : nullptr;
        if (pEntry == nullptr || pEntry->m_nSheetIndex < 0 || static_cast<uint32_t>(pEntry->m_nSheetIndex) >= nSheets)
            return 0;
        return static_cast<uint32_t>(pEntry->m_nSheetIndex);
    }
    return 0;
}

int CSaveProcessManagerExcel::FinishSave(const fs::path& strTemporary)
{
    const bool bSaved = m_strSaveAsFailure.empty() && m_pExcel->Save() != 0;
    const std::wstring strWhyNot =
        bSaved ? std::wstring() : !m_strSaveAsFailure.empty() ? m_strSaveAsFailure : m_pExcel->GetLastFailure();
    m_pExcel->ReleaseExcel();
    m_pExcel.reset();
    if (g_bSaveCancelRequested.load()) {
        DeleteIfExists(strTemporary);
        return 1;
    }
    const fs::path strDestination = m_pData->m_strDestinationPath;
    std::wstring strError;
    // A workbook that could not be saved completely never takes the destination's place. It
    // never replaces a file either: when another run took the name meanwhile, the workbook
    // takes the next free one, and the data names the file actually written.
    fs::path strPlaced;
    if (bSaved && MoveIntoPlace(strTemporary, strDestination, strPlaced, strError)) {
        m_pData->m_strDestinationPath = strPlaced;
        m_pData->m_strSaveNote =
            LeftOutNote(g_ProcessStatus.m_nCellsLeftOut.load(), g_ProcessStatus.m_nSheetsRenamed.load(), m_nTextsLost,
                        m_pData->m_nTextsUnsure, m_pData->m_nCellsMoved, m_pData->m_nCellsUnsure,
                        m_pData->m_nCellsSheetUnsure, m_nTextsCut);
        return 0;
    }
    if (!bSaved) {
        DeleteIfExists(strTemporary);
        const std::wstring why = NamingTheResult(strWhyNot, strTemporary, strDestination);
        strError = L"The workbook " + VxPathText(strDestination) + L" could not be written completely" +
                   (why.empty() ? L"." : L": " + why);
    } else {
        strError = L"cannot write " + VxPathText(strDestination) + L": " + strError;
    }
    if (strError.size() > 1024) strError.resize(1024);
    AppendLog(L"\r\nNot saved: " + strError);
    VxMessageBox(strError + L"\r\n" + L"Fail to save the file " + VxPathText(strDestination) +
                     L". \r\nPlease try to save the file with different name.",
                 kCaption, VxButtons::Ok);
    return 1;
}

void CSaveProcessManagerExcel::FailEmptyResult()
{
    const std::wstring reason = VxEmptyResultReason(m_pData->GetSourcePath(), true);
    AppendLog(L"\r\nNot saved: " + reason);
    g_strSaveError.Set(reason);
    // The multi-file row shows the reason the file failed with; the single-file road says it.
    m_pData->m_strParseFailure = reason;
    if (CShellState::IsSingleFileMode()) VxMessageBox(reason, kCaption, VxButtons::Ok);
}

bool CSaveProcessManagerExcel::DeleteIfExists(const fs::path& path)
{
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path, ec);
    if (ec || !fs::exists(st)) return true;
    if (fs::is_regular_file(st)) fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove(path, ec);
    return !ec;
}

bool CSaveProcessManagerExcel::MoveIntoPlace(const fs::path& strTemporary, const fs::path& strDestination,
                                             fs::path& strPlaced, std::wstring& strError)
{
    auto describe = [](int nError) { return VxInterruptCleanup::PlaceErrorText(nError); };
    if (CFileNameManager::PlaceUnderFreeName(strTemporary, strDestination, strPlaced)) return true;
    if (errno != EXDEV) {
        strError = describe(errno);
        return false;
    }
    // Another file system: copy into a partial file beside the destination, then put that in place.
    fs::path strStaging;
    const int out = VxInterruptCleanup::CreatePartial(strDestination, ".xls", strStaging);
    if (out < 0) {
        strError = describe(errno);
        return false;
    }
    int nError = 0;
    // The result gets the mode it gets when it is renamed into place: any new file's mode.
    ::fchmod(out, static_cast<mode_t>(VxResultFileMode()));
    bool bCopied = CFileIO::CopyIntoDescriptor(strTemporary, out);
    if (!bCopied) nError = errno;
    if (bCopied && ::fsync(out) != 0) {
        nError = errno;
        bCopied = false;
    }
    if (::close(out) != 0 && bCopied) {
        nError = errno;
        bCopied = false;
    }
    if (bCopied && !CFileNameManager::PlaceUnderFreeName(strStaging, strDestination, strPlaced)) {
        nError = errno;
        bCopied = false;
    }
    if (!bCopied) {
        VxInterruptCleanup::RemovePartial(strStaging);
        strError = describe(nError);
        return false;
    }
    std::error_code ignored;
    fs::remove(strTemporary, ignored);
    return true;
}

// ---------------------------------------------------------------------------------------
// Cell writers
// ---------------------------------------------------------------------------------------

int CSaveProcessManagerExcel::CountMulBlank()
{
    g_nSaveProgress.fetch_add(m_pWorkSheet->GetMulBlankList().GetCount());
    return 0;
}

int CSaveProcessManagerExcel::WriteColumnInfo()
{
    for (CExcelRecordCOLINFO* pRecord : m_pWorkSheet->GetColInfoList()) {
        if (Cancelled()) return 1;
        StepProgress();
        ApplyColumnInfo(pRecord->GetFirstColumn() + 1u, pRecord->GetLastColumn() + 1u, pRecord->GetXFIndex(), *pRecord);
    }
    return 0;
}

int CSaveProcessManagerExcel::WriteRowInfo()
{
    for (CExcelRecordROW* pRecord : m_pWorkSheet->GetRowList()) {
        if (Cancelled()) return 1;
        StepProgress();
        const unsigned nRow = pRecord->GetRow() + 1u;
        // The height with its fraction of a point (12.75 stays 12.75).
        if (pRecord->HasCustomHeight()) m_pExcel->SetRowHeight(nRow, pRecord->GetHeightTwips() / 20.0);
        if (pRecord->HasRowFormat()) ApplyRowFormat(nRow, pRecord->GetXFIndex());
    }
    return 0;
}

template <class TList>
int CSaveProcessManagerExcel::WriteNumberList(const TList& list)
{
    for (const auto* pRecord : list) {
        if (Cancelled()) return 1;
        StepProgress();
        const unsigned nRow = pRecord->GetRow() + 1u;
        const unsigned nColumn = pRecord->GetColumn() + 1u;
        m_pExcel->SetCellValue(nColumn, nRow, pRecord->GetValue(), FormatTextOf(pRecord->GetXFIndex()));
        ApplyCellFormat(nRow, nColumn, pRecord->GetXFIndex(), false);
    }
    return 0;
}

int CSaveProcessManagerExcel::WriteNumbers()
{
    return WriteNumberList(m_pWorkSheet->GetNumberList());
}

int CSaveProcessManagerExcel::WriteRkNumbers()
{
    return WriteNumberList(m_pWorkSheet->GetRKValueList());
}

bool CSaveProcessManagerExcel::PutCachedResult(const CExcelRecordFormula& formula, const std::wstring& strFormat)
{
    const unsigned nRow = formula.GetRow() + 1u;
    const unsigned nColumn = formula.GetColumn() + 1u;
    switch (formula.GetResultType()) {
    case CExcelRecordFormula::ResultNumber:
        return m_pExcel->SetCellValue(nColumn, nRow, formula.GetNumberValue(), strFormat) != 0;
    case CExcelRecordFormula::ResultString: {
        const std::wstring text = FitCellText(formula.GetResultText());
        return !text.empty() && m_pExcel->SetCellText(nColumn, nRow, text) != 0;
    }
    case CExcelRecordFormula::ResultBoolean:
    case CExcelRecordFormula::ResultError: {
        // A formula text without "=" is a constant: "TRUE" a Boolean, "#DIV/0!" an error.
        const std::wstring text = formula.GetResultText();
        return !text.empty() && m_pExcel->SetCellFormula(nColumn, nRow, text, strFormat) != 0;
    }
    default:
        return false;
    }
}

void CSaveProcessManagerExcel::FillSharedFormula(CExcelRecordFormula& anchor, const std::wstring& strText,
                                                 const std::wstring& strFormat)
{
    const unsigned fr = anchor.GetSharedFirstRow();
    const unsigned lr = anchor.GetSharedLastRow();
    const unsigned fc = anchor.GetSharedFirstColumn();
    const unsigned lc = anchor.GetSharedLastColumn();
    const auto found = m_sharedMembers.find(&anchor);
    if (fr > lr || fc > lc || found == m_sharedMembers.end()) return;
    // The cells of the range whose own FORMULA record uses this shared formula, as
    // row << 8 | column, in row order.
    const std::vector<uint32_t>& members = found->second;

    // Fills one run of neighbouring member cells from its first cell, with that cell's own
    // formula (decoded for its own position).
    auto fillRun = [&](uint32_t first, uint32_t last) {
        if (first == last) return;
        const unsigned r1 = first >> 8, c1 = first & 0xFFu, r2 = last >> 8, c2 = last & 0xFFu;
        const auto it = m_formulaIndex.find(CellKey(r1, c1));
        if (it == m_formulaIndex.end()) return;
        CExcelRecordFormula* pStart = it->second;
        const std::wstring text =
            pStart == &anchor ? strText : L"=" + FormulaTextOf(*pStart);
        if (text.size() > 1) m_pExcel->SetSharedFormula(c1 + 1, r1 + 1, text, c1 + 1, r1 + 1, c2 + 1, r2 + 1);
    };
    // Runs along rows: neighbouring columns of one row.
    auto fillAcross = [&]() {
        size_t i = 0;
        while (i < members.size()) {
            size_t j = i;
            while (j + 1 < members.size() && members[j + 1] == members[j] + 1 && (members[j + 1] & 0xFFu) != 0) ++j;
            fillRun(members[i], members[j]);
            i = j + 1;
        }
    };
    // Runs down the range's first column: neighbouring rows.
    auto fillDown = [&]() {
        std::vector<uint32_t> column;
        for (uint32_t key : members)
            if ((key & 0xFFu) == fc) column.push_back(key);
        size_t i = 0;
        while (i < column.size()) {
            size_t j = i;
            while (j + 1 < column.size() && column[j + 1] == column[j] + 0x100u) ++j;
            fillRun(column[i], column[j]);
            i = j + 1;
        }
    };

    if (fr == lr) {
        fillAcross();
    } else if (fc == lc) {
        fillDown();
    } else {
        // Several rows and columns: down the first column, then across every row, each
        // row from its own first cell.
        m_pExcel->SetCellFormula(anchor.GetColumn() + 1u, anchor.GetRow() + 1u, strText, strFormat);
        fillDown();
        fillAcross();
    }
}

std::wstring CSaveProcessManagerExcel::FormulaTextOf(CExcelRecordFormula& formula) const
{
    return FormulaTextIn(formula, m_pWorkBook, m_pWorkSheet);
}

std::wstring CSaveProcessManagerExcel::FormulaTextIn(CExcelRecordFormula& formula, const CExcelWorkBook* pBook,
                                                     const CExcelWorkSheet* pSheet)
{
    if (formula.IsFormulaTextComputed())
        return formula.GetFormulaText(pBook, pSheet);
    const CByteBuffer* pShared = formula.GetSharedFormula();
    const CByteBuffer* pArray = formula.GetArray();
    if (pShared == nullptr && pArray == nullptr && formula.GetSharedMaster() != nullptr) {
        // A cell of a shared or array range: the body came with the range's first cell.
        pShared = formula.GetSharedMaster()->GetSharedFormula();
        pArray = formula.GetSharedMaster()->GetArray();
    }
    const std::vector<uint8_t> tokens = formula.GetTokens();
    CExcelFormulaParser parser;
    return parser.Parse(tokens.empty() ? nullptr : tokens.data(), static_cast<uint32_t>(tokens.size()),
                        static_cast<uint16_t>(formula.GetRow()), static_cast<uint16_t>(formula.GetColumn()), pBook,
                        pShared, pArray, pSheet);
}

void CSaveProcessManagerExcel::StartDecodingFormulas()
{
    // A decoding still running for an earlier sheet is waited for first.
    if (m_decodedFormulas.valid()) m_decodedFormulas.wait();
    m_pDecodedSheet = nullptr;
    if (m_pWorkSheet == nullptr || m_pWorkSheet->GetFormulaList().GetCount() < 2) return;
    try {
        m_decodedFormulas = std::async(std::launch::async, [pBook = m_pWorkBook, pSheet = m_pWorkSheet] {
            std::vector<std::wstring> texts;
            texts.reserve(pSheet->GetFormulaList().GetCount());
            for (CExcelRecordFormula* pRecord : pSheet->GetFormulaList()) texts.push_back(FormulaTextIn(*pRecord, pBook, pSheet));
            return texts;
        });
        m_pDecodedSheet = m_pWorkSheet;
    } catch (const std::system_error&) {
        // No thread to be had: the texts are decoded as they are written.
    }
}

int CSaveProcessManagerExcel::WriteFormulas()
{
    // Every FORMULA record by position, and the cells that use each shared formula.
    m_formulaIndex.clear();
    m_sharedMembers.clear();
    bool bAnyShared = false;
    for (CExcelRecordFormula* pRecord : m_pWorkSheet->GetFormulaList())
        bAnyShared = bAnyShared || pRecord->GetSharedFormula() != nullptr;
    for (CExcelRecordFormula* pRecord : m_pWorkSheet->GetFormulaList()) {
        if (!bAnyShared) break;  // the index serves the shared formulas' fills only
        m_formulaIndex.emplace(CellKey(pRecord->GetRow(), pRecord->GetColumn()), pRecord);
        const CExcelRecordFormula* pAnchor =
            pRecord->GetSharedFormula() != nullptr ? pRecord : pRecord->GetSharedMaster();
        if (pAnchor == nullptr || pAnchor->GetSharedFormula() == nullptr) continue;
        const unsigned r = pRecord->GetRow(), c = pRecord->GetColumn();
        if (r < pAnchor->GetSharedFirstRow() || r > pAnchor->GetSharedLastRow() || c < pAnchor->GetSharedFirstColumn() ||
            c > pAnchor->GetSharedLastColumn())
            continue;
        m_sharedMembers[pAnchor].push_back(static_cast<uint32_t>(r) << 8 | c);
    }
    for (auto& [pAnchor, members] : m_sharedMembers) {
        std::sort(members.begin(), members.end());
        members.erase(std::unique(members.begin(), members.end()), members.end());
    }

    // An array formula over several cells is written once every cell of its range holds
    // its recovered result: as one array formula over the whole range.
    auto isRangeArray = [](const CExcelRecordFormula& anchor) {
        if (anchor.GetArray() == nullptr) return false;
        const unsigned fr = anchor.GetArrayFirstRow(), lr = anchor.GetArrayLastRow();
        const unsigned fc = anchor.GetArrayFirstColumn(), lc = anchor.GetArrayLastColumn();
        return fr == anchor.GetRow() && fc == anchor.GetColumn() && fr <= lr && fc <= lc && lc <= 255 &&
               (fr != lr || fc != lc);
    };
    auto inArrayOf = [&](const CExcelRecordFormula& cell, const CExcelRecordFormula& anchor) {
        return isRangeArray(anchor) && cell.GetRow() >= anchor.GetArrayFirstRow() &&
               cell.GetRow() <= anchor.GetArrayLastRow() && cell.GetColumn() >= anchor.GetArrayFirstColumn() &&
               cell.GetColumn() <= anchor.GetArrayLastColumn();
    };
    std::vector<CExcelRecordFormula*> arrays;
    std::vector<std::wstring> decoded;
    if (m_pDecodedSheet == m_pWorkSheet && m_decodedFormulas.valid()) decoded = m_decodedFormulas.get();
    m_pDecodedSheet = nullptr;
    size_t nDecoded = 0;
    for (CExcelRecordFormula* pRecord : m_pWorkSheet->GetFormulaList()) {
        if (Cancelled()) return 1;
        StepProgress();
        const unsigned nRow = pRecord->GetRow() + 1u;
        const unsigned nColumn = pRecord->GetColumn() + 1u;
        const std::wstring strText =
            nDecoded < decoded.size() ? std::move(decoded[nDecoded++]) : FormulaTextOf(*pRecord);
        const std::wstring& strFormat = FormatTextOf(pRecord->GetXFIndex());
        // The recovered result goes first: the server keeps it as the formula's result,
        // and it stays as the cell's value when no formula can be written.
        PutCachedResult(*pRecord, strFormat);
        if (CheckFormula(*pRecord, strText) == FormulaWritable) {
            const std::wstring strFormula = L"=" + strText;
            const CExcelRecordFormula* pMaster = pRecord->GetSharedMaster();
            if (isRangeArray(*pRecord)) {
                arrays.push_back(pRecord);
            } else if (pRecord->GetArray() == nullptr && pMaster != nullptr && inArrayOf(*pRecord, *pMaster)) {
                // A cell of a range array: written with its anchor.
            } else {
                m_pExcel->SetCellFormula(nColumn, nRow, strFormula, strFormat);
                if (pRecord->GetSharedFormula() != nullptr) FillSharedFormula(*pRecord, strFormula, strFormat);
                if (pRecord->GetArray() != nullptr) m_pExcel->SetArrayFormula(nColumn, nRow, strFormula);
            }
        }
        ApplyCellFormat(nRow, nColumn, pRecord->GetXFIndex(), true);
    }
    for (CExcelRecordFormula* pAnchor : arrays) {
        if (Cancelled()) return 1;
        const unsigned nRow = pAnchor->GetRow() + 1u;
        const unsigned nColumn = pAnchor->GetColumn() + 1u;
        const std::wstring strFormula = L"=" + FormulaTextOf(*pAnchor);
        if (!m_pExcel->SetArrayFormula(nColumn, nRow, strFormula, pAnchor->GetArrayFirstColumn() + 1u,
                                       pAnchor->GetArrayFirstRow() + 1u, pAnchor->GetArrayLastColumn() + 1u,
                                       pAnchor->GetArrayLastRow() + 1u)) {
            // The range cannot take it (a merged area crosses it): the anchor alone.
            m_pExcel->SetCellFormula(nColumn, nRow, strFormula, FormatTextOf(pAnchor->GetXFIndex()));
            m_pExcel->SetArrayFormula(nColumn, nRow, strFormula);
        }
    }
    m_formulaIndex.clear();
    m_sharedMembers.clear();
    return 0;
}

int CSaveProcessManagerExcel::WriteBoolErr()
{
    for (CExcelRecordBOOLERR* pRecord : m_pWorkSheet->GetBoolErrList()) {
        if (Cancelled()) return 1;
        StepProgress();
        const std::wstring text = pRecord->GetValueText();
        if (text.empty()) continue;
        const unsigned nRow = pRecord->GetRow() + 1u;
        const unsigned nColumn = pRecord->GetColumn() + 1u;
        // Written as a constant ("TRUE", "#N/A"), so the cell keeps its kind: a Boolean
        // or an error value, not the text of one.
        m_pExcel->SetCellFormula(nColumn, nRow, text, FormatTextOf(pRecord->GetXFIndex()));
        ApplyCellFormat(nRow, nColumn, pRecord->GetXFIndex(), false);
    }
    return 0;
}

std::wstring CSaveProcessManagerExcel::FitCellText(std::wstring text)
{
    // The limit counts 16-bit units: a character beyond the first plane takes two.
    constexpr size_t kMaxCellUnits = 32767;
    size_t nUnits = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        nUnits += static_cast<uint32_t>(text[i]) > 0xFFFF ? 2 : 1;
        if (nUnits > kMaxCellUnits) {
            text.resize(i);
            ++m_nTextsCut;
            AppendLog(L"\r\n  a text longer than 32,767 characters cut to the 32,767 a cell holds");
            break;
        }
    }
    return text;
}

int CSaveProcessManagerExcel::WriteText()
{
    uint64_t nLost = 0;
    for (CExcelRecordLABELSST* pRecord : m_pWorkSheet->GetLabelSSTList()) {
        if (Cancelled()) return 1;
        StepProgress();
        bool bFound = false;
        std::wstring text = m_pWorkBook->GetSharedString(pRecord->GetSSTIndex(), bFound);
        // A string that is not found is not guessed at: the cell is left out and counted.
        if (!bFound) {
            ++nLost;
            continue;
        }
        if (pRecord->GetColumn() > 255) continue;
        text = FitCellText(std::move(text));
        const unsigned nRow = pRecord->GetRow() + 1u;
        const unsigned nColumn = pRecord->GetColumn() + 1u;
        m_pExcel->SetCellText(nColumn, nRow, text);
        ApplyCellFormat(nRow, nColumn, pRecord->GetXFIndex(), false);
    }
    if (nLost > 0) {
        m_nTextsLost += nLost;
        AppendLog(L"\r\n  " + std::to_wstring(nLost) + L" text cells whose strings were lost left out");
    }
    return 0;
}

int CSaveProcessManagerExcel::WriteBlankCells()
{
    for (CExcelRecordBLANK* pRecord : m_pWorkSheet->GetBlankList()) {
        if (Cancelled()) return 1;
        StepProgress();
        if (pRecord->GetColumn() > 255) continue;
        // A value record that names the cell after the blank record is the cell: its format stands.
        if (m_pWorkSheet->IsBlankUnderValue(pRecord->GetRow(), pRecord->GetColumn())) continue;
        ApplyCellFormat(pRecord->GetRow() + 1u, pRecord->GetColumn() + 1u, pRecord->GetXFIndex(), false);
    }
    // A MULBLANK record is a run of blank cells: each keeps its format as a BLANK cell
    // does (their progress was counted with the sheet's first step).
    for (CExcelRecordMULBLANK* pRecord : m_pWorkSheet->GetMulBlankList()) {
        if (Cancelled()) return 1;
        const unsigned nRow = pRecord->GetRow() + 1u;
        const uint32_t nCount = pRecord->GetCount();
        for (uint32_t i = 0; i < nCount; ++i) {
            const unsigned nColumn = pRecord->GetFirstColumn() + i;
            if (nColumn > 255) break;
            if (m_pWorkSheet->IsBlankUnderValue(pRecord->GetRow(), nColumn)) continue;
            ApplyCellFormat(nRow, nColumn + 1u, pRecord->GetXFIndex(i), false);
        }
    }
    return 0;
}

template <class F>
void CSaveProcessManagerExcel::ForEachValueCell(F&& f) const
{
    const CSaveOption& options = m_pData->m_SaveOption;
    if (options.IsOptionSet(CSaveOption::Numbers)) {
        for (const CExcelRecordNUMBER* p : m_pWorkSheet->GetNumberList())
            f(p->GetRow(), p->GetColumn());
        for (const CExcelRecordRKVALUE* p : m_pWorkSheet->GetRKValueList())
            f(p->GetRow(), p->GetColumn());
    }
    if (options.IsOptionSet(CSaveOption::Formulas))
        for (CExcelRecordFormula* p : m_pWorkSheet->GetFormulaList()) f(p->GetRow(), p->GetColumn());
    if (options.IsOptionSet(CSaveOption::BoolErrors))
        for (CExcelRecordBOOLERR* p : m_pWorkSheet->GetBoolErrList()) f(p->GetRow(), p->GetColumn());
    if (options.IsOptionSet(CSaveOption::Text))
        for (CExcelRecordLABELSST* p : m_pWorkSheet->GetLabelSSTList()) f(p->GetRow(), p->GetColumn());
}

uint64_t CSaveProcessManagerExcel::CountCellsBeyondGrid() const
{
    std::vector<uint64_t> cells;
    ForEachValueCell([&](unsigned nRow, unsigned nColumn) {
        if (nColumn > 255) cells.push_back(static_cast<uint64_t>(nRow) << 16 | nColumn);
    });
    std::sort(cells.begin(), cells.end());
    return static_cast<uint64_t>(std::unique(cells.begin(), cells.end()) - cells.begin());
}

std::vector<uint32_t> CSaveProcessManagerExcel::CollectValueCells(const std::vector<bool>* pRows) const
{
    std::vector<uint32_t> cells;
    ForEachValueCell([&](unsigned nRow, unsigned nColumn) {
        if (nColumn > 255) return;
        if (pRows != nullptr && (nRow >= pRows->size() || !(*pRows)[nRow])) return;
        cells.push_back(static_cast<uint32_t>(nRow) << 8 | nColumn);
    });
    std::sort(cells.begin(), cells.end());
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    return cells;
}

int CSaveProcessManagerExcel::ReserveRowCells()
{
    m_pCountedSheet = nullptr;
    if (Cancelled()) return 1;
    // Cells per row, counted from the records (a position named twice is counted twice:
    // a little more room than needed is harmless).
    std::vector<uint16_t> counts(65536, 0);
    bool bAny = false;
    auto count = [&](unsigned nRow, unsigned nColumn) {
        if (nRow > 0xFFFFu || nColumn > 255) return;
        uint16_t& n = counts[nRow];
        if (n < 256) ++n;
        bAny = true;
    };
    ForEachValueCell(count);
    // The value cells alone stay counted for the merged ranges' check.
    m_valueCellsPerRow = counts;
    m_pCountedSheet = m_pWorkSheet;
    if (m_pData->m_SaveOption.IsOptionSet(CSaveOption::BlankCells)) {
        for (CExcelRecordBLANK* p : m_pWorkSheet->GetBlankList()) count(p->GetRow(), p->GetColumn());
        for (CExcelRecordMULBLANK* p : m_pWorkSheet->GetMulBlankList()) {
            const uint32_t nCount = p->GetCount();
            for (uint32_t i = 0; i < nCount; ++i) count(p->GetRow(), p->GetFirstColumn() + i);
        }
    }
    if (!bAny) return 0;
    for (unsigned r = 0; r < counts.size(); ++r)
        if (counts[r] > 1) m_pExcel->ReserveRowCells(static_cast<int>(r + 1), counts[r]);
    return 0;
}

int CSaveProcessManagerExcel::WriteMergedCells()
{
    // A merged range keeps only its upper-left cell's contents. A range that would cover
    // other values the reader recovered (a damaged MERGEDCELLS record can name any range)
    // is not merged, so that no recovered value is lost.
    // Only the value cells of the rows some merged range crosses are looked at.
    std::vector<uint32_t> values;
    bool bValuesCollected = false;
    auto coversValues = [&](unsigned fr, unsigned lr, unsigned fc, unsigned lc) {
        if (!bValuesCollected) {
            // Ranges opened and closed per row, then the rows inside any of them.
            std::vector<int32_t> starts(65537, 0);
            for (CExcelRecordMERGEDCELLS* pRecord : m_pWorkSheet->GetMergedCellsList()) {
                const unsigned n = pRecord->GetCount();
                for (unsigned i = 0; i < n; ++i) {
                    CExcelCelRange8 range;
                    if (!pRecord->GetRange(i, range)) continue;
                    const unsigned first = range.GetFirstRow(), last = std::min(range.GetLastRow(), 65535u);
                    if (first > last) continue;
                    ++starts[first];
                    --starts[last + 1];
                }
            }
            std::vector<bool> rows(65536, false);
            int32_t open = 0;
            // Rows not counted for this sheet are all looked at.
            bool bAnyValueRow = m_pCountedSheet != m_pWorkSheet || m_valueCellsPerRow.size() != 65536;
            for (unsigned r = 0; r < 65536; ++r) {
                open += starts[r];
                rows[r] = open > 0;
                bAnyValueRow = bAnyValueRow || (rows[r] && m_valueCellsPerRow[r] != 0);
            }
            // No merged range crosses a row with a value: none can swallow one.
            if (bAnyValueRow) values = CollectValueCells(&rows);
            bValuesCollected = true;
        }
        const uint32_t anchor = static_cast<uint32_t>(fr) << 8 | fc;
        const uint32_t last = static_cast<uint32_t>(lr) << 8 | lc;
        auto it = std::lower_bound(values.begin(), values.end(), anchor);
        while (it != values.end() && *it <= last) {
            const uint32_t r = *it >> 8;
            const uint32_t c = *it & 0xFFu;
            if (c < fc) {
                it = std::lower_bound(it, values.end(), r << 8 | fc);
            } else if (c > lc) {
                it = std::lower_bound(it, values.end(), (r + 1) << 8 | fc);
            } else if (*it != anchor) {
                return true;
            } else {
                ++it;
            }
        }
        return false;
    };
    for (CExcelRecordMERGEDCELLS* pRecord : m_pWorkSheet->GetMergedCellsList()) {
        if (Cancelled()) return 1;
        StepProgress();
        const unsigned nCount = pRecord->GetCount();
        for (unsigned i = 0; i < nCount; ++i) {
            if (Cancelled()) return 1;
            CExcelCelRange8 range;
            if (!pRecord->GetRange(i, range)) continue;
            const unsigned fr = range.GetFirstRow(), lr = range.GetLastRow();
            const unsigned fc = range.GetFirstColumn(), lc = range.GetLastColumn();
            if (fr <= lr && fc <= lc && lc <= 255 && coversValues(fr, lr, fc, lc)) continue;
            m_pExcel->MergeCells(fc + 1, fr + 1, lc + 1, lr + 1);
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// Formats
// ---------------------------------------------------------------------------------------

const CExcelRecordWBXF* CSaveProcessManagerExcel::FindXF(unsigned nXFIndex) const
{
    return m_pWorkBook == nullptr ? nullptr : m_pWorkBook->GetXFList().GetAt(nXFIndex);
}

const CExcelRecordWBFONT* CSaveProcessManagerExcel::FindFontOfXF(const CExcelRecordWBXF& xf) const
{
    auto font = [&](const CExcelRecordWBXF& x) -> const CExcelRecordWBFONT* {
        unsigned n = x.GetFontIndex();
        if (n == 4) return nullptr;  // BIFF font index 4 does not exist
        if (n > 4) --n;
        return m_pWorkBook->GetFontList().GetAt(n);
    };
    if (const CExcelRecordWBFONT* pFont = font(xf)) return pFont;
    // A cell XF names its parent style in the high 12 bits of its type word.
    const uint16_t type = xf.GetTypeAndProtection();
    if ((type & 0x0004) == 0) {
        const CExcelRecordWBXF* pParent = FindXF(type >> 4);
        if (pParent != nullptr && pParent != &xf) return font(*pParent);
    }
    return nullptr;
}

const std::wstring& CSaveProcessManagerExcel::FormatTextOf(unsigned nXFIndex)
{
    if (nXFIndex >= m_formatTexts.size()) {
        // Every XF the workbook has, and one slot for any index past them.
        const size_t n = m_pWorkBook != nullptr ? m_pWorkBook->GetXFList().GetCount() : 0;
        m_formatTexts.resize(n + 1);
        m_formatTextKnown.resize(n + 1, false);
        if (nXFIndex >= n) nXFIndex = static_cast<unsigned>(n);
    }
    if (!m_formatTextKnown[nXFIndex]) {
        m_formatTexts[nXFIndex] = NumberFormatOfXF(m_pWorkBook, nXFIndex);
        m_formatTextKnown[nXFIndex] = true;
    }
    return m_formatTexts[nXFIndex];
}

void CSaveProcessManagerExcel::BeginWorkBook(CExcelWorkBook* pBook)
{
    m_pWorkBook = pBook;
    m_formatIds.clear();
    m_formatTexts.clear();
    m_formatTextKnown.clear();
    m_paletteRgb = DefaultPaletteRgb();
    const CExcelRecordPALETTE* pPalette = pBook != nullptr ? pBook->GetPaletteList().GetHead() : nullptr;
    if (pPalette == nullptr) return;
    const CByteBuffer& body = pPalette->GetBody();
    const unsigned nCount = std::min<unsigned>(body.GetU16(0), 56);
    for (unsigned i = 0; i < nCount && 2 + 4 * i + 3 <= pPalette->GetLength(); ++i) {
        m_paletteRgb[i] = static_cast<uint32_t>(body.GetU8(2 + 4 * i)) << 16 |
                          static_cast<uint32_t>(body.GetU8(3 + 4 * i)) << 8 | body.GetU8(4 + 4 * i);
    }
    WritePalette(*pBook);
}

void CSaveProcessManagerExcel::WritePalette(const CExcelWorkBook& book)
{
    // The server's workbook has one palette: the first one the model brings is written.
    if (m_bPaletteWritten || book.GetPaletteList().GetHead() == nullptr) return;
    m_bPaletteWritten = true;
    for (unsigned i = 0; i < 56; ++i)
        if (m_paletteRgb[i] <= 0xFFFFFFu) m_pExcel->SetPaletteColor(static_cast<int>(i + 1), m_paletteRgb[i]);
}

void CSaveProcessManagerExcel::ApplyFontToBlock(unsigned nFirstCol, unsigned nFirstRow, unsigned nLastCol,
                                                unsigned nLastRow, const CExcelRecordWBFONT& font)
{
    m_pExcel->SetFont(nFirstCol, nFirstRow, nLastCol, nLastRow, font.GetName(), font.IsBold(), font.IsItalic(),
                      font.GetUnderline(), ServerColor(font.GetColorIndex()));
    m_pExcel->SetFontSize(nFirstCol, nFirstRow, nLastCol, nLastRow, FontPoints(font));
}

void CSaveProcessManagerExcel::ApplyBordersToBlock(unsigned nFirstCol, unsigned nFirstRow, unsigned nLastCol,
                                                   unsigned nLastRow, const CExcelRecordWBXF& xf)
{
    // An edge without a line style is no edge: it is left as it is.
    auto edge = [&](int nIndex, uint32_t nStyle, uint32_t nColor) {
        nStyle = LineStyle(nStyle);
        if (nStyle == 0) return;
        m_pExcel->SetBorder(nFirstCol, nFirstRow, nLastCol, nLastRow, nIndex, static_cast<int>(nStyle),
                            ServerColor(nColor));
    };
    edge(1, xf.GetLeftBorderStyle(), xf.GetLeftBorderColor());
    edge(2, xf.GetRightBorderStyle(), xf.GetRightBorderColor());
    edge(3, xf.GetTopBorderStyle(), xf.GetTopBorderColor());
    edge(4, xf.GetBottomBorderStyle(), xf.GetBottomBorderColor());
    if (xf.HasDiagonalDown()) edge(5, xf.GetDiagonalBorderStyle(), xf.GetDiagonalBorderColor());
    if (xf.HasDiagonalUp()) edge(6, xf.GetDiagonalBorderStyle(), xf.GetDiagonalBorderColor());
}

bool CSaveProcessManagerExcel::BuildCellFormat(unsigned nRow, unsigned nColumn, unsigned nXFIndex,
                                               const CExcelRecordWBXF& xf)
{
    // A part the server refuses (a number format text too long for it, say) leaves the
    // cell's look incomplete: that format is then built again for every cell of the XF.
    bool bComplete = m_pExcel->SetCellNumberFormat(nColumn, nRow, FormatTextOf(nXFIndex)) != 0;
    // The fill: none, or the pattern with both its colours.
    const uint32_t nPattern = FillPattern(xf.GetFillPattern());
    int nFilled = 0;
    if (nPattern == 0)
        nFilled = m_pExcel->SetCellBackground(nRow, nColumn, kNoFill, 0, kAutomaticColor);
    else
        nFilled = m_pExcel->SetCellBackground(nRow, nColumn, ServerColor(xf.GetForegroundColor()),
                                              static_cast<int>(nPattern), ServerColor(xf.GetBackgroundColor()));
    bComplete = bComplete && nFilled != 0;
    const CExcelRecordWBFONT* pFont = FindFontOfXF(xf);
    if (pFont == nullptr || pFont->GetName().empty()) {
        bComplete = false;
    } else {
        const int nFont = m_pExcel->SetFont(nColumn, nRow, nColumn, nRow, pFont->GetName(), pFont->IsBold(),
                                            pFont->IsItalic(), pFont->GetUnderline(), ServerColor(pFont->GetColorIndex()));
        const int nSize = m_pExcel->SetFontSize(nColumn, nRow, nColumn, nRow, FontPoints(*pFont));
        bComplete = bComplete && nFont != 0 && nSize != 0;
    }
    // Every edge, those without a line too: the cell shows no edge the XF does not have.
    auto edge = [&](int nIndex, uint32_t nStyle, uint32_t nColor) {
        nStyle = LineStyle(nStyle);
        m_pExcel->SetBorder(nColumn, nRow, nColumn, nRow, nIndex, static_cast<int>(nStyle),
                            nStyle != 0 ? ServerColor(nColor) : kAutomaticColor);
    };
    edge(1, xf.GetLeftBorderStyle(), xf.GetLeftBorderColor());
    edge(2, xf.GetRightBorderStyle(), xf.GetRightBorderColor());
    edge(3, xf.GetTopBorderStyle(), xf.GetTopBorderColor());
    edge(4, xf.GetBottomBorderStyle(), xf.GetBottomBorderColor());
    edge(5, xf.HasDiagonalDown() ? xf.GetDiagonalBorderStyle() : 0, xf.GetDiagonalBorderColor());
    edge(6, xf.HasDiagonalUp() ? xf.GetDiagonalBorderStyle() : 0, xf.GetDiagonalBorderColor());
    return bComplete;
}

int CSaveProcessManagerExcel::ApplyCellFormat(unsigned nRow, unsigned nColumn, unsigned nXFIndex, bool /*bForceFont*/)
{
    const CExcelRecordWBXF* pXF = FindXF(nXFIndex);
    if (pXF == nullptr) return 1;
    if (nXFIndex < m_formatIds.size() && m_formatIds[nXFIndex] >= 0) {
        if (m_pExcel->SetCellFormatId(static_cast<int>(nColumn), static_cast<int>(nRow), m_formatIds[nXFIndex]))
            return 0;
    }
    const bool bComplete = BuildCellFormat(nRow, nColumn, nXFIndex, *pXF);
    if (nXFIndex >= m_formatIds.size()) m_formatIds.resize(nXFIndex + 1, -1);
    if (m_formatIds[nXFIndex] == -1) {
        const int id = bComplete ? m_pExcel->GetCellFormatId(static_cast<int>(nColumn), static_cast<int>(nRow)) : -1;
        m_formatIds[nXFIndex] = id >= 0 ? id : -2;
    }
    return 0;
}

int CSaveProcessManagerExcel::ApplyFont(unsigned nRow, unsigned nColumn, const CExcelRecordWBFONT& font)
{
    if (font.GetName().empty()) return 1;
    ApplyFontToBlock(nColumn, nRow, nColumn, nRow, font);
    return 0;
}

int CSaveProcessManagerExcel::ApplyColumnInfo(unsigned nFirst, unsigned nLast, unsigned nXFIndex,
                                              const CExcelRecordCOLINFO& record)
{
    // Columns past the grid's last column (a COLINFO may reach column 257) are cut off:
    // a column number past the grid would land on another column.
    nLast = std::min(nLast, kLastColumn);
    if (nFirst < 1) nFirst = 1;
    // The record's width is in 1/256 of a character, and the server's column width is in
    // characters: the width is handed over as it is. (A detour through pixels, width x 7 /
    // 263 then x 34 / 256 in whole numbers, would make every column about a tenth narrower.)
    const double dWidth = record.GetWidth() / 256.0;
    if (nFirst <= nLast)
        for (unsigned c = nFirst; c <= nLast; ++c) m_pExcel->SetColumnWidth(c, dWidth);
    const CExcelRecordWBXF* pXF = FindXF(nXFIndex);
    if (pXF == nullptr) return 1;
    if (nFirst > nLast) return 0;
    if (pXF->UsesPattern() && pXF->GetFillPattern() != 0)
        for (unsigned c = nFirst; c <= nLast; ++c)
            m_pExcel->SetColumnBackground(c, ServerColor(pXF->GetForegroundColor()),
                                          static_cast<int>(pXF->GetFillPattern()));
    if (pXF->UsesFont()) {
        const CExcelRecordWBFONT* pFont = FindFontOfXF(*pXF);
        if (pFont != nullptr && !pFont->GetName().empty())
            ApplyFontToBlock(nFirst, 1, nLast, kColumnBlockLastRow, *pFont);
    }
    if (pXF->UsesBorder()) ApplyBordersToBlock(nFirst, 1, nLast, kColumnBlockLastRow, *pXF);
    return 0;
}

int CSaveProcessManagerExcel::ApplyRowFormat(unsigned nRow, unsigned nXFIndex)
{
    const CExcelRecordWBXF* pXF = FindXF(nXFIndex);
    if (pXF == nullptr) return 1;
    if (pXF->UsesPattern() && pXF->GetFillPattern() != 0)
        m_pExcel->SetRowBackground(nRow, ServerColor(pXF->GetForegroundColor()),
                                   static_cast<int>(pXF->GetFillPattern()));
    if (pXF->UsesFont()) {
        const CExcelRecordWBFONT* pFont = FindFontOfXF(*pXF);
        if (pFont != nullptr && !pFont->GetName().empty()) ApplyFontToBlock(1, nRow, kRowBlockLastColumn, nRow, *pFont);
    }
    if (pXF->UsesBorder()) ApplyBordersToBlock(1, nRow, kRowBlockLastColumn, nRow, *pXF);
    return 0;
}
