#include "package_engine/salvage/CDeflateGapResume.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr uint64_t kBack = 4096;          // text before the damage the run may have been taken out of
constexpr uint64_t kAhead = 32768;        // text decoded past the damage to find the symbols in
constexpr uint64_t kWindow = 8192;        // text after the run that is checked
constexpr std::size_t kMaxToStep = 512;   // symbols a decoding may take to come onto the symbols
constexpr uint64_t kMaxGap = 1u << 17;    // the most text the lost bytes' symbols can have made
constexpr std::size_t kMargin = 1;        // symbols before the run not trusted
constexpr uint64_t kSuspect = 16;         // text before the damage not trusted

bool IsNameChar(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_' ||
           c == '-' || c == '.' || c >= 0x80;
}

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Local(std::string_view name)
{
    const std::size_t nColon = name.rfind(':');
    return nColon == std::string_view::npos ? name : name.substr(nColon + 1);
}

// A cell or row reference's parts: column letters (0 when there are none) and row digits.
bool SplitReference(std::string_view r, uint64_t& nColumn, uint64_t& nRow)
{
    nColumn = nRow = 0;
    std::size_t i = 0;
    for (; i < r.size() && r[i] >= 'A' && r[i] <= 'Z' && nColumn < 100000; ++i)
        nColumn = nColumn * 26 + static_cast<uint64_t>(r[i] - 'A' + 1);
    if (i == r.size())
        return false;
    for (; i < r.size(); ++i) {
        if (r[i] < '0' || r[i] > '9' || nRow > 100000000)
            return false;
        nRow = nRow * 10 + static_cast<uint64_t>(r[i] - '0');
    }
    return nRow > 0;
}

} // namespace

