/*
 * Recovers text from a raw deflate stream that damage has broken partway through. Decode runs zlib
 * block by block, passes its output to a sink and notes the bit where each block begins. When
 * inflate fails, or when output before any restart runs past nTrustedBytes, FindBlockStart scans
 * forward bit by bit from that block's start. It looks for a dynamic block whose header is sound,
 * which decodes whole as text through a window filled with kUnknownByte, and after which another
 * sound header follows. Decoding restarts there behind one kUnknownByte mark, and may restart
 * again until the stream ends, the data or limit runs out, or no block is found.
 */
#include "package_engine/salvage/CDeflateResync.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace {

// Deflate's largest back-reference distance; presetting this many unknown bytes lets references
// into text before a restart decode as marks.
constexpr std::size_t kWindow = 32768;
// Size of each output chunk taken from inflate in Decode.
constexpr std::size_t kPiece = 65536;
// How far past the start of the failed block the next block start is looked for.
constexpr uint64_t kMaxSearchBits = uint64_t{1} << 21; // 256 KiB of input
// A block found by the search must decode to at least this much text.
constexpr std::size_t kMinBlockOutput = 256;

// Follows deflate's bit order: bits come from each byte starting at its least significant bit, and
// the first bit read becomes the lowest bit of a multi-bit field.
class CBitReader {
public:
    CBitReader(const unsigned char* p, std::size_t n, uint64_t nBit) : m_p(p), m_nBits(uint64_t{n} * 8), m_nAt(nBit) {}
    bool Get(unsigned nCount, uint32_t& v)
    {
        // Fails without moving when fewer than nCount bits remain, so reads never pass the end of
        // the data.
        if (m_nAt + nCount > m_nBits)
            return false;
        v = 0;
        for (unsigned i = 0; i < nCount; ++i, ++m_nAt)
            v |= static_cast<uint32_t>((m_p[m_nAt >> 3] >> (m_nAt & 7)) & 1) << i;
        return true;
    }
    // Reads one symbol of a canonical code given by its lengths (bits taken most significant first).
    bool Symbol(const std::vector<uint8_t>& lengths, const std::vector<uint16_t>& counts,
                const std::vector<uint16_t>& sorted, uint32_t& nSymbol)
    {
        // Canonical decoding, one bit per length: for lengths {A:1, B:2, C:2}, sorted is [A,B,C];
        // bit 1 gives nCode 1, not below nFirst 0, so nIndex 1, nFirst 2, nCode 2; bit 0 keeps
        // nCode 2, and 2-2 < 2 picks sorted[1+0] = B.
        int nCode = 0, nFirst = 0, nIndex = 0;
        // counts.size() is one past the longest length, so at most that many bits are read before
        // failing.
        for (std::size_t len = 1; len < counts.size(); ++len) {
            uint32_t bit = 0;
            if (!Get(1, bit))
                return false;
            nCode |= static_cast<int>(bit);
            const int nCount = counts[len];
            if (nCode - nCount < nFirst) {
                nSymbol = sorted[static_cast<std::size_t>(nIndex + (nCode - nFirst))];
                return true;
            }
            nIndex += nCount;
            nFirst += nCount;
            nFirst <<= 1;
            nCode <<= 1;
        }
        (void)lengths;
        return false;
    }

private:
    const unsigned char* m_p;
    uint64_t m_nBits;
    uint64_t m_nAt;
};

// True when the lengths form a complete prefix code (or the single one-bit code zlib accepts).
bool CompleteCode(const uint8_t* pLengths, std::size_t n, unsigned nMaxLength, std::vector<uint16_t>* pCounts = nullptr,
                  std::vector<uint16_t>* pSorted = nullptr)
{
    // Callers keep every length within nMaxLength: code-length entries are 3-bit fields (at most
    // 7) and literal/distance lengths come from symbols below 16.
    std::vector<uint16_t> counts(nMaxLength + 1, 0);
    for (std::size_t i = 0; i < n; ++i)
        ++counts[pLengths[i]];
    // A zero length means the symbol is unused, so it takes no code space.
    counts[0] = 0;
    // nLeft is the number of codes still free at the current length; for lengths {1,2,2} it goes
    // 2-1=1, then 2-2=0, which makes the code complete.
    int nLeft = 1;
    unsigned nMax = 0;
    for (unsigned len = 1; len <= nMaxLength; ++len) {
        nLeft <<= 1;
        nLeft -= counts[len];
        if (nLeft < 0)
            return false; // over-subscribed
        if (counts[len] != 0)
            nMax = len;
    }
    if (nMax == 0)
        return false;
    // Only one code of length 1 may leave space free; any other shortfall is rejected.
    if (nLeft > 0 && nMax != 1)
        return false; // incomplete
    if (pCounts != nullptr && pSorted != nullptr) {
        // offsets[len] is where symbols of length len begin, so sorted lists symbols by length and
        // then by index, the order Symbol walks.
        std::vector<uint16_t> offsets(nMaxLength + 2, 0);
        for (unsigned len = 1; len <= nMaxLength; ++len)
            offsets[len + 1] = static_cast<uint16_t>(offsets[len] + counts[len]);
        pSorted->assign(n, 0);
        for (std::size_t i = 0; i < n; ++i)
            if (pLengths[i] != 0)
                (*pSorted)[offsets[pLengths[i]]++] = static_cast<uint16_t>(i);
        *pCounts = counts;
    }
    return true;
}

