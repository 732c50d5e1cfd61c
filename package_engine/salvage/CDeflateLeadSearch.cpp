#include "package_engine/salvage/CDeflateLeadSearch.h"

#include <zlib.h>

#include <array>

namespace {

constexpr unsigned kClOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
constexpr uint64_t kHeaderBits = 17; // last-block bit, type, and the three counts
constexpr unsigned kMaxCodes = 286 + 30;
constexpr std::size_t kTrialPiece = 65536;

class CSearch {
public:
    CSearch(const unsigned char* pRest, std::size_t nRest, unsigned nLost, uint64_t nSize, uint32_t nCrc,
            uint64_t& nWork)
        : m_pRest(pRest), m_nRest(nRest), m_nLostBits(uint64_t{nLost} * 8), m_nSize(nSize), m_nCrc(nCrc),
          m_nWork(nWork), m_lead(nLost, 0)
    {
    }

    void Run()
    {
        Fixed();
        // Longer code-length codes first: text mostly needs most of the code-length symbols.
        for (uint32_t nClen = 16; nClen-- > 0 && !Done();) {
            for (uint32_t nLast = 0; nLast < 2 && !Done(); ++nLast) {
                if (!Fits(0, 1, nLast) || !Fits(1, 2, 2))
                    continue;
                Set(0, 1, nLast);
                Set(1, 2, 2);
                const unsigned n = nClen + 4;
                // Every lost bit must lie in a field the search builds.
                if (kHeaderBits + 3 * n < m_nLostBits || !Fits(13, 4, nClen))
                    continue;
                Set(13, 4, nClen);
                m_nCl = n;
                m_lengths.fill(0);
                // The contribution of the lengths that are present, from each entry on.
                m_known.fill(0);
                m_free.fill(0);
                for (unsigned i = n; i-- > 0;) {
                    m_known[i] = m_known[i + 1];
                    m_free[i] = m_free[i + 1];
                    const uint64_t nBit = kHeaderBits + 3 * i;
                    if (nBit >= m_nLostBits)
                        m_known[i] += Contribution(Read(nBit, 3));
                    else
                        ++m_free[i];
                    // The lengths the bits present allow this entry.
                    m_allowed[i] = 0;
                    for (uint32_t v = 0; v < 8; ++v)
                        if (Fits(nBit, 3, v))
                            m_allowed[i] = static_cast<uint8_t>(m_allowed[i] | (1u << v));
                }
                Entry(0, 0);
            }
        }
    }

    // A first block with the fixed codes (a short part's): the lost bits after its header are its
    // first symbols, each way they can be tried while they are few.
    void Fixed()
    {
        if (m_nLostBits > 3 + kMaxFixedBits)
            return;
        for (uint32_t nLast = 0; nLast < 2 && !Done(); ++nLast) {
            if (!Fits(0, 1, nLast) || !Fits(1, 2, 1))
                continue;
            Set(0, 1, nLast);
            Set(1, 2, 1);
            const unsigned nFree = static_cast<unsigned>(m_nLostBits - 3);
            for (uint32_t v = 0; v < (1u << nFree) && !Done(); ++v) {
                Set(3, nFree, v);
                Verify();
            }
        }
    }

    static constexpr unsigned kMaxFixedBits = 13;

    bool m_bFound = false;
    bool m_bOutOfWork = false;
    std::vector<unsigned char> Lead() const { return m_lead; }

private:
    bool Done() const { return m_bFound || m_bOutOfWork; }
    bool Charge(uint64_t n)
    {
        if (m_nWork < n) {
            m_nWork = 0;
            m_bOutOfWork = true;
            return false;
        }
        m_nWork -= n;
        return true;
    }
    static uint32_t Contribution(uint32_t nLength) { return nLength == 0 ? 0 : 128u >> nLength; }

