#include "engine/biff/CExcelScanWorkBook.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "engine/biff/CExcelWorkBook.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/ProcessStatus.h"
#include "platform/ole/InterfaceOle.h"

namespace {

constexpr uint16_t kEOF = 0x000A;
constexpr uint16_t kEXTERNSHEET = 0x0017;
constexpr uint16_t kDATEMODE = 0x0022;
constexpr uint16_t kWINDOW1 = 0x003D;
constexpr uint16_t kFONT = 0x0031;
constexpr uint16_t kCONTINUE = 0x003C;
constexpr uint16_t kBOUNDSHEET = 0x0085;
constexpr uint16_t kPALETTE = 0x0092;
constexpr uint16_t kXF = 0x00E0;
constexpr uint16_t kSST = 0x00FC;
constexpr uint16_t kSUPBOOK = 0x01AE;
constexpr uint16_t kSTYLE = 0x0293;
constexpr uint16_t kFORMAT = 0x041E;

// Reads up to n bytes at nOffset; the count read.
size_t ReadFromFile(int nFile, uint8_t* p, size_t n, uint64_t nOffset)
{
    size_t nDone = 0;
    while (nDone < n) {
        const ssize_t nGot = ::pread(nFile, p + nDone, n - nDone, static_cast<off_t>(nOffset + nDone));
        if (nGot < 0 && errno == EINTR)
            continue;
        if (nGot <= 0)
            break;
        nDone += static_cast<size_t>(nGot);
    }
    return nDone;
}

int ToProgress(uint64_t n)
{
    return static_cast<int>(std::min<uint64_t>(n, INT_MAX));
}

}  // namespace

CExcelScanWorkBook::CExcelScanWorkBook() = default;

size_t CExcelScanWorkBook::ReadAt(int nFile, uint8_t* p, size_t n, uint64_t nOffset) const
{
    if (!m_range.empty() && nOffset >= m_nHeldFrom && nOffset + n <= m_nHeldFrom + m_range.size()) {
        std::copy_n(m_range.data() + (nOffset - m_nHeldFrom), n, p);
        return n;
    }
    return ReadFromFile(nFile, p, n, nOffset);
}

bool CExcelScanWorkBook::HeaderAt(uint64_t nOffset, uint16_t& nId, uint16_t& nLength) const
{
    if (nOffset < m_nHeldFrom || nOffset + 4 > m_nHeldFrom + m_range.size())
        return false;
    const uint8_t* q = m_range.data() + (nOffset - m_nHeldFrom);
    nId = static_cast<uint16_t>(q[0] | (q[1] << 8));
    nLength = static_cast<uint16_t>(q[2] | (q[3] << 8));
    return true;
}

uint64_t CExcelScanWorkBook::Resynchronise(uint64_t nFrom) const
{
    const uint64_t nEnd = m_nHeldFrom + m_range.size();
    for (uint64_t nAt = nFrom; nAt + 4 <= nEnd; ++nAt) {
        uint64_t nK = nAt;
        int nRun = 0;
        uint16_t nId = 0;
        uint16_t nLength = 0;
        while (nRun < 3 && HeaderAt(nK, nId, nLength) && VxIsPlausibleBiffRecord(nId, nLength)) {
            nK += 4u + nLength;
            ++nRun;
        }
        if (nRun >= 3 || (nRun >= 1 && nK + 4 > nEnd))
            return nAt;
    }
    return m_nRangeEnd;
}

CExcelScanWorkBook::~CExcelScanWorkBook() = default;

std::vector<CUnicode::Anchor> CExcelScanWorkBook::StringAnchors(uint64_t nAfter) const
{
    constexpr uint16_t kEXTSST = 0x00FF;
    std::vector<CUnicode::Anchor> anchors;
    // The EXTSST record follows the table, perhaps after a few records that damage made of
    // its last CONTINUE records.
    uint64_t nAt = nAfter;
    uint16_t nId = 0;
    uint16_t nLength = 0;
    for (int k = 0; k < 16 && HeaderAt(nAt, nId, nLength) && nId != kEXTSST; ++k)
        nAt += 4u + nLength;
    if (nId != kEXTSST || nLength < 10 || nAt + 4 + nLength > m_nHeldFrom + m_range.size())
        return anchors;
    const uint8_t* p = m_range.data() + (nAt + 4 - m_nHeldFrom);
    const uint32_t nPerBucket = static_cast<uint32_t>(p[0] | (p[1] << 8));
    if (nPerBucket == 0)
        return anchors;
    for (uint32_t k = 0; 2 + 8ull * k + 8 <= nLength; ++k) {
        const uint8_t* e = p + 2 + 8 * k;
        // The string's stream position and its offset in its record (some writers give
        // the record's position instead).
        const uint64_t nString = static_cast<uint32_t>(e[0] | (e[1] << 8) | (e[2] << 16)) | (static_cast<uint64_t>(e[3]) << 24);
        const uint32_t nInRecord = static_cast<uint32_t>(e[4] | (e[5] << 8));
        if (nInRecord < 4)
            continue;
        for (const uint64_t nRecord : {nString - nInRecord, nString}) {
            // The part of the merged record that begins at that stream position.
            auto part = std::lower_bound(m_parts.begin(), m_parts.end(), nRecord,
                                         [](const std::pair<uint64_t, uint32_t>& q, uint64_t v) { return q.first < v; });
            if (part != m_parts.end() && part->first == nRecord) {
                anchors.push_back({k * nPerBucket, part->second + (nInRecord - 4ull)});
                break;
            }
        }
    }
    return anchors;
}

