#include "engine/pipeline/CFilePaser.h"

#include <algorithm>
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

namespace {

bool Overlaps(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges, std::uint64_t from, std::uint64_t to) {
    const auto it = std::partition_point(ranges.begin(), ranges.end(), [&](const auto& r) { return r.second <= from; });
    return it != ranges.end() && it->first < to;
}

// The shared strings of the stream's first string table whose bytes (from their header to
// their last byte, over CONTINUE records) reach into the given stretches, by index in order;
// where the table's strings cannot be followed, every string from there on (the reader does
// not know where they begin either).
std::vector<std::uint32_t> StringsIn(const std::vector<std::uint8_t>& s, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges) {
    std::vector<std::uint32_t> out;
    const std::size_t n = s.size();
    auto u16 = [&](std::size_t p) { return static_cast<std::uint32_t>(s[p] | (s[p + 1] << 8)); };
    std::size_t p = 0;
    while (p + 4 <= n && u16(p) != 0x00FC) p += 4 + u16(p + 2);
    if (p + 4 + 8 > n) return out;
    // The table's records: [body, end) each.
    std::vector<std::pair<std::size_t, std::size_t>> records;
    for (std::size_t r = p; r + 4 <= n && (r == p || u16(r) == 0x003C); r += 4 + u16(r + 2))
        records.push_back({r + 4, std::min(n, r + 4 + u16(r + 2))});
    const std::uint32_t unique = static_cast<std::uint32_t>(u16(p + 8) | (u16(p + 10) << 16));
    std::size_t rec = 0, at = records[0].first + 8;
    // Moves at to the next record's body where the current one is done; false at the end.
    auto next = [&]() {
        while (rec < records.size() && at >= records[rec].second) {
            if (++rec == records.size()) return false;
            at = records[rec].first;
        }
        return rec < records.size();
    };
    // No more strings than the table's bytes can hold.
    std::size_t bytes = 0;
    for (const auto& r : records) bytes += r.second - r.first;
    const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::uint64_t>(unique, bytes / 3 + 1));
    auto lostFrom = [&](std::uint32_t i) {
        for (; i < count; ++i) out.push_back(i);
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!next() || at + 3 > records[rec].second) {
            lostFrom(i);
            break;
        }
        const std::size_t first = at;
        const std::uint32_t chars = u16(at);
        std::uint8_t flags = s[at + 2];
        at += 3;
        std::uint64_t tail = 0;
        if ((flags & 8) && at + 2 <= records[rec].second) tail += 4ull * u16(at), at += 2;
        if ((flags & 4) && at + 4 <= records[rec].second) tail += u16(at) | (static_cast<std::uint64_t>(u16(at + 2)) << 16), at += 4;
        // The characters, going on in the next record after its byte of flags.
        std::uint32_t left = chars;
        while (left > 0) {
            if (at >= records[rec].second) {
                if (!next()) break;
                flags = s[at++];
            }
            const std::size_t unit = (flags & 1) ? 2 : 1;
            const std::size_t take = std::min<std::size_t>(left, (records[rec].second - at) / unit);
            if (take == 0 && at < records[rec].second) break;
            at += take * unit;
            left -= static_cast<std::uint32_t>(take);
        }
        while (tail > 0 && next()) {
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(tail, records[rec].second - at));
            at += take;
            tail -= take;
        }
        if (left > 0 || tail > 0) {
            lostFrom(i);
            break;
        }
        if (Overlaps(ranges, first, at)) out.push_back(i);
    }
    return out;
}

}  // namespace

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
    m_pData->m_unsureStream.clear();
    m_pData->m_unsureStrings.clear();
    m_pData->m_nTextsUnsure = 0;
    m_pData->m_nCellsUnsure = 0;
    m_pData->m_movedStream.clear();
    m_pData->m_movedStrings.clear();
    m_pData->m_nCellsMoved = 0;
    m_pData->m_bMovedRun = false;
    m_pData->m_nStreamRecordedSize = 0;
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
    // Texts whose CRs went back where nothing could tell before which of their LFs are not
    // known: their cells are left out.
    m_pData->m_unsureStream = ole.GetUnsureStreamRanges();
    m_pData->m_unsureStrings.clear();
    m_pData->m_nTextsUnsure = 0;
    m_pData->m_nCellsUnsure = 0;
    std::vector<std::uint8_t> stream;
    if (!m_pData->m_unsureStream.empty() && ole.ReadWorkbookStream(stream))
        m_pData->m_unsureStrings = StringsIn(stream, m_pData->m_unsureStream);
    // Records at a moved run's place are not known either; the string table's reader tells
    // which of its strings that costs.
    m_pData->m_movedStream = ole.GetMovedRunStreamRanges();
    m_pData->m_bMovedRun = ole.HasMovedRun();
    m_pData->m_nStreamRecordedSize = ole.GetWorkbookRecordedSize();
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
        default:
            // A file of no workbook, or of the other kind, is told so as every road tells it.
            if (std::wstring wrong = VxWrongKindReason(m_pData->GetSourcePath()); !wrong.empty()) {
                m_pData->ReportParseFailure(wrong);
                return false;
            }
            break;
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
