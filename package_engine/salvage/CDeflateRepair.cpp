#include "package_engine/salvage/CDeflateRepair.h"

#include <expat.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "package_engine/salvage/CDeflateGapResume.h"
#include "package_engine/salvage/CInflateDecoder.h"

namespace {

constexpr uint64_t kSnapshotBits = 64;   // saved decoder states lie at most this far apart
constexpr uint64_t kLookBack = 2048;     // text before the place the damage shows whose bits are tried
constexpr uint64_t kOpenTokenReachBits = 2048 * 8; // data past a token cut short where edits are tried
constexpr uint64_t kLookAhead = 8192;    // text past that place a trial must run through as XML
constexpr uint64_t kMinGain = 512;       // a flip kept must move the damage on at least this far
constexpr std::size_t kMaxTies = 8;      // flips that do equally well, compared to each other
constexpr uint64_t kFarLookAhead = 65536; // how far such flips are followed to tell them apart
constexpr std::size_t kMaxUnknownBytes = 32; // where such flips' texts differ, marked unknown
constexpr uint64_t kHeaderReach = 16384; // a block's header is tried when the damage shows this near it
constexpr uint64_t kMaxTrialBits = 1u << 16;
constexpr int kMaxRounds = 256;
constexpr uint64_t kBytesPerRound = 256;   // at most one bit put right per this many data bytes (and a few)
constexpr std::size_t kStep = 1024;
constexpr uint64_t kAdvanceStep = 65536; // text decoded at a time between checks
constexpr std::size_t kEditWindow = 32768;
constexpr std::size_t kMaxEditTies = 64; // edits that do equally well, told apart by the entry's record // data bytes after an edit that its trial decodes from
constexpr char kStandIn = '_'; // what a byte marked unknown is checked as
// Places a trial may parse from: every element near the top of the tree, and deeper ones at most
// this far apart.
constexpr std::size_t kMaxContextDepth = 64;
constexpr uint64_t kContextSpacing = 512;
// Elements nested deeper are taken as damage (the package's readers end a part there).
constexpr std::size_t kMaxCheckDepth = 256;

// Where elements begin near the top of the tree, with the start tags of the elements open there
// and what the sheet checks knew, so that a trial can parse from the nearest such place rather
// than from the start.
struct CContext {
    uint64_t m_nOffset = 0;
    std::string m_strOpen; // "<a><b>" for the open ancestors
    bool m_bSheet = false;
    bool m_bInSheetData = false;
    uint64_t m_nLastRow = 0, m_nRow = 0, m_nLastColumn = 0;
};

// Checks a text as XML and, in a worksheet, as sheet data: rows in rising order, each cell in its
// row's row and right of the cell before it, a number cell's value a number. Damage that decodes
// to text that is still XML mostly breaks one of these first.
class CXmlCheck {
public:
    // Starts at context (its open elements given as a prefix); text offsets count from its offset.
    explicit CXmlCheck(const CContext& context, std::vector<CContext>* pContexts = nullptr)
        : m_base(context), m_pContexts(pContexts)
    {
        m_parser = XML_ParserCreate(nullptr);
        if (m_parser == nullptr)
            return;
        XML_SetUserData(m_parser, this);
        XML_SetElementHandler(m_parser, Start, End);
        XML_SetCharacterDataHandler(m_parser, Text);
        m_bSheet = context.m_bSheet;
        m_bInSheetData = context.m_bInSheetData;
        m_nLastRow = context.m_nLastRow;
        m_nRow = context.m_nRow;
        m_nLastColumn = context.m_nLastColumn;
        m_nPrefix = context.m_strOpen.size();
        // The parser may hand over the last start tag of the prefix only with the next text: the
        // first start tags it reports are the prefix's, whenever they come.
        m_nPrefixElements = static_cast<std::size_t>(std::count(context.m_strOpen.begin(), context.m_strOpen.end(), '<'));
        if (XML_Parse(m_parser, context.m_strOpen.data(), static_cast<int>(context.m_strOpen.size()), 0) != XML_STATUS_OK)
            m_nError = context.m_nOffset;
    }
    ~CXmlCheck()
    {
        if (m_parser != nullptr)
            XML_ParserFree(m_parser);
    }
    CXmlCheck(const CXmlCheck&) = delete;
    CXmlCheck& operator=(const CXmlCheck&) = delete;