// The header of a dynamic block at nBit: the code-length code and both codes must be sound.
bool SoundDynamicHeader(const unsigned char* p, std::size_t n, uint64_t nBit)
{
    CBitReader in(p, n, nBit);
    uint32_t v = 0;
    // Bit 0 is the final-block flag, which may be either value; bits 1-2 must give type 2,
    // dynamic.
    if (!in.Get(3, v) || (v >> 1) != 2)
        return false;
    uint32_t nLit = 0, nDist = 0, nCodeLen = 0;
    if (!in.Get(5, nLit) || !in.Get(5, nDist) || !in.Get(4, nCodeLen))
        return false;
    nLit += 257;
    nDist += 1;
    nCodeLen += 4;
    // The 5-bit fields could give 288 and 32; deflate allows at most 286 and 30.
    if (nLit > 286 || nDist > 30)
        return false;
    // The order in which code-length-code lengths are sent; those past nCodeLen stay zero.
    static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint8_t pre[19] = {};
    for (uint32_t i = 0; i < nCodeLen; ++i) {
        if (!in.Get(3, v))
            return false;
        pre[kOrder[i]] = static_cast<uint8_t>(v);
    }
    std::vector<uint16_t> counts, sorted;
    if (!CompleteCode(pre, 19, 7, &counts, &sorted))
        return false;
    std::vector<uint8_t> lengths(nLit + nDist, 0);
    std::vector<uint8_t> preLengths(pre, pre + 19);
    std::size_t k = 0;
    while (k < lengths.size()) {
        uint32_t sym = 0;
        if (!in.Symbol(preLengths, counts, sorted, sym))
            return false;
        if (sym < 16) {
            lengths[k++] = static_cast<uint8_t>(sym);
            continue;
        }
        uint32_t nRepeat = 0;
        uint8_t nValue = 0;
        // Symbol 16 repeats the previous length 3-6 times, so it needs an entry before it; 17 and
        // 18 leave nValue at zero, writing 3-10 and 11-138 zeros.
        if (sym == 16) {
            if (k == 0 || !in.Get(2, v))
                return false;
            nValue = lengths[k - 1];
            nRepeat = 3 + v;
        } else if (sym == 17) {
            if (!in.Get(3, v))
                return false;
            nRepeat = 3 + v;
        } else {
            if (!in.Get(7, v))
                return false;
            nRepeat = 11 + v;
        }
        // A repeat may run from literal lengths into distance lengths but not past both.
        if (k + nRepeat > lengths.size())
            return false;
        std::fill_n(lengths.begin() + static_cast<std::ptrdiff_t>(k), nRepeat, nValue);
        k += nRepeat;
    }
    if (lengths[256] == 0)
        return false; // a block must be able to end
    // Each code is checked on its own; a distance code with every length zero fails, because
    // CompleteCode needs at least one code.
    return CompleteCode(lengths.data(), nLit, 15) && CompleteCode(lengths.data() + nLit, nDist, 15);
}

// The header of the block after a block that ended at nBit: a block found at a wrong place ends
// at a place where no sound header follows.
bool SoundNextHeader(const unsigned char* p, std::size_t n, uint64_t nBit)
{
    CBitReader in(p, n, nBit);
    uint32_t v = 0;
    if (!in.Get(3, v))
        return false;
    switch (v >> 1) {
    case 0: { // stored: LEN and NLEN at the next byte boundary
        // A stored header's 3 bits are padded to a byte boundary: nBit 13 uses bits 13-15, so LEN
        // starts at byte 2.
        const uint64_t nByte = (nBit + 3 + 7) / 8;
        if (nByte + 4 > n)
            return false;
        const unsigned nLen = p[nByte] | (p[nByte + 1] << 8);
        const unsigned nNot = p[nByte + 2] | (p[nByte + 3] << 8);
        // NLEN must be the one's complement of LEN.
        return (nLen ^ 0xFFFFu) == nNot;
    }
    case 1:
        return true; // fixed codes: nothing to check
    case 2:
        return SoundDynamicHeader(p, n, nBit);
    default:
        return false;
    }
}

