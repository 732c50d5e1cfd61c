#include "engine/biff/CExcelWorkSheetParser.h"

#include <cstring>

#include <algorithm>
#include <climits>
#include <unordered_map>
#include <vector>

#include "engine/biff/CDataReader.h"
#include "engine/biff/CExcelBOFRecordList.h"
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
#include "engine/biff/CExcelRecordQUICKTIP.h"
#include "engine/biff/CExcelRecordRKVALUE.h"
#include "engine/biff/CExcelRecordRKVALUEList.h"
#include "engine/biff/CExcelRecordROW.h"
#include "engine/biff/CExcelSSTData.h"
#include "engine/biff/CExcelSSTDataList.h"
#include "engine/biff/CExcelWorkBook.h"
#include "engine/biff/CExcelWorkSheet.h"
#include "engine/biff/CExcelWorkSheetList.h"
#include "engine/biff/ContinuedString.h"
#include "engine/biff/CTList.h"
#include "engine/biff/Utf16Text.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/ProcessStatus.h"
#include "platform/ole/InterfaceOle.h"

namespace {

// Record ids of the worksheet substream.
constexpr uint16_t kFORMULA = 0x0006;
constexpr uint16_t kEOF = 0x000A;
constexpr uint16_t kCONTINUE = 0x003C;
constexpr uint16_t kCOLINFO = 0x007D;
constexpr uint16_t kMULRK = 0x00BD;
constexpr uint16_t kMULBLANK = 0x00BE;
constexpr uint16_t kMERGEDCELLS = 0x00E5;
constexpr uint16_t kRSTRING = 0x00D6;
constexpr uint16_t kLABELSST = 0x00FD;
constexpr uint16_t kBLANK = 0x0201;
constexpr uint16_t kNUMBER = 0x0203;
constexpr uint16_t kLABEL = 0x0204;
constexpr uint16_t kBOOLERR = 0x0205;
constexpr uint16_t kSTRING = 0x0207;
constexpr uint16_t kROW = 0x0208;
constexpr uint16_t kARRAY = 0x0221;
constexpr uint16_t kTABLE = 0x0236;
constexpr uint16_t kRK = 0x027E;
constexpr uint16_t kSHRFMLA = 0x04BC;
constexpr uint16_t kQUICKTIP = 0x0800;
constexpr uint16_t kBOF = 0x0809;

// BOF substream types that open a substream of their own (not one nested in a sheet).
constexpr uint16_t kBofGlobals = 0x0005;
constexpr uint16_t kBofWorksheet = 0x0010;

int ToProgress(uint64_t n)
{
    return n > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

uint32_t CellKey(uint32_t nRow, uint32_t nColumn)
{
    return (nRow << 16) | (nColumn & 0xFFFF);
}

// True when the attached SHRFMLA or ARRAY range of pMaster covers (nRow, nColumn).
// Records that hold cells or a row: what follows a stray EOF or BOF inside a sheet.
bool IsRowOrCellRecord(uint16_t nId)
{
    switch (nId) {
    case kFORMULA: case 0x0406: case kMULRK: case kMULBLANK: case kRSTRING: case kLABELSST: case kBLANK:
    case kNUMBER: case kLABEL: case kBOOLERR: case kROW: case kRK: case 0x00D7:  // DBCELL
        return true;
    default:
        return false;
    }
}

bool MasterCovers(const CExcelRecordFormula* pMaster, unsigned nRow, unsigned nColumn)
{
    if (pMaster->GetSharedFormula() != nullptr)
        return pMaster->GetSharedFirstRow() <= nRow && nRow <= pMaster->GetSharedLastRow() &&
               pMaster->GetSharedFirstColumn() <= nColumn && nColumn <= pMaster->GetSharedLastColumn();
    if (pMaster->GetArray() != nullptr)
        return pMaster->GetArrayFirstRow() <= nRow && nRow <= pMaster->GetArrayLastRow() &&
               pMaster->GetArrayFirstColumn() <= nColumn && nColumn <= pMaster->GetArrayLastColumn();
    return false;
}

// Calls f(place, value) for each number and text cell of a sheet, its place row << 16 |
// column, its value 'N' and the number's bits or 'S' and the text.
template <class F>
void ForEachValueCell(const CExcelWorkSheet& sheet, const CExcelWorkBook& book, F f)
{
    auto number = [](double d) {
        uint64_t bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        return L"N" + std::to_wstring(bits);
    };
    for (const CExcelRecordNUMBER* p : sheet.GetNumberList())
        f(CellKey(p->GetRow(), p->GetColumn()), number(p->GetValue()));
    for (const CExcelRecordRKVALUE* p : sheet.GetRKValueList())
        f(CellKey(p->GetRow(), p->GetColumn()), number(p->GetValue()));
    for (const CExcelRecordLABELSST* p : sheet.GetLabelSSTList()) {
        bool bFound = false;
        const std::wstring text = book.GetSharedString(p->GetSSTIndex(), bFound);
        if (bFound)
            f(CellKey(p->GetRow(), p->GetColumn()), L"S" + text);
    }
}

// True when a text cannot be text as written: control characters other than tab and line
// ends, a lone surrogate, or characters that are pairs of printable ASCII bytes (8-bit text
// read as 16-bit) where the text holds two or more of them and few others above ASCII.
bool IsUnreadableText(const std::wstring& text)
{
    uint32_t nWide = 0;
    uint32_t nAsciiPairs = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const uint32_t c = static_cast<uint32_t>(text[i]);
        if (c > 0xFFFF) {
            ++nWide;  // a character beyond the first plane, already whole
            continue;
        }
        if (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D)
            return true;
        if (c >= 0xD800 && c <= 0xDBFF) {
            const uint32_t d = i + 1 < text.size() ? static_cast<uint32_t>(text[i + 1]) : 0;
            if (d < 0xDC00 || d > 0xDFFF)
                return true;
            ++i;
            continue;
        }
        if (c >= 0xDC00 && c <= 0xDFFF)
            return true;
        if (c < 0x100)
            continue;
        ++nWide;
        const uint32_t lo = c & 0xFF, hi = c >> 8;
        if (lo >= 0x20 && lo <= 0x7E && hi >= 0x20 && hi <= 0x7E)
            ++nAsciiPairs;
    }
    return nAsciiPairs >= 2 && nAsciiPairs * 4 >= nWide * 3;
}
}  // namespace

