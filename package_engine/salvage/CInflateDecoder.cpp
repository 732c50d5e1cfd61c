#include "package_engine/salvage/CInflateDecoder.h"

#include <algorithm>
#include <cstring>

namespace {

const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// One prefix code as a lookup table indexed by the next nBits bits (first bit lowest).
struct CCode {
    unsigned m_nBits = 0;
    std::vector<uint32_t> m_table; // symbol << 8 | length, or 0 for a bit pattern no code starts with

    // Builds the code from its lengths; false when the lengths are not a code a writer makes
    // (over-subscribed, or incomplete other than a single one-bit code). An empty code is allowed
    // when bEmptyOk (a block without copies).
    bool Build(const uint8_t* pLengths, std::size_t n, bool bEmptyOk)
    {
        unsigned counts[16] = {};
        for (std::size_t i = 0; i < n; ++i)
            ++counts[pLengths[i]];
        counts[0] = 0;
        int nLeft = 1;
        unsigned nMax = 0;
        for (unsigned len = 1; len <= 15; ++len) {
            nLeft <<= 1;
            nLeft -= static_cast<int>(counts[len]);
            if (nLeft < 0)
                return false;
            if (counts[len] != 0)
                nMax = len;
        }
        if (nMax == 0) {
            m_nBits = 1;
            m_table.assign(2, 0);
            return bEmptyOk;
        }
        if (nLeft > 0 && nMax != 1)
            return false;
        m_nBits = nMax;
        m_table.assign(std::size_t{1} << nMax, 0);
        unsigned next[16] = {};
        unsigned code = 0;
        for (unsigned len = 1; len <= 15; ++len) {
            code = (code + counts[len - 1]) << 1;
            next[len] = code;
        }
        for (std::size_t sym = 0; sym < n; ++sym) {
            const unsigned len = pLengths[sym];
            if (len == 0)
                continue;
            const unsigned c = next[len]++;
            unsigned rev = 0;
            for (unsigned b = 0; b < len; ++b)
                rev |= ((c >> b) & 1u) << (len - 1 - b);
            for (std::size_t k = rev; k < m_table.size(); k += std::size_t{1} << len)
                m_table[k] = static_cast<uint32_t>(sym << 8 | len);
        }
        return true;
    }
};

// Reads bits from a byte array, first bit lowest; bytes past the end read as zero.
inline uint64_t PeekBits(const unsigned char* p, std::size_t n, uint64_t nBit)
{
    const uint64_t nByte = nBit >> 3;
    uint64_t v = 0;
    if (nByte + 8 <= n) {
        std::memcpy(&v, p + nByte, 8); // little-endian hosts only (as the rest of the engine)
    } else {
        for (uint64_t i = nByte; i < n && i < nByte + 8; ++i)
            v |= uint64_t{p[i]} << (8 * (i - nByte));
    }
    return v >> (nBit & 7);
}

} // namespace

struct CInflateDecoder::CTables {
    CCode m_lit;
    CCode m_dist;
};

namespace {

std::shared_ptr<const CInflateDecoder::CTables> FixedTables()
{
    static const std::shared_ptr<const CInflateDecoder::CTables> tables = [] {
        auto t = std::make_shared<CInflateDecoder::CTables>();
        uint8_t lit[288];
        std::fill(lit, lit + 144, 8);
        std::fill(lit + 144, lit + 256, 9);
        std::fill(lit + 256, lit + 280, 7);
        std::fill(lit + 280, lit + 288, 8);
        uint8_t dist[32]; // 30 and 31 complete the code; they never occur in sound data
        std::fill(dist, dist + 32, 5);
        t->m_lit.Build(lit, 288, false);
        t->m_dist.Build(dist, 32, false);
        return std::shared_ptr<const CInflateDecoder::CTables>(t);
    }();
    return tables;
}

} // namespace

CInflateDecoder::CInflateDecoder(const unsigned char* pData, std::size_t nSize)
    : m_p(pData), m_nSize(nSize), m_nBits(uint64_t{nSize} * 8)
{
}

bool CInflateDecoder::Get(unsigned nCount, uint32_t& v)
{
    if (m_state.m_nBit + nCount > m_nBits)
        return false;
    v = nCount == 0 ? 0 : static_cast<uint32_t>(PeekBits(m_p, m_nSize, m_state.m_nBit) & ((uint64_t{1} << nCount) - 1));
    m_state.m_nBit += nCount;
    return true;
}

void CInflateDecoder::Start(uint64_t nBit, std::vector<unsigned char>& out, uint64_t nKnownFrom, bool bUnknownBefore)
{
    m_state = CState{};
    m_state.m_nBit = nBit;
    m_state.m_nOut = out.size();
    m_nKnownFrom = nKnownFrom;
    m_bUnknownBefore = bUnknownBefore;
}

