#include "package_engine/ooxml/CPartYield.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "package_engine/ooxml/CXmlPartMender.h"
#include "platform/xmlbound/VxXmlAttributeBound.h"
#include "platform/xmlbound/VxXmlParser.h"

namespace {

// Reads grow from the small size to the large one, each twice the one before: what is read past
// the next fault or tag is at most what was read before it, so that however many faults a part
// holds, each of its bytes is read a bounded number of times.
constexpr std::size_t kFirstRead = 64;
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kMaxValueText = 1024;
// Places of cells remembered, at most (8 bytes each in order, more out of order).
constexpr std::size_t kMaxPlaces = 8u << 20;
// Shared formulas remembered by their index, at most.
constexpr std::size_t kMaxMasters = 1000000;
// Past this many faults the rest of the text is not read (what it would yield is not counted).
constexpr int kMaxBreaks = 100000;
constexpr char kResyncRoot[] = "<vx-resync>";

XML_Parser P(void* p) { return static_cast<XML_Parser>(p); }

void XMLCALL StartHandler(void* user, const XML_Char* name, const XML_Char** attributes)
{
    static_cast<CPartYield*>(user)->OnStart(name, attributes);
}
void XMLCALL EndHandler(void* user, const XML_Char* name) { static_cast<CPartYield*>(user)->OnEnd(name); }
void XMLCALL TextHandler(void* user, const XML_Char* text, int length)
{
    static_cast<CPartYield*>(user)->OnText(text, length);
}
void XMLCALL DoctypeHandler(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    static_cast<CPartYield*>(user)->OnDoctype();
}

bool IsNameEnd(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/'; }

// A value's text as readers take a number: blanks around it and a plus sign allowed.
bool IsReadableNumber(std::string_view s)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    double value = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(value);
}

// A string index as readers take it: blanks before it, then digits (what follows them is passed over).
bool ReadIndex(std::string_view s, uint64_t& nIndex)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return !s.empty() && std::from_chars(s.data(), s.data() + s.size(), nIndex).ec == std::errc();
}

// "AB12" (with or without "$") as row and column from 1; false when it is no cell reference.
bool ParseCellReference(std::string_view s, uint64_t& nRow, uint64_t& nColumn)
{
    std::size_t i = 0;
    nColumn = 0;
    if (i < s.size() && s[i] == '$')
        ++i;
    const std::size_t nLetters = i;
    while (i < s.size() && s[i] >= 'A' && s[i] <= 'Z' && i - nLetters < 3)
        nColumn = nColumn * 26 + static_cast<uint64_t>(s[i++] - 'A' + 1);
    if (i == nLetters)
        return false;
    if (i < s.size() && s[i] == '$')
        ++i;
    const auto r = std::from_chars(s.data() + i, s.data() + s.size(), nRow);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && nRow >= 1 && nRow <= 1048576 && nColumn <= 16384;
}