CExcelWorkSheetParser::CExcelWorkSheetParser(const std::filesystem::path& path, CExcelData* pData)
    : m_window(kWindowSize), m_pData(pData), m_path(path)
{
}

CExcelWorkSheetParser::~CExcelWorkSheetParser() = default;

bool CExcelWorkSheetParser::OpenFile()
{
    if (m_file.is_open())
        return true;
    m_file.open(m_path, std::ios::binary | std::ios::in);
    if (!m_file.is_open())
        return false;
    m_file.seekg(0, std::ios::end);
    const std::streamoff n = m_file.tellg();
    m_file.seekg(0, std::ios::beg);
    if (n < 0) {
        m_file.close();
        return false;
    }
    // Offsets are 32-bit: whatever lies beyond 4 GB is out of reach.
    m_nFileLength = std::min<uint64_t>(static_cast<uint64_t>(n), UINT32_MAX);
    return true;
}

uint32_t CExcelWorkSheetParser::RangeEndFor(uint32_t nStart) const
{
    const auto it = std::upper_bound(m_substreamStarts.begin(), m_substreamStarts.end(), nStart);
    const uint64_t nEnd = it != m_substreamStarts.end() ? *it : m_nFileLength;
    return static_cast<uint32_t>(std::min<uint64_t>(nEnd, m_nFileLength));
}

bool CExcelWorkSheetParser::ParseAll()
{
    if (m_pData == nullptr || m_pData->m_pWorkBooks == nullptr)
        return false;
    if (!OpenFile())
        return false;

    m_substreamStarts.clear();
    if (m_pData->m_pBOFList != nullptr)
        for (const CExcelBOFRecord* p = m_pData->m_pBOFList->GetHead(); p != nullptr; p = p->next)
            m_substreamStarts.push_back(p->GetStart());
    for (const CExcelWorkBook* pBook : *m_pData->m_pWorkBooks)
        m_substreamStarts.push_back(pBook->GetStreamStart());
    std::sort(m_substreamStarts.begin(), m_substreamStarts.end());
    m_substreamStarts.erase(std::unique(m_substreamStarts.begin(), m_substreamStarts.end()), m_substreamStarts.end());

    IVxProgressBar* pProgress = m_pData->m_pParseProgress;
    for (CExcelWorkBook* pBook : *m_pData->m_pWorkBooks) {
        const CExcelWorkSheetList& sheets = pBook->GetWorkSheetList();
        if (sheets.GetCount() == 0)
            continue;
        const uint64_t nLength = m_nFileLength;
        m_nRangeEnd = static_cast<uint32_t>(nLength);
        if (pProgress != nullptr) {
            pProgress->SetRange32(0, ToProgress(nLength));
            pProgress->SetPos(1);
        }
        if (nLength == 0)
            return false;
        if (ParseCheckPoint())
            return false;
        BeginWorkBook(pBook);
        bool bCancelled = false;
        for (CExcelWorkSheet* pSheet = sheets.GetHead(); pSheet != nullptr && !bCancelled; pSheet = pSheet->next) {
            // A sheet tied where its BOF was lost ends where the binding said, before the
            // next sheet whose BOF was lost too.
            uint32_t nEnd = RangeEndFor(pSheet->GetStreamStart());
            if (pSheet->GetStreamEnd() > pSheet->GetStreamStart())
                nEnd = std::min(nEnd, pSheet->GetStreamEnd());
            bCancelled = ParseCheckPoint() || !ParseSheet(pSheet, nEnd, pBook);
        }
        EndWorkBook();
        if (bCancelled)
            return false;
        DropUnreadableScanSheets(pBook);
        g_nParseProgress = static_cast<uint32_t>(nLength);
        if (pProgress != nullptr)
            pProgress->SetPos(ToProgress(nLength));
    }
    return true;
}