void CInflateDecoder::StartInBlock(uint64_t nBit, std::shared_ptr<const CTables> pTables, bool bLastBlock,
                                   std::vector<unsigned char>& out, uint64_t nKnownFrom, bool bUnknownBefore)
{
    Start(nBit, out, nKnownFrom, bUnknownBefore);
    m_state.m_bInBlock = pTables != nullptr;
    m_state.m_bLastBlock = bLastBlock;
    m_state.m_pTables = std::move(pTables);
}

void CInflateDecoder::Restore(const CState& state, std::vector<unsigned char>& out)
{
    m_state = state;
    if (out.size() > state.m_nOut)
        out.resize(static_cast<std::size_t>(state.m_nOut));
}

std::shared_ptr<const CInflateDecoder::CTables> CInflateDecoder::ReadHeader(const unsigned char* pData,
                                                                            std::size_t nSize, uint64_t nBit,
                                                                            uint64_t& nAfter, bool& bLast)
{
    const uint64_t nBits = uint64_t{nSize} * 8;
    uint64_t at = nBit;
    const auto get = [&](unsigned nCount, uint32_t& v) {
        if (at + nCount > nBits)
            return false;
        v = static_cast<uint32_t>(PeekBits(pData, nSize, at) & ((uint64_t{1} << nCount) - 1));
        at += nCount;
        return true;
    };
    uint32_t v = 0;
    if (!get(3, v))
        return nullptr;
    bLast = (v & 1) != 0;
    if ((v >> 1) == 1) {
        nAfter = at;
        return FixedTables();
    }
    if ((v >> 1) != 2)
        return nullptr;
    uint32_t nLit = 0, nDist = 0, nCodeLen = 0;
    if (!get(5, nLit) || !get(5, nDist) || !get(4, nCodeLen))
        return nullptr;
    nLit += 257;
    nDist += 1;
    nCodeLen += 4;
    if (nLit > 286 || nDist > 30)
        return nullptr;
    static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint8_t pre[19] = {};
    for (uint32_t i = 0; i < nCodeLen; ++i) {
        if (!get(3, v))
            return nullptr;
        pre[kOrder[i]] = static_cast<uint8_t>(v);
    }
    CCode preCode;
    if (!preCode.Build(pre, 19, false))
        return nullptr;
    uint8_t lengths[286 + 30] = {};
    const std::size_t nAll = nLit + nDist;
    std::size_t k = 0;
    while (k < nAll) {
        const uint32_t e = preCode.m_table[PeekBits(pData, nSize, at) & ((uint64_t{1} << preCode.m_nBits) - 1)];
        const unsigned len = e & 0xFF;
        if (len == 0 || at + len > nBits)
            return nullptr;
        at += len;
        const uint32_t sym = e >> 8;
        if (sym < 16) {
            lengths[k++] = static_cast<uint8_t>(sym);
            continue;
        }
        uint32_t nRepeat = 0;
        uint8_t nValue = 0;
        if (sym == 16) {
            if (k == 0 || !get(2, v))
                return nullptr;
            nValue = lengths[k - 1];
            nRepeat = 3 + v;
        } else if (sym == 17) {
            if (!get(3, v))
                return nullptr;
            nRepeat = 3 + v;
        } else {
            if (!get(7, v))
                return nullptr;
            nRepeat = 11 + v;
        }
        if (k + nRepeat > nAll)
            return nullptr;
        std::fill_n(lengths + k, nRepeat, nValue);
        k += nRepeat;
    }
    if (lengths[256] == 0)
        return nullptr; // the block could not end
    auto t = std::make_shared<CTables>();
    if (!t->m_lit.Build(lengths, nLit, false) || !t->m_dist.Build(lengths + nLit, nDist, true))
        return nullptr;
    nAfter = at;
    return t;
}

CInflateDecoder::EStatus CInflateDecoder::Header(std::vector<unsigned char>& out)
{
    (void)out;
    if (m_state.m_nBit + 3 > m_nBits)
        return EStatus::InputEnd;
    const uint32_t nType = static_cast<uint32_t>(PeekBits(m_p, m_nSize, m_state.m_nBit) >> 1) & 3;
    if (nType == 0) {
        uint32_t v = 0;
        Get(3, v);
        m_state.m_bLastBlock = (v & 1) != 0;
        m_state.m_nBit = (m_state.m_nBit + 7) & ~uint64_t{7};
        uint32_t nLen = 0, nNot = 0;
        if (!Get(16, nLen) || !Get(16, nNot))
            return EStatus::InputEnd;
        if ((nLen ^ 0xFFFFu) != nNot)
            return EStatus::Error;
        m_state.m_bStored = true;
        m_state.m_nStoredLeft = nLen;
        m_state.m_pTables.reset();
        m_state.m_bInBlock = true;
        return EStatus::Running;
    }
    uint64_t nAfter = 0;
    bool bLast = false;
    auto pTables = ReadHeader(m_p, m_nSize, m_state.m_nBit, nAfter, bLast);
    if (pTables == nullptr)
        return nType == 3 ? EStatus::Error : (m_state.m_nBit + 1024 > m_nBits ? EStatus::InputEnd : EStatus::Error);
    m_state.m_nBit = nAfter;
    m_state.m_bLastBlock = bLast;
    m_state.m_bStored = false;
    m_state.m_pTables = std::move(pTables);
    m_state.m_bInBlock = true;
    return EStatus::Running;
}

