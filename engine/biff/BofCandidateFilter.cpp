#include "engine/biff/BofCandidateFilter.h"

#include <algorithm>

#include "engine/pipeline/ProcessStatus.h"
#include "platform/ole/InterfaceOle.h"

namespace {

// Record headers of the file, read a block at a time.
class HeaderWindow {
public:
    HeaderWindow(const BofCandidateFilter::Reader& read, uint64_t nLength) : m_read(read), m_nLength(nLength) {}

    // The header at nAt; false when no whole header lies there.
    bool At(uint64_t nAt, uint16_t& nId, uint16_t& nBody)
    {
        if (nAt + 4 > m_nLength)
            return false;
        if (nAt < m_nStart || nAt + 4 > m_nStart + m_block.size()) {
            m_block.resize(static_cast<size_t>(std::min<uint64_t>(kBlock, m_nLength - nAt)));
            m_block.resize(m_read(nAt, m_block.data(), m_block.size()));
            m_nStart = nAt;
            if (m_block.size() < 4)
                return false;
        }
        const uint8_t* p = m_block.data() + (nAt - m_nStart);
        nId = static_cast<uint16_t>(p[0] | (p[1] << 8));
        nBody = static_cast<uint16_t>(p[2] | (p[3] << 8));
        return true;
    }
    uint64_t Length() const { return m_nLength; }

private:
    static constexpr uint64_t kBlock = 1u << 20;
    const BofCandidateFilter::Reader& m_read;
    uint64_t m_nLength;
    uint64_t m_nStart = 0;
    std::vector<uint8_t> m_block;
};

// True when the two records after nAt can stand there (or the file ends before them, right
// after a record).
bool FollowedByRecords(HeaderWindow& w, uint64_t nAt)
{
    for (int k = 0; k < 2; ++k) {
        if (nAt == w.Length())
            return true;
        uint16_t nId = 0;
        uint16_t nBody = 0;
        if (!w.At(nAt, nId, nBody) || !VxIsPlausibleBiffRecord(nId, nBody))
            return false;
        nAt += 4u + nBody;
    }
    return true;
}

}  // namespace

std::vector<uint32_t> BofCandidateFilter::Keep(const std::vector<uint32_t>& candidates, uint64_t nLength, const Reader& read)
{
    std::vector<uint32_t> kept;
    HeaderWindow w(read, nLength);
    size_t i = 0;  // the first candidate not decided
    uint64_t nWalk = 0;
    for (uint32_t nRecords = 0;;) {
        uint64_t nAt = nWalk;
        for (;; ++nRecords) {
            if ((nRecords & 0xFFFF) == 0 && ParseCheckPoint())
                return {};
            // A candidate the chain reaches is a record of its own.
            while (i < candidates.size() && candidates[i] <= nAt)
                kept.push_back(candidates[i++]);
            uint16_t nId = 0;
            uint16_t nBody = 0;
            if (!w.At(nAt, nId, nBody) || !VxIsPlausibleBiffRecord(nId, nBody))
                break;
            const uint64_t nEnd = nAt + 4u + nBody;
            // A BOF that overlaps the header read here: the chain and the BOF cannot both be
            // right, and the chain vouches for nothing.
            if (i < candidates.size() && candidates[i] < nAt + 4)
                break;
            if (i < candidates.size() && candidates[i] < nEnd) {
                if (!FollowedByRecords(w, nEnd))
                    break;
                while (i < candidates.size() && candidates[i] < nEnd)
                    ++i;  // the bytes of a BOF inside this record's body
            }
            nAt = nEnd;
        }
        if (i == candidates.size())
            return kept;
        nWalk = candidates[i];  // the walk starts again at the next BOF
    }
}