void CExcelWorkSheetParser::DropUnreadableScanSheets(CExcelWorkBook* pWorkBook)
{
    if (pWorkBook == nullptr)
        return;
    CExcelWorkSheetList& sheets = pWorkBook->GetWorkSheetList();
    bool bAny = false;
    for (const CExcelWorkSheet* pSheet = sheets.GetHead(); pSheet != nullptr && !bAny; pSheet = pSheet->next)
        bAny = pSheet->m_bFoundByScan;
    if (!bAny)
        return;
    std::vector<CExcelWorkSheet*> drop;
    std::vector<const CExcelWorkSheet*> before;  // the sheets read before, kept
    for (CExcelWorkSheet* pSheet = sheets.GetHead(); pSheet != nullptr; pSheet = pSheet->next) {
        std::unordered_map<uint32_t, std::wstring> cells;
        if (pSheet->m_bFoundByScan)
            ForEachValueCell(*pSheet, *pWorkBook, [&](uint32_t nKey, std::wstring value) { cells[nKey] = std::move(value); });
        if (cells.empty()) {
            before.push_back(pSheet);
            continue;
        }
        // Its text: most of its texts cannot be text.
        uint32_t nTexts = 0;
        uint32_t nUnreadable = 0;
        for (const auto& [nKey, value] : cells)
            if (value[0] == L'S') {
                ++nTexts;
                if (IsUnreadableText(value.substr(1)))
                    ++nUnreadable;
            }
        bool bDrop = nUnreadable > 0 && nUnreadable * 2 >= nTexts;
        // A repeat: its cells lie where a sheet read before has cells, and most hold the
        // same values.
        for (size_t k = 0; k < before.size() && !bDrop; ++k) {
            std::unordered_map<uint32_t, bool> shared;  // place -> same value
            ForEachValueCell(*before[k], *pWorkBook, [&](uint32_t nKey, const std::wstring& value) {
                const auto it = cells.find(nKey);
                if (it != cells.end())
                    shared[nKey] = it->second == value;
            });
            const size_t nSame = static_cast<size_t>(
                std::count_if(shared.begin(), shared.end(), [](const auto& entry) { return entry.second; }));
            bDrop = shared.size() * 10 >= cells.size() * 9 && nSame * 2 >= shared.size();
        }
        if (bDrop)
            drop.push_back(pSheet);
        else
            before.push_back(pSheet);
    }
    for (CExcelWorkSheet* pSheet : drop)
        sheets.Remove(pSheet);
}

void CExcelWorkSheetParser::BeginWorkBook(CExcelWorkBook* pWorkBook)
{
    m_pWorkBook = pWorkBook;
    m_nTableStrings = pWorkBook != nullptr ? pWorkBook->GetSSTList().GetCount() : 0;
    m_labelsPastTable.clear();
}

void CExcelWorkSheetParser::EndWorkBook()
{
    if (m_pWorkBook != nullptr && m_pWorkBook->GetSSTList().GetCount() > m_nTableStrings)
        for (CExcelRecordLABELSST* pLabel : m_labelsPastTable)
            pLabel->SetSSTIndex(UINT32_MAX);  // stays a string the table does not have
    m_labelsPastTable.clear();
    m_pWorkBook = nullptr;
}

bool CExcelWorkSheetParser::ParseSheet(CExcelWorkSheet* pSheet, uint32_t nRangeEnd, CExcelWorkBook* pWorkBook)
{
    if (ParseCheckPoint())
        return false;
    if (pSheet == nullptr || !OpenFile())
        return true;
    // Called on its own: the workbook's strings are those it has now.
    const bool bOwnWorkBook = pWorkBook != nullptr && pWorkBook != m_pWorkBook;
    if (bOwnWorkBook)
        BeginWorkBook(pWorkBook);
    const bool bDone = ReadSheet(pSheet, nRangeEnd);
    if (bOwnWorkBook)
        EndWorkBook();
    return bDone;
}