CDeflateGapResume::CScore CDeflateGapResume::Scan(const unsigned char* p, std::size_t n, bool bSheet)
{
    CScore score;
    std::vector<std::string_view> stack; // the known start tags still open
    bool bRowKnown = false, bColumnKnown = false;
    uint64_t nRow = 0, nLastColumn = 0;
    bool bNumberCell = false, bInValue = false, bValueUnknown = false;
    std::string_view value;
    std::size_t nValueFrom = 0;
    const auto forget = [&] {
        stack.clear();
        bRowKnown = bColumnKnown = false;
        bInValue = false;
    };
    std::size_t i = 0;
    while (i < n) {
        const auto* pLt = static_cast<const unsigned char*>(std::memchr(p + i, '<', n - i));
        if (pLt == nullptr)
            break;
        const std::size_t j = static_cast<std::size_t>(pLt - p);
        const auto* pGt = static_cast<const unsigned char*>(std::memchr(p + j, '>', n - j));
        if (pGt == nullptr)
            break; // a tag cut by the end
        const std::size_t k = static_cast<std::size_t>(pGt - p);
        if (bInValue) {
            value = std::string_view(reinterpret_cast<const char*>(p + nValueFrom), j - nValueFrom);
            bValueUnknown = value.find(static_cast<char>(CInflateDecoder::kUnknownByte)) != std::string_view::npos;
        }
        // Unknown text may have held tags: where the text stands after it is not known.
        const bool bTextUnknown = std::memchr(p + i, CInflateDecoder::kUnknownByte, j - i) != nullptr;
        i = k + 1;
        if (bTextUnknown)
            forget();
        const std::string_view tag(reinterpret_cast<const char*>(p + j), k + 1 - j);
        if (tag.find(static_cast<char>(CInflateDecoder::kUnknownByte)) != std::string_view::npos) {
            forget(); // what the tag was is not known: nor is where the text stands after it
            continue;
        }
        if (tag.size() >= 2 && (tag[1] == '?' || tag[1] == '!'))
            continue;
        const bool bEnd = tag.size() >= 2 && tag[1] == '/';
        std::size_t a = bEnd ? 2 : 1;
        const std::size_t nNameFrom = a;
        if (a >= tag.size() || !IsNameChar(static_cast<unsigned char>(tag[a])) || (tag[a] >= '0' && tag[a] <= '9') ||
            tag[a] == '-' || tag[a] == '.') {
            ++score.m_nBad;
            forget();
            continue;
        }
        while (a < tag.size() && IsNameChar(static_cast<unsigned char>(tag[a])))
            ++a;
        const std::string_view name = tag.substr(nNameFrom, a - nNameFrom);
        const std::string_view local = Local(name);
        if (bEnd) {
            while (a < tag.size() && IsBlank(static_cast<unsigned char>(tag[a])))
                ++a;
            if (a != tag.size() - 1) {
                ++score.m_nBad;
                forget();
                continue;
            }
            if (!stack.empty()) {
                if (stack.back() != name) {
                    ++score.m_nBad;
                    forget();
                    continue;
                }
                stack.pop_back();
                ++score.m_nGood;
            }
            if (bSheet && bInValue && local == "v") {
                bInValue = false;
                if (bNumberCell && !bValueUnknown && !value.empty()) {
                    if (IsNumber(value))
                        ++score.m_nGood;
                    else
                        ++score.m_nBad;
                }
            }
            continue;
        }
        // Attributes: name="value" or name='value', blanks between.
        std::string_view r, t;
        bool bSelfClosing = false, bBad = false;
        for (;;) {
            const std::size_t nBefore = a;
            while (a < tag.size() && IsBlank(static_cast<unsigned char>(tag[a])))
                ++a;
            if (a >= tag.size()) {
                bBad = true;
                break;
            }
            if (tag[a] == '>')
                break;
            if (tag[a] == '/') {
                bSelfClosing = true;
                bBad = a + 1 != tag.size() - 1;
                break;
            }
            if (a == nBefore || !IsNameChar(static_cast<unsigned char>(tag[a]))) {
                bBad = true;
                break;
            }
            const std::size_t nAttr = a;
            while (a < tag.size() && IsNameChar(static_cast<unsigned char>(tag[a])))
                ++a;
            const std::string_view attr = tag.substr(nAttr, a - nAttr);
            while (a < tag.size() && IsBlank(static_cast<unsigned char>(tag[a])))
                ++a;
            if (a >= tag.size() || tag[a] != '=') {
                bBad = true;
                break;
            }
            ++a;
            while (a < tag.size() && IsBlank(static_cast<unsigned char>(tag[a])))
                ++a;
            if (a >= tag.size() || (tag[a] != '"' && tag[a] != '\'')) {
                bBad = true;
                break;
            }
            const char quote = tag[a++];
            const std::size_t nValue = a;
            while (a < tag.size() && tag[a] != quote && tag[a] != '<')
                ++a;
            if (a >= tag.size() || tag[a] != quote) {
                bBad = true;
                break;
            }
            const std::string_view v = tag.substr(nValue, a - nValue);
            ++a;
            if (attr == "r")
                r = v;
            else if (attr == "t")
                t = v;
        }
        if (bBad) {
            ++score.m_nBad;
            forget();
            continue;
        }
        ++score.m_nGood;
        if (!bSelfClosing)
            stack.push_back(name);
        if (!bSheet)
            continue;
        if (local == "row") {
            bColumnKnown = true;
            nLastColumn = 0;
            bInValue = false;
            uint64_t nColumn = 0, nNumber = 0;
            if (r.empty()) {
                bRowKnown = false;
                continue;
            }
            if (!SplitReference(r, nColumn, nNumber) || nColumn != 0 || (bRowKnown && nNumber <= nRow)) {
                ++score.m_nBad;
                bRowKnown = false;
                continue;
            }
            ++score.m_nGood;
            bRowKnown = true;
            nRow = nNumber;
        } else if (local == "c") {
            bNumberCell = t.empty() || t == "n";
            bInValue = false;
            if (r.empty())
                continue;
            uint64_t nColumn = 0, nNumber = 0;
            if (!SplitReference(r, nColumn, nNumber) || nColumn == 0 || (bRowKnown && nNumber != nRow) ||
                (bColumnKnown && nColumn <= nLastColumn)) {
                ++score.m_nBad;
                bColumnKnown = false;
                continue;
            }
            ++score.m_nGood;
            bColumnKnown = true;
            nLastColumn = nColumn;
        } else if (local == "v" && !bSelfClosing) {
            bInValue = true;
            nValueFrom = k + 1;
            value = {};
        }
    }
    return score;
}