    // The bit at nBit of the stream (lost bits as the candidate has them), or -1 past its end.
    int Bit(uint64_t nBit) const
    {
        if (nBit < m_nLostBits)
            return (m_lead[nBit >> 3] >> (nBit & 7)) & 1;
        nBit -= m_nLostBits;
        if ((nBit >> 3) >= m_nRest)
            return -1;
        return (m_pRest[nBit >> 3] >> (nBit & 7)) & 1;
    }
    uint32_t Read(uint64_t nBit, unsigned nCount) const
    {
        uint32_t v = 0;
        for (unsigned i = 0; i < nCount; ++i)
            v |= static_cast<uint32_t>(Bit(nBit + i) == 1) << i;
        return v;
    }
    // True when v agrees with every bit of the field that is present.
    bool Fits(uint64_t nBit, unsigned nCount, uint32_t v) const
    {
        for (unsigned i = 0; i < nCount; ++i)
            if (nBit + i >= m_nLostBits && Bit(nBit + i) != static_cast<int>((v >> i) & 1))
                return false;
        return true;
    }
    void Set(uint64_t nBit, unsigned nCount, uint32_t v)
    {
        for (unsigned i = 0; i < nCount; ++i, ++nBit)
            if (nBit < m_nLostBits) {
                const unsigned char mask = static_cast<unsigned char>(1u << (nBit & 7));
                m_lead[nBit >> 3] = static_cast<unsigned char>(((v >> i) & 1) ? (m_lead[nBit >> 3] | mask)
                                                                               : (m_lead[nBit >> 3] & ~mask));
            }
    }

    // Chooses the length of code-length symbol i of the order; nSum: the code space taken so far
    // (in 1/128).
    void Entry(unsigned i, uint32_t nSum)
    {
        if (Done() || !Charge(1))
            return;
        // The space left must be made of the lengths still to choose, each a power of two.
        if (nSum + m_known[i] > 128)
            return;
        const uint32_t nLeft = 128 - nSum - m_known[i];
        if (static_cast<uint32_t>(__builtin_popcount(nLeft & 127u)) + 2 * (nLeft >> 7) > m_free[i])
            return;
        if (i == m_nCl) {
            Lengths();
            return;
        }
        for (uint32_t v = 0; v < 8 && !Done(); ++v) {
            if ((m_allowed[i] >> v & 1) == 0)
                continue;
            m_lengths[kClOrder[i]] = static_cast<uint8_t>(v);
            Entry(i + 1, nSum + Contribution(v));
        }
        m_lengths[kClOrder[i]] = 0;
    }

    // The code-length code is complete: the code lengths are read with it from the bits present.
    void Lengths()
    {
        std::array<uint16_t, 8> counts{};
        std::array<uint16_t, 19> symbols{};
        for (unsigned s = 0; s < 19; ++s)
            ++counts[m_lengths[s]];
        std::array<uint16_t, 8> offsets{};
        for (unsigned l = 1; l < 7; ++l)
            offsets[l + 1] = static_cast<uint16_t>(offsets[l] + counts[l]);
        for (unsigned s = 0; s < 19; ++s)
            if (m_lengths[s] != 0)
                symbols[offsets[m_lengths[s]]++] = static_cast<uint16_t>(s);
        uint64_t nBit = kHeaderBits + 3 * m_nCl;
        std::array<uint8_t, kMaxCodes + 138> codes{};
        std::array<bool, kMaxCodes + 1> boundary{};
        unsigned nCodes = 0;
        boundary[0] = true;
        uint32_t nLitSpace = 0; // the space the first 257 codes take, all literal/length codes
        while (nCodes < kMaxCodes) {
            if (!Charge(1))
                return;
            // One symbol of the canonical code, its bits taken most significant first.
            int nSymbol = -1;
            int nCode = 0, nFirst = 0, nIndex = 0;
            for (unsigned l = 1; l <= 7; ++l) {
                const int b = Bit(nBit++);
                if (b < 0)
                    break;
                nCode |= b;
                const int nCount = counts[l];
                if (nCode - nCount < nFirst) {
                    nSymbol = symbols[static_cast<std::size_t>(nIndex + (nCode - nFirst))];
                    break;
                }
                nIndex += nCount;
                nFirst = (nFirst + nCount) << 1;
                nCode <<= 1;
            }
            if (nSymbol < 0)
                break;
            unsigned nRepeat = 1;
            uint8_t nValue = static_cast<uint8_t>(nSymbol);
            if (nSymbol == 16) {
                if (nCodes == 0)
                    break;
                nValue = codes[nCodes - 1];
                nRepeat = 3 + Read(nBit, 2);
                nBit += 2;
            } else if (nSymbol == 17) {
                nValue = 0;
                nRepeat = 3 + Read(nBit, 3);
                nBit += 3;
            } else if (nSymbol == 18) {
                nValue = 0;
                nRepeat = 11 + Read(nBit, 7);
                nBit += 7;
            }
            if (nCodes + nRepeat > kMaxCodes)
                break;
            for (unsigned r = 0; r < nRepeat; ++r, ++nCodes) {
                codes[nCodes] = nValue;
                if (nCodes < 257 && nValue != 0)
                    nLitSpace += 32768u >> nValue;
            }
            boundary[nCodes] = true;
            // A literal/length code over-full already, or one without the end of block: no candidate.
            if (nLitSpace > 32768 || (nCodes > 256 && codes[256] == 0))
                return;
        }
        // The space each code takes (in 1/32768) and the codes used, summed up to each place.
        std::array<uint32_t, kMaxCodes + 1> space{};
        std::array<uint16_t, kMaxCodes + 1> used{};
        for (unsigned j = 0; j < nCodes; ++j) {
            space[j + 1] = space[j] + (codes[j] == 0 ? 0 : 32768u >> codes[j]);
            used[j + 1] = static_cast<uint16_t>(used[j] + (codes[j] != 0));
        }
        for (unsigned nLit = 257; nLit <= 286 && !Done(); ++nLit) {
            if (nLit > nCodes || space[nLit] != 32768 || codes[256] == 0 || !Fits(3, 5, nLit - 257))
                continue;
            for (unsigned nDist = 1; nDist <= 30 && !Done(); ++nDist) {
                const unsigned nTotal = nLit + nDist;
                if (nTotal > nCodes || !boundary[nTotal] || !Fits(8, 5, nDist - 1))
                    continue;
                const uint32_t nDistSpace = space[nTotal] - space[nLit];
                const unsigned nDistUsed = used[nTotal] - used[nLit];
                if (nDistSpace != 32768 && nDistSpace != 0 && !(nDistSpace == 16384 && nDistUsed == 1))
                    continue;
                Set(3, 5, nLit - 257);
                Set(8, 5, nDist - 1);
                for (unsigned i = 0; i < m_nCl; ++i)
                    Set(kHeaderBits + 3 * i, 3, m_lengths[kClOrder[i]]);
                Verify();
            }
        }
    }