bool CExcelWorkSheetParser::ReadSheet(CExcelWorkSheet* pSheet, uint32_t nRangeEnd)
{
    m_nWindowStart = 0;
    m_nWindowLength = 0;
    m_nRangeEnd = static_cast<uint32_t>(std::min<uint64_t>(nRangeEnd, m_nFileLength));
    m_nPosition = pSheet->GetStreamStart();
    m_sharedMasters.clear();
    m_blankRows.clear();

    // 1 inside the sheet's own substream; more inside a substream nested in it.
    uint32_t nDepth = 1;
    bool bFirst = true;
    for (uint32_t nRecords = 0;; ++nRecords) {
        if ((nRecords & (kCheckPointRecords - 1)) == 0 && ParseCheckPoint())
            return false;
        uint16_t nId = 0;
        uint16_t nLength = 0;
        if (!ReadHeaderAt(m_nPosition, nId, nLength))
            break;  // the range end: no further record
        g_nParseProgress = m_nPosition;

        if (!bFirst && ((nId == kEOF && nLength == 0 && nDepth == 1) || (nId == kBOF && !IsKnownBof(nLength))) &&
            FollowedByCells(nLength)) {
            // A stray EOF, or a BOF of no substream type (damage): the sheet's rows go on
            // right after it.
        } else if (nId == kBOF) {
            uint16_t nType = 0;
            if (ReadBofType(nLength, nType) && !bFirst) {
                if (nType == kBofGlobals || nType == kBofWorksheet)
                    break;  // the next substream begins: its records are not this sheet's
                ++nDepth;
            }
        } else if (nId == kEOF && nLength == 0) {
            if (--nDepth == 0) {
                pSheet->m_bEndSeen = true;
                break;  // the sheet's own EOF
            }
        } else if (nDepth == 1 && nLength <= kMaxRecordLength && !AtMovedRun(nId, nLength)) {
            const uint32_t nBody = m_nPosition + 4;
            switch (nId) {
            case kFORMULA:
                if (nLength > 19)
                    OnFormula(pSheet, nLength);
                break;
            case kMULRK:
                if (nLength > 11)
                    OnMulRK(pSheet, nLength);
                break;
            case kCOLINFO:
                // Some writers leave out the final reserved byte or two; the fields that
                // matter (columns, width, format, options) lie in the first 10 bytes.
                if (nLength >= 10 && nLength <= 12)
                    if (const uint8_t* p = ReadBodyAt(nBody, nLength)) {
                        uint8_t body[12] = {};
                        std::memcpy(body, p, nLength);
                        pSheet->GetColInfoList().Add(new CExcelRecordCOLINFO(body));
                    }
                break;
            case kMULBLANK:
                if (nLength >= 8)
                    if (const uint8_t* p = ReadBodyAt(nBody, nLength)) {
                        const CExcelRecordMULBLANK* pRun =
                            pSheet->GetMulBlankList().Add(new CExcelRecordMULBLANK(p, nLength));
                        const uint32_t nCount = pRun->GetCount();
                        for (uint32_t c = pRun->GetFirstColumn(); c - pRun->GetFirstColumn() < nCount && c <= 255; ++c)
                            NoteCell(pRun->GetRow(), c, true);
                    }
                break;
            case kMERGEDCELLS:
                if (nLength > 1)
                    if (const uint8_t* p = ReadBodyAt(nBody, nLength))
                        pSheet->GetMergedCellsList().Add(new CExcelRecordMERGEDCELLS(p, nLength));
                break;
            case kLABELSST:
                if (nLength == 10)
                    OnLabelSST(pSheet, nLength);
                break;
            case kLABEL:
            case kRSTRING:
                if (nLength >= 9)
                    OnLabel(pSheet, nLength);
                break;
            case kBLANK:
                if (nLength == 6)
                    if (const uint8_t* p = ReadBodyAt(nBody, nLength)) {
                        pSheet->GetBlankList().Emplace(p);
                        NoteCell(CDataReader::ReadU16(p), CDataReader::ReadU16(p + 2), true);
                    }
                break;
            case kNUMBER:
                if (nLength == 14)
                    if (const uint8_t* p = ReadBodyAt(nBody, nLength)) {
                        pSheet->GetNumberList().Emplace(p);
                        NoteCell(CDataReader::ReadU16(p), CDataReader::ReadU16(p + 2), false);
                    }
                break;
            case kBOOLERR:
                if (nLength == 8)
                    if (const uint8_t* p = ReadBodyAt(nBody, nLength)) {
                        pSheet->GetBoolErrList().Emplace(p);
                        NoteCell(CDataReader::ReadU16(p), CDataReader::ReadU16(p + 2), false);
                    }
                break;
            case kROW:
                if (nLength == 16)
                    if (const uint8_t* p = ReadBodyAt(nBody, nLength))
                        pSheet->GetRowList().Add(new CExcelRecordROW(p));
                break;
            case kTABLE:
                if (nLength == 16)
                    if (const uint8_t* p = ReadBodyAt(nBody, nLength))
                        pSheet->GetMulOpTableList().Add(new CExcelRecordMulOpTable(p));
                break;
            case kRK:
                if (nLength == 10)
                    if (const uint8_t* p = ReadBodyAt(nBody, nLength)) {
                        pSheet->GetRKValueList().Emplace(p);
                        NoteCell(CDataReader::ReadU16(p), CDataReader::ReadU16(p + 2), false);
                    }
                break;
            case kQUICKTIP:
                if (nLength > 9)
                    if (const uint8_t* p = ReadBodyAt(nBody, nLength))
                        pSheet->GetQuickTipList().Add(new CExcelRecordQUICKTIP(p, nLength));
                break;
            default:
                break;  // every other record is passed over
            }
        }
        bFirst = false;

        // A record that cannot be right and is not followed by one that can: the walk has
        // lost its place (a zeroed block, a damaged length). It goes on where records parse
        // again.
        if (!MayBeRecord(nId, nLength) && !NextLooksRight(nLength)) {
            const uint32_t nAgain = Resynchronise(m_nPosition + 1);
            if (nAgain >= m_nRangeEnd) {
                m_nPosition = m_nRangeEnd;
                break;
            }
            m_nPosition = nAgain;
            continue;
        }

        const uint64_t nStep = (nLength > kMaxRecordLength ? 0u : nLength) + 4u;
        const uint64_t nNext = static_cast<uint64_t>(m_nPosition) + nStep;
        if (nNext >= m_nRangeEnd) {
            m_nPosition = m_nRangeEnd;
            break;
        }
        m_nPosition = static_cast<uint32_t>(nNext);
    }
    g_nParseProgress = m_nPosition;
    m_sharedMasters.clear();
    pSheet->m_blanksUnderValues.clear();
    for (const auto& [nRow, columns] : m_blankRows)
        for (uint32_t c = 0; c < 256; ++c)
            if (columns.underValue[c]) pSheet->m_blanksUnderValues.push_back(CellKey(nRow, c));
    std::sort(pSheet->m_blanksUnderValues.begin(), pSheet->m_blanksUnderValues.end());
    m_blankRows.clear();
    return true;
}