    // Feeds text; returns false once it is not (the place is in Error()).
    bool Feed(const unsigned char* p, std::size_t n, bool bFinal)
    {
        if (m_parser == nullptr) {
            m_nError = m_base.m_nOffset;
            return false;
        }
        if (m_nError != UINT64_MAX)
            return false;
        std::vector<unsigned char> copy;
        if (n > 0 && std::memchr(p, CInflateDecoder::kUnknownByte, n) != nullptr) {
            // Bytes marked unknown stand in the text as a name character, which the sheet checks
            // take as unknown.
            copy.assign(p, p + n);
            std::replace(copy.begin(), copy.end(), CInflateDecoder::kUnknownByte, static_cast<unsigned char>(kStandIn));
            p = copy.data();
        }
        while (true) {
            const std::size_t nTake = std::min<std::size_t>(n, 1u << 20);
            const bool bLast = bFinal && nTake == n;
            if (XML_Parse(m_parser, reinterpret_cast<const char*>(p), static_cast<int>(nTake), bLast ? 1 : 0) !=
                XML_STATUS_OK) {
                const XML_Index nIndex = XML_GetCurrentByteIndex(m_parser);
                m_nError = ToText(nIndex);
                m_bAfterRoot = XML_GetErrorCode(m_parser) == XML_ERROR_JUNK_AFTER_DOC_ELEMENT;
                return false;
            }
            p += nTake;
            n -= nTake;
            if (n == 0)
                return true;
        }
    }
    uint64_t Error() const { return m_nError; }
    // Where a token still open at the end of the text fed begins (a comment or processing
    // instruction that damage opened swallows all the text after it), or UINT64_MAX.
    uint64_t OpenToken()
    {
        if (m_parser == nullptr || m_nError != UINT64_MAX)
            return UINT64_MAX;
        if (XML_Parse(m_parser, "", 0, 1) != XML_STATUS_OK) {
            const XML_Error e = XML_GetErrorCode(m_parser);
            if (e == XML_ERROR_UNCLOSED_TOKEN || e == XML_ERROR_PARTIAL_CHAR || e == XML_ERROR_UNCLOSED_CDATA_SECTION)
                return ToText(XML_GetCurrentByteIndex(m_parser));
        }
        return UINT64_MAX;
    }
    bool IsSheet() const { return m_bSheet; }
    // The text goes on after its root element ended: not damage that a flipped bit explains.
    bool AfterRoot() const { return m_bAfterRoot; }

private:
    uint64_t ToText(XML_Index nIndex) const
    {
        return nIndex >= 0 && static_cast<uint64_t>(nIndex) >= m_nPrefix
                   ? m_base.m_nOffset + static_cast<uint64_t>(nIndex) - m_nPrefix
                   : m_base.m_nOffset;
    }
    void Damage() { XML_StopParser(m_parser, XML_FALSE); }
    static const char* Local(const char* name)
    {
        const char* colon = std::strrchr(name, ':');
        return colon != nullptr ? colon + 1 : name;
    }
    static const char* Attribute(const XML_Char** attributes, const char* name)
    {
        for (; attributes[0] != nullptr; attributes += 2)
            if (std::strcmp(attributes[0], name) == 0)
                return attributes[1];
        return nullptr;
    }
    static void XMLCALL Start(void* pUser, const XML_Char* name, const XML_Char** attributes)
    {
        auto* c = static_cast<CXmlCheck*>(pUser);
        const char* local = Local(name);
        if (c->m_nPrefixElements > 0) {
            --c->m_nPrefixElements;
            c->m_stack.emplace_back(name);
            return;
        }
        if (c->m_stack.size() >= kMaxCheckDepth) {
            // Deeper than any part a reader takes: no text past here is trusted, and nothing is
            // kept per level.
            c->Damage();
            return;
        }
        const uint64_t nAt = c->m_pContexts != nullptr ? c->ToText(XML_GetCurrentByteIndex(c->m_parser)) : 0;
        if (c->m_pContexts != nullptr && c->m_stack.size() < kMaxContextDepth &&
            (c->m_stack.size() < 4 || c->m_pContexts->empty() || nAt >= c->m_pContexts->back().m_nOffset + kContextSpacing)) {
            CContext ctx;
            ctx.m_nOffset = nAt;
            for (const std::string& open : c->m_stack)
                ctx.m_strOpen += "<" + open + ">";
            ctx.m_bSheet = c->m_bSheet;
            ctx.m_bInSheetData = c->m_bInSheetData;
            ctx.m_nLastRow = c->m_nLastRow;
            ctx.m_nRow = c->m_nRow;
            ctx.m_nLastColumn = c->m_nLastColumn;
            c->m_pContexts->push_back(std::move(ctx));
        }
        if (c->m_stack.empty() && std::strcmp(local, "worksheet") == 0)
            c->m_bSheet = true;
        c->m_stack.emplace_back(name);
        if (!c->m_bSheet)
            return;
        // Sheet data holds rows, rows hold cells, and a cell's value and formula hold text only.
        if (c->m_bInValue || c->m_bInText ||
            (std::strcmp(local, "row") == 0 && c->m_stack.size() != 3) ||
            (std::strcmp(local, "c") == 0 && c->m_stack.size() != 4) ||
            (c->m_stack.size() == 4 && c->m_bInSheetData && std::strcmp(local, "c") != 0))
            return c->Damage();
        if (c->m_stack.size() == 2)
            c->m_bInSheetData = std::strcmp(local, "sheetData") == 0;
        if (c->m_stack.size() == 5 && std::strcmp(local, "f") == 0)
            c->m_bInText = true;
        if (std::strcmp(local, "row") == 0 && c->m_stack.size() == 3) {
            const char* r = Attribute(attributes, "r");
            c->m_nLastColumn = 0;
            if (r == nullptr || std::strchr(r, kStandIn) != nullptr) {
                c->m_nRow = 0;
                ++c->m_nLastRow;
                return;
            }
            uint64_t n = 0;
            if (!Number(r, n) || n == 0 || n <= c->m_nLastRow)
                return c->Damage();
            c->m_nLastRow = c->m_nRow = n;
        } else if (std::strcmp(local, "c") == 0 && c->m_stack.size() == 4) {
            const char* t = Attribute(attributes, "t");
            c->m_bNumber = t == nullptr || std::strcmp(t, "n") == 0;
            c->m_strValue.clear();
            const char* r = Attribute(attributes, "r");
            if (r == nullptr || std::strchr(r, kStandIn) != nullptr)
                return;
            uint64_t nColumn = 0;
            while (*r >= 'A' && *r <= 'Z' && nColumn < 100000)
                nColumn = nColumn * 26 + static_cast<uint64_t>(*r++ - 'A' + 1);
            uint64_t nRow = 0;
            if (nColumn == 0 || !Number(r, nRow) || nColumn <= c->m_nLastColumn ||
                (c->m_nRow != 0 && nRow != c->m_nRow))
                return c->Damage();
            c->m_nLastColumn = nColumn;
        } else if (std::strcmp(local, "v") == 0 && c->m_stack.size() == 5) {
            c->m_bInValue = true;
        }
    }
    static void XMLCALL End(void* pUser, const XML_Char* name)
    {
        auto* c = static_cast<CXmlCheck*>(pUser);
        if (!c->m_stack.empty())
            c->m_stack.pop_back();
        c->m_bInText = false;
        if (c->m_bInValue && std::strcmp(Local(name), "v") == 0) {
            c->m_bInValue = false;
            if (c->m_bNumber && !c->m_strValue.empty() && c->m_strValue.find(kStandIn) == std::string::npos &&
                !CDeflateGapResume::IsNumber(c->m_strValue))
                c->Damage();
            c->m_strValue.clear();
        }
    }
    static void XMLCALL Text(void* pUser, const XML_Char* s, int n)
    {
        auto* c = static_cast<CXmlCheck*>(pUser);
        if (c->m_bInValue && c->m_strValue.size() < 64)
            c->m_strValue.append(s, static_cast<std::size_t>(std::min(n, 64)));
    }
    static bool Number(const char* p, uint64_t& n)
    {
        n = 0;
        if (*p == 0)
            return false;
        for (; *p != 0; ++p) {
            if (*p < '0' || *p > '9' || n > 100000000)
                return false;
            n = n * 10 + static_cast<uint64_t>(*p - '0');
        }
        return true;
    }
    XML_Parser m_parser = nullptr;
    CContext m_base;
    std::vector<CContext>* m_pContexts;
    std::size_t m_nPrefix = 0;
    uint64_t m_nError = UINT64_MAX;
    bool m_bAfterRoot = false;
    std::vector<std::string> m_stack;
    bool m_bSheet = false;
    std::size_t m_nPrefixElements = 0;
    uint64_t m_nLastRow = 0, m_nRow = 0, m_nLastColumn = 0;
    bool m_bNumber = false, m_bInValue = false, m_bInText = false, m_bInSheetData = false;
    std::string m_strValue;
};

// Checks a whole text; returns the first damage's offset (the length for a text that ends too
// soon), or UINT64_MAX.
uint64_t ScanText(const unsigned char* p, std::size_t n, std::vector<CContext>* pContexts, bool* pAfterRoot = nullptr,
                  bool* pSheet = nullptr)
{
    CXmlCheck check(CContext{}, pContexts);
    struct CSheet {
        CXmlCheck& check;
        bool* p;
        ~CSheet()
        {
            if (p != nullptr)
                *p = check.IsSheet();
        }
    } sheet{check, pSheet};
    if (pAfterRoot != nullptr)
        *pAfterRoot = false;
    if (check.Feed(p, n, true))
        return UINT64_MAX;
    if (pAfterRoot != nullptr)
        *pAfterRoot = check.AfterRoot();
    return std::min<uint64_t>(check.Error(), n);
}


struct CRecorder {
    std::vector<CInflateDecoder::CState> m_snaps;
    uint64_t m_nLastBit = 0;
    bool m_bAfterHeader = true;