bool IsErrorValue(std::string_view s)
{
    for (const char* e : {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A", "#GETTING_DATA"})
        if (s == e)
            return true;
    return false;
}

} // namespace

CPartYield::CPartYield(EXmlPartKind kind, const CReader& read, uint64_t nSize, uint64_t nStrings)
    : m_kind(kind), m_read(read), m_nSize(nSize), m_nTableStrings(nStrings)
{
    uint64_t nFrom = 0;
    bool bResumed = false;
    for (;;) {
        uint64_t nFault = 0;
        if (Parse(nFrom, bResumed, nFault))
            break;
        Break();
        if (++m_nBreaks >= kMaxBreaks)
            break;
        const uint64_t nNext = FindResyncPoint(std::max(nFault, nFrom) + 1);
        if (nNext >= m_nSize)
            break;
        if (m_kind == EXmlPartKind::Worksheet) {
            // Rows and cells after the fault that name no place count only where it took none.
            const uint64_t nFaultAt = std::max(nFault, nFrom);
            std::string before(static_cast<std::size_t>(std::min<uint64_t>(nFaultAt - nFrom, VxCellPlaceAfterFault::kTagLooked)),
                               '\0');
            before.resize(m_read.ReadAt(nFaultAt - before.size(), before.data(), before.size()));
            const uint64_t nStart = nFaultAt - VxCellPlaceAfterFault::InTag(before);
            std::string skipped(static_cast<std::size_t>(
                                    std::min<uint64_t>(nNext - nStart, VxCellPlaceAfterFault::kSkippedLooked + 1)),
                                '\0');
            skipped.resize(m_read.ReadAt(nStart, skipped.data(), skipped.size()));
            m_places.Fault(m_bRowsBegun, skipped);
        }
        nFrom = nNext;
        bResumed = true;
    }
}

uint64_t CPartYield::Yield() const
{
    return m_kind == EXmlPartKind::SharedStrings ? m_nTexts : m_nCells;
}

bool CPartYield::Parse(uint64_t nFrom, bool bResumed, uint64_t& nFault)
{
    // A resumed parse is fed the text after a fault, which is UTF-8 in every package, inside a
    // stand-in root element.
    XML_Parser parser = VxXmlParserCreate(bResumed ? "UTF-8" : nullptr);
    if (parser == nullptr) {
        nFault = m_nSize;
        return false;
    }
    m_parser = parser;
    m_bStopped = false;
    m_nDepth = 0;
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, StartHandler, EndHandler);
    XML_SetCharacterDataHandler(parser, TextHandler);
    XML_SetStartDoctypeDeclHandler(parser, DoctypeHandler);
    const std::size_t nPrefix = bResumed ? sizeof kResyncRoot - 1 : 0;
    bool bOk = !bResumed || XML_Parse(parser, kResyncRoot, static_cast<int>(nPrefix), 0) == XML_STATUS_OK;
    std::string buffer;
    // Attributes past the bound are passed over as the mender's parse passes them over; the text
    // keeps its length, so offsets stay those of the part.
    VxXmlAttributeBound bound(kXmlPartMaxAttributes,
                              {std::begin(kXmlPartReadAttributes), std::end(kXmlPartReadAttributes)});
    for (uint64_t nAt = nFrom, nWant = bResumed ? kFirstRead : kChunk; bOk; nWant = std::min<uint64_t>(nWant * 2, kChunk)) {
        buffer.resize(static_cast<std::size_t>(nWant));
        const std::size_t nGot = nAt < m_nSize ? m_read.ReadAt(nAt, buffer.data(), static_cast<std::size_t>(nWant)) : 0;
        nAt += nGot;
        const bool bFinal = nGot < nWant || nAt >= m_nSize;
        const std::string_view passed = bound.Pass(std::string_view(buffer.data(), nGot), bFinal);
        if (XML_Parse(parser, passed.data(), static_cast<int>(passed.size()), bFinal ? 1 : 0) != XML_STATUS_OK)
            bOk = false;
        if (bFinal)
            break;
    }
    bOk = bOk && !m_bStopped;
    if (!bOk) {
        const XML_Index nIndex = XML_GetCurrentByteIndex(parser);
        nFault = nIndex >= 0 && static_cast<uint64_t>(nIndex) >= nPrefix ? nFrom + static_cast<uint64_t>(nIndex) - nPrefix
                                                                          : nFrom;
    }
    m_parser = nullptr;
    XML_ParserFree(parser);
    return bOk;
}

void CPartYield::Break()
{
    if (m_bInItem) {
        if (m_kind == EXmlPartKind::SharedStrings) {
            // A string cut by the fault keeps its place; its text counts only where its text
            // element was read whole (text cut short is not the string's).
            ++m_nStrings;
            m_nTexts += m_bHasText && m_bTextWhole ? 1 : 0;
        } else if (m_bValueDone && HasValue()) {
            CountCell(); // a cell cut by the fault keeps a value read whole (not its formula)
        }
    }
    m_bInItem = m_bHasText = m_bFormula = m_bValueDone = m_bCapture = m_bInFormula = false;
    m_strValue.clear();
    m_nPhonetic = m_nExt = 0;
}

uint64_t CPartYield::FindResyncPoint(uint64_t nFrom) const
{
    const std::vector<std::string_view> tags = m_kind == EXmlPartKind::SharedStrings
                                                   ? std::vector<std::string_view>{"si"}
                                                   : std::vector<std::string_view>{"row", "c", "col", "mergeCell"};
    constexpr std::size_t kMaxName = 64;
    std::string buffer;
    for (uint64_t nAt = nFrom, nStep = kFirstRead; nAt < m_nSize; nStep = std::min<uint64_t>(nStep * 2, kChunk)) {
        buffer.resize(static_cast<std::size_t>(nStep) + kMaxName + 2);
        const std::size_t nGot = m_read.ReadAt(nAt, buffer.data(), buffer.size());
        if (nGot == 0)
            break;
        const std::string_view data(buffer.data(), nGot);
        const bool bLast = nAt + nGot >= m_nSize;
        // Start tags beginning in the first nStep bytes are judged here; later ones with the next read.
        const std::size_t nJudge = bLast ? nGot : std::min<std::size_t>(nGot, static_cast<std::size_t>(nStep));
        for (std::size_t nLt = data.find('<'); nLt != std::string_view::npos && nLt < nJudge; nLt = data.find('<', nLt + 1)) {
            std::size_t p = nLt + 1;
            while (p < nGot && !IsNameEnd(data[p]) && data[p] != '<' && p - nLt - 1 < kMaxName)
                ++p;
            if (p >= nGot || !IsNameEnd(data[p]))
                continue;
            std::string_view name = data.substr(nLt + 1, p - nLt - 1);
            const std::size_t nColon = name.rfind(':');
            if (nColon != std::string_view::npos)
                name.remove_prefix(nColon + 1);
            for (const std::string_view tag : tags)
                if (name == tag)
                    return nAt + nLt;
        }
        if (bLast)
            break;
        nAt += nJudge;
    }
    return UINT64_MAX;
}