void CExcelWorkSheetParser::NoteCell(uint32_t nRow, uint32_t nColumn, bool bBlank)
{
    if (nColumn > 255) return;
    if (bBlank) {
        BlankColumns& columns = m_blankRows[nRow];
        columns.blankLast.set(nColumn);
        columns.underValue.reset(nColumn);
    } else if (!m_blankRows.empty()) {
        const auto it = m_blankRows.find(nRow);
        if (it != m_blankRows.end() && it->second.blankLast[nColumn]) {
            it->second.blankLast.reset(nColumn);
            it->second.underValue.set(nColumn);
        }
    }
}

bool CExcelWorkSheetParser::MayBeRecord(uint16_t nId, uint16_t nLength)
{
    // A sheet repeats a few kinds and lengths over and over: the verdict for each is
    // remembered.
    const uint32_t nKey = (static_cast<uint32_t>(nId) << 16) | nLength;
    Verdict& verdict = m_verdicts[(nKey * 2654435761u) >> (32 - kVerdictBits)];
    if (!verdict.m_bKnown || verdict.m_nKey != nKey) {
        verdict.m_nKey = nKey;
        verdict.m_bMayBe = VxMayBeBiffRecord(nId, nLength);
        verdict.m_bKnown = true;
    }
    return verdict.m_bMayBe;
}

bool CExcelWorkSheetParser::IsKnownBof(uint32_t nLength)
{
    uint16_t nType = 0;
    if (!ReadBofType(nLength, nType))
        return false;
    switch (nType) {
    case 0x0005: case 0x0006: case 0x0010: case 0x0020: case 0x0040: case 0x0100:
        return true;
    default:
        return false;
    }
}

bool CExcelWorkSheetParser::FollowedByCells(uint32_t nLength)
{
    if (nLength > kMaxRecordLength)
        return false;
    uint16_t nId = 0;
    uint16_t nNextLength = 0;
    const uint64_t nNext = static_cast<uint64_t>(m_nPosition) + 4 + nLength;
    const uint32_t nKeep = m_nPosition;
    const bool bRead = nNext <= UINT32_MAX && ReadHeaderAt(static_cast<uint32_t>(nNext), nId, nNextLength);
    m_nPosition = nKeep;
    return bRead && IsRowOrCellRecord(nId) && VxIsPlausibleBiffRecord(nId, nNextLength);
}

bool CExcelWorkSheetParser::NextLooksRight(uint32_t nLength)
{
    return LooksRightAt(static_cast<uint64_t>(m_nPosition) + 4 + (nLength > kMaxRecordLength ? 0 : nLength));
}

bool CExcelWorkSheetParser::LooksRightAt(uint64_t nAt)
{
    uint16_t nId = 0;
    uint16_t nLength = 0;
    if (nAt + 4 > m_nRangeEnd)
        return true;  // nothing follows: nothing to lose
    return ReadHeaderAt(static_cast<uint32_t>(nAt), nId, nLength) && VxIsPlausibleBiffRecord(nId, nLength);
}

uint32_t CExcelWorkSheetParser::Resynchronise(uint32_t nFrom)
{
    // The first offset from which three known records follow one another (or fewer that
    // reach the end of the range).
    for (uint64_t nAt = nFrom; nAt + 4 <= m_nRangeEnd; ++nAt) {
        if ((nAt & 0xFFFF) == 0 && ParseCheckPoint())
            return m_nRangeEnd;
        uint64_t nK = nAt;
        int nRun = 0;
        uint16_t nId = 0;
        uint16_t nLength = 0;
        while (nRun < 3 && nK + 4 <= m_nRangeEnd && ReadHeaderAt(static_cast<uint32_t>(nK), nId, nLength) &&
               VxIsPlausibleBiffRecord(nId, nLength)) {
            nK += 4u + nLength;
            ++nRun;
        }
        if (nRun >= 3 || (nRun >= 1 && nK + 4 > m_nRangeEnd))
            return static_cast<uint32_t>(nAt);
    }
    return m_nRangeEnd;
}

bool CExcelWorkSheetParser::ReadBofType(uint32_t nLength, uint16_t& nType)
{
    if (nLength < 4 || nLength > kMaxRecordLength)
        return false;
    const uint8_t* p = ReadBodyAt(m_nPosition + 4, 4);
    if (p == nullptr)
        return false;
    nType = CDataReader::ReadU16(p + 2);
    return true;
}