std::vector<std::pair<uint64_t, uint64_t>> CExcelScanWorkBook::MovedStretches(
    const std::vector<std::pair<uint32_t, uint32_t>>& stream, uint64_t nEnd) const
{
    std::vector<std::pair<uint64_t, uint64_t>> out;
    if (m_parts.empty())
        return out;
    // A stream offset as an offset of the merged record: a byte of a record header stands
    // for the first byte of that record's body.
    auto merged = [&](uint64_t nAt) {
        auto part = std::upper_bound(m_parts.begin(), m_parts.end(), nAt,
                                     [](uint64_t v, const std::pair<uint64_t, uint32_t>& q) { return v < q.first; });
        --part;
        return part->second + (nAt > part->first + 4 ? nAt - part->first - 4 : 0);
    };
    for (const auto& [nFrom, nTo] : stream) {
        // Only the stretches that meet the record's own bytes.
        if (nTo < m_parts.front().first || nFrom >= nEnd || (nFrom == nTo && nFrom <= m_parts.front().first + 4))
            continue;
        const uint64_t nBegin = merged(std::max<uint64_t>(nFrom, m_parts.front().first));
        const uint64_t nStop = nFrom == nTo ? nBegin : merged(std::min<uint64_t>(nTo, nEnd));
        out.push_back({nBegin, std::max(nBegin, nStop)});
    }
    return out;
}

uint64_t CExcelScanWorkBook::ReadRecord(int nFile, uint64_t nPosition)
{
    m_pCurrent.reset();
    m_pOffsets = std::make_unique<CExcelContinueRecordOffsetList>();

    const uint64_t nLimit = m_nRangeEnd;
    auto available = [nLimit](uint64_t nFrom, uint64_t nWanted) -> uint64_t {
        return nFrom >= nLimit ? 0 : std::min<uint64_t>(nWanted, nLimit - nFrom);
    };

    // The record itself: header and body, as far as the range holds it.
    uint8_t header[4] = {0, 0, 0, 0};
    ReadAt(nFile, header, static_cast<size_t>(available(nPosition, 4)), nPosition);
    uint32_t nLength = static_cast<uint32_t>(header[2] | (header[3] << 8));
    if (nLength > kMaxRecordLength)
        nLength = 0;
    std::vector<uint8_t> bytes(4 + static_cast<size_t>(nLength), 0);
    std::copy(header, header + 4, bytes.begin());
    const size_t nBody = ReadAt(nFile, bytes.data() + 4, static_cast<size_t>(available(nPosition + 4, nLength)), nPosition + 4);
    bytes.resize(4 + nBody);
    m_pCurrent = std::make_unique<CExcelRawRecordData>(bytes.data(), static_cast<uint32_t>(bytes.size()));
    m_parts.assign(1, {nPosition, 4u});
    nPosition += 4ull + nLength;

    // The CONTINUE records that follow it. Every byte of their bodies is kept; where each
    // body begins, and its first byte, go to the offset list (a string split by a
    // CONTINUE resumes with an option byte there, which only the SST reader takes out).
    while (!ParseCheckPoint()) {
        uint8_t next[4];
        if (available(nPosition, 4) < 4 || ReadAt(nFile, next, 4, nPosition) < 4)
            break;
        if ((next[0] | (next[1] << 8)) != kCONTINUE)
            break;
        uint32_t nContinue = static_cast<uint32_t>(next[2] | (next[3] << 8));
        if (nContinue > kMaxRecordLength)
            nContinue = 0;
        const uint64_t nHeader = nPosition;
        std::vector<uint8_t> body(nContinue, 0);
        body.resize(ReadAt(nFile, body.data(), static_cast<size_t>(available(nPosition + 4, nContinue)), nPosition + 4));
        nPosition += 4ull + nContinue;
        if (body.empty())
            continue;  // nothing to merge; the next record follows right after the header
        CExcelRawRecordData part(body.data(), static_cast<uint32_t>(body.size()));
        const uint32_t nBefore = m_pCurrent->GetSize();
        if (m_pCurrent->Append(part)) {
            m_pOffsets->Add(nBefore, body[0]);
            m_parts.emplace_back(nHeader, nBefore);
        }
    }
    return nPosition;
}

