// CExcelScanFile::ScanWorkbooks: reads every workbook's globals, then ties each sheet of
// every workbook to the substream that holds its cells.
//
// How sheets find their substreams:
// 1. By stream position. A BOUNDSHEET record gives the offset of its sheet's BOF in the
//    workbook stream. When the file read is that stream (the working copy, or a file of
//    bare BIFF records) the offset is a file offset; when a compound file is read raw,
//    it is one relative to the globals BOF as long as the stream lies in one piece. The
//    base (0, or the globals start) under which the BOUNDSHEET offsets meet the most
//    worksheet BOFs of the scan is taken, and each sheet whose offset meets a BOF there
//    is tied to it. A macro sheet's BOF (which the scan does not list) is recognised in
//    the file at its offset.
// 2. By a bare offset, where a sheet's BOF (or the EOF before it) was lost. A sheet still
//    untied starts at its offset under the base (or, where no BOF met one, under the
//    base the file gives: 0 for the stream itself, the globals start for a raw file)
//    when that offset lies right after an EOF record under a base that met BOFs, or when
//    a lost BOF lies there (zeros, or a BOF's id) and a run of the sheet's records that
//    reaches its cells follows it. The records of the substream before never run over
//    such an offset: where they step over it cleanly, the offset is in their midst.
// 3. In order. Between two sheets tied before, the untied worksheets take the worksheet
//    BOFs of their workbook that no sheet has taken and that lie between those two, in
//    order (the first sheets, where there are fewer BOFs than sheets). Macro sheets never
//    take a worksheet BOF, and chart sheets make no sheet at all, so neither shifts the
//    sheets after them. An offset that two BOUNDSHEETs give vouches for neither in step 1:
//    both are tied in order.
// 4. Worksheet BOFs of a workbook that no sheet took become extra sheets "unknown%d",
//    appended to its sheet list, so that a lost BOUNDSHEET loses no cells and never
//    makes one substream read twice, but only where the substream's own records vouch
//    for it: they run whole from its BOF to its EOF, before the stream's recorded size.
//    Otherwise its cells are left out and counted. (Once read, such a sheet is dropped
//    again where it repeats a sheet read before it or its text does not read as text: see
//    the worksheet loop.)
// Every sheet's end is the next substream start (of the scan or of a tied sheet) after
// its start, clamped to the file, and, for a sheet read from its BOF whose records lost
// their EOF, the offset of a sheet tied nowhere that lies past them: the records from
// there are another sheet's, whose BOF was lost, and are left out and counted. A sheet
// tied to nothing gets start and end at the end of the file: it has no records to read.
#include "engine/biff/CExcelScanFile.h"

#include <algorithm>
#include <climits>
#include <map>
#include <cstdint>
#include <memory>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/biff/CExcelBOFRecordList.h"
#include "engine/biff/CExcelScanWorkBook.h"
#include "engine/biff/CExcelWorkBook.h"
#include "engine/biff/CExcelWorkSheet.h"
#include "engine/biff/CExcelWorkSheetList.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/CFileIO.h"
#include "engine/pipeline/ProcessStatus.h"
#include "platform/ole/InterfaceOle.h"

namespace {

constexpr uint16_t kBOFId = 0x0809;
constexpr uint16_t kBOFLength = 16;
constexpr uint16_t kTypeWorksheet = 0x0010;
constexpr uint16_t kTypeMacroSheet = 0x0040;
constexpr uint16_t kEOFId = 0x000A;
constexpr uint32_t kMaxRecordBody = 8224;
// How many records a run after a lost BOF may take to reach its cells (a sheet's
// settings, column widths and dimensions come first).
constexpr uint32_t kRunRecords = 256;
// How far such a run may reach; the search for it reads one window.
constexpr uint32_t kRunSpan = 1u << 15;

// Records that hold a row or cells.
bool IsRowOrCellRecord(uint16_t nId)
{
    switch (nId) {
    case 0x0006: case 0x0406: case 0x00BD: case 0x00BE: case 0x00D6: case 0x00FD: case 0x0201:
    case 0x0203: case 0x0204: case 0x0205: case 0x0208: case 0x027E:
        return true;
    default:
        return false;
    }
}

// Reads a file through a window, for the walks over records that tying sheets needs.
class WindowReader {
public:
    WindowReader(const std::filesystem::path& path, uint64_t nLength) : m_path(path), m_nLength(nLength) {}