    static void OnSymbol(void* pContext, const CInflateDecoder::CState& s)
    {
        auto* r = static_cast<CRecorder*>(pContext);
        if (!r->m_snaps.empty() && s.m_nBit <= r->m_snaps.back().m_nBit)
            return;
        if (!s.m_bInBlock || r->m_bAfterHeader || s.m_nBit >= r->m_nLastBit + kSnapshotBits) {
            r->m_snaps.push_back(s);
            r->m_nLastBit = s.m_nBit;
        }
        r->m_bAfterHeader = !s.m_bInBlock;
    }
    // Drops the states past nBit (they no longer hold once a bit before them changes).
    void CutAfter(uint64_t nBit)
    {
        while (!m_snaps.empty() && m_snaps.back().m_nBit > nBit)
            m_snaps.pop_back();
        m_nLastBit = m_snaps.empty() ? 0 : m_snaps.back().m_nBit;
        m_bAfterHeader = !m_snaps.empty() && !m_snaps.back().m_bInBlock;
    }
    // The last state that has not read bit nBit yet.
    const CInflateDecoder::CState* Before(uint64_t nBit) const
    {
        auto it = std::upper_bound(m_snaps.begin(), m_snaps.end(), nBit,
                                   [](uint64_t b, const CInflateDecoder::CState& s) { return b < s.m_nBit; });
        return it == m_snaps.begin() ? nullptr : &*(it - 1);
    }
};

} // namespace