void CExcelScanWorkBook::ReadGlobals(CExcelData* pData, CExcelWorkBook* pWorkBook, uint32_t nStart, uint32_t nEnd)
{
    if (pData == nullptr || pWorkBook == nullptr)
        return;
    int nFile;
    do {
        nFile = ::open(pData->GetPathToOpen().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (nFile < 0 && errno == EINTR);
    if (nFile < 0)
        return;
    struct stat st {};
    if (::fstat(nFile, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(nFile);
        return;
    }
    const uint64_t nFileLength = static_cast<uint64_t>(st.st_size);
    SetRange(nStart, static_cast<uint32_t>(std::min<uint64_t>(nEnd, nFileLength)));

    IVxProgressBar* pProgress = pData->m_pParseProgress;
    if (pProgress != nullptr) {
        pProgress->SetRange32(0, ToProgress(m_nRangeEnd));
        pProgress->SetPos(1);
    }

    // The globals are read whole once; records are cut out of them.
    m_range.clear();
    m_nHeldFrom = nStart;
    if (m_nRangeEnd > nStart) {
        m_range.resize(m_nRangeEnd - nStart);
        m_range.resize(ReadFromFile(nFile, m_range.data(), m_range.size(), nStart));
    }

    uint64_t nPosition = nStart;
    while (nPosition < m_nRangeEnd) {
        if (ParseCheckPoint())
            break;
        g_nParseProgress = static_cast<uint32_t>(nPosition);
        // A record that cannot be right, followed by none that can: the walk has lost its
        // place (zeros, a damaged length) and goes on where known records parse again.
        uint16_t nHereId = 0;
        uint16_t nHereLength = 0;
        uint16_t nNextId = 0;
        uint16_t nNextLength = 0;
        if (nPosition > nStart && HeaderAt(nPosition, nHereId, nHereLength) && !VxMayBeBiffRecord(nHereId, nHereLength)) {
            const uint64_t nNext = nPosition + 4 + (nHereLength > kMaxRecordLength ? 0 : nHereLength);
            if (nNext + 4 <= m_nRangeEnd && !(HeaderAt(nNext, nNextId, nNextLength) && VxIsPlausibleBiffRecord(nNextId, nNextLength))) {
                nPosition = Resynchronise(nPosition + 1);
                continue;
            }
        }
        nPosition = ReadRecord(nFile, nPosition);
        const uint16_t nId = m_pCurrent->GetRecordType();
        if (nId == kEOF)
            break;
        switch (nId) {
        case kEXTERNSHEET:
            m_pCurrent->BuildExternSheet(pWorkBook->GetExternSheetList());
            break;
        case kFONT:
            m_pCurrent->BuildFont(pData, pWorkBook);
            break;
        case kBOUNDSHEET:
            m_pCurrent->BuildBoundSheet(pWorkBook->GetWorkSheetList(), &pWorkBook->m_BoundSheets);
            break;
        case kPALETTE:
            m_pCurrent->BuildPalette(pData, pWorkBook);
            break;
        case kXF:
            m_pCurrent->BuildXF(pData, pWorkBook);
            break;
        case kSST: {
            const std::vector<CUnicode::Anchor> anchors = StringAnchors(nPosition);
            const std::vector<std::pair<uint64_t, uint64_t>> moved = MovedStretches(pData->m_movedStream, nPosition);
            std::vector<uint32_t> lost;
            m_pCurrent->BuildSharedStrings(pWorkBook->GetSSTList(), m_pOffsets.get(), &anchors,
                                           pData->m_movedStream.empty() ? nullptr : &moved, &lost);
            std::vector<uint32_t>& known = pData->m_movedStrings;
            known.insert(known.end(), lost.begin(), lost.end());
            std::sort(known.begin(), known.end());
            known.erase(std::unique(known.begin(), known.end()), known.end());
            break;
        }
        case kSUPBOOK:
            m_pCurrent->BuildSupBook(pData, pWorkBook);
            break;
        case kSTYLE:
            m_pCurrent->BuildStyle(pData, pWorkBook);
            break;
        case kFORMAT:
            m_pCurrent->BuildFormat(pData, pWorkBook);
            break;
        case kDATEMODE:
            m_pCurrent->BuildDateMode(pWorkBook);
            break;
        case kWINDOW1:
            m_pCurrent->BuildWindow1(pWorkBook);
            break;
        default:
            break;
        }
    }

    g_nParseProgress = m_nRangeEnd;
    if (pProgress != nullptr)
        pProgress->SetPos(ToProgress(m_nRangeEnd));
    std::vector<uint8_t>().swap(m_range);
    ::close(nFile);
}