CDeflateGapResume::CResult CDeflateGapResume::Resume(const unsigned char* pData, std::size_t nSize,
                                                     const std::vector<CInflateDecoder::CState>& states,
                                                     std::vector<unsigned char>& out, uint64_t nDamage,
                                                     uint64_t nRecordedSize, bool bSheet, uint64_t nOutLimit,
                                                     uint64_t& nWork)
{
    CResult result;
    if (states.empty() || nDamage > out.size() || nRecordedSize > nOutLimit)
        return result;
    // Every symbol from a little before the damage on: where it begins and the text before it.
    const uint64_t nFromOut = nDamage > kBack ? nDamage - kBack : 0;
    auto itStart = std::upper_bound(states.begin(), states.end(), nFromOut,
                                    [](uint64_t o, const CInflateDecoder::CState& s) { return o < s.m_nOut; });
    if (itStart != states.begin())
        --itStart;
    const CInflateDecoder::CState& start = *itStart;
    if (start.m_nOut > out.size())
        return result;
    // Only the window before the text decoded here can be copied from: what lies before it is left
    // out of the buffers, whose offsets count from their base.
    const uint64_t nPlainBase = start.m_nOut - std::min<uint64_t>(start.m_nOut, CInflateDecoder::kWindow);
    std::vector<unsigned char> plain(out.begin() + static_cast<std::ptrdiff_t>(nPlainBase),
                                     out.begin() + static_cast<std::ptrdiff_t>(start.m_nOut));
    std::vector<CInflateDecoder::CState> symbols;
    CInflateDecoder::EStatus walked = CInflateDecoder::EStatus::Error;
    {
        // Copies from before the text (read across the run) give unknown bytes here, not an error:
        // the symbols after them are wanted.
        if (start.m_bStored)
            return result;
        CInflateDecoder dec(pData, nSize);
        if (start.m_bInBlock)
            dec.StartInBlock(start.m_nBit, start.m_pTables, start.m_bLastBlock, plain, 0, true);
        else
            dec.Start(start.m_nBit, plain, 0, true);
        walked = dec.Run(
            plain, std::min<uint64_t>(nOutLimit, nDamage + kAhead) - nPlainBase,
            [](void* pContext, const CInflateDecoder::CState& s) {
                static_cast<std::vector<CInflateDecoder::CState>*>(pContext)->push_back(s);
            },
            &symbols);
        nWork -= std::min<uint64_t>(nWork, nPlainBase + plain.size() - start.m_nOut);
    }
    for (CInflateDecoder::CState& s : symbols)
        s.m_nOut += nPlainBase;
    // The symbols of the block the damage shows in.
    std::size_t iDamage = 0;
    while (iDamage < symbols.size() && (symbols[iDamage].m_nOut < nDamage || !symbols[iDamage].m_bInBlock))
        ++iDamage;
    if (iDamage >= symbols.size() || symbols[iDamage].m_pTables == nullptr)
        return result;
    const auto& pTables = symbols[iDamage].m_pTables;
    std::size_t iFirst = iDamage, iEnd = iDamage;
    while (iFirst > 0 && symbols[iFirst - 1].m_bInBlock && symbols[iFirst - 1].m_pTables == pTables)
        --iFirst;
    while (iEnd < symbols.size() && symbols[iEnd].m_bInBlock && symbols[iEnd].m_pTables == pTables)
        ++iEnd;
    // The symbols must run on past the damage to the block's end or to the bound of the walk.
    if (iDamage <= iFirst + 1 || iEnd <= iDamage + 1 ||
        (iEnd == symbols.size() && walked != CInflateDecoder::EStatus::Running))
        return result;
    const uint64_t nKnownTo = symbols[iFirst].m_nOut; // text before it is trusted in every trial

    // Where the symbols are back in step after the run: decoding started at any bit between the
    // first symbol and the damage comes onto the symbols as first decoded within a few symbols, and
    // once on them it stays on them. The decoding that starts where the run ended is one of these,
    // so the symbols are in step from the latest place any of them comes on.
    std::vector<uint64_t> bits;
    for (std::size_t i = iFirst; i < iEnd; ++i)
        bits.push_back(symbols[i].m_nBit);
    uint64_t nStepBit = symbols[iFirst].m_nBit;
    {
        std::vector<unsigned char> scratch;
        for (uint64_t b = symbols[iFirst].m_nBit; b < symbols[iDamage].m_nBit && nWork > 0; ++b) {
            if (std::binary_search(bits.begin(), bits.end(), b))
                continue;
            scratch.clear();
            CInflateDecoder dec(pData, nSize);
            dec.StartInBlock(b, pTables, symbols[iDamage].m_bLastBlock, scratch, 0, true);
            bool bOn = false, bFailed = false;
            for (std::size_t k = 0; k < kMaxToStep && !bOn && !bFailed; ++k) {
                // A decoding that fails or leaves the block is not the stream's.
                bFailed = dec.Run(scratch, scratch.size() + 1) != CInflateDecoder::EStatus::Running ||
                          !dec.State().m_bInBlock || dec.State().m_nBit > bits.back();
                if (!bFailed && std::binary_search(bits.begin(), bits.end(), dec.State().m_nBit)) {
                    nStepBit = std::max(nStepBit, dec.State().m_nBit);
                    bOn = true;
                }
            }
            if (!bOn && !bFailed)
                return result; // one that never comes onto them: where they are in step is not known
            nWork -= std::min<uint64_t>(nWork, scratch.size() + 1);
        }
    }
    const std::size_t iFrom =
        iFirst + static_cast<std::size_t>(std::lower_bound(bits.begin(), bits.end(), nStepBit) - bits.begin());
    if (iFrom <= iFirst || iFrom >= iEnd || nWork == 0)
        return result;

    // Where they belong: the text after them is as long as it is wherever it stands, and the
    // entry's record gives the length of the whole text.
    // nKnown, nAt, nUntil are offsets in the text; the trial's text counts from nTrialBase.
    const uint64_t nTrialBase = std::max(nPlainBase, nKnownTo - std::min<uint64_t>(nKnownTo, CInflateDecoder::kWindow));
    std::vector<unsigned char> trial(plain.begin() + static_cast<std::ptrdiff_t>(nTrialBase - nPlainBase),
                                     plain.begin() + static_cast<std::ptrdiff_t>(nKnownTo - nPlainBase));
    const auto build = [&](uint64_t nKnown, uint64_t nAt, uint64_t nUntil) {
        trial.resize(static_cast<std::size_t>(nKnownTo - nTrialBase));
        trial.insert(trial.end(), plain.begin() + static_cast<std::ptrdiff_t>(nKnownTo - nPlainBase),
                     plain.begin() + static_cast<std::ptrdiff_t>(nKnown - nPlainBase));
        trial.resize(static_cast<std::size_t>(nAt - nTrialBase), CInflateDecoder::kUnknownByte);
        CInflateDecoder dec(pData, nSize);
        const CInflateDecoder::CState& s = symbols[iFrom];
        dec.StartInBlock(s.m_nBit, s.m_pTables, s.m_bLastBlock, trial, 0, true);
        const CInflateDecoder::EStatus status = dec.Run(trial, nUntil - nTrialBase);
        nWork -= std::min<uint64_t>(nWork, nTrialBase + trial.size() - nAt);
        return status;
    };
    // The trial's text from an offset in the text on.
    const auto scanFrom = [&](uint64_t nFrom) {
        const std::size_t i = static_cast<std::size_t>(std::min<uint64_t>(nFrom - nTrialBase, trial.size()));
        return Scan(trial.data() + i, trial.size() - i, bSheet);
    };
    const uint64_t nAtFirst = symbols[iFrom].m_nOut;
    if (nAtFirst < nKnownTo || build(nKnownTo, nAtFirst, nOutLimit) != CInflateDecoder::EStatus::StreamEnd)
        return result;
    const uint64_t nRest = nTrialBase + trial.size() - nAtFirst;
    if (nRecordedSize < nRest || nRecordedSize - nRest < nKnownTo || nRecordedSize - nRest > nAtFirst + kMaxGap ||
        nWork == 0)
        return result;
    const uint64_t nAt = nRecordedSize - nRest;
    build(nKnownTo, nAt, std::min(nOutLimit, nAt + kWindow));
    if (scanFrom(nAt).m_nBad != 0)
        return result; // the text there does not hold together: the record is not this text's

    // The text before the run: as first decoded, as far as it holds together with the text after.
    std::size_t iKnown = iFirst;
    // Text just before the place it first stops being XML is suspect however well it reads: what
    // was read across the run mostly shows there.
    const uint64_t nSuspectFrom = nDamage > kSuspect ? nDamage - kSuspect : 0;
    for (std::size_t i = iFirst + 1; i < iFrom && symbols[i].m_nOut <= std::min(nAt, nSuspectFrom) && nWork > 0; ++i) {
        build(symbols[i].m_nOut, nAt, std::min(nOutLimit, nAt + kWindow));
        if (scanFrom(nKnownTo).m_nBad != 0)
            break;
        iKnown = i;
    }
    iKnown = iKnown > iFirst + kMargin ? iKnown - kMargin : iFirst;
    const uint64_t nGapFrom = symbols[iKnown].m_nOut;
    if (nWork == 0 || nGapFrom > nAt || nGapFrom > out.size())
        return result;

    // The text: as first decoded up to the run, unknown where the lost bytes' text was, and decoded
    // from the symbols after it to the end.
    out.resize(static_cast<std::size_t>(nGapFrom));
    out.resize(static_cast<std::size_t>(nAt), CInflateDecoder::kUnknownByte);
    CInflateDecoder dec(pData, nSize);
    const CInflateDecoder::CState& s = symbols[iFrom];
    dec.StartInBlock(s.m_nBit, s.m_pTables, s.m_bLastBlock, out, 0, true);
    result.m_status = dec.Run(out, nOutLimit);
    result.m_nEndBit = dec.State().m_nBit;
    result.m_bResumed = true;
    result.m_nGapFrom = nGapFrom;
    result.m_nGapTo = nAt;
    return result;
}

bool CDeflateGapResume::IsNumber(std::string_view s)
{
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t nFrom = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        return i > nFrom;
    };
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        ++i;
    bool bAny = digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        bAny = digits() || bAny;
    }
    if (!bAny)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+'))
            ++i;
        if (!digits())
            return false;
    }
    return i == s.size();
}