    // The byte at nAt; false past the end of the file or when it cannot be read.
    bool Byte(uint64_t nAt, uint8_t& b)
    {
        if (!Fill(nAt, 1))
            return false;
        b = m_window[nAt - m_nStart];
        return true;
    }

    // Reads the window from nAt on, so that what lies within its length after nAt is read
    // without reading again.
    void HoldFrom(uint64_t nAt)
    {
        m_window.clear();
        Fill(nAt, 1);
    }

    bool Header(uint64_t nAt, uint16_t& nId, uint16_t& nLength)
    {
        if (!Fill(nAt, 4))
            return false;
        const uint8_t* p = m_window.data() + (nAt - m_nStart);
        nId = static_cast<uint16_t>(p[0] | (p[1] << 8));
        nLength = static_cast<uint16_t>(p[2] | (p[3] << 8));
        return true;
    }

private:
    // Holds a run's search: one record's length, the run's reach and a header.
    static constexpr uint64_t kWindow = 1u << 16;
    static_assert(kWindow >= kMaxRecordBody + 4 + kRunSpan + 4, "a run's search fits in one window");

    bool Fill(uint64_t nAt, uint64_t nBytes)
    {
        if (nAt + nBytes > m_nLength)
            return false;
        if (nAt >= m_nStart && nAt + nBytes <= m_nStart + m_window.size())
            return true;
        const uint64_t nCount = std::min<uint64_t>(kWindow, m_nLength - nAt);
        m_window.resize(static_cast<size_t>(nCount));
        if (!CFileIO::ReadBlock(m_window.data(), m_path, m_window.size(), nAt)) {
            m_window.clear();
            return false;
        }
        m_nStart = nAt;
        return true;
    }

    std::filesystem::path m_path;
    uint64_t m_nLength;
    std::vector<uint8_t> m_window;
    uint64_t m_nStart = 0;
};

// One sheet made from a BOUNDSHEET record, while it is being tied.
struct BoundSheet {
    CExcelWorkSheet* m_pSheet = nullptr;
    uint8_t m_nType = 0;
    uint32_t m_nPosition = 0;
    bool m_bTied = false;
    // Tied where its BOF was lost: its records are not walked from a BOF.
    bool m_bBare = false;
};

struct WorkBookState {
    CExcelWorkBook* m_pWorkBook = nullptr;
    std::vector<BoundSheet> m_sheets;
    // Positions, in the BOF list, of the worksheet entries of this workbook.
    std::vector<uint32_t> m_group;
    bool m_bHasBase = false;
    uint64_t m_nBase = 0;
};

class SheetBinder {
public:
    SheetBinder(CExcelData* pData, uint64_t nFileLength) : m_pData(pData), m_nFileLength(nFileLength)
    {
        m_path = pData->GetPathToOpen();
        m_bStreamFile = !pData->m_strWorkingCopyPath.empty();
        const CExcelBOFRecordList& list = *pData->m_pBOFList;
        for (uint32_t i = 0; i < list.GetCount(); ++i)
            m_entries.push_back(list.GetAt(i));
        m_claimed.assign(m_entries.size(), false);
        for (uint32_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i]->IsWorksheet())
                m_worksheetAt.emplace(m_entries[i]->GetStart(), i);
    }