void CExcelWorkSheetParser::OnFormula(CExcelWorkSheet* pSheet, uint32_t nLength)
{
    const uint8_t* pBody = ReadBodyAt(m_nPosition + 4, nLength);
    if (pBody == nullptr)
        return;
    // A text result (type 0 in the cached result's typed form) comes in a STRING record.
    const bool bTextResult = pBody[12] == 0xFF && pBody[13] == 0xFF && pBody[6] == CExcelRecordFormula::ResultString;

    // FORMULA [ARRAY | SHRFMLA | TABLE] [STRING [CONTINUE...]]: what may follow a formula cell.
    uint64_t nNext = static_cast<uint64_t>(m_nPosition) + 4 + nLength;
    uint16_t nId = 0;
    uint16_t nNextLength = 0;
    uint32_t nAttachedAt = 0;
    uint16_t nAttachedId = 0;
    uint16_t nAttachedLength = 0;
    bool bGoOn = nNext <= UINT32_MAX && ReadHeaderAt(static_cast<uint32_t>(nNext), nId, nNextLength);
    if (bGoOn && (nId == kARRAY || nId == kSHRFMLA || nId == kTABLE)) {
        if (nNextLength > kMaxRecordLength) {
            bGoOn = false;  // a damaged length: its bytes would be those of later records
        } else {
            nAttachedAt = static_cast<uint32_t>(nNext) + 4;
            nAttachedId = nId;
            nAttachedLength = nNextLength;
        }
        nNext += 4 + static_cast<uint64_t>(nNextLength);
        if (bGoOn)
            bGoOn = nNext <= UINT32_MAX && ReadHeaderAt(static_cast<uint32_t>(nNext), nId, nNextLength);
    }
    // The text result, whole: a long one goes on in CONTINUE records. The STRING is the
    // cell's as much as the FORMULA is: where its bytes cannot be vouched for, the cell is
    // left out.
    std::vector<uint8_t> result;
    bool bHasResult = false;
    if (bGoOn && bTextResult && nId == kSTRING && nNextLength <= kMaxRecordLength) {
        const uint32_t nStringAt = static_cast<uint32_t>(nNext);
        if (const uint8_t* pString = ReadBodyAt(nStringAt + 4, nNextLength)) {
            ContinuedString text(pString, nNextLength);
            const uint32_t nEnd = ReadContinues(nStringAt + 4 + nNextLength, text);
            if (SpanUnsure(nStringAt, nEnd))
                return;
            result = text.Flat();
            bHasResult = true;
        }
    }

    pBody = ReadBodyAt(m_nPosition + 4, nLength);  // the window may have moved
    if (pBody == nullptr)
        return;
    CExcelRecordFormula* pFormula = pSheet->GetFormulaList().Emplace(pBody, nLength);
    NoteCell(pFormula->GetRow(), pFormula->GetColumn(), false);
    if (nAttachedId == kARRAY || nAttachedId == kSHRFMLA) {
        if (const uint8_t* pAttached = ReadBodyAt(nAttachedAt, nAttachedLength)) {
            if (nAttachedId == kARRAY)
                pFormula->AttachArray(pAttached, nAttachedLength);
            else
                pFormula->AttachSharedFormula(pAttached, nAttachedLength);
        }
    }
    if (bHasResult)
        pFormula->SetStringValue(result.data(), static_cast<uint32_t>(result.size()));

    // Tie the cells of a shared or array range to the cell that carries the range's body.
    if (pFormula->GetSharedFormula() != nullptr || pFormula->GetArray() != nullptr) {
        m_sharedMasters[CellKey(pFormula->GetRow(), pFormula->GetColumn())] = pFormula;
        const unsigned nFirstRow = pFormula->GetSharedFormula() ? pFormula->GetSharedFirstRow() : pFormula->GetArrayFirstRow();
        const unsigned nFirstColumn =
            pFormula->GetSharedFormula() ? pFormula->GetSharedFirstColumn() : pFormula->GetArrayFirstColumn();
        m_sharedMasters[CellKey(nFirstRow, nFirstColumn)] = pFormula;
    } else {
        uint16_t nBaseRow = 0;
        uint16_t nBaseColumn = 0;
        if (pFormula->GetExpBaseCell(nBaseRow, nBaseColumn)) {
            const auto it = m_sharedMasters.find(CellKey(nBaseRow, nBaseColumn));
            if (it != m_sharedMasters.end() && MasterCovers(it->second, pFormula->GetRow(), pFormula->GetColumn()))
                pFormula->SetSharedMaster(it->second);
        }
    }
}

bool CExcelWorkSheetParser::MeetsStretch(const std::vector<std::pair<uint32_t, uint32_t>>& ranges, uint32_t nLength) const
{
    return MeetsStretch(ranges, m_nPosition, static_cast<uint64_t>(m_nPosition) + 4 + nLength);
}

bool CExcelWorkSheetParser::MeetsStretch(const std::vector<std::pair<uint32_t, uint32_t>>& ranges, uint32_t nAt,
                                         uint64_t nEnd)
{
    // The first stretch that ends after the records begin (an empty one: a moved run's place
    // after their first byte) meets them when it begins before they end.
    const auto it = std::partition_point(ranges.begin(), ranges.end(),
                                         [&](const std::pair<uint32_t, uint32_t>& r) { return r.second <= nAt; });
    return it != ranges.end() && it->first < nEnd;
}