void CPartYield::CountCell()
{
    // Readers keep one cell per place: only cells at places not yet counted count.
    // Cells mostly come in order; those out of order (text decoded out of step, copied rows) are
    // looked up among the places counted. After a fault, a cell whose place is not known does not.
    if (!m_bPlaceKnown)
        return;
    const uint64_t nKey = (m_nRow << 15) | std::min<uint64_t>(m_nColumn, 0x7FFF);
    if (m_inOrder.empty() || nKey > m_inOrder.back()) {
        if (m_inOrder.size() < kMaxPlaces)
            m_inOrder.push_back(nKey);
        else
            m_inOrder.back() = nKey; // past the bound, later lookups may take a place counted for new
        ++m_nCells;
        return;
    }
    if (std::binary_search(m_inOrder.begin(), m_inOrder.end(), nKey) || m_outOfOrder.count(nKey) != 0)
        return;
    if (m_outOfOrder.size() < kMaxPlaces)
        m_outOfOrder.insert(nKey);
    ++m_nCells;
}

bool CPartYield::HasFormula()
{
    if (!m_bFormula)
        return false;
    if (m_strFormulaType != "shared")
        return m_bFormulaText;
    // A shared formula's first cell holds its text; the others name it by its index, and have
    // a formula only where that cell was read before them.
    if (m_bFormulaText) {
        if (m_masters.size() < kMaxMasters)
            m_masters.insert(m_strFormulaSi);
        return true;
    }
    return m_masters.count(m_strFormulaSi) != 0;
}

bool CPartYield::HasValue() const
{
    if (!m_bValueDone)
        return false;
    if (m_strType == "s") {
        uint64_t nIndex = 0;
        return ReadIndex(m_strValue, nIndex) && nIndex < m_nTableStrings;
    }
    if (m_strType == "str" || m_strType == "inlineStr" || m_strType == "d")
        return m_bHasText;
    if (m_strType == "b")
        return true;
    if (m_strType == "e")
        return IsErrorValue(m_strValue);
    return IsReadableNumber(m_strValue);
}