CInflateDecoder::EStatus CInflateDecoder::Run(std::vector<unsigned char>& out, uint64_t nUntil,
                                              void (*pOnSymbol)(void*, const CState&), void* pContext)
{
    for (;;) {
        if (out.size() >= nUntil)
            return EStatus::Running;
        m_state.m_nOut = out.size();
        if (pOnSymbol != nullptr)
            pOnSymbol(pContext, m_state);
        if (!m_state.m_bInBlock) {
            const EStatus s = Header(out);
            if (s != EStatus::Running)
                return s;
            continue;
        }
        if (m_state.m_bStored) {
            if (m_state.m_nStoredLeft == 0) {
                m_state.m_bInBlock = false;
                if (m_state.m_bLastBlock)
                    return EStatus::StreamEnd;
                continue;
            }
            const uint64_t nByte = m_state.m_nBit >> 3;
            if (nByte >= m_nSize)
                return EStatus::InputEnd;
            const std::size_t nTake = static_cast<std::size_t>(std::min<uint64_t>(
                {m_state.m_nStoredLeft, m_nSize - nByte, nUntil - out.size()}));
            out.insert(out.end(), m_p + nByte, m_p + nByte + nTake);
            m_state.m_nBit += uint64_t{nTake} * 8;
            m_state.m_nStoredLeft -= static_cast<uint32_t>(nTake);
            continue;
        }
        const CTables& t = *m_state.m_pTables;
        const uint64_t v = PeekBits(m_p, m_nSize, m_state.m_nBit);
        const uint32_t e = t.m_lit.m_table[v & ((uint64_t{1} << t.m_lit.m_nBits) - 1)];
        const unsigned len = e & 0xFF;
        if (len == 0)
            return EStatus::Error;
        if (m_state.m_nBit + len > m_nBits)
            return EStatus::InputEnd;
        const uint32_t sym = e >> 8;
        if (sym < 256) {
            m_state.m_nBit += len;
            out.push_back(static_cast<unsigned char>(sym));
            continue;
        }
        if (sym == 256) {
            m_state.m_nBit += len;
            m_state.m_bInBlock = false;
            m_state.m_pTables.reset();
            if (m_state.m_bLastBlock) {
                m_state.m_nOut = out.size();
                return EStatus::StreamEnd;
            }
            continue;
        }
        if (sym > 285)
            return EStatus::Error;
        // A copy: length, then distance. Nothing changes until the whole symbol has been read.
        uint64_t at = m_state.m_nBit + len;
        const unsigned nLenExtra = kLengthExtra[sym - 257];
        const uint32_t nLength =
            kLengthBase[sym - 257] + static_cast<uint32_t>((v >> len) & ((uint64_t{1} << nLenExtra) - 1));
        at += nLenExtra;
        const uint64_t d = PeekBits(m_p, m_nSize, at);
        const uint32_t ed = t.m_dist.m_table[d & ((uint64_t{1} << t.m_dist.m_nBits) - 1)];
        const unsigned dlen = ed & 0xFF;
        if (dlen == 0)
            return EStatus::Error;
        const uint32_t dsym = ed >> 8;
        if (dsym >= 30)
            return EStatus::Error;
        const unsigned nDistExtra = kDistExtra[dsym];
        const uint64_t nDist = kDistBase[dsym] + ((d >> dlen) & ((uint64_t{1} << nDistExtra) - 1));
        at += dlen + nDistExtra;
        if (at > m_nBits)
            return EStatus::InputEnd;
        const uint64_t nHave = out.size();
        if (nDist > nHave && !m_bUnknownBefore)
            return EStatus::Error;
        m_state.m_nBit = at;
        for (uint32_t i = 0; i < nLength; ++i) {
            const uint64_t nPos = out.size();
            if (nDist > nPos || nPos - nDist < m_nKnownFrom)
                out.push_back(kUnknownByte);
            else
                out.push_back(out[static_cast<std::size_t>(nPos - nDist)]);
        }
    }
}