// A raw inflater that starts at a bit offset, with an unknown window.
class CInflater {
public:
    // Negative window bits select raw deflate with no wrapper or check value.
    CInflater() { m_bOk = inflateInit2(&m_strm, -MAX_WBITS) == Z_OK; }
    ~CInflater()
    {
        if (m_bOk)
            inflateEnd(&m_strm);
    }
    CInflater(const CInflater&) = delete;
    CInflater& operator=(const CInflater&) = delete;

    bool Start(const unsigned char* p, std::size_t n, uint64_t nBit, bool bUnknownWindow)
    {
        if (!m_bOk || inflateReset(&m_strm) != Z_OK)
            return false;
        if (bUnknownWindow) {
            // Built once and shared by every Start.
            static const std::vector<unsigned char> kUnknown(kWindow, CDeflateResync::kUnknownByte);
            if (inflateSetDictionary(&m_strm, kUnknown.data(), static_cast<uInt>(kUnknown.size())) != Z_OK)
                return false;
        }
        std::size_t nByte = static_cast<std::size_t>(nBit >> 3);
        const unsigned nSkip = static_cast<unsigned>(nBit & 7);
        if (nByte >= n)
            return false;
        if (nSkip != 0) {
            // The bits of the partial byte above nSkip are primed into zlib's bit buffer; for nBit
            // 13, 3 bits (p[1] >> 5) are primed and input starts at byte 2.
            if (inflatePrime(&m_strm, static_cast<int>(8 - nSkip), p[nByte] >> nSkip) != Z_OK)
                return false;
            ++nByte;
        }
        m_p = p;
        m_strm.next_in = const_cast<unsigned char*>(p + nByte);
        m_strm.avail_in = static_cast<uInt>(std::min<std::size_t>(n - nByte, UINT32_MAX));
        return true;
    }
    // The bit offset of the next bit to be read (valid at a block boundary).
    uint64_t BitPosition() const
    {
        // The low three bits of data_type are the bits fetched but not yet used; right after Start
        // at bit 13, next_in is p+2 with 3 bits held, giving 16-3 = 13.
        return static_cast<uint64_t>(m_strm.next_in - m_p) * 8 - static_cast<uint64_t>(m_strm.data_type & 7);
    }
    z_stream m_strm{};

private:
    bool m_bOk = false;
    const unsigned char* m_p = nullptr;
};

bool LooksLikeText(const unsigned char* p, std::size_t n)
{
    std::size_t nBad = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        // Unknown marks count as text, since decoding through the unknown window produces them.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != CDeflateResync::kUnknownByte)
            ++nBad;
    }
    // At most 1% may be other control bytes: 300 bytes allow 3.
    return nBad * 100 <= n;
}

// Decodes the one block that starts at nBit; true when it ends cleanly with text.
bool WholeBlockAt(CInflater& z, const unsigned char* p, std::size_t n, uint64_t nBit, std::vector<unsigned char>& scratch)
{
    if (!z.Start(p, n, nBit, true))
        return false;
    std::size_t nOut = 0;
    for (;;) {
        // Filling the whole 4 MiB scratch without reaching a block end rejects the candidate.
        if (nOut == scratch.size())
            return false; // longer than any block a writer makes
        z.m_strm.next_out = scratch.data() + nOut;
        z.m_strm.avail_out = static_cast<uInt>(scratch.size() - nOut);
        // Z_BLOCK makes inflate return at the block's end, so only this one block is decoded.
        const int nRet = inflate(&z.m_strm, Z_BLOCK);
        nOut = scratch.size() - z.m_strm.avail_out;
        if (nRet == Z_STREAM_END)
            return nOut >= kMinBlockOutput && LooksLikeText(scratch.data(), nOut);
        // Bit 128 marks a block end; requiring a sound header after it weeds out false starts that
        // happen to end cleanly.
        if (nRet == Z_OK && (z.m_strm.data_type & 128) != 0)
            return nOut >= kMinBlockOutput && LooksLikeText(scratch.data(), nOut) &&
                   SoundNextHeader(p, n, z.BitPosition());
        if (nRet != Z_OK)
            return false;
        // The data ran out inside the block.
        if (z.m_strm.avail_in == 0)
            return false;
    }
}

} // namespace

