#include "engine/biff/CExcelScanFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "engine/biff/BofCandidateFilter.h"
#include "engine/biff/CExcelBOFRecordList.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/ProcessStatus.h"
#include "platform/filedata/VxFileData.h"

namespace {

// The bytes a candidate needs: record id, record length, BIFF version, substream type.
constexpr uint32_t kBOFHeaderBytes = 8;
constexpr uint16_t kBOFRecordId = 0x0809;
constexpr uint16_t kBOFLength = 16;
// Some writers give a BIFF8 BOF only its first 8 bytes (version and substream type, build
// and year); the version word then says BIFF8.
constexpr uint16_t kBOFShortLength = 8;
constexpr uint16_t kBiff8Version = 0x0600;
constexpr uint16_t kBiff5Version = 0x0500;
constexpr uint16_t kTypeWorkbookGlobals = 0x0005;
constexpr uint16_t kTypeWorksheet = 0x0010;

// The scan reads the file in blocks of this size and looks at the cancel flag and moves the
// progress position once per step.
constexpr uint32_t kScanBlock = 1u << 20;
constexpr uint32_t kCheckStep = 1u << 16;

// A regular file opened read-only. Anything else (a folder, a device, a pipe) does not open.
class CReadOnlyFile {
public:
    explicit CReadOnlyFile(const std::filesystem::path& path) {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (m_fd < 0) return;
        struct stat st {};
        if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        // Offsets in the model are 32-bit: a larger file is read up to that limit.
        m_nLength = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), UINT32_MAX));
    }
    ~CReadOnlyFile() {
        if (m_fd >= 0) ::close(m_fd);
    }
    CReadOnlyFile(const CReadOnlyFile&) = delete;
    CReadOnlyFile& operator=(const CReadOnlyFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // Where data begins at or after offset (a file system that keeps holes tells).
    uint64_t NextData(uint64_t offset) const { return VxNextDataStretch(m_fd, offset, m_nLength).dataAt; }
    uint32_t GetLength() const { return m_nLength; }

    // Reads up to n bytes at offset; returns the count read (short at the end of the file).
    size_t ReadAt(uint64_t offset, uint8_t* pBuffer, size_t n) const {
        size_t done = 0;
        while (done < n) {
            ssize_t got = ::pread(m_fd, pBuffer + done, n - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        return done;
    }

private:
    int m_fd = -1;
    uint32_t m_nLength = 0;
};

int ToProgress(uint64_t value) { return static_cast<int>(std::min<uint64_t>(value, INT_MAX)); }

void SetRange(CExcelData* pData, uint64_t upper) {
    if (pData->m_pParseProgress != nullptr) pData->m_pParseProgress->SetRange32(0, ToProgress(upper));
}

void SetPos(CExcelData* pData, uint64_t pos) {
    if (pData->m_pParseProgress != nullptr) pData->m_pParseProgress->SetPos(ToProgress(pos));
}

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

bool CExcelScanFile::ScanFile(CExcelData* pData) {
    if (pData == nullptr) return false;
    CReadOnlyFile file(m_strPath);
    if (!file.IsOpen()) {
        pData->ReportParseFailure(L"error code 0x01 : Fail to open source file");
        return false;
    }
    const uint32_t nLength = file.GetLength();
    SetRange(pData, nLength / 2);
    SetPos(pData, 1);
    if (ParseCheckPoint()) return false;

    CExcelBOFRecordList& list = *pData->m_pBOFList;
    bool bWorkBookFound = false;
    m_bFoundBiff8 = false;
    m_nOlderBiff = 0;
    // The BOF of a BIFF2, BIFF3 or BIFF4 file opens it: record id 0x0009, 0x0209 or 0x0409.
    {
        uint8_t first[4] = {};
        if (file.ReadAt(0, first, sizeof first) == sizeof first && first[0] == 0x09 && first[2] >= 4 && first[2] <= 8 &&
            first[3] == 0) {
            if (first[1] == 0x00) m_nOlderBiff = 2;
            else if (first[1] == 0x02) m_nOlderBiff = 3;
            else if (first[1] == 0x04) m_nOlderBiff = 4;
        }
    }

    // The BOFs of a globals or worksheet substream found, and their types.
    std::vector<uint32_t> found;
    std::vector<uint16_t> types;
    // Every offset where a BOF header still fits is a candidate, up to the end of the file.
    // Each block is read with the few bytes after it, so that a header that straddles two
    // blocks is seen whole.
    if (nLength >= kBOFHeaderBytes) {
        const uint64_t nLastCandidate = nLength - kBOFHeaderBytes;
        std::vector<uint8_t> block(kScanBlock + kBOFHeaderBytes);
        for (uint64_t base = 0; base <= nLastCandidate; base += kScanBlock) {
            // A hole reads as zeros, where no header begins: the scan goes on where data does.
            if (const uint64_t nData = file.NextData(base); nData > base) {
                if (nData > nLastCandidate) break;
                base = nData;
            }
            const size_t nGot = file.ReadAt(base, block.data(), block.size());
            // Candidates of this block whose header lies in what was read.
            const uint64_t nEnd = std::min<uint64_t>(base + kScanBlock, nLastCandidate + 1);
            const size_t nCandidates = static_cast<size_t>(
                std::min<uint64_t>(nEnd - base, nGot >= kBOFHeaderBytes ? nGot - kBOFHeaderBytes + 1 : 0));
            for (size_t stepStart = 0; stepStart < nCandidates; stepStart += kCheckStep) {
                if (ParseCheckPoint()) return false;
                g_nParseProgress = static_cast<uint32_t>((base + stepStart) / 2);
                const size_t stepEnd = std::min<size_t>(stepStart + kCheckStep, nCandidates);
                size_t k = stepStart;
                while (k < stepEnd) {
                    const void* pHit = std::memchr(block.data() + k, 0x09, stepEnd - k);
                    if (pHit == nullptr) break;
                    k = static_cast<size_t>(static_cast<const uint8_t*>(pHit) - block.data());
                    const uint8_t* p = block.data() + k;
                    const uint16_t nBofLength = U16(p + 2);
                    if (U16(p) == kBOFRecordId && nBofLength == kBOFShortLength && U16(p + 4) == kBiff5Version &&
                        (U16(p + 6) == kTypeWorkbookGlobals || U16(p + 6) == kTypeWorksheet))
                        m_nOlderBiff = 5;
                    if (U16(p) == kBOFRecordId &&
                        (nBofLength == kBOFLength || (nBofLength == kBOFShortLength && U16(p + 4) == kBiff8Version))) {
                        const uint16_t nType = U16(p + 6);
                        if (nType == kTypeWorkbookGlobals || nType == kTypeWorksheet) {
                            found.push_back(static_cast<uint32_t>(base + k));
                            types.push_back(nType);
                        }
                    }
                    ++k;
                }
            }
            if (nGot < block.size()) break;  // the file ended early (it shrank meanwhile)
        }
    }
    // Bytes of a BOF inside a record that the stream's own record chain walks over are that
    // record's content, not a substream start.
    const std::vector<uint32_t> starts = BofCandidateFilter::Keep(
        found, nLength, [&file](uint64_t nOffset, uint8_t* p, size_t n) { return file.ReadAt(nOffset, p, n); });
    if (ParseCheckPoint()) return false;
    for (size_t k = 0, s = 0; k < found.size() && s < starts.size(); ++k) {
        if (found[k] != starts[s]) continue;  // left out
        ++s;
        m_bFoundBiff8 = true;
        if (types[k] == kTypeWorkbookGlobals) {
            list.Add(CExcelBOFRecord(kBOFTypeWorkbookGlobals, found[k]));
            bWorkBookFound = true;
        } else {
            if (!bWorkBookFound) {
                list.Add(CExcelBOFRecord(kBOFTypeWorkbookGlobals, 0));
                bWorkBookFound = true;
            }
            list.Add(CExcelBOFRecord(kBOFTypeWorksheet, found[k]));
            ++g_ProcessStatus.m_nSheets;
        }
    }
    // A file without any BOF is read as one workbook-globals substream from offset 0.
    if (!bWorkBookFound) list.Add(CExcelBOFRecord(kBOFTypeWorkbookGlobals, 0));

    g_nParseProgress = nLength / 2;
    SetPos(pData, nLength / 2);
    SetSubstreamEnds(pData);
    return !g_bParseCancelRequested.load();
}

bool CExcelScanFile::SetSubstreamEnds(CExcelData* pData) {
    if (pData == nullptr || ParseCheckPoint()) return false;
    CReadOnlyFile file(m_strPath);
    if (!file.IsOpen()) {
        pData->ReportParseFailure(L"error code 0x02 : Fail to open source file");
        return false;
    }
    CExcelBOFRecordList& list = *pData->m_pBOFList;
    if (list.IsEmpty()) return false;
    const uint32_t nLength = file.GetLength();
    const uint32_t nFirst = std::min(list.GetHead()->m_nStart, nLength);
    SetRange(pData, nLength - nFirst);
    SetPos(pData, 1);
    if (ParseCheckPoint()) return false;
    for (CExcelBOFRecord* p = list.GetHead(); p != nullptr; p = p->next) {
        if (g_bParseCancelRequested.load()) return false;
        // A substream ends where the next one starts, and never past the end of the file.
        const uint32_t nEnd = p->next != nullptr ? p->next->m_nStart : nLength;
        p->m_nEnd = std::min(nEnd, nLength);
        g_nParseProgress = 0;
    }
    g_nParseProgress = nLength - nFirst;
    SetPos(pData, nLength - nFirst);
    return true;
}