    void Run()
    {
        BuildStates();
        // Positions first for every workbook, so that no workbook takes by order a BOF
        // that another one names by position.
        for (WorkBookState& wb : m_books) {
            if (ParseCheckPoint())
                return;
            TieByPosition(wb);
        }
        for (uint32_t w = 0; w < m_books.size(); ++w) {
            if (ParseCheckPoint())
                return;
            TieByBareOffset(m_books[w]);
            TieInOrder(m_books[w]);
            AddExtraSheets(w);
        }
        SetRanges();
    }

private:
    void BuildStates()
    {
        // The worksheet entries of each workbook-globals entry, in list order.
        std::vector<std::vector<uint32_t>> groups;
        for (uint32_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i]->IsWorkbookGlobals())
                groups.emplace_back();
            else if (m_entries[i]->IsWorksheet() && !groups.empty())
                groups.back().push_back(i);
        }
        uint32_t w = 0;
        for (CExcelWorkBook* pBook : *m_pData->m_pWorkBooks) {
            WorkBookState state;
            state.m_pWorkBook = pBook;
            if (w < groups.size())
                state.m_group = groups[w];
            for (const CExcelBoundSheetEntry& entry : pBook->m_BoundSheets.Entries()) {
                if (entry.m_nSheetIndex < 0)
                    continue;
                BoundSheet sheet;
                sheet.m_pSheet = pBook->GetWorkSheetList().GetAt(static_cast<uint32_t>(entry.m_nSheetIndex));
                sheet.m_nType = entry.m_nType;
                sheet.m_nPosition = entry.m_nPosition;
                if (sheet.m_pSheet != nullptr)
                    state.m_sheets.push_back(sheet);
            }
            m_books.push_back(std::move(state));
            ++w;
        }
    }

    // The unclaimed worksheet entry that starts at nOffset, or -1.
    int64_t WorksheetEntryAt(uint64_t nOffset) const
    {
        if (nOffset > UINT32_MAX)
            return -1;
        const auto it = m_worksheetAt.find(static_cast<uint32_t>(nOffset));
        if (it == m_worksheetAt.end() || m_claimed[it->second])
            return -1;
        return it->second;
    }

    // True when a BIFF8 BOF of a worksheet or macro sheet starts at nOffset in the file.
    bool SheetBofInFile(uint64_t nOffset) const
    {
        if (nOffset + 8 > m_nFileLength)
            return false;
        uint8_t b[8];
        if (!CFileIO::ReadBlock(b, m_path, sizeof b, nOffset))
            return false;
        const uint16_t nId = static_cast<uint16_t>(b[0] | (b[1] << 8));
        const uint16_t nLength = static_cast<uint16_t>(b[2] | (b[3] << 8));
        const uint16_t nVersion = static_cast<uint16_t>(b[4] | (b[5] << 8));
        const uint16_t nType = static_cast<uint16_t>(b[6] | (b[7] << 8));
        return nId == kBOFId && (nLength == kBOFLength || (nLength == 8 && nVersion == 0x0600)) &&
               (nType == kTypeWorksheet || nType == kTypeMacroSheet);
    }

    // True when the 4 bytes before nOffset are an EOF record.
    bool FollowsEof(uint64_t nOffset) const
    {
        if (nOffset < 4 || nOffset >= m_nFileLength)
            return false;
        uint8_t b[4];
        if (!CFileIO::ReadBlock(b, m_path, sizeof b, nOffset - 4))
            return false;
        return b[0] == 0x0A && b[1] == 0x00 && b[2] == 0x00 && b[3] == 0x00;
    }

    void Tie(BoundSheet& sheet, uint32_t nStart)
    {
        sheet.m_bTied = true;
        sheet.m_pSheet->SetStreamStart(nStart);
        m_takenStarts.insert(nStart);
    }

    void TieToEntry(BoundSheet& sheet, uint32_t nEntry)
    {
        m_claimed[nEntry] = true;
        Tie(sheet, m_entries[nEntry]->GetStart());
    }

    void TieByPosition(WorkBookState& wb)
    {
        // The working copy is the workbook stream itself: its offsets are file offsets.
        // A file read raw may hold the stream from its globals BOF on.
        std::vector<uint64_t> bases{0};
        const uint64_t nGlobals = wb.m_pWorkBook->GetStreamStart();
        if (!m_bStreamFile && nGlobals != 0)
            bases.insert(bases.begin(), nGlobals);
        uint32_t nBestHits = 0;
        for (uint64_t nBase : bases) {
            std::unordered_set<uint64_t> hits;
            for (const BoundSheet& sheet : wb.m_sheets)
                if (WorksheetEntryAt(nBase + sheet.m_nPosition) >= 0)
                    hits.insert(nBase + sheet.m_nPosition);
            if (hits.size() > nBestHits) {
                nBestHits = static_cast<uint32_t>(hits.size());
                wb.m_nBase = nBase;
                wb.m_bHasBase = true;
            }
        }
        if (!wb.m_bHasBase)
            return;
        // An offset that two BOUNDSHEETs give vouches for neither: they are tied in order.
        std::unordered_map<uint32_t, uint32_t> givers;
        for (const BoundSheet& sheet : wb.m_sheets)
            ++givers[sheet.m_nPosition];
        for (BoundSheet& sheet : wb.m_sheets) {
            if (givers[sheet.m_nPosition] > 1)
                continue;
            const uint64_t nOffset = wb.m_nBase + sheet.m_nPosition;
            const int64_t nEntry = WorksheetEntryAt(nOffset);
            if (nEntry >= 0)
                TieToEntry(sheet, static_cast<uint32_t>(nEntry));
            else if (nOffset <= UINT32_MAX && !m_takenStarts.count(static_cast<uint32_t>(nOffset)) &&
                     m_worksheetAt.find(static_cast<uint32_t>(nOffset)) == m_worksheetAt.end() && SheetBofInFile(nOffset))
                Tie(sheet, static_cast<uint32_t>(nOffset));
        }
    }

    // Between two sheets tied before (or the ends of the list), the untied worksheets take
    // the free worksheet entries of their workbook that lie between those sheets' starts, in
    // order: the order of the BOUNDSHEET records is the order of their substreams.
    void TieInOrder(WorkBookState& wb)
    {
        const size_t n = wb.m_sheets.size();
        std::map<uint64_t, uint32_t> freeEntries;
        for (uint32_t nEntry : wb.m_group)
            if (!m_claimed[nEntry])
                freeEntries.emplace(m_entries[nEntry]->GetStart(), nEntry);
        size_t i = 0;
        bool bHasLower = false;
        uint64_t nLower = 0;
        while (i < n) {
            if (ParseCheckPoint())
                return;
            if (wb.m_sheets[i].m_bTied) {
                bHasLower = true;
                nLower = wb.m_sheets[i].m_pSheet->GetStreamStart();
                ++i;
                continue;
            }
            // The untied sheets up to the next tied one.
            size_t j = i;
            std::vector<BoundSheet*> untied;
            for (; j < n && !wb.m_sheets[j].m_bTied; ++j)
                if (wb.m_sheets[j].m_nType == 0)
                    untied.push_back(&wb.m_sheets[j]);
            const uint64_t nUpper = j < n ? wb.m_sheets[j].m_pSheet->GetStreamStart() : UINT64_MAX;
            const auto first = bHasLower ? freeEntries.upper_bound(nLower) : freeEntries.begin();
            const auto last = freeEntries.lower_bound(nUpper);
            // Where there are fewer entries than sheets, the first sheets take them.
            auto it = first;
            for (BoundSheet* pSheet : untied) {
                if (nUpper <= nLower || it == last)
                    break;
                TieToEntry(*pSheet, it->second);
                it = freeEntries.erase(it);
            }
            i = j;
        }
    }

    void TieByBareOffset(WorkBookState& wb)
    {
        uint64_t nBase = wb.m_nBase;
        if (!wb.m_bHasBase)
            nBase = m_bStreamFile ? 0 : wb.m_pWorkBook->GetStreamStart();
        for (BoundSheet& sheet : wb.m_sheets) {
            if (sheet.m_bTied)
                continue;
            const uint64_t nOffset = nBase + sheet.m_nPosition;
            if (nOffset > UINT32_MAX || nOffset <= wb.m_pWorkBook->GetStreamStart() ||
                m_takenStarts.count(static_cast<uint32_t>(nOffset)) ||
                m_worksheetAt.find(static_cast<uint32_t>(nOffset)) != m_worksheetAt.end())
                continue;
            if ((wb.m_bHasBase && FollowsEof(nOffset)) || StartsAfterLostBof(nOffset)) {
                Tie(sheet, static_cast<uint32_t>(nOffset));
                sheet.m_bBare = true;
            }
        }
    }

    // The substream starts known so far, in order.
    std::vector<uint64_t> KnownStarts() const
    {
        std::vector<uint64_t> starts;
        for (const CExcelBOFRecord* pEntry : m_entries)
            starts.push_back(pEntry->GetStart());
        for (uint32_t nStart : m_takenStarts)
            starts.push_back(nStart);
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        return starts;
    }

    // True when a sheet whose BOF was lost starts at nOffset: the records of the substream
    // before it end there or break before it, a lost BOF lies there (zeros, or a BOF's id
    // with a damaged body), and after it, past any zeros, a run of records reaches the
    // sheet's rows and cells before the next substream starts.
    bool StartsAfterLostBof(uint64_t nOffset)
    {
        WindowReader reader(m_path, m_nFileLength);
        const std::vector<uint64_t> starts = KnownStarts();
        const auto after = std::upper_bound(starts.begin(), starts.end(), nOffset);
        const uint64_t nLimit = after != starts.end() ? std::min<uint64_t>(*after, m_nFileLength) : m_nFileLength;
        if (after != starts.begin()) {
            // The substream before: its records must not step over the offset.
            uint64_t nAt = *(after - 1);
            uint16_t nId = 0;
            uint16_t nLength = 0;
            for (uint32_t n = 0; nAt < nOffset; ++n) {
                if ((n & 0xFFFF) == 0 && ParseCheckPoint())
                    return false;
                if (!reader.Header(nAt, nId, nLength) || !VxMayBeBiffRecord(nId, nLength))
                    break;  // they break before it: damage, not a record that holds it
                nAt += 4u + nLength;
            }
            if (nAt > nOffset)
                return false;
        }

        uint16_t nId = 0;
        uint16_t nLength = 0;
        if (!reader.Header(nOffset, nId, nLength))
            return false;
        uint64_t nAt = nOffset;
        if (nId == kBOFId)
            nAt += 4;  // a BOF whose length or type was damaged: its body is passed over
        else if (nId != 0 || nLength != 0)
            return false;
        uint8_t b = 0;
        while (nAt < nLimit && reader.Byte(nAt, b) && b == 0)
            ++nAt;
        // Zeros may end inside a record: the run is looked for over one record's length.
        const uint64_t nSearchEnd = std::min<uint64_t>(nLimit, nAt + kMaxRecordBody + 4);
        reader.HoldFrom(nAt);
        for (uint64_t nFrom = nAt; nFrom < nSearchEnd; ++nFrom) {
            if ((nFrom & 0xFFF) == 0 && ParseCheckPoint())
                return false;
            if (RunReachesCells(reader, nFrom, nLimit))
                return true;
        }
        return false;
    }

    // True when records follow one another from nFrom (the first a known kind) and reach
    // two row or cell records, or one and the sheet's EOF, within kRunSpan bytes, before
    // nLimit and before any BOF.
    static bool RunReachesCells(WindowReader& reader, uint64_t nFrom, uint64_t nLimit)
    {
        uint64_t nAt = nFrom;
        uint32_t nCells = 0;
        for (uint32_t n = 0; n < kRunRecords && nAt + 4 <= nLimit && nAt - nFrom <= kRunSpan; ++n) {
            uint16_t nId = 0;
            uint16_t nLength = 0;
            if (!reader.Header(nAt, nId, nLength))
                return false;
            if (n == 0 ? !VxIsPlausibleBiffRecord(nId, nLength) : !VxMayBeBiffRecord(nId, nLength))
                return false;
            if (nAt + 4 + nLength > nLimit || nId == kBOFId)
                return false;
            if (nId == kEOFId)
                return nCells >= 1;
            if (IsRowOrCellRecord(nId) && ++nCells >= 2)
                return true;
            nAt += 4u + nLength;
        }
        return false;
    }

    // How the records of a substream run from its BOF at nStart: whether they reach its own
    // EOF (past the EOFs of substreams nested in it) before nLimit, without breaking or
    // meeting the BOF of another sheet or workbook; where they stopped (after that EOF, or
    // at the record they could not pass); and which of the offsets in marks a record of
    // theirs starts at.
    struct Walk {
        bool bWhole = false;
        uint64_t nStop = 0;
        std::unordered_set<uint64_t> landed;
    };

    // Calls f(at, id, length) for each record from nFrom on that may be a record and ends
    // before nLimit, until f returns false; the offset where the records stopped.
    template <class F>
    static uint64_t ForEachRecord(WindowReader& reader, uint64_t nFrom, uint64_t nLimit, F f)
    {
        uint64_t nAt = nFrom;
        for (uint32_t n = 0; nAt + 4 <= nLimit; ++n) {
            if ((n & 0xFFFF) == 0 && ParseCheckPoint())
                break;
            uint16_t nId = 0;
            uint16_t nLength = 0;
            if (!reader.Header(nAt, nId, nLength) || !VxMayBeBiffRecord(nId, nLength) || nAt + 4 + nLength > nLimit ||
                !f(nAt, nId, nLength))
                break;
            nAt += 4u + nLength;
        }
        return nAt;
    }

    Walk WalkSubstream(WindowReader& reader, uint64_t nStart, uint64_t nLimit, const std::unordered_set<uint64_t>& marks) const
    {
        Walk walk;
        uint32_t nDepth = 0;
        walk.nStop = ForEachRecord(reader, nStart, nLimit, [&](uint64_t nAt, uint16_t nId, uint16_t nLength) {
            if (marks.count(nAt))
                walk.landed.insert(nAt);
            if (nId == kBOFId) {
                uint8_t lo = 0;
                uint8_t hi = 0;
                if (nLength < 4 || !reader.Byte(nAt + 6, lo) || !reader.Byte(nAt + 7, hi))
                    return false;
                const uint16_t nType = static_cast<uint16_t>(lo | (hi << 8));
                if (nAt != nStart && (nType == 0x0005 || nType == kTypeWorksheet))
                    return false;  // another substream begins
                ++nDepth;
            } else if (nId == kEOFId && nLength == 0) {
                if (nDepth <= 1) {
                    walk.bWhole = nDepth == 1;
                    return false;
                }
                --nDepth;
            } else if (nDepth == 0) {
                return false;  // no BOF opens it
            }
            return true;
        });
        if (walk.bWhole)
            walk.nStop += 4;  // past its EOF
        return walk;
    }

    // The value cells of the records from nFrom up to nLimit, as far as they run: what is
    // left out where no sheet can be vouched for as theirs. A lost BOF may lie at nFrom
    // (zeros, or other bytes): the records are taken from where a run of them that reaches
    // cells begins, within one record's length; none when no such run begins there.
    uint64_t CellsIn(WindowReader& reader, uint64_t nFrom, uint64_t nLimit) const
    {
        uint64_t nAt = nFrom;
        uint8_t b = 0;
        while (nAt < nLimit && reader.Byte(nAt, b) && b == 0)
            ++nAt;
        const uint64_t nSearchEnd = std::min<uint64_t>(nLimit, nAt + kMaxRecordBody + 4);
        reader.HoldFrom(nAt);
        while (nAt < nSearchEnd && !RunReachesCells(reader, nAt, nLimit))
            ++nAt;
        if (nAt >= nSearchEnd)
            return 0;
        uint64_t nCells = 0;
        ForEachRecord(reader, nAt, nLimit, [&](uint64_t, uint16_t nId, uint16_t nLength) {
            switch (nId) {
            case kBOFId:
                return false;
            case 0x0006: case 0x00D6: case 0x00FD: case 0x0203: case 0x0204: case 0x0205: case 0x027E:
                ++nCells;
                break;
            case 0x00BD:  // MULRK: 6 bytes a cell
                nCells += nLength > 6 ? (nLength - 6u) / 6u : 0;
                break;
            default:
                break;
            }
            return true;
        });
        return nCells;
    }

    void AddExtraSheets(uint32_t w)
    {
        const WorkBookState& wb = m_books[w];
        CExcelWorkSheetList& sheets = wb.m_pWorkBook->GetWorkSheetList();
        for (uint32_t j = 0; j < wb.m_group.size(); ++j) {
            const uint32_t nEntry = wb.m_group[j];
            if (m_claimed[nEntry])
                continue;
            std::unique_ptr<CExcelWorkSheet> pExtra(m_pData->m_pBOFList->GetWorkSheet(j, w));
            if (pExtra == nullptr)
                continue;
            m_claimed[nEntry] = true;
            // No BOUNDSHEET names it: only its own records can vouch for it, running whole
            // from its BOF to its EOF, inside the size the directory gives the stream.
            // Otherwise it may be a copy read out of step, a piece of stream that lost its
            // end, or a stale copy in sectors past the stream's end; its cells are left out
            // and counted.
            const uint64_t nStart = m_entries[nEntry]->GetStart();
            const std::vector<uint64_t> starts = KnownStarts();
            const auto next = std::upper_bound(starts.begin(), starts.end(), nStart);
            const uint64_t nLimit = next != starts.end() ? std::min<uint64_t>(*next, m_nFileLength) : m_nFileLength;
            WindowReader reader(m_path, m_nFileLength);
            const bool bPastSize = m_bStreamFile && m_pData->m_nStreamRecordedSize != 0 &&
                                   nStart >= m_pData->m_nStreamRecordedSize;
            if (bPastSize || !WalkSubstream(reader, nStart, nLimit, {}).bWhole) {
                m_pData->m_nCellsSheetUnsure += CellsIn(reader, nStart, nLimit);
                continue;
            }
            CExcelWorkSheet* pAdded = sheets.AddCopy(pExtra.get());
            if (pAdded != nullptr) {
                pAdded->m_bFoundByScan = true;
                m_extras.push_back(pAdded);
            }
            m_takenStarts.insert(m_entries[nEntry]->GetStart());
        }
    }

    void SetRanges()
    {
        const std::vector<uint64_t> starts = KnownStarts();
        const uint32_t nFileEnd = static_cast<uint32_t>(std::min<uint64_t>(m_nFileLength, UINT32_MAX));
        auto endAfter = [&](uint32_t nStart) -> uint32_t {
            const auto it = std::upper_bound(starts.begin(), starts.end(), static_cast<uint64_t>(nStart));
            const uint64_t nEnd = it != starts.end() ? *it : m_nFileLength;
            return static_cast<uint32_t>(std::min<uint64_t>(nEnd, nFileEnd));
        };
        WindowReader reader(m_path, m_nFileLength);
        for (WorkBookState& wb : m_books)
            for (BoundSheet& sheet : wb.m_sheets) {
                if (sheet.m_bTied) {
                    const uint32_t nStart = sheet.m_pSheet->GetStreamStart();
                    uint32_t nEnd = endAfter(nStart);
                    if (!sheet.m_bBare)
                        nEnd = EndAtUntiedOffset(reader, wb, nStart, nEnd);
                    sheet.m_pSheet->SetStreamEnd(nEnd);
                } else {
                    // Nothing in the file is known to be this sheet's.
                    sheet.m_pSheet->SetStreamStart(nFileEnd);
                    sheet.m_pSheet->SetStreamEnd(nFileEnd);
                }
            }
        for (CExcelWorkSheet* pExtra : m_extras)
            pExtra->SetStreamEnd(endAfter(pExtra->GetStreamStart()));
    }

    // A sheet read from its BOF at nStart ends at nEnd, the next substream start, unless the
    // BOUNDSHEET offset of a sheet tied nowhere lies before that past its own records: after
    // its EOF, or, where its EOF was lost (its records break, or run into the next
    // substream), at a record of theirs or where they broke. Another sheet's records begin
    // there, whose own BOF was lost and which nothing tied: its cells are not this sheet's
    // and are left out, counted. An offset in the midst of a sheet whose records run whole to its EOF is
    // damage of that BOUNDSHEET and ends nothing; so do the offsets of sheets tied elsewhere,
    // and offsets under no base where they meet BOFs (a stream read from the file in pieces
    // out of order).
    uint32_t EndAtUntiedOffset(WindowReader& reader, const WorkBookState& wb, uint32_t nStart, uint32_t nEnd)
    {
        // Offsets say where a sheet begins only under a base where they meet BOFs.
        if (!wb.m_bHasBase)
            return nEnd;
        const uint64_t nBase = wb.m_nBase;
        std::unordered_set<uint64_t> offsets;
        for (const BoundSheet& other : wb.m_sheets)
            if (!other.m_bTied && nBase + other.m_nPosition > nStart && nBase + other.m_nPosition < nEnd)
                offsets.insert(nBase + other.m_nPosition);
        if (offsets.empty())
            return nEnd;
        const Walk walk = WalkSubstream(reader, nStart, nEnd, offsets);
        uint64_t nCut = nEnd;
        for (uint64_t nOffset : offsets)
            if (nOffset >= walk.nStop || (!walk.bWhole && walk.landed.count(nOffset)))
                nCut = std::min(nCut, nOffset);
        if (nCut < nEnd)
            m_pData->m_nCellsSheetUnsure += CellsIn(reader, nCut, nEnd);
        return static_cast<uint32_t>(nCut);
    }

    CExcelData* m_pData;
    uint64_t m_nFileLength;
    std::filesystem::path m_path;
    bool m_bStreamFile = false;
    std::vector<const CExcelBOFRecord*> m_entries;
    std::vector<bool> m_claimed;
    std::unordered_map<uint32_t, uint32_t> m_worksheetAt;
    std::unordered_set<uint32_t> m_takenStarts;
    std::vector<WorkBookState> m_books;
    std::vector<CExcelWorkSheet*> m_extras;
};

}  // namespace

void CExcelScanFile::ScanWorkbooks(CExcelData* pData)
{
    if (pData == nullptr || pData->m_pWorkBooks == nullptr || pData->m_pBOFList == nullptr)
        return;

    // 1. Every workbook's globals: shared strings, sheets from the BOUNDSHEET records,
    //    fonts, formats and the rest.
    for (CExcelWorkBook* pBook : *pData->m_pWorkBooks) {
        if (ParseCheckPoint())
            return;
        CExcelScanWorkBook scanner;
        scanner.ReadGlobals(pData, pBook, pBook->GetStreamStart(), pBook->GetStreamEnd());
    }
    if (ParseCheckPoint())
        return;

    // 2. The sheets' substreams.
    pData->m_nCellsSheetUnsure = 0;
    const uint64_t nFileLength = CFileIO::GetFileLength(pData->GetPathToOpen());
    SheetBinder binder(pData, nFileLength);
    binder.Run();
}