int64_t CDeflateResync::FindBlockStart(const unsigned char* pData, std::size_t nSize, uint64_t nFromBit, uint64_t nToBit)
{
    nToBit = std::min<uint64_t>(nToBit, uint64_t{nSize} * 8);
    CInflater z;
    // One scratch buffer is reused for every candidate bit.
    std::vector<unsigned char> scratch(4u << 20);
    for (uint64_t b = nFromBit; b < nToBit; ++b) {
        // The cheap header check runs first; the full decode runs only for candidates that pass
        // it.
        if (SoundDynamicHeader(pData, nSize, b) && WholeBlockAt(z, pData, nSize, b, scratch))
            return static_cast<int64_t>(b);
    }
    return -1;
}

CDeflateResync::CResult CDeflateResync::Decode(const unsigned char* pData, std::size_t nSize, uint64_t nLimit,
                                               const std::function<bool(const unsigned char*, std::size_t)>& sink,
                                               uint64_t nTrustedBytes)
{
    CResult r;
    CInflater z;
    std::vector<unsigned char> out(kPiece);
    uint64_t nStartBit = 0;
    bool bUnknown = false;
    const auto deliver = [&](const unsigned char* p, std::size_t n) {
        // Output is clipped at nLimit; once clipped, m_bCapped is set and false stops decoding, as
        // does a sink returning false.
        const std::size_t nTake = static_cast<std::size_t>(std::min<uint64_t>(n, nLimit - r.m_nBytes));
        if (nTake < n)
            r.m_bCapped = true;
        if (nTake > 0 && !sink(p, nTake))
            return false;
        r.m_nBytes += nTake;
        return !r.m_bCapped;
    };
    for (;;) {
        if (!z.Start(pData, nSize, nStartBit, bUnknown))
            break;
        uint64_t nBlockBit = nStartBit; // where the block being decoded began
        bool bFailed = false;
        bool bStop = false;
        for (;;) {
            z.m_strm.next_out = out.data();
            z.m_strm.avail_out = static_cast<uInt>(out.size());
            const int nRet = inflate(&z.m_strm, Z_BLOCK);
            const std::size_t nProduced = out.size() - z.m_strm.avail_out;
            // Before any restart, output past nTrustedBytes counts as failure: with 100000 bytes
            // delivered, 65536 produced and nTrustedBytes 120000, only 20000 are passed on before
            // the search.
            if (!bUnknown && r.m_nBytes + nProduced > nTrustedBytes) {
                // What follows was decoded from damage without an error.
                const std::size_t nGood = static_cast<std::size_t>(nTrustedBytes - std::min(nTrustedBytes, r.m_nBytes));
                if (nGood > 0 && !deliver(out.data(), nGood)) {
                    bStop = true;
                    break;
                }
                bFailed = true;
                break;
            }
            if (nProduced > 0 && !deliver(out.data(), nProduced)) {
                bStop = true;
                break;
            }
            if (nRet == Z_STREAM_END) {
                r.m_bEnded = true;
                bStop = true;
                break;
            }
            // Z_BUF_ERROR means no progress this call; the loop goes on until the avail_in test
            // ends it.
            if (nRet != Z_OK && nRet != Z_BUF_ERROR) {
                bFailed = true;
                break;
            }
            // At a block boundary without the last-block flag, this notes where the next block
            // begins, so a later failure searches only from the block it occurred in.
            if (nRet == Z_OK && (z.m_strm.data_type & 128) != 0 && (z.m_strm.data_type & 64) == 0)
                nBlockBit = z.BitPosition();
            if (z.m_strm.avail_in == 0 && nProduced == 0) {
                bStop = true; // the data ends inside the stream
                break;
            }
        }
        // The inner loop exits only with one of these flags set; a failed Start ends the outer
        // loop.
        if (bStop || !bFailed)
            break;
        // Damage: go on at the next block that decodes whole.
        const int64_t nNext = FindBlockStart(pData, nSize, nBlockBit + 1, nBlockBit + 1 + kMaxSearchBits);
        // The search starts one bit past the failed block's start, so each restart is strictly
        // later than the one before, and the loop ends.
        if (nNext < 0)
            break;
        const unsigned char mark = kUnknownByte;
        // The output count before the mark, which is the mark's offset in the text.
        r.m_nLastResyncAt = r.m_nBytes;
        if (!deliver(&mark, 1))
            break;
        ++r.m_nResyncs;
        nStartBit = static_cast<uint64_t>(nNext);
        // Later starts use the unknown window, and the nTrustedBytes test no longer applies.
        bUnknown = true;
    }
    return r;
}