uint32_t CExcelWorkSheetParser::ReadContinues(uint32_t nAt, ContinuedString& text)
{
    uint16_t nId = 0;
    uint16_t nLength = 0;
    while (text.WantsMore() && ReadHeaderAt(nAt, nId, nLength) && nId == kCONTINUE && nLength <= kMaxRecordLength) {
        const uint8_t* p = ReadBodyAt(nAt + 4, nLength);
        if (p == nullptr)
            break;
        text.Continue(p, nLength);
        nAt += 4u + nLength;
    }
    return nAt;
}

bool CExcelWorkSheetParser::SpanUnsure(uint32_t nAt, uint32_t nEnd)
{
    if (m_pData == nullptr)
        return false;
    if (MeetsStretch(m_pData->m_movedStream, nAt, nEnd) || (m_pData->m_bMovedRun && !LooksRightAt(nEnd))) {
        ++m_pData->m_nCellsMoved;
        return true;
    }
    if (MeetsStretch(m_pData->m_unsureStream, nAt, nEnd)) {
        ++m_pData->m_nTextsUnsure;
        return true;
    }
    return false;
}

bool CExcelWorkSheetParser::AtMovedRun(uint16_t nId, uint32_t nLength)
{
    if (m_pData == nullptr || !IsRowOrCellRecord(nId) || nId == kROW || nId == 0x00D7)
        return false;
    // A value other than a text whose bytes hold LFs that CRs went back before unchecked
    // (one of a number's bytes 0D 0A lost its CR, beside another LF) is not known either:
    // the file lost a byte in its record. Texts are left out where they are read.
    const bool bText = nId == kLABEL || nId == kLABELSST || nId == kRSTRING;
    // Where the run's place is not known to the byte, a record that holds it still reads up to
    // its length (its header lies before the run), but what lies after it does not read as a
    // record: the run (or the bytes it moved) stands where the next record should begin.
    const bool bMoved = MeetsStretch(m_pData->m_movedStream, nLength) || (m_pData->m_bMovedRun && !NextLooksRight(nLength));
    if (!bMoved && (bText || !MeetsStretch(m_pData->m_unsureStream, nLength) || OwnBytesProveIt(nId, nLength)))
        return false;
    // Blanks hold no value to lose; a MULRK holds a cell per 6 bytes.
    std::uint64_t& nCount = bMoved ? m_pData->m_nCellsMoved : m_pData->m_nCellsUnsure;
    if (nId == kMULRK)
        nCount += nLength > 6 ? (nLength - 6) / 6 : 0;
    else if (nId != kBLANK && nId != kMULBLANK)
        ++nCount;
    return true;
}

bool CExcelWorkSheetParser::OwnBytesProveIt(uint16_t nId, uint32_t nLength)
{
    // A lost CR leaves an LF behind, and a CR put back goes before an LF: a body without one
    // is the source's bytes as they were. Its header is too where it gives the length its
    // kind fixes, or the one its text's count of characters fills (a CR lost before an LF of
    // the header, such as the length 10 of an RK record, would give another kind or length).
    // Followed by a record that can stand there, it is a record of the source's.
    const uint8_t* pBody = ReadBodyAt(m_nPosition + 4, nLength);
    if (pBody == nullptr || nLength > kMaxRecordLength || std::find(pBody, pBody + nLength, 0x0A) != pBody + nLength)
        return false;
    bool bFits = VxIsFixedLengthBiffRecord(nId, static_cast<uint16_t>(nLength));
    if (nId == kLABEL && nLength >= 9 && (pBody[8] & 0xFE) == 0)
        bFits = nLength == 9u + CDataReader::ReadU16(pBody + 6) * ((pBody[8] & 1) != 0 ? 2u : 1u);
    return bFits && NextLooksRight(nLength);
}

bool CExcelWorkSheetParser::TextUnsure(uint32_t nLength, bool bShared, uint32_t nIndex)
{
    if (m_pData == nullptr)
        return false;
    if (bShared && std::binary_search(m_pData->m_movedStrings.begin(), m_pData->m_movedStrings.end(), nIndex)) {
        ++m_pData->m_nCellsMoved;
        return true;
    }
    bool bUnsure = false;
    if (bShared) {
        const std::vector<uint32_t>& strings = m_pData->m_unsureStrings;
        bUnsure = std::binary_search(strings.begin(), strings.end(), nIndex);
    } else {
        bUnsure = MeetsStretch(m_pData->m_unsureStream, nLength) && !OwnBytesProveIt(kLABEL, nLength);
    }
    if (bUnsure)
        ++m_pData->m_nTextsUnsure;
    return bUnsure;
}

void CExcelWorkSheetParser::OnLabelSST(CExcelWorkSheet* pSheet, uint32_t nLength)
{
    const uint8_t* pBody = ReadBodyAt(m_nPosition + 4, nLength);
    if (pBody == nullptr)
        return;
    // A string whose CRs could not be put back with certainty is not known.
    if (TextUnsure(nLength, true, CDataReader::ReadU32(pBody + 6)))
        return;
    CExcelRecordLABELSST* pLabel = pSheet->GetLabelSSTList().Emplace(pBody);
    NoteCell(pLabel->GetRow(), pLabel->GetColumn(), false);
    if (m_pWorkBook != nullptr && pLabel->GetSSTIndex() >= m_nTableStrings)
        m_labelsPastTable.push_back(pLabel);
}