    // Inflates the candidate whole: it stands when it gives exactly the recorded size and CRC-32.
    void Verify()
    {
        z_stream z{};
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
            return;
        std::vector<unsigned char> out(kTrialPiece);
        uLong nCrc = crc32(0L, Z_NULL, 0);
        uint64_t nOut = 0;
        bool bRest = false;
        z.next_in = m_lead.data();
        z.avail_in = static_cast<uInt>(m_lead.size());
        for (;;) {
            if (z.avail_in == 0 && !bRest) {
                bRest = true;
                z.next_in = const_cast<unsigned char*>(m_pRest);
                z.avail_in = static_cast<uInt>(m_nRest);
            }
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            const int nRet = inflate(&z, Z_NO_FLUSH);
            const std::size_t nGot = out.size() - z.avail_out;
            nCrc = crc32_z(nCrc, out.data(), nGot);
            nOut += nGot;
            if (nOut > m_nSize || !Charge(nGot + 1))
                break;
            if (nRet == Z_STREAM_END) {
                m_bFound = bRest && z.avail_in == 0 && nOut == m_nSize && static_cast<uint32_t>(nCrc) == m_nCrc;
                break;
            }
            if (nRet != Z_OK || (nGot == 0 && z.avail_in == 0 && bRest))
                break;
        }
        inflateEnd(&z);
    }

    const unsigned char* m_pRest;
    std::size_t m_nRest;
    uint64_t m_nLostBits;
    uint64_t m_nSize;
    uint32_t m_nCrc;
    uint64_t& m_nWork;
    std::vector<unsigned char> m_lead;
    unsigned m_nCl = 0;
    std::array<uint8_t, 19> m_lengths{};
    std::array<uint32_t, 20> m_known{};
    std::array<uint32_t, 20> m_free{};
    std::array<uint8_t, 20> m_allowed{};
};

} // namespace

CDeflateLeadSearch::CResult CDeflateLeadSearch::Search(const unsigned char* pRest, std::size_t nRest, unsigned nLost,
                                                       uint64_t nSize, uint32_t nCrc, uint64_t& nWork)
{
    CResult result;
    if (nLost == 0 || nLost > kMaxLost || nRest == 0 || nRest > UINT32_MAX)
        return result;
    CSearch search(pRest, nRest, nLost, nSize, nCrc, nWork);
    search.Run();
    result.m_bFound = search.m_bFound;
    result.m_bOutOfWork = search.m_bOutOfWork;
    if (result.m_bFound)
        result.m_lead = search.Lead();
    return result;
}