std::size_t CDeflateRepair::ErasedFrom(const unsigned char* p, std::size_t n, const unsigned char* pAfter,
                                       std::size_t nAfter)
{
    std::size_t nRun = 0;
    for (std::size_t i = 0; i < n; ++i) {
        nRun = i > 0 && p[i] == p[i - 1] && (p[i] == 0 || p[i] == 0xFF) ? nRun + 1 : 1;
        if (nRun >= kErasedRun)
            return i + 1 - nRun;
    }
    if (n == 0 || (p[n - 1] != 0 && p[n - 1] != 0xFF))
        return n;
    for (std::size_t i = 0; i < nAfter && pAfter[i] == p[n - 1]; ++i)
        if (++nRun >= kErasedRun)
            return n - (nRun - i - 1);
    return n;
}

uint64_t CDeflateRepair::FirstXmlError(const unsigned char* p, std::size_t n)
{
    return ScanText(p, n, nullptr);
}

CDeflateRepair::CResult CDeflateRepair::Repair(std::vector<unsigned char>& data, uint64_t nOutLimit, uint64_t& nWork,
                                               const CEdits& edits)
{
    CResult r;
    std::vector<unsigned char>& out = r.m_text;
    // A long run of zero (or all-one) bytes is an erased stretch, not flipped bits: decoding stops
    // there, and nothing at or after it is tried.
    std::size_t nUsable = ErasedFrom(data.data(), data.size());
    std::vector<uint32_t> removes = edits.m_arrRemove; // a run put in is taken out once
    uint32_t nCrLeft = edits.m_nMissingCr;
    std::vector<unsigned char> editBuffer;
    const int nMaxRounds = static_cast<int>(std::min<uint64_t>(kMaxRounds, 4 + nUsable / kBytesPerRound));
    CInflateDecoder dec(data.data(), nUsable);
    CRecorder rec;
    dec.Start(0, out, 0, false);
    CInflateDecoder::EStatus status = CInflateDecoder::EStatus::Running;
    uint64_t nFloorBit = 0, nFloorOut = 0; // states before this bit lost text that was marked unknown
    uint64_t nEndBit = UINT64_MAX; // where decoding went on past lost bytes stopped
    bool bSheet = false, bAfterRoot = false;
    std::vector<CContext> contexts; // places checking can start from, in order
    // Decodes on from where the decoder stands and checks the text from the last place at or before
    // nFrom, until the text first stops being XML and sheet data (its offset is returned), the
    // stream ends whole, or the text reaches its bound (UINT64_MAX for both).
    const auto advance = [&](uint64_t nFrom) -> uint64_t {
        CContext start;
        while (!contexts.empty() && contexts.back().m_nOffset > nFrom)
            contexts.pop_back();
        if (!contexts.empty()) {
            start = contexts.back();
            contexts.pop_back(); // the check records it again
        }
        CXmlCheck check(start, &contexts);
        std::size_t nFed = static_cast<std::size_t>(std::min<uint64_t>(start.m_nOffset, out.size()));
        uint64_t nDamage = UINT64_MAX;
        for (;;) {
            const std::size_t nNew = out.size() - nFed;
            nWork -= std::min<uint64_t>(nWork, nNew);
            const bool bEnd = status == CInflateDecoder::EStatus::StreamEnd;
            if (!check.Feed(out.data() + nFed, nNew, bEnd)) {
                nDamage = check.Error();
                bAfterRoot = check.AfterRoot();
                break;
            }
            nFed = out.size();
            if (bEnd)
                break;
            if (status == CInflateDecoder::EStatus::Error || status == CInflateDecoder::EStatus::InputEnd) {
                nDamage = std::min<uint64_t>(out.size(), check.OpenToken());
                break;
            }
            if (out.size() >= nOutLimit)
                break;
            status = dec.Run(out, std::min<uint64_t>(nOutLimit, out.size() + kAdvanceStep), CRecorder::OnSymbol, &rec);
        }
        bSheet = check.IsSheet();
        return nDamage;
    };
    // Decodes the rest of the stream without checking (what the text holds past damage left as
    // it is).
    const auto finish = [&] {
        if (status == CInflateDecoder::EStatus::Running && out.size() < nOutLimit)
            status = dec.Run(out, nOutLimit);
    };
    uint64_t nDamage = advance(0);
    for (int nRound = 0;; ++nRound) {
        r.m_nFirstDamage = nDamage;
        if (nDamage == UINT64_MAX)
            break;
        if (bAfterRoot) {
            finish(); // text after the root element: no flipped bit explains that
            r.m_nFirstDamage = UINT64_MAX;
            break;
        }
        if ((status == CInflateDecoder::EStatus::InputEnd && nDamage == out.size()) || nDamage < nFloorOut ||
            nRound >= nMaxRounds) {
            finish(); // the data just ends, or damage at text marked unknown: nothing more to try
            break;
        }
        if (nWork == 0) {
            r.m_bOutOfWork = true;
            finish();
            break;
        }
        // The bits to try: those of the text just before the damage, and the block's header when
        // the damage shows near it.
        const uint64_t nFromOut = nDamage > kLookBack ? nDamage - kLookBack : 0;
        if (rec.m_snaps.empty())
            break;
        std::size_t nLo = 0;
        {
            auto it = std::upper_bound(rec.m_snaps.begin(), rec.m_snaps.end(), nFromOut,
                                       [](uint64_t o, const CInflateDecoder::CState& s) { return o < s.m_nOut; });
            nLo = it == rec.m_snaps.begin() ? 0 : static_cast<std::size_t>(it - rec.m_snaps.begin() - 1);
        }
        uint64_t nHiBit = dec.State().m_nBit + kSnapshotBits;
        {
            auto it = std::upper_bound(rec.m_snaps.begin(), rec.m_snaps.end(), nDamage,
                                       [](uint64_t o, const CInflateDecoder::CState& s) { return o < s.m_nOut; });
            if (it != rec.m_snaps.end())
                nHiBit = it->m_nBit + kSnapshotBits;
        }
        nHiBit = std::min<uint64_t>(nHiBit, uint64_t{nUsable} * 8);
        std::vector<std::pair<uint64_t, uint64_t>> ranges; // bit ranges to try
        for (std::size_t k = nLo + 1; k-- > 0;) {
            if (!rec.m_snaps[k].m_bInBlock) {
                const uint64_t nHeader = rec.m_snaps[k].m_nBit;
                if (rec.m_snaps[k].m_nOut + kHeaderReach >= nDamage && nHeader < rec.m_snaps[nLo].m_nBit) {
                    const uint64_t nHeaderEnd =
                        k + 1 < rec.m_snaps.size() ? rec.m_snaps[k + 1].m_nBit : rec.m_snaps[nLo].m_nBit;
                    ranges.emplace_back(nHeader, std::min(nHeaderEnd, rec.m_snaps[nLo].m_nBit));
                }
                break;
            }
        }
        ranges.emplace_back(rec.m_snaps[nLo].m_nBit, std::max(nHiBit, rec.m_snaps[nLo].m_nBit));
        // Where trials parse from: the nearest shallow element start before the text they change.
        // An edit is tried at the byte that holds a range's first bit, and decodes from the state
        // before that byte: the text from there on is what trials write over, and what each trial
        // and the text as first decoded are put back from.
        uint64_t nBaseOut = std::min<uint64_t>(rec.m_snaps[nLo].m_nOut, out.size());
        for (const auto& range : ranges)
            if (const CInflateDecoder::CState* pFrom = rec.Before(range.first & ~uint64_t{7}))
                nBaseOut = std::min(nBaseOut, pFrom->m_nOut);
        CContext context;
        for (auto it = contexts.rbegin(); it != contexts.rend(); ++it)
            if (it->m_nOffset <= nBaseOut) {
                context = *it;
                break;
            }
        const std::vector<unsigned char> saved(out.begin() + static_cast<std::ptrdiff_t>(nBaseOut), out.end());
        // Puts d at state, with out as first decoded up to before (an earlier trial may have written
        // over it; state may read other data than before's).
        const auto rewind = [&](CInflateDecoder& d, const CInflateDecoder::CState& state,
                                const CInflateDecoder::CState& before) {
            out.resize(static_cast<std::size_t>(nBaseOut));
            out.insert(out.end(), saved.begin(),
                       saved.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(saved.size(), before.m_nOut - nBaseOut)));
            d.Restore(state, out);
        };
        const CInflateDecoder::CState savedState = dec.State();
        const CInflateDecoder::EStatus savedStatus = status;
        // Nothing puts the damage right: the text stands as first decoded.
        const auto standAsDecoded = [&] {
            out.resize(static_cast<std::size_t>(nBaseOut));
            out.insert(out.end(), saved.begin(), saved.end());
            dec.Restore(savedState, out);
            status = savedStatus;
            finish();
        };

        const uint64_t nUntil = nDamage + kLookAhead;
        uint64_t nBest = nDamage;
        struct CTie {
            uint64_t m_nBit;
            std::vector<unsigned char> m_text; // the trial's text from nBaseOut to where it was checked
        };
        std::vector<CTie> ties; // the flips that let the text run on furthest
        bool bTooMany = false;
        uint64_t nTried = 0;
        // Decodes with bit c flipped as far as the text stays XML and sheet data, at most to
        // nCheckTo; returns that place (UINT64_MAX when the stream ends whole). The trial's text is
        // left in out; the data is as before.
        // Decodes with d from state (the same place as before) as far as the text stays XML and
        // sheet data, at most to nCheckTo; returns that place (UINT64_MAX when the stream ends
        // whole). The text up to the state is as first decoded (an earlier trial may have written
        // over it); the trial's text is left in out.
        const auto check = [&](CInflateDecoder& d, const CInflateDecoder::CState& state,
                               const CInflateDecoder::CState& before, uint64_t nCheckTo) -> uint64_t {
            rewind(d, state, before);
            uint64_t nReach = 0;
            // Checking starts at the nearest place before the text the change can change.
            const auto near = std::upper_bound(contexts.begin(), contexts.end(), before.m_nOut,
                                               [](uint64_t o, const CContext& x) { return o < x.m_nOffset; });
            const CContext& from = near == contexts.begin() ? context : *(near - 1);
            CXmlCheck xml(from);
            std::size_t nFed = static_cast<std::size_t>(from.m_nOffset);
            for (;;) {
                const CInflateDecoder::EStatus st =
                    d.Run(out, std::min<uint64_t>(nCheckTo, std::max<uint64_t>(out.size(), nFed) + kStep));
                const std::size_t nNew = out.size() - std::min(out.size(), nFed);
                nWork -= std::min<uint64_t>(nWork, nNew * 2);
                const bool bEnd = st == CInflateDecoder::EStatus::StreamEnd;
                if (!xml.Feed(out.data() + nFed, nNew, bEnd)) {
                    nReach = xml.Error();
                    break;
                }
                nFed = out.size();
                if (bEnd) {
                    nReach = UINT64_MAX;
                    break;
                }
                if (st != CInflateDecoder::EStatus::Running || out.size() >= nCheckTo) {
                    nReach = std::min(st == CInflateDecoder::EStatus::Running ? nCheckTo : out.size(), xml.OpenToken());
                    break;
                }
            }
            return nReach;
        };
        const auto trial = [&](uint64_t c, uint64_t nCheckTo) -> uint64_t {
            const CInflateDecoder::CState* pFrom = rec.Before(c);
            if (pFrom == nullptr || pFrom->m_nBit < nFloorBit)
                return 0;
            data[static_cast<std::size_t>(c >> 3)] ^= static_cast<unsigned char>(1u << (c & 7));
            const uint64_t nReach = check(dec, *pFrom, *pFrom, nCheckTo);
            data[static_cast<std::size_t>(c >> 3)] ^= static_cast<unsigned char>(1u << (c & 7));
            return nReach;
        };
        // Decodes with an edit made at data byte e (nRemove bytes taken out there, or a CR put in
        // before it), from a copy of the bytes around it; the same as trial otherwise.
        const auto editTrial = [&](std::size_t e, uint32_t nRemove, bool bCr, uint64_t nCheckTo) -> uint64_t {
            const CInflateDecoder::CState* pFrom = rec.Before(uint64_t{e} * 8);
            if (pFrom == nullptr || pFrom->m_nBit < nFloorBit)
                return 0;
            const std::size_t nBase = static_cast<std::size_t>(pFrom->m_nBit / 8);
            const std::size_t nRest = std::min(nUsable, e + nRemove);
            editBuffer.assign(data.begin() + static_cast<std::ptrdiff_t>(nBase), data.begin() + static_cast<std::ptrdiff_t>(e));
            if (bCr)
                editBuffer.push_back('\r');
            editBuffer.insert(editBuffer.end(), data.begin() + static_cast<std::ptrdiff_t>(nRest),
                              data.begin() + static_cast<std::ptrdiff_t>(std::min(nUsable, nRest + kEditWindow)));
            CInflateDecoder local(editBuffer.data(), editBuffer.size());
            CInflateDecoder::CState moved = *pFrom;
            moved.m_nBit -= uint64_t{nBase} * 8;
            return check(local, moved, *pFrom, nCheckTo);
        };
        const auto keep = [&](uint64_t c, uint64_t nReach, uint64_t nCheckTo) {
            const uint64_t nEnd = std::min<uint64_t>(std::min<uint64_t>(nReach, nCheckTo), out.size());
            if (nReach > nBest) {
                nBest = nReach;
                ties.clear();
                bTooMany = false;
            }
            if (nReach == nBest && nReach > nDamage) {
                if (ties.size() < kMaxTies)
                    ties.push_back({c, std::vector<unsigned char>(out.begin() + static_cast<std::ptrdiff_t>(nBaseOut),
                                                                  out.begin() + static_cast<std::ptrdiff_t>(std::max(nEnd, nBaseOut)))});
                else
                    bTooMany = true;
            }
        };
        // Bytes known to be gained or lost: the edits at the bytes of the stretch are tried first,
        // and the one that lets the text run on furthest (at least as far as a flip must) is kept.
        if (!removes.empty() || nCrLeft > 0) {
            struct CEdit {
                std::size_t m_nAt;
                uint32_t m_nRemove;
                bool m_bCr;
            };
            uint64_t nEditBest = nDamage;
            std::vector<CEdit> best; // the edits that let the text run on furthest
            const std::size_t nFromByte = static_cast<std::size_t>(ranges.back().first / 8);
            // Text that ends inside a token where decoding stopped (a comment the moved bytes cut
            // short) shows the damage where the token begins: the bytes moved lie up to where
            // decoding stopped.
            uint64_t nEditToBit = ranges.back().second;
            if ((status == CInflateDecoder::EStatus::Error || status == CInflateDecoder::EStatus::InputEnd) &&
                nDamage < out.size())
                nEditToBit = std::max(nEditToBit, std::min(dec.State().m_nBit + kSnapshotBits, nEditToBit + kOpenTokenReachBits));
            const std::size_t nToByte = std::min<std::size_t>(nUsable, static_cast<std::size_t>((nEditToBit + 7) / 8));
            const auto tryEdit = [&](const CEdit& e) {
                const uint64_t nReach = editTrial(e.m_nAt, e.m_nRemove, e.m_bCr, nUntil);
                if (nReach > nEditBest) {
                    nEditBest = nReach;
                    best.clear();
                }
                if (nReach == nEditBest && nReach > nDamage && best.size() < kMaxEditTies)
                    best.push_back(e);
            };
            for (std::size_t e = nFromByte; e < nToByte && nWork > 0 && nEditBest != UINT64_MAX; ++e) {
                if (nCrLeft > 0 && data[e] == '\n')
                    tryEdit({e, 0, true});
                for (const uint32_t nRemove : removes)
                    if (nRemove > 0 && e + nRemove <= nUsable && nEditBest != UINT64_MAX)
                        tryEdit({e, nRemove, false});
            }
            // Edits that do equally well (a run taken out a byte or two off its place mostly
            // changes a value or two only) are told apart by the entry's record: the one whose
            // whole text matches its CRC-32 and size wins, else the first.
            std::size_t nChosen = 0;
            if (best.size() > 1 && edits.m_bRecord) {
                for (std::size_t k = 0; k < best.size() && nWork > 0; ++k) {
                    const CEdit& e = best[k];
                    std::vector<unsigned char> edited(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(nUsable));
                    edited.erase(edited.begin() + static_cast<std::ptrdiff_t>(e.m_nAt),
                                 edited.begin() + static_cast<std::ptrdiff_t>(e.m_nAt + e.m_nRemove));
                    if (e.m_bCr)
                        edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(e.m_nAt), '\r');
                    const CInflateDecoder::CState* pFrom = rec.Before(uint64_t{e.m_nAt} * 8);
                    CInflateDecoder whole(edited.data(), edited.size());
                    rewind(whole, *pFrom, *pFrom);
                    const CInflateDecoder::EStatus st = whole.Run(out, std::min<uint64_t>(nOutLimit, edits.m_nSize + 1));
                    nWork -= std::min<uint64_t>(nWork, out.size() - pFrom->m_nOut);
                    if (st == CInflateDecoder::EStatus::StreamEnd && out.size() == edits.m_nSize &&
                        static_cast<uint32_t>(crc32_z(crc32(0L, Z_NULL, 0), out.data(), out.size())) == edits.m_nCrc) {
                        nChosen = k;
                        break;
                    }
                }
            }
            const std::size_t nEditAt = best.empty() ? 0 : best[nChosen].m_nAt;
            const uint32_t nEditRemove = best.empty() ? 0 : best[nChosen].m_nRemove;
            const bool bEditCr = !best.empty() && best[nChosen].m_bCr;
            // A CR put back before the only LF that moves the damage on at all is kept however
            // little it moves it: the next CR taken out may lie just after it.
            if (!best.empty() && (nEditBest == UINT64_MAX || nEditBest >= nDamage + kMinGain ||
                                  (bEditCr && best.size() == 1))) {
                const CInflateDecoder::CState from = *rec.Before(uint64_t{nEditAt} * 8);
                data.erase(data.begin() + static_cast<std::ptrdiff_t>(nEditAt),
                           data.begin() + static_cast<std::ptrdiff_t>(nEditAt + nEditRemove));
                if (bEditCr) {
                    data.insert(data.begin() + static_cast<std::ptrdiff_t>(nEditAt), '\r');
                    --nCrLeft;
                } else {
                    removes.clear();
                }
                nUsable = nUsable + (bEditCr ? 1 : 0) - nEditRemove;
                r.m_nShift += static_cast<int64_t>(nEditRemove) - (bEditCr ? 1 : 0);
                ++r.m_nEdits;
                dec = CInflateDecoder(data.data(), nUsable);
                rec.CutAfter(from.m_nBit);
                rewind(dec, from, from);
                status = CInflateDecoder::EStatus::Running;
                nDamage = advance(from.m_nOut);
                continue;
            }
        }
        if (!edits.m_arrRemove.empty() || edits.m_nMissingCr > 0 || edits.m_nMissing > 0) {
            // Bytes moved, not changed: no flipped bit explains what the edits did not.
            standAsDecoded();
            if (edits.m_nMissing > 0 && edits.m_bRecord && bSheet && nWork > 0) {
                // Bytes lost: decoding goes on inside the block after them.
                const CDeflateGapResume::CResult resumed = CDeflateGapResume::Resume(
                    data.data(), nUsable, rec.m_snaps, out, nDamage, edits.m_nSize, bSheet, nOutLimit, nWork);
                if (resumed.m_bResumed) {
                    status = resumed.m_status;
                    nEndBit = resumed.m_nEndBit;
                    ++r.m_nResumed;
                    r.m_nUnknownBytes += resumed.m_nGapTo - resumed.m_nGapFrom;
                }
            }
            break;
        }
        for (const auto& range : ranges)
            for (uint64_t c = range.first; c < range.second && nWork > 0 && nTried < kMaxTrialBits; ++c, ++nTried)
                keep(c, trial(c, nUntil), nUntil);
        // Flips that do equally well and give different texts are told apart further on, where a
        // wrong one's text mostly stops being sheet data.
        if (ties.size() > 1 && !bTooMany && nBest == nUntil) {
            bool bSame = true;
            for (std::size_t k = 1; k < ties.size() && bSame; ++k)
                bSame = ties[k].m_text == ties[0].m_text;
            if (!bSame) {
                const std::vector<CTie> tied = std::move(ties);
                ties.clear();
                nBest = nDamage;
                const uint64_t nFar = nDamage + kFarLookAhead;
                for (const CTie& t : tied)
                    keep(t.m_nBit, trial(t.m_nBit, nFar), nFar);
            }
        }
        if (nWork == 0)
            r.m_bOutOfWork = true;
        // Flips that give different texts: where they differ is unknown (in a worksheet, where a
        // cell can be left out), provided that they differ in a few bytes only.
        std::vector<std::size_t> differ; // offsets from nBaseOut where the texts differ
        bool bUsable = !ties.empty() && !bTooMany && nBest >= nDamage + kMinGain;
        for (std::size_t k = 1; bUsable && k < ties.size(); ++k) {
            if (ties[k].m_text.size() != ties[0].m_text.size()) {
                bUsable = false;
                break;
            }
            for (std::size_t i = 0; i < ties[0].m_text.size(); ++i)
                if (ties[k].m_text[i] != ties[0].m_text[i])
                    differ.push_back(i);
        }
        std::sort(differ.begin(), differ.end());
        differ.erase(std::unique(differ.begin(), differ.end()), differ.end());
        if (!differ.empty() && (!bSheet || differ.size() > kMaxUnknownBytes))
            bUsable = false;
        if (!bUsable) {
            standAsDecoded();
            break;
        }
        const uint64_t c = ties.front().m_nBit;
        data[static_cast<std::size_t>(c >> 3)] ^= static_cast<unsigned char>(1u << (c & 7));
        ++r.m_nCorrected;
        const CInflateDecoder::CState from = *rec.Before(c);
        rec.CutAfter(from.m_nBit);
        rewind(dec, from, from);
        status = CInflateDecoder::EStatus::Running;
        if (!differ.empty()) {
            // Decode past the stretch, mark it unknown (later copies of it are then unknown too) and
            // never again go back to a state before it.
            status = dec.Run(out, nBaseOut + differ.back() + 1);
            for (const std::size_t i : differ)
                if (nBaseOut + i < out.size() && out[nBaseOut + i] != CInflateDecoder::kUnknownByte) {
                    out[nBaseOut + i] = CInflateDecoder::kUnknownByte;
                    ++r.m_nUnknownBytes;
                }
            nFloorBit = dec.State().m_nBit;
            nFloorOut = out.size();
        }
        nDamage = advance(from.m_nOut);
    }
    r.m_bEnded = status == CInflateDecoder::EStatus::StreamEnd;
    if (nUsable < data.size() && status == CInflateDecoder::EStatus::InputEnd)
        r.m_nBeforeErased = out.size();
    if (r.m_bEnded)
        r.m_nConsumed = ((nEndBit != UINT64_MAX ? nEndBit : dec.State().m_nBit) + 7) / 8;
    return r;
}