void CExcelWorkSheetParser::OnLabel(CExcelWorkSheet* pSheet, uint32_t nLength)
{
    if (m_pWorkBook == nullptr)
        return;
    const uint8_t* pBody = ReadBodyAt(m_nPosition + 4, nLength);
    if (pBody == nullptr)
        return;
    // Row, column, XF index, then the text as a BIFF8 string with a 2-byte count, whose
    // characters may go on in CONTINUE records (any formatting runs of an RSTRING follow it
    // and are left out).
    const uint16_t nRow = CDataReader::ReadU16(pBody);
    const uint16_t nColumn = CDataReader::ReadU16(pBody + 2);
    const uint16_t nXF = CDataReader::ReadU16(pBody + 4);
    ContinuedString text(pBody + 6, nLength - 6);
    const uint32_t nEnd = ReadContinues(m_nPosition + 4 + nLength, text);
    // The CONTINUE records are the cell's too (the record alone was checked before).
    if (nEnd > m_nPosition + 4 + nLength ? SpanUnsure(m_nPosition, nEnd) : TextUnsure(nLength, false, 0))
        return;
    std::u16string units = text.Units();
    units.resize(std::min(units.size(), units.find(u'\0')));  // the text ends at a zero character
    const std::vector<uint8_t> chars = WStringToUtf16Le(Utf16ToWString(units));
    CExcelSSTDataList& strings = m_pWorkBook->GetSSTList();
    const uint32_t nIndex = strings.GetCount();
    strings.Add(CExcelSSTData(0, static_cast<uint32_t>(chars.size()), chars.empty() ? nullptr : chars.data(), 1, 0, 0,
                              nullptr));
    pSheet->GetLabelSSTList().Emplace(nRow, nColumn, nXF, nIndex);
    NoteCell(nRow, nColumn, false);
}

void CExcelWorkSheetParser::OnMulRK(CExcelWorkSheet* pSheet, uint32_t nLength)
{
    const uint8_t* pBody = ReadBodyAt(m_nPosition + 4, nLength);
    if (pBody == nullptr)
        return;
    const uint16_t nRow = CDataReader::ReadU16(pBody);
    const uint16_t nFirst = CDataReader::ReadU16(pBody + 2);
    const uint16_t nLast = CDataReader::ReadU16(pBody + nLength - 2);
    // Row, first column, 6 bytes per cell, last column: the cells the body holds.
    const uint32_t nByColumns = nLast >= nFirst ? static_cast<uint32_t>(nLast - nFirst) + 1 : 0;
    const uint32_t nByLength = (nLength - 6) / 6;
    const uint32_t nCells = std::min(nByColumns, nByLength);
    for (uint32_t i = 0; i < nCells; ++i) {
        const uint8_t* pEntry = pBody + 4 + 6 * i;
        pSheet->GetRKValueList().Emplace(nRow, static_cast<uint16_t>(nFirst + i), CDataReader::ReadU16(pEntry),
                                         CDataReader::ReadU32(pEntry + 2));
        NoteCell(nRow, nFirst + i, false);
    }
}

bool CExcelWorkSheetParser::ReadHeaderAt(uint32_t nOffset, uint16_t& nId, uint16_t& nLength)
{
    if (static_cast<uint64_t>(nOffset) + 4 > m_nRangeEnd || !Fill(nOffset, 4))
        return false;
    const uint8_t* p = m_window.data() + (nOffset - m_nWindowStart);
    nId = CDataReader::ReadU16(p);
    nLength = CDataReader::ReadU16(p + 2);
    return true;
}

const uint8_t* CExcelWorkSheetParser::ReadBodyAt(uint32_t nOffset, uint32_t nLength)
{
    if (static_cast<uint64_t>(nOffset) + nLength > m_nRangeEnd || nLength > kWindowSize)
        return nullptr;
    if (nLength == 0)
        return m_window.data();  // never dereferenced by a caller that asked for 0 bytes
    if (!Fill(nOffset, nLength))
        return nullptr;
    return m_window.data() + (nOffset - m_nWindowStart);
}

bool CExcelWorkSheetParser::Fill(uint32_t nOffset, uint32_t nLength)
{
    if (nOffset >= m_nWindowStart &&
        static_cast<uint64_t>(nOffset) + nLength <= static_cast<uint64_t>(m_nWindowStart) + m_nWindowLength)
        return true;
    // A new window from nOffset: 16 KB, or what is left before the range end.
    m_nWindowStart = nOffset;
    m_nWindowLength = 0;
    if (nOffset >= m_nRangeEnd)
        return false;
    const uint32_t nWant = std::min<uint32_t>(kWindowSize, m_nRangeEnd - nOffset);
    if (nWant < nLength)
        return false;
    m_file.clear();
    m_file.seekg(static_cast<std::streamoff>(nOffset), std::ios::beg);
    m_file.read(reinterpret_cast<char*>(m_window.data()), static_cast<std::streamsize>(nWant));
    const std::streamsize nGot = m_file.gcount();
    m_nWindowLength = nGot > 0 ? static_cast<uint32_t>(nGot) : 0;
    return m_nWindowLength >= nLength;
}