void CPartYield::OnStart(const char* qualifiedName, const char** attributes)
{
    if (m_bStopped)
        return;
    if (++m_nDepth > kXmlPartMaxDepth) {
        // Nesting past the bound ends the parse as a fault does: the parser keeps nothing per
        // level past it, and the count goes on at the next row or cell.
        m_bStopped = true;
        XML_StopParser(P(m_parser), XML_FALSE);
        return;
    }
    const char* name = XmlLocalName(qualifiedName);
    if (m_kind == EXmlPartKind::SharedStrings) {
        if (std::strcmp(name, "si") == 0) {
            m_bInItem = true;
            m_bHasText = m_bTextWhole = false;
        } else if (std::strcmp(name, "rPh") == 0) {
            ++m_nPhonetic;
        } else if (std::strcmp(name, "t") == 0 && m_bInItem && m_nPhonetic == 0) {
            m_bCapture = true;
        }
        return;
    }
    if (m_nExt != 0) {
        ++m_nExt;
        return;
    }
    if (std::strcmp(name, "extLst") == 0) {
        m_nExt = 1;
    } else if (std::strcmp(name, "c") == 0) {
        m_bInItem = true;
        m_bHasText = m_bFormula = m_bValueDone = m_bCapture = false;
        m_nPhonetic = 0;
        m_strValue.clear();
        m_strType.clear();
        const char* ref = nullptr;
        for (int i = 0; attributes[i] != nullptr; i += 2) {
            if (std::strcmp(XmlLocalName(attributes[i]), "t") == 0)
                m_strType = attributes[i + 1];
            else if (std::strcmp(XmlLocalName(attributes[i]), "r") == 0)
                ref = attributes[i + 1];
        }
        // The cell's place: as its reference names it, else after the cell before it.
        uint64_t nRow = 0, nColumn = 0;
        const bool bNamed = ref != nullptr && ParseCellReference(ref, nRow, nColumn);
        m_bPlaceKnown = m_places.Cell(bNamed);
        if (bNamed) {
            m_nRow = nRow;
            m_nColumn = nColumn;
        } else {
            ++m_nColumn;
        }
    } else if (!m_bInItem && std::strcmp(name, "row") == 0) {
        uint64_t nRow = 0;
        const char* r = nullptr;
        for (int i = 0; attributes[i] != nullptr; i += 2)
            if (std::strcmp(XmlLocalName(attributes[i]), "r") == 0)
                r = attributes[i + 1];
        const bool bNamed = r != nullptr && ReadIndex(r, nRow) && nRow >= 1;
        m_nRow = bNamed ? nRow : m_nRow + 1;
        m_nColumn = 0;
        m_bRowsBegun = true;
        m_places.Row(bNamed);
    } else if (!m_bInItem) {
        return;
    } else if (std::strcmp(name, "v") == 0) {
        // Readers take the text of the element last begun: a value inside a formula (its end tag
        // damaged) is the cell's value.
        m_bCapture = true;
        m_bInFormula = false;
        m_strValue.clear();
    } else if (std::strcmp(name, "f") == 0) {
        m_bFormula = true;
        m_bFormulaText = false;
        m_bCapture = false;
        m_bInFormula = true;
        m_strFormulaType.clear();
        m_strFormulaSi.clear();
        for (int i = 0; attributes[i] != nullptr; i += 2) {
            if (std::strcmp(XmlLocalName(attributes[i]), "t") == 0)
                m_strFormulaType = attributes[i + 1];
            else if (std::strcmp(XmlLocalName(attributes[i]), "si") == 0)
                m_strFormulaSi = attributes[i + 1];
        }
    } else if (std::strcmp(name, "rPh") == 0) {
        ++m_nPhonetic;
    } else if (std::strcmp(name, "is") == 0) {
        m_strValue.clear();
    } else if (std::strcmp(name, "t") == 0 && m_nPhonetic == 0) {
        m_bCapture = true;
    }
}

void CPartYield::OnEnd(const char* qualifiedName)
{
    if (m_nDepth > 0)
        --m_nDepth;
    const char* name = XmlLocalName(qualifiedName);
    if (m_kind == EXmlPartKind::SharedStrings) {
        if (std::strcmp(name, "t") == 0) {
            m_bCapture = false;
            m_bTextWhole = m_bTextWhole || (m_bInItem && m_nDepth == 2);
        } else if (std::strcmp(name, "rPh") == 0) {
            m_nPhonetic -= m_nPhonetic != 0 ? 1 : 0;
        } else if (std::strcmp(name, "si") == 0 && m_bInItem) {
            ++m_nStrings;
            m_nTexts += m_bHasText ? 1 : 0;
            m_bInItem = m_bHasText = m_bCapture = false;
        }
        return;
    }
    if (m_nExt != 0) {
        --m_nExt;
        return;
    }
    if (!m_bInItem)
        return;
    if (std::strcmp(name, "f") == 0) {
        m_bInFormula = false;
        m_bCapture = false;
    } else if (std::strcmp(name, "v") == 0 || std::strcmp(name, "is") == 0) {
        m_bCapture = false;
        m_bValueDone = true;
    } else if (std::strcmp(name, "t") == 0) {
        m_bCapture = false;
    } else if (std::strcmp(name, "rPh") == 0) {
        m_nPhonetic -= m_nPhonetic != 0 ? 1 : 0;
    } else if (std::strcmp(name, "c") == 0) {
        if (HasFormula() || HasValue())
            CountCell();
        m_bInItem = m_bHasText = m_bFormula = m_bValueDone = m_bCapture = false;
    }
}

void CPartYield::OnDoctype()
{
    // No package part declares a document type: the parse ends there, as a reader's does.
    m_bStopped = true;
    XML_StopParser(P(m_parser), XML_FALSE);
}

void CPartYield::OnText(const char* text, int length)
{
    if (m_bInFormula) {
        for (int i = 0; i < length && !m_bFormulaText; ++i)
            m_bFormulaText = text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n';
        return;
    }
    if (!m_bCapture || length <= 0)
        return;
    m_bHasText = true;
    // What decides whether a value is one fits in a few hundred bytes.
    if (m_kind == EXmlPartKind::Worksheet && m_strValue.size() < kMaxValueText)
        m_strValue.append(text, std::min<std::size_t>(static_cast<std::size_t>(length), kMaxValueText - m_strValue.size()));
}
