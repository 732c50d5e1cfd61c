#include "package_engine/ooxml/CXmlPartMender.h"

#include <expat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "package_engine/ooxml/CReadWindow.h"
#include "package_engine/ooxml/CWorkbookPartsBuilder.h"
#include "package_engine/salvage/CFileHandle.h"
#include "platform/xmlbound/VxXmlAttributeBound.h"
#include "platform/xmlbound/VxXmlParser.h"

namespace {

constexpr std::size_t kChunk = 64 * 1024;
// Reading on after damage, and looking for where to go on, reads from this size up, each read
// twice the one before (to kChunk): what is read past the next fault or tag is at most what was
// read before it, so a part of many faults close together is read a bounded number of times.
constexpr std::size_t kFirstRead = 64;
// The start tags replayed when reading goes on after damage cost at most the part's size and this
// together: a few hundred bytes each for the most faults a part is read past.
constexpr uint64_t kReplayAllowance = 4u << 20;
// Original bytes a part mended in its own file may hold in memory while the mended text runs ahead.
constexpr uint64_t kMaxHeldWhileMending = 16u << 20;
// Each repair is remembered until the mended text is written: at most one per this many bytes of
// the part (and a few thousand for any part), which bounds the pass's memory by the part's size.
constexpr uint64_t kPartBytesPerEdit = 256;
constexpr uint64_t kMinEdits = 4096;
constexpr std::size_t kMaxValueText = 64 * 1024;
constexpr std::size_t kMaxDepth = kXmlPartMaxDepth;
constexpr std::size_t kMaxAttributes = kXmlPartMaxAttributes;
constexpr uint64_t kMaxRow = 1048576;
constexpr uint64_t kMaxColumn = 16384;
const char kRelationshipsNamespace[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char kMainNamespace[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char kStrictNamespace[] = "http://purl.oclc.org/ooxml/spreadsheetml/main";

XML_Parser P(void* p) { return static_cast<XML_Parser>(p); }

void XMLCALL StartHandler(void* user, const XML_Char* name, const XML_Char** attributes)
{
    static_cast<CXmlPartMender*>(user)->OnStart(name, attributes);
}
void XMLCALL EndHandler(void* user, const XML_Char* name) { static_cast<CXmlPartMender*>(user)->OnEnd(name); }
void XMLCALL TextHandler(void* user, const XML_Char* text, int length)
{
    static_cast<CXmlPartMender*>(user)->OnText(text, length);
}
void XMLCALL DoctypeHandler(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    static_cast<CXmlPartMender*>(user)->OnDoctype();
}

// A whole decimal number without sign; false when it is not one or exceeds nMax.
bool ParseIndex(const char* text, uint64_t nMax, uint64_t& nValue)
{
    if (text == nullptr || *text == '\0')
        return false;
    nValue = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        nValue = nValue * 10 + static_cast<uint64_t>(*p - '0');
        if (nValue > nMax)
            return false;
    }
    return true;
}

// Reading on after damage begins each new parse with the start tags still open there (the root's,
// the sheet data's, the row's), replayed from what their first reading gave: the name as the text
// has it and the namespace prefixes the tag declares (without their values, which nothing reads
// again), and for a row its place. However many attributes the tag held and however long they
// were, the replay costs only these.
std::string ReplayedStartTag(const char* qualifiedName, const char** attributes, bool bRow)
{
    std::string tag = "<" + std::string(qualifiedName);
    for (int i = 0; attributes[i] != nullptr; i += 2) {
        const char* name = attributes[i];
        if (std::strncmp(name, "xmlns", 5) == 0 && (name[5] == '\0' || name[5] == ':'))
            tag += " " + std::string(name) + "=\"\"";
        else if (uint64_t nRow = 0; bRow && std::strcmp(name, "r") == 0 && ParseIndex(attributes[i + 1], kMaxRow, nRow))
            tag += " r=\"" + std::to_string(nRow) + "\"";
    }
    return tag + ">";
}

bool IsCellReference(const char* text)
{
    if (text == nullptr)
        return false;
    uint64_t nColumn = 0;
    const char* p = text;
    int nLetters = 0;
    while (*p >= 'A' && *p <= 'Z') {
        nColumn = nColumn * 26 + static_cast<uint64_t>(*p - 'A' + 1);
        ++p;
        if (++nLetters > 3)
            return false;
    }
    uint64_t nRow = 0;
    if (nLetters == 0 || *p == '0' || !ParseIndex(p, kMaxRow, nRow))
        return false;
    return nColumn <= kMaxColumn && nRow >= 1;
}

// A cell reference as (row, column); false when it is none.
bool ParseCell(const std::string& text, uint64_t& nRow, uint64_t& nColumn)
{
    std::string t;
    for (const char c : text)
        if (c != '$')
            t.push_back(c);
    if (!IsCellReference(t.c_str()))
        return false;
    nColumn = 0;
    std::size_t i = 0;
    for (; i < t.size() && t[i] >= 'A' && t[i] <= 'Z'; ++i)
        nColumn = nColumn * 26 + static_cast<uint64_t>(t[i] - 'A' + 1);
    return ParseIndex(t.c_str() + i, kMaxRow, nRow);
}

// A range "A1:B2" (or one cell) as first row, first column, last row, last column.
bool ParseRange(const std::string& text, std::array<uint64_t, 4>& range)
{
    const std::size_t nColon = text.find(':');
    const std::string first = text.substr(0, nColon);
    const std::string last = nColon == std::string::npos ? first : text.substr(nColon + 1);
    if (!ParseCell(first, range[0], range[1]) || !ParseCell(last, range[2], range[3]))
        return false;
    return range[0] <= range[2] && range[1] <= range[3];
}

// Parentheses balance outside string literals and quoted sheet names, and no literal or quoted
// name begins right after a name or number (readers that move a shared formula tokenize it and
// refuse that).
bool IsBalancedFormula(const std::string& text)
{
    int nDepth = 0;
    char quote = 0;
    char previous = 0; // the character before, outside quotes
    for (const char c : text) {
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
                previous = c;
            }
            continue;
        }
        const bool bAfterName = (previous >= 'A' && previous <= 'Z') || (previous >= 'a' && previous <= 'z') ||
                                (previous >= '0' && previous <= '9') || previous == '$' || previous == '.' ||
                                previous == '_' || previous == '\\';
        previous = c;
        if ((c == '"' || c == '\'') && bAfterName)
            return false;
        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '(')
            ++nDepth;
        else if (c == ')' && --nDepth < 0)
            return false;
    }
    return nDepth == 0 && quote == 0;
}

// No reader can split the formula into tokens: outside string literals and quoted sheet names a
// '$' must fix a column or a row ("$A1", "A$1", "$1:$2"), so a letter or digit follows it. A flipped
// bit in a reference's letter (to a blank, say) leaves just that.
bool HasBrokenReference(const std::string& text)
{
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '$' && (i + 1 >= text.size() || !std::isalnum(static_cast<unsigned char>(text[i + 1]))))
            return true;
    }
    return false;
}

const char* Attribute(const char** attributes, const char* localName)
{
    for (int i = 0; attributes[i] != nullptr; i += 2)
        if (std::strcmp(XmlLocalName(attributes[i]), localName) == 0 && std::strchr(attributes[i], ':') == nullptr)
            return attributes[i + 1];
    return nullptr;
}

// A decimal number as readers take it: an optional sign, digits with an optional fraction and an
// optional exponent; no blanks, no hexadecimal, no infinities.
bool IsDecimalNumber(std::string_view text)
{
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    std::size_t nDigits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i, ++nDigits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i, ++nDigits;
    }
    if (nDigits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            ++i;
        std::size_t nExponent = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i, ++nExponent;
        if (nExponent == 0)
            return false;
    }
    if (i != text.size())
        return false;
    const std::string copy(text);
    return std::isfinite(std::strtod(copy.c_str(), nullptr));
}

bool IsTwoDigits(const char* p, int nMin, int nMax)
{
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9')
        return false;
    const int n = (p[0] - '0') * 10 + (p[1] - '0');
    return n >= nMin && n <= nMax;
}

// A date cell's value: an ISO 8601 date, time or both ("2024-01-31", "2024-01-31T10:20:30", "10:20").
bool IsIsoDateTime(const std::string& text)
{
    const char* p = text.c_str();
    bool bAny = false;
    if (std::strlen(p) >= 10 && p[4] == '-' && p[7] == '-') {
        for (int i = 0; i < 4; ++i)
            if (p[i] < '0' || p[i] > '9')
                return false;
        if (!IsTwoDigits(p + 5, 1, 12) || !IsTwoDigits(p + 8, 1, 31))
            return false;
        p += 10;
        bAny = true;
    }
    if (*p == 'T')
        ++p;
    if (std::strlen(p) >= 5 && p[2] == ':') {
        if (!IsTwoDigits(p, 0, 23) || !IsTwoDigits(p + 3, 0, 59))
            return false;
        p += 5;
        if (*p == ':') {
            if (!IsTwoDigits(p + 1, 0, 59))
                return false;
            p += 3;
            if (*p == '.') {
                ++p;
                while (*p >= '0' && *p <= '9')
                    ++p;
            }
        }
        bAny = true;
    }
    if (*p == 'Z')
        ++p;
    return bAny && *p == '\0';
}

// Row spans: "first:last" pairs of columns separated by blanks.
bool IsSpans(const char* text)
{
    std::string_view rest(text);
    if (rest.empty())
        return false;
    while (!rest.empty()) {
        const std::size_t nBlank = rest.find(' ');
        const std::string token(rest.substr(0, nBlank));
        rest = nBlank == std::string_view::npos ? std::string_view() : rest.substr(nBlank + 1);
        const std::size_t nColon = token.find(':');
        uint64_t a = 0, b = 0;
        if (nColon == std::string::npos || !ParseIndex(token.substr(0, nColon).c_str(), kMaxColumn, a) ||
            !ParseIndex(token.substr(nColon + 1).c_str(), kMaxColumn, b) || a == 0 || b < a)
            return false;
    }
    return true;
}

bool IsRgb(const char* text)
{
    const std::size_t n = std::strlen(text);
    if (n != 6 && n != 8)
        return false;
    for (const char* p = text; *p != '\0'; ++p)
        if (!std::isxdigit(static_cast<unsigned char>(*p)))
            return false;
    return true;
}

// What an attribute must hold for the readers of a worksheet or of the shared strings.
// RowPlace and CellPlace: the place of a row or a cell, which may lie beyond the grid when it is
// well formed (readers leave such a row or cell out and say so; without its place it would be
// put where it never stood).
enum class EValue { Index, Number, Flag, Cell, Range, Spans, Rgb, Choice, Style, RowPlace, CellPlace };
// What goes when it does not: the attribute alone, or the element that cannot stand without it.
enum class EDrop { Attribute, Element };

struct CAttributeRule {
    const char* m_pElement;
    const char* m_pParent; // nullptr: any parent
    const char* m_pAttribute;
    EValue m_value;
    EDrop m_drop;
    uint64_t m_nMin = 0, m_nMax = UINT32_MAX; // for Index
    const char* const* m_pChoices = nullptr;  // for Choice, ending with nullptr
};

const char* const kCellTypes[] = {"b", "d", "e", "inlineStr", "n", "s", "str", nullptr};
const char* const kFormulaTypes[] = {"normal", "array", "dataTable", "shared", nullptr};
const char* const kUnderlines[] = {"single", "double", "singleAccounting", "doubleAccounting", "none", nullptr};
const char* const kVerticalAlignments[] = {"superscript", "subscript", "baseline", nullptr};
const char* const kSchemes[] = {"major", "minor", "none", nullptr};
const char* const kPhoneticTypes[] = {"halfwidthKatakana", "fullwidthKatakana", "Hiragana", "noConversion", nullptr};
const char* const kPhoneticAlignments[] = {"noControl", "left", "center", "distributed", nullptr};

// Worksheets and the shared strings: rows, cells, formulas, columns, the sheet's format defaults and
// the properties of rich text runs.
const CAttributeRule kSheetRules[] = {
    {"row", "sheetData", "r", EValue::RowPlace, EDrop::Attribute},
    {"row", "sheetData", "s", EValue::Style, EDrop::Attribute},
    {"row", "sheetData", "ht", EValue::Number, EDrop::Attribute},
    {"row", "sheetData", "spans", EValue::Spans, EDrop::Attribute},
    {"row", "sheetData", "customHeight", EValue::Flag, EDrop::Attribute},
    {"row", "sheetData", "customFormat", EValue::Flag, EDrop::Attribute},
    {"row", "sheetData", "hidden", EValue::Flag, EDrop::Attribute},
    {"row", "sheetData", "collapsed", EValue::Flag, EDrop::Attribute},
    {"row", "sheetData", "thickTop", EValue::Flag, EDrop::Attribute},
    {"row", "sheetData", "thickBot", EValue::Flag, EDrop::Attribute},
    {"row", "sheetData", "ph", EValue::Flag, EDrop::Attribute},
    {"row", "sheetData", "outlineLevel", EValue::Index, EDrop::Attribute, 0, 7},
    {"c", "row", "t", EValue::Choice, EDrop::Element, 0, 0, kCellTypes},
    {"c", "row", "r", EValue::CellPlace, EDrop::Attribute},
    {"c", "row", "s", EValue::Style, EDrop::Attribute},
    {"c", "row", "cm", EValue::Index, EDrop::Attribute},
    {"c", "row", "vm", EValue::Index, EDrop::Attribute},
    {"c", "row", "ph", EValue::Flag, EDrop::Attribute},
    {"f", "c", "t", EValue::Choice, EDrop::Element, 0, 0, kFormulaTypes},
    {"f", "c", "si", EValue::Index, EDrop::Element},
    {"f", "c", "ref", EValue::Range, EDrop::Element},
    {"f", "c", "r1", EValue::Cell, EDrop::Attribute},
    {"f", "c", "r2", EValue::Cell, EDrop::Attribute},
    {"f", "c", "aca", EValue::Flag, EDrop::Attribute},
    {"f", "c", "ca", EValue::Flag, EDrop::Attribute},
    {"f", "c", "bx", EValue::Flag, EDrop::Attribute},
    {"f", "c", "dt2D", EValue::Flag, EDrop::Attribute},
    {"f", "c", "dtr", EValue::Flag, EDrop::Attribute},
    {"f", "c", "del1", EValue::Flag, EDrop::Attribute},
    {"f", "c", "del2", EValue::Flag, EDrop::Attribute},
    {"col", "cols", "min", EValue::Index, EDrop::Element, 1, kMaxColumn},
    {"col", "cols", "max", EValue::Index, EDrop::Element, 1, kMaxColumn},
    {"col", "cols", "width", EValue::Number, EDrop::Attribute},
    {"col", "cols", "style", EValue::Style, EDrop::Attribute},
    {"col", "cols", "customWidth", EValue::Flag, EDrop::Attribute},
    {"col", "cols", "hidden", EValue::Flag, EDrop::Attribute},
    {"col", "cols", "bestFit", EValue::Flag, EDrop::Attribute},
    {"col", "cols", "collapsed", EValue::Flag, EDrop::Attribute},
    {"col", "cols", "phonetic", EValue::Flag, EDrop::Attribute},
    {"col", "cols", "outlineLevel", EValue::Index, EDrop::Attribute, 0, 7},
    {"sheetFormatPr", nullptr, "baseColWidth", EValue::Index, EDrop::Attribute, 0, 255},
    {"sheetFormatPr", nullptr, "defaultColWidth", EValue::Number, EDrop::Attribute},
    {"sheetFormatPr", nullptr, "defaultRowHeight", EValue::Number, EDrop::Attribute},
    {"sheetFormatPr", nullptr, "customHeight", EValue::Flag, EDrop::Attribute},
    {"sheetFormatPr", nullptr, "zeroHeight", EValue::Flag, EDrop::Attribute},
    {"sheetFormatPr", nullptr, "thickTop", EValue::Flag, EDrop::Attribute},
    {"sheetFormatPr", nullptr, "thickBottom", EValue::Flag, EDrop::Attribute},
    {"sheetFormatPr", nullptr, "outlineLevelRow", EValue::Index, EDrop::Attribute, 0, 7},
    {"sheetFormatPr", nullptr, "outlineLevelCol", EValue::Index, EDrop::Attribute, 0, 7},
    {"sst", nullptr, "count", EValue::Index, EDrop::Attribute},
    {"sst", nullptr, "uniqueCount", EValue::Index, EDrop::Attribute},
    {"sz", "rPr", "val", EValue::Number, EDrop::Element},
    {"b", "rPr", "val", EValue::Flag, EDrop::Element},
    {"i", "rPr", "val", EValue::Flag, EDrop::Element},
    {"strike", "rPr", "val", EValue::Flag, EDrop::Element},
    {"condense", "rPr", "val", EValue::Flag, EDrop::Element},
    {"extend", "rPr", "val", EValue::Flag, EDrop::Element},
    {"outline", "rPr", "val", EValue::Flag, EDrop::Element},
    {"shadow", "rPr", "val", EValue::Flag, EDrop::Element},
    {"u", "rPr", "val", EValue::Choice, EDrop::Element, 0, 0, kUnderlines},
    {"vertAlign", "rPr", "val", EValue::Choice, EDrop::Element, 0, 0, kVerticalAlignments},
    {"scheme", "rPr", "val", EValue::Choice, EDrop::Element, 0, 0, kSchemes},
    {"family", "rPr", "val", EValue::Index, EDrop::Element, 0, 14},
    {"charset", "rPr", "val", EValue::Index, EDrop::Element, 0, 255},
    {"color", "rPr", "rgb", EValue::Rgb, EDrop::Element},
    {"color", "rPr", "theme", EValue::Index, EDrop::Element},
    {"color", "rPr", "indexed", EValue::Index, EDrop::Element},
    {"color", "rPr", "tint", EValue::Number, EDrop::Element},
    {"color", "rPr", "auto", EValue::Flag, EDrop::Element},
    {"rPh", nullptr, "sb", EValue::Index, EDrop::Element},
    {"rPh", nullptr, "eb", EValue::Index, EDrop::Element},
    {"phoneticPr", nullptr, "fontId", EValue::Index, EDrop::Element},
    {"phoneticPr", nullptr, "type", EValue::Choice, EDrop::Attribute, 0, 0, kPhoneticTypes},
    {"phoneticPr", nullptr, "alignment", EValue::Choice, EDrop::Attribute, 0, 0, kPhoneticAlignments},
};

// A row number of one to seven digits without a leading zero (beyond the grid too).
bool IsRowPlace(const char* text)
{
    const std::size_t n = std::strlen(text);
    return n >= 1 && n <= 7 && text[0] != '0' && std::strspn(text, "0123456789") == n;
}

// A cell reference of one to three capital letters and a row number (beyond the grid too).
bool IsCellPlace(const char* text)
{
    const std::size_t nLetters = std::strspn(text, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    return nLetters >= 1 && nLetters <= 3 && IsRowPlace(text + nLetters);
}

bool IsValid(const CAttributeRule& rule, const char* value, uint64_t nStyles)
{
    uint64_t n = 0;
    std::array<uint64_t, 4> range{};
    switch (rule.m_value) {
    case EValue::Index:
        return ParseIndex(value, rule.m_nMax, n) && n >= rule.m_nMin;
    case EValue::Style:
        return ParseIndex(value, UINT32_MAX, n) && n < nStyles;
    case EValue::Number:
        return IsDecimalNumber(value);
    case EValue::Flag:
        return std::strcmp(value, "0") == 0 || std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0 ||
               std::strcmp(value, "false") == 0;
    case EValue::Cell:
        return IsCellReference(value);
    case EValue::RowPlace:
        return IsRowPlace(value);
    case EValue::CellPlace:
        return IsCellPlace(value);
    case EValue::Range:
        return ParseRange(value, range);
    case EValue::Spans:
        return IsSpans(value);
    case EValue::Rgb:
        return IsRgb(value);
    case EValue::Choice:
        for (const char* const* p = rule.m_pChoices; *p != nullptr; ++p)
            if (std::strcmp(*p, value) == 0)
                return true;
        return false;
    }
    return false;
}

// The name a child of parent must have when its own name is none its parent may hold, or nullptr.
// Only a name one character off the expected one is taken for it (a row nested in a row after a
// lost "<" stays what it is).
const char* ExpectedChild(EXmlPartKind kind, const char* parent, const char* local)
{
    auto nearly = [&](const char* wanted) {
        if (std::strlen(local) != std::strlen(wanted) || std::strcmp(local, wanted) == 0)
            return false;
        int nDiffer = 0;
        for (std::size_t i = 0; local[i] != '\0'; ++i)
            nDiffer += local[i] != wanted[i] ? 1 : 0;
        return nDiffer == 1;
    };
    if (kind == EXmlPartKind::Worksheet && std::strcmp(parent, "sheetData") == 0)
        return nearly("row") ? "row" : nullptr;
    if (kind == EXmlPartKind::Worksheet && std::strcmp(parent, "row") == 0)
        return nearly("c") && std::strcmp(local, "v") != 0 && std::strcmp(local, "f") != 0 ? "c" : nullptr;
    if (kind == EXmlPartKind::SharedStrings && std::strcmp(parent, "sst") == 0)
        return nearly("si") ? "si" : nullptr;
    return nullptr;
}

// The value of a relationship reference (an "id" attribute with a prefix, as r:id).
const char* RelationshipReference(const char** attributes)
{
    for (int i = 0; attributes[i] != nullptr; i += 2) {
        const char* colon = std::strchr(attributes[i], ':');
        if (colon != nullptr && std::strcmp(colon + 1, "id") == 0 && std::strncmp(attributes[i], "xmlns", 5) != 0)
            return attributes[i + 1];
    }
    return nullptr;
}

} // namespace

const char* XmlLocalName(const char* qualifiedName)
{
    const char* colon = std::strrchr(qualifiedName, ':');
    return colon != nullptr ? colon + 1 : qualifiedName;
}

CXmlPartMender::CXmlPartMender(EXmlPartKind kind, const CLimits& limits) : m_kind(kind), m_limits(limits) {}

uint64_t CXmlPartMender::CurrentStartOffset() const
{
    const int64_t n = static_cast<int64_t>(XML_GetCurrentByteIndex(P(m_parser))) + m_nBias;
    return n < 0 ? 0 : static_cast<uint64_t>(n);
}

uint64_t CXmlPartMender::CurrentEndOffset() const
{
    const int nCount = XML_GetCurrentByteCount(P(m_parser));
    if (nCount <= 0)
        return m_startTagEnds.empty() ? CurrentStartOffset() : m_startTagEnds.back();
    return CurrentStartOffset() + static_cast<uint64_t>(nCount);
}

void CXmlPartMender::Violation()
{
    if (!m_bStopped) {
        m_bStopped = true;
        XML_StopParser(P(m_parser), XML_FALSE);
    }
}

void CXmlPartMender::OnDoctype() { Violation(); }

void CXmlPartMender::Edit(uint64_t nFrom, uint64_t nTo, std::string text)
{
    // Reading on after damage starts with a copy of the root's and the sheet data's start tags:
    // what is found there was mended on the first reading.
    if (nFrom < m_nParseFrom)
        return;
    if (m_omitted.size() >= m_nMaxEdits) {
        // The repairs are bounded by the part's size: past the bound the part is cut here.
        m_bEditBoundReached = true;
        Violation();
        return;
    }
    m_omitted.push_back(CEdit{nFrom, nTo, std::move(text)});
}

void CXmlPartMender::BeginOmit(std::size_t nDepth, uint64_t nStart)
{
    m_nOmitDepth = static_cast<int>(nDepth);
    m_nOmitStart = nStart;
    m_strOmitText.clear();
}

bool CXmlPartMender::FindAttributeText(std::string_view tag, std::string_view qualifiedName, std::size_t& nFrom,
                                       std::size_t& nTo)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t i = 1;
    while (i < tag.size() && !blank(tag[i]) && tag[i] != '>' && tag[i] != '/')
        ++i;
    while (i < tag.size()) {
        const std::size_t nBlank = i;
        while (i < tag.size() && blank(tag[i]))
            ++i;
        if (i >= tag.size() || tag[i] == '>' || tag[i] == '/' || i == nBlank)
            return false;
        const std::size_t nName = i;
        while (i < tag.size() && tag[i] != '=' && !blank(tag[i]))
            ++i;
        const std::string_view attribute = tag.substr(nName, i - nName);
        while (i < tag.size() && blank(tag[i]))
            ++i;
        if (i >= tag.size() || tag[i] != '=')
            return false;
        ++i;
        while (i < tag.size() && blank(tag[i]))
            ++i;
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\''))
            return false;
        const std::size_t nClose = tag.find(tag[i], i + 1);
        if (nClose == std::string_view::npos)
            return false;
        i = nClose + 1;
        if (attribute == qualifiedName) {
            nFrom = nBlank;
            nTo = i;
            return true;
        }
    }
    return false;
}

bool CXmlPartMender::DropAttribute(const char* qualifiedName)
{
    std::size_t nFrom = 0, nTo = 0;
    if (!FindAttributeText(m_tag, qualifiedName, nFrom, nTo))
        return false;
    Edit(m_nTagStart + nFrom, m_nTagStart + nTo);
    return true;
}

void CXmlPartMender::MendRootNamespace(const char* name, const char** attributes)
{
    // A bit turned in the spreadsheet namespace hides every element of the part from its readers.
    const char* colon = std::strchr(name, ':');
    const std::string declaration = colon == nullptr ? std::string("xmlns") : "xmlns:" + std::string(name, colon);
    for (int i = 0; attributes[i] != nullptr; i += 2) {
        if (declaration != attributes[i])
            continue;
        const char* value = attributes[i + 1];
        if (std::strcmp(value, kMainNamespace) == 0 || std::strcmp(value, kStrictNamespace) == 0)
            return;
        std::size_t nFrom = 0, nTo = 0;
        if (FindAttributeText(m_tag, declaration, nFrom, nTo))
            Edit(m_nTagStart + nFrom, m_nTagStart + nTo, " " + declaration + "=\"" + kMainNamespace + "\"");
        return;
    }
    if (colon == nullptr) {
        // No default namespace at all (its declaration's name was damaged): it is declared anew.
        const uint64_t nAt = m_nTagStart + 1 + std::strlen(name);
        Edit(nAt, nAt, " xmlns=\"" + std::string(kMainNamespace) + "\"");
    }
}

bool CXmlPartMender::CheckAttributes(const char* local, const char* parent, const char** attributes,
                                     std::size_t nDepth, uint64_t nStart)
{
    for (const CAttributeRule& rule : kSheetRules) {
        if (rule.m_pElement[0] != local[0] || std::strcmp(rule.m_pElement, local) != 0 ||
            (rule.m_pParent != nullptr && std::strcmp(rule.m_pParent, parent) != 0))
            continue;
        const char* value = Attribute(attributes, rule.m_pAttribute);
        if (value == nullptr || IsValid(rule, value, m_limits.m_nStyles))
            continue;
        if (rule.m_drop == EDrop::Element) {
            BeginOmit(nDepth, nStart);
            return true;
        }
        if (!DropAttribute(rule.m_pAttribute))
            return false;
    }
    return true;
}

void CXmlPartMender::OnStart(const char* qualifiedName, const char** attributes)
{
    if (m_bStopped)
        return;
    // Worksheets and the shared strings have their values checked and mended; other parts are
    // whole or cut.
    const bool bMendsValues = m_kind == EXmlPartKind::Worksheet || m_kind == EXmlPartKind::SharedStrings;
    std::vector<const char*> unbound;
    bool bBound = CheckPrefixes(qualifiedName, attributes, unbound);
    const std::size_t nDepth = m_stack.size() + 1;
    if (nDepth > kMaxDepth) {
        m_bDepthBoundReached = true;
        Violation();
        return;
    }
    std::string strName = qualifiedName;
    const char* parent = m_stack.empty() ? "" : XmlLocalName(m_stack.back().c_str());
    const uint64_t nStart = CurrentStartOffset();
    m_tag = std::string_view();
    m_nTagStart = nStart;
    {
        int nOffset = 0, nSize = 0;
        const char* context = XML_GetInputContext(P(m_parser), &nOffset, &nSize);
        const int nCount = XML_GetCurrentByteCount(P(m_parser));
        if (context != nullptr && nCount > 0 && nOffset >= 0 && nOffset + nCount <= nSize)
            m_tag = std::string_view(context + nOffset, static_cast<std::size_t>(nCount));
    }
    std::size_t nRenamedFrom = 0;
    if (m_nOmitDepth < 0 && bBound && nDepth > 1) {
        // The sheet data holds nothing but rows, a row nothing but cells, the string table nothing
        // but strings: a child whose name was damaged (often all of them alike) is named back.
        const char* wanted = ExpectedChild(m_kind, parent, XmlLocalName(qualifiedName));
        if (wanted != nullptr) {
            const std::string& parentName = m_stack.back();
            const std::size_t nColon = parentName.find(':');
            strName = (nColon == std::string::npos ? std::string() : parentName.substr(0, nColon + 1)) + wanted;
            nRenamedFrom = std::strlen(qualifiedName);
            Edit(nStart + 1, nStart + 1 + nRenamedFrom, strName);
        }
    }
    const char* name = strName.c_str();
    const char* local = XmlLocalName(name);
    if (m_kind == EXmlPartKind::Worksheet && m_nOmitDepth < 0 && nDepth > 3 && std::strcmp(local, "row") == 0) {
        // A row inside a row: the end of the row before it was damaged. Reading goes on at this row.
        m_bRowInsideRow = true;
        m_nRowInsideRowAt = nStart;
        Violation();
        return;
    }
    if (m_nOmitDepth < 0 && !bBound && nDepth == 1 && bMendsValues) {
        // The root's namespace declaration was damaged: it is declared anew.
        const char* colon = std::strchr(name, ':');
        const std::string prefix(name, colon != nullptr ? colon : name);
        Edit(nStart + 1 + strName.size(), nStart + 1 + strName.size(),
             " xmlns:" + prefix + "=\"" + kMainNamespace + "\"");
        ++m_prefixes[prefix];
        m_declared.back().push_back(prefix);
        bBound = true;
        unbound.clear();
        std::vector<const char*> still;
        CheckPrefixesOf(attributes, still);
        unbound = still;
    }
    if (m_nOmitDepth < 0) {
        // A name in a namespace nobody declared: the element is left out, or the attribute dropped.
        // In other parts, whose elements no check of ours knows, it ends the part there.
        if (!bMendsValues && (!bBound || !unbound.empty())) {
            Violation();
            return;
        }
        if (!bBound) {
            if (nDepth == 1) {
                Violation();
                return;
            }
            BeginOmit(nDepth, nStart);
        } else {
            for (const char* attribute : unbound) {
                if (!DropAttribute(attribute)) {
                    Violation();
                    return;
                }
            }
        }
    }
    if (nDepth == 1) {
        m_strRoot = name;
        if (m_kind == EXmlPartKind::SharedStrings) {
            uint64_t n = 0;
            if (ParseIndex(Attribute(attributes, "uniqueCount"), UINT32_MAX, n))
                m_nUniqueCount = n;
        }
        if (bMendsValues)
            MendRootNamespace(name, attributes);
    }
    for (int i = 0; attributes[i] != nullptr; i += 2) {
        const char* attr = attributes[i];
        if (std::strncmp(attr, "xmlns:", 6) == 0) {
            if (std::strcmp(attributes[i + 1], kRelationshipsNamespace) == 0)
                m_relationshipPrefixes.insert(attr + 6);
        } else if (const char* colon = std::strchr(attr, ':'); colon != nullptr && !m_relationshipPrefixes.empty() &&
                                                              m_relationshipPrefixes.count(std::string(attr, colon)) != 0) {
            m_bUsesRelationships = true;
        }
    }

    if (m_nOmitDepth < 0 && nDepth > 1 && m_limits.m_pRelationshipIds != nullptr) {
        // An element that names a relationship the part no longer has is left out, children and all.
        const char* id = RelationshipReference(attributes);
        if (id != nullptr && m_limits.m_pRelationshipIds->count(id) == 0)
            BeginOmit(nDepth, nStart);
    }

    if (m_kind == EXmlPartKind::Worksheet && m_nOmitDepth < 0 && std::strcmp(local, "c") == 0 &&
        std::strcmp(parent, "sheetData") == 0) {
        // A cell whose row tags were damaged away: no reader takes it, so it goes.
        BeginOmit(nDepth, nStart);
    }

    if (m_kind == EXmlPartKind::Worksheet && m_nOmitDepth < 0 && m_limits.m_bCellsOnly && nDepth == 2 &&
        std::strcmp(local, "sheetData") != 0) {
        // Of a damaged worksheet only the cells are kept: views, formats, merges and the rest may
        // hold garbage that no check of ours would see.
        BeginOmit(nDepth, nStart);
    }

    if (bMendsValues && m_nOmitDepth < 0 &&
        !CheckAttributes(local, parent, attributes, nDepth, nStart)) {
        Violation();
        return;
    }

    if (m_kind == EXmlPartKind::Worksheet && m_nOmitDepth < 0) {
        uint64_t n = 0;
        const char* s = nullptr;
        if (std::strcmp(local, "row") == 0 && std::strcmp(parent, "sheetData") == 0) {
            s = Attribute(attributes, "s");
            const char* r = Attribute(attributes, "r");
            m_nRowNumber = r != nullptr && ParseIndex(r, kMaxRow, n) && n >= 1 ? n : 0;
            if (m_nRowNumber != 0) {
                m_bPlaceUnknown = false;
            } else if (m_bPlaceUnknown) {
                // A row that does not name its place, read on after damage: rows before it may
                // have been lost, so readers would put it (and the rows after it) too high.
                BeginOmit(nDepth, nStart);
                s = nullptr;
            }
        } else if (std::strcmp(local, "c") == 0 && std::strcmp(parent, "row") == 0) {
            const char* r = Attribute(attributes, "r");
            s = Attribute(attributes, "s");
            uint64_t nRow = 0, nColumn = 0;
            if (m_bCellPlaceUnknown && (r == nullptr || !ParseCell(r, nRow, nColumn))) {
                // A cell that does not name its place, read on after damage in its row: cells
                // before it may have been lost, so readers would put it too far left.
                BeginOmit(nDepth, nStart);
                s = nullptr;
            } else if (r != nullptr && ParseCell(r, nRow, nColumn)) {
                m_bCellPlaceUnknown = false;
                // A cell that names another row and a place before the cells already read is a
                // piece of damage: readers would put it over one of those.
                if (m_nRowNumber != 0 && nRow != m_nRowNumber &&
                    (nRow < m_nLastCell[0] || (nRow == m_nLastCell[0] && nColumn <= m_nLastCell[1]))) {
                    BeginOmit(nDepth, nStart);
                    s = nullptr;
                } else {
                    m_nLastCell[0] = nRow;
                    m_nLastCell[1] = nColumn;
                }
            }
        }
        if (m_nOmitDepth < 0 && std::strcmp(local, "c") == 0 && std::strcmp(parent, "row") == 0) {
            const char* r = Attribute(attributes, "r");
            const char* t = Attribute(attributes, "t");
            m_bInCell = true;
            m_nCellDepth = nDepth;
            m_bCellInline = false;
            m_nCellStart = nStart;
            m_strCellType = t != nullptr ? t : "";
            m_bCellRefDropped = r != nullptr && !IsCellReference(r);
            m_strCellRef = r != nullptr && !m_bCellRefDropped ? r : "";
            m_strValue.clear();
            m_bPendingMaster = false;
            m_nCellValueEnd = 0;
            m_nFormulaEnd = 0;
        } else if (std::strcmp(local, "v") == 0 && std::strcmp(parent, "c") == 0) {
            m_bInValue = true;
        } else if (std::strcmp(local, "is") == 0 && std::strcmp(parent, "c") == 0) {
            m_bCellInline = true;
        } else if (std::strcmp(local, "f") == 0 && std::strcmp(parent, "c") == 0) {
            if (m_bCellRefDropped) {
                // A formula cannot be placed without its cell: the cell keeps its last value.
                BeginOmit(nDepth, nStart);
            } else {
                const char* t = Attribute(attributes, "t");
                const char* ref = Attribute(attributes, "ref");
                const char* si = Attribute(attributes, "si");
                m_bInFormula = true;
                m_nFormulaDepth = nDepth;
                m_nFormulaStart = nStart;
                m_strFormula.clear();
                m_strFormulaType = t != nullptr ? t : "";
                m_strFormulaRef = ref != nullptr ? ref : "";
                m_strFormulaSi = si != nullptr ? si : "";
            }
        } else if (std::strcmp(local, "col") == 0 && std::strcmp(parent, "cols") == 0) {
            s = Attribute(attributes, "style");
        } else if (std::strcmp(local, "cfRule") == 0) {
            const char* d = Attribute(attributes, "dxfId");
            if (d != nullptr && (!ParseIndex(d, UINT32_MAX, n) || n >= m_limits.m_nDifferential)) {
                Violation();
                return;
            }
            if (d != nullptr)
                m_nMaxDxf = std::max<int64_t>(m_nMaxDxf, static_cast<int64_t>(n));
        }
        // A style index that failed its check was dropped above.
        if (s != nullptr && ParseIndex(s, UINT32_MAX, n) && n < m_limits.m_nStyles)
            m_nMaxStyle = std::max<int64_t>(m_nMaxStyle, static_cast<int64_t>(n));
    }

    if (m_kind == EXmlPartKind::Worksheet && m_nOmitDepth == static_cast<int>(nDepth) && std::strcmp(local, "c") == 0 &&
        std::strcmp(parent, "row") == 0 && Attribute(attributes, "r") == nullptr)
        m_strOmitText = "<" + strName + "/>"; // a cell left out keeps its place (see OnEnd)

    m_stack.emplace_back(name);
    m_renamed.push_back(nRenamedFrom);
    m_startTagEnds.push_back(nStart + static_cast<uint64_t>(std::max(0, XML_GetCurrentByteCount(P(m_parser)))));
    if (m_kind == EXmlPartKind::SharedStrings && m_nOmitDepth < 0) {
        if (nDepth == 1 && m_nResyncs == 0) {
            m_nRootTag[0] = nStart;
            m_nRootTag[1] = m_startTagEnds.back();
            m_strRootTag = ReplayedStartTag(qualifiedName, attributes, false);
        } else if (nDepth == 2 && std::strcmp(local, "si") == 0) {
            if (m_strItemName.empty())
                m_strItemName = name;
            m_strItemText.clear();
            m_bItemTextWhole = false;
        }
    }
    if (m_kind == EXmlPartKind::Worksheet) {
        if (nDepth == 1 && m_nResyncs == 0) {
            m_nRootTag[0] = nStart;
            m_nRootTag[1] = m_startTagEnds.back();
            m_strRootTag = ReplayedStartTag(qualifiedName, attributes, false);
        } else if (nDepth == 2 && std::strcmp(local, "sheetData") == 0 && m_strSheetData.empty() &&
                   nStart >= m_nParseFrom) {
            m_strSheetData = name;
            m_nSheetDataTag[0] = nStart;
            m_nSheetDataTag[1] = m_startTagEnds.back();
            m_strSheetDataTag = ReplayedStartTag(qualifiedName, attributes, false);
            if (m_nOmitDepth < 0 && m_nSheetDataTag[1] > m_nSheetDataTag[0]) {
                m_nRowSafeOffset = m_nSheetDataTag[1];
                m_bHaveRowSafe = true;
            }
        } else if (nDepth == 3 && std::strcmp(local, "row") == 0 && m_strRowName.empty()) {
            m_strRowName = name;
        }
    }
    if (m_kind == EXmlPartKind::Worksheet && nDepth == 3 && std::strcmp(local, "row") == 0 && m_nOmitDepth < 0) {
        m_nCellSafeOffset = m_startTagEnds.back();
        // A row begun again after damage inside it (its start tag read from a copy) keeps what it held.
        if (nStart >= m_nParseFrom) {
            m_bRowHasCells = false;
            m_bCellPlaceUnknown = false;
            m_strRowTag = ReplayedStartTag(qualifiedName, attributes, true);
        }
    }
    if (nDepth < MaxCutDepth())
        m_bAncestorsChanged = true;
}

std::size_t CXmlPartMender::MaxCutDepth() const
{
    // Worksheets are cut after a whole cell at the deepest, the shared strings after a whole string,
    // anything else only after its root element.
    return m_kind == EXmlPartKind::Worksheet ? 4 : m_kind == EXmlPartKind::SharedStrings ? 2 : 1;
}

bool CXmlPartMender::CheckPrefixes(const char* name, const char** attributes, std::vector<const char*>& unbound)
{
    std::vector<std::string> declared;
    for (int i = 0; attributes[i] != nullptr; i += 2)
        if (std::strncmp(attributes[i], "xmlns:", 6) == 0)
            declared.emplace_back(attributes[i] + 6);
    for (const std::string& prefix : declared)
        ++m_prefixes[prefix];
    m_declared.push_back(std::move(declared));
    auto bound = [&](const char* qualified) {
        const char* colon = std::strchr(qualified, ':');
        if (colon == nullptr)
            return true;
        const std::string prefix(qualified, colon);
        return prefix == "xml" || prefix == "xmlns" || m_prefixes.count(prefix) != 0;
    };
    CheckPrefixesOf(attributes, unbound);
    return bound(name);
}

void CXmlPartMender::CheckPrefixesOf(const char** attributes, std::vector<const char*>& unbound) const
{
    for (int i = 0; attributes[i] != nullptr; i += 2) {
        const char* colon = std::strchr(attributes[i], ':');
        if (colon == nullptr)
            continue;
        const std::string prefix(attributes[i], colon);
        if (prefix != "xml" && prefix != "xmlns" && m_prefixes.count(prefix) == 0)
            unbound.push_back(attributes[i]);
    }
}

bool CXmlPartMender::CheckFormula()
{
    // Garbage in a damaged worksheet's shared or array formulas would derail any reader that
    // moves them to the cells they cover; a formula no reader can take apart is not the cell's.
    if (HasBrokenReference(m_strFormula))
        return false;
    uint64_t nRow = 0, nColumn = 0;
    const bool bHaveCell = ParseCell(m_strCellRef, nRow, nColumn);
    std::array<uint64_t, 4> range{};
    if (m_strFormulaType == "array")
        return m_strFormulaRef.empty() || ParseRange(m_strFormulaRef, range);
    if (m_strFormulaType != "shared")
        return true;
    if (!m_strFormulaRef.empty()) {
        if (!ParseRange(m_strFormulaRef, range) || !IsBalancedFormula(m_strFormula))
            return false;
        if (bHaveCell && (nRow < range[0] || nRow > range[2] || nColumn < range[1] || nColumn > range[3]))
            return false;
        // The master counts once its cell is kept whole (see OnEnd).
        m_bPendingMaster = true;
        m_pendingRange = range;
        return true;
    }
    // A follower whose master is not in the kept text (lost to the damage, or dropped as garbage)
    // has no formula a reader could place: readers would show an empty one instead of the value.
    const auto it = m_sharedRanges.find(m_strFormulaSi);
    if (it == m_sharedRanges.end())
        return false;
    if (!bHaveCell)
        return true;
    const auto& r = it->second;
    return nRow >= r[0] && nRow <= r[2] && nColumn >= r[1] && nColumn <= r[3];
}

bool CXmlPartMender::CheckCellValue()
{
    if (m_strValue.empty())
        return true;
    if (m_strCellType == "s") {
        uint64_t n = 0;
        if (!ParseIndex(m_strValue.c_str(), UINT32_MAX, n) || n >= m_limits.m_nSharedStrings)
            return false;
        m_nMaxSharedString = std::max<int64_t>(m_nMaxSharedString, static_cast<int64_t>(n));
        return true;
    }
    if (m_strCellType.empty() || m_strCellType == "n")
        return IsDecimalNumber(m_strValue);
    if (m_strCellType == "b")
        return m_strValue == "0" || m_strValue == "1";
    if (m_strCellType == "d")
        return IsIsoDateTime(m_strValue);
    if (m_strCellType == "inlineStr")
        return m_bCellInline; // a value without its inline string is not the cell's
    return true;
}

void CXmlPartMender::OnEnd(const char*)
{
    if (m_bStopped || m_stack.empty())
        return;
    const std::size_t nDepth = m_stack.size();
    const std::string strLocal = XmlLocalName(m_stack.back().c_str()); // as mended; the stack entry goes below
    const char* local = strLocal.c_str();
    const uint64_t nEnd = CurrentEndOffset();

    if (m_kind == EXmlPartKind::Worksheet && m_nOmitDepth < 0) {
        if (std::strcmp(local, "v") == 0) {
            m_bInValue = false;
            if (m_bInCell && nDepth == m_nCellDepth + 1)
                m_nCellValueEnd = nEnd;
        }
        if (std::strcmp(local, "f") == 0 && m_bInFormula && nDepth == m_nFormulaDepth) {
            // A formula that would derail its readers goes; the cell keeps its last value.
            m_bInFormula = false;
            m_nFormulaEnd = nEnd;
            if (m_limits.m_bCellsOnly && !CheckFormula())
                Edit(m_nFormulaStart, nEnd);
        }
        if (std::strcmp(local, "c") == 0 && m_bInCell && nDepth == m_nCellDepth) {
            // A cell whose value its type cannot hold goes alone; the rest of its row stays.
            m_bInCell = false;
            if (CheckCellValue()) {
                ++m_nCells;
                m_bRowHasCells = true;
                if (m_bPendingMaster)
                    m_sharedRanges[m_strFormulaSi] = m_pendingRange;
            } else {
                // A cell that does not name its place keeps it with an empty cell, or the cells
                // after it would move left.
                Edit(m_nCellStart, nEnd, m_strCellRef.empty() ? "<" + m_stack.back() + "/>" : std::string());
            }
            if (nDepth == 4)
                m_nCellSafeOffset = nEnd;
        }
    }
    if (m_nOmitDepth < 0) {
        const char* parent = nDepth >= 2 ? XmlLocalName(m_stack[nDepth - 2].c_str()) : "";
        if (m_kind == EXmlPartKind::SharedStrings && nDepth == 2 && std::strcmp(local, "si") == 0)
            ++m_nItems;
        if (m_kind == EXmlPartKind::Styles) {
            if (std::strcmp(local, "xf") == 0 && std::strcmp(parent, "cellXfs") == 0)
                ++m_nItems;
            if (std::strcmp(local, "dxf") == 0 && std::strcmp(parent, "dxfs") == 0)
                ++m_nDxfs;
        }
    }

    // A string's own text element read to its end tag is its whole text (a rich string's runs
    // are not: a later run may be lost).
    if (m_kind == EXmlPartKind::SharedStrings && m_nOmitDepth < 0 && nDepth == 3 && m_stack[1] == m_strItemName &&
        std::strcmp(local, "t") == 0)
        m_bItemTextWhole = true;
    if (m_renamed.back() != 0 && XML_GetCurrentByteCount(P(m_parser)) > 0) {
        const uint64_t nEndStart = CurrentStartOffset();
        Edit(nEndStart + 2, nEndStart + 2 + m_renamed.back(), m_stack.back());
    }
    m_stack.pop_back();
    m_renamed.pop_back();
    m_startTagEnds.pop_back();
    if (!m_declared.empty()) {
        for (const std::string& prefix : m_declared.back())
            if (--m_prefixes[prefix] == 0)
                m_prefixes.erase(prefix);
        m_declared.pop_back();
    }
    if (m_nOmitDepth >= 0 && static_cast<std::size_t>(m_nOmitDepth) == nDepth) {
        Edit(m_nOmitStart, nEnd, std::move(m_strOmitText));
        m_strOmitText.clear();
        m_nOmitDepth = -1;
    }
    if (m_nOmitDepth >= 0)
        return;
    const std::size_t nMaxCutDepth = MaxCutDepth();
    if (nDepth < nMaxCutDepth)
        m_bAncestorsChanged = true; // the element closed was an ancestor of deeper cut points
    if (nDepth <= nMaxCutDepth)
        MarkSafePoint(nEnd);
    if (m_kind == EXmlPartKind::Worksheet && nDepth == 3 && std::strcmp(local, "row") == 0) {
        m_nRowSafeOffset = nEnd;
        m_bHaveRowSafe = true;
    }
}

void CXmlPartMender::MarkSafePoint(uint64_t nOffset)
{
    if (m_bAncestorsChanged) {
        m_safeStack = m_stack;
        m_bAncestorsChanged = false;
    }
    m_nSafeOffset = nOffset;
    m_nSafeCells = m_nCells;
    m_nSafeMaxStyle = m_nMaxStyle;
    m_nSafeMaxString = m_nMaxSharedString;
    m_nSafeMaxDxf = m_nMaxDxf;
    m_nSafeItems = m_nItems;
    m_nSafeDxfs = m_nDxfs;
}

void CXmlPartMender::OnText(const char* text, int length)
{
    if (m_bStopped || m_nOmitDepth >= 0)
        return;
    if (m_kind == EXmlPartKind::SharedStrings) {
        // The text of the open string (not its phonetic reading), kept for when damage cuts it.
        constexpr std::size_t kMaxItemText = 32767 * 4;
        const std::size_t n = m_stack.size();
        if (n >= 3 && m_stack[1] == m_strItemName && std::strcmp(XmlLocalName(m_stack[n - 1].c_str()), "t") == 0 &&
            std::strcmp(XmlLocalName(m_stack[n - 2].c_str()), "rPh") != 0 && m_strItemText.size() < kMaxItemText)
            m_strItemText.append(text, std::min(static_cast<std::size_t>(length), kMaxItemText - m_strItemText.size()));
        return;
    }
    if (m_bInFormula) {
        if (m_strFormula.size() + static_cast<std::size_t>(length) > kMaxValueText) {
            Violation();
            return;
        }
        m_strFormula.append(text, static_cast<std::size_t>(length));
        return;
    }
    if (!m_bInValue)
        return;
    if (m_strValue.size() + static_cast<std::size_t>(length) > kMaxValueText) {
        Violation();
        return;
    }
    m_strValue.append(text, static_cast<std::size_t>(length));
}

bool CXmlPartMender::ParseFrom(CReadWindow& part, uint64_t nFrom, const std::string& prefix)
{
    XML_Parser parser = VxXmlParserCreate(nullptr);
    if (parser == nullptr)
        return false;
    m_parser = parser;
    m_nParseFrom = nFrom;
    m_nBias = static_cast<int64_t>(nFrom) - static_cast<int64_t>(prefix.size());
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, StartHandler, EndHandler);
    XML_SetCharacterDataHandler(parser, TextHandler);
    XML_SetStartDoctypeDeclHandler(parser, DoctypeHandler);
    bool bOk = prefix.empty() || XML_Parse(parser, prefix.data(), static_cast<int>(prefix.size()), 0) == XML_STATUS_OK;
    m_nReplayed += prefix.size();
    m_nParsed += prefix.size();
    std::string buffer;
    uint64_t nOffset = nFrom;
    // The text keeps its length through the bound, so offsets stay those of the file.
    VxXmlAttributeBound bound(kMaxAttributes, {std::begin(kXmlPartReadAttributes), std::end(kXmlPartReadAttributes)});
    for (std::size_t nWant = nFrom == 0 ? kChunk : kFirstRead; bOk; nWant = std::min(nWant * 2, kChunk)) {
        buffer.resize(nWant);
        const std::size_t nGot = part.ReadAt(nOffset, buffer.data(), buffer.size());
        nOffset += nGot;
        const bool bFinal = nGot < buffer.size();
        const std::string_view passed = bound.Pass(std::string_view(buffer.data(), nGot), bFinal);
        m_nParsed += passed.size();
        if (XML_Parse(parser, passed.data(), static_cast<int>(passed.size()), bFinal ? 1 : 0) != XML_STATUS_OK)
            bOk = false;
        if (bFinal)
            break;
    }
    m_nFailure = CurrentStartOffset();
    m_tag = std::string_view();
    m_parser = nullptr;
    XML_ParserFree(parser);
    return bOk && !m_bStopped;
}

void CXmlPartMender::ResetForResync()
{
    m_stack.clear();
    m_renamed.clear();
    m_startTagEnds.clear();
    m_declared.clear();
    m_prefixes.clear();
    m_nOmitDepth = -1;
    m_bStopped = false;
    m_bInCell = m_bInValue = m_bInFormula = m_bPendingMaster = false;
    m_bAncestorsChanged = true;
}

uint64_t CXmlPartMender::FindStartTag(CReadWindow& part, uint64_t nFrom, const std::string& name, uint64_t nLimit)
{
    return FindStartTag(part, nFrom, std::vector<std::string>{name}, nLimit).first;
}

std::pair<uint64_t, std::size_t> CXmlPartMender::FindStartTag(CReadWindow& part, uint64_t nFrom,
                                                              const std::vector<std::string>& names, uint64_t nLimit)
{
    constexpr std::pair<uint64_t, std::size_t> kNone{UINT64_MAX, 0};
    std::size_t nLongest = 0;
    for (const std::string& name : names)
        nLongest = std::max(nLongest, name.size());
    // Each read holds the tags that begin in its first nStep bytes whole, with the byte after the name.
    const std::size_t nOverlap = nLongest + 2;
    std::string buffer;
    for (uint64_t nAt = nFrom, nStep = kFirstRead; nAt < nLimit; nStep = std::min<uint64_t>(nStep * 2, kChunk)) {
        const uint64_t nLeft = nLimit - nAt;
        buffer.resize(static_cast<std::size_t>(nLeft > nStep ? nStep + nOverlap : nLeft + nOverlap));
        const std::size_t nGot = part.ReadAt(nAt, buffer.data(), buffer.size());
        if (nGot < 2)
            return kNone;
        const std::string_view view(buffer.data(), nGot);
        const bool bLast = nGot < buffer.size();
        // Tags that begin here are judged in this read; later ones in the next.
        const std::size_t nJudge = bLast ? nGot : nGot - nOverlap;
        for (std::size_t nPos = view.find('<'); nPos != std::string_view::npos && nPos < nJudge;
             nPos = view.find('<', nPos + 1)) {
            if (nAt + nPos >= nLimit)
                return kNone;
            for (std::size_t i = 0; i < names.size(); ++i) {
                const std::string& name = names[i];
                if (nPos + 1 + name.size() >= nGot || view.compare(nPos + 1, name.size(), name) != 0)
                    continue;
                const char next = view[nPos + 1 + name.size()];
                if (next == ' ' || next == '>' || next == '\t' || next == '\r' || next == '\n' || next == '/')
                    return {nAt + nPos, i};
            }
        }
        if (bLast)
            return kNone;
        nAt += nJudge;
    }
    return kNone;
}

std::pair<uint64_t, uint64_t> CXmlPartMender::CountTags(CReadWindow& part, uint64_t nFrom, uint64_t nTo,
                                                       const std::string& name)
{
    std::pair<uint64_t, uint64_t> counts{0, 0};
    for (uint64_t nAt = nFrom; nAt < nTo;) {
        const uint64_t nStart = FindStartTag(part, nAt, name, nTo);
        if (nStart >= nTo)
            break;
        ++counts.first;
        nAt = nStart + 1;
    }
    // End tags that end by nTo; each read judges those that begin in its first nStep bytes.
    const std::string close = "</" + name + ">";
    std::string buffer;
    for (uint64_t nAt = nFrom, nStep = kFirstRead; nAt < nTo; nStep = std::min<uint64_t>(nStep * 2, kChunk)) {
        buffer.resize(static_cast<std::size_t>(std::min<uint64_t>(nStep + close.size() - 1, nTo - nAt)));
        const std::size_t nGot = part.ReadAt(nAt, buffer.data(), buffer.size());
        const std::string_view view(buffer.data(), nGot);
        const bool bLast = nGot < buffer.size() || nAt + nGot >= nTo;
        const std::size_t nJudge = bLast ? nGot : nGot - (close.size() - 1);
        for (std::size_t nPos = view.find(close); nPos != std::string_view::npos && nPos < nJudge;
             nPos = view.find(close, nPos + 1))
            ++counts.second;
        if (bLast)
            break;
        nAt += nJudge;
    }
    return counts;
}

std::string CXmlPartMender::RootAndSheetDataTags() const
{
    if (m_strRootTag.empty() || (m_kind == EXmlPartKind::Worksheet && m_strSheetDataTag.empty()))
        return {};
    return m_kind == EXmlPartKind::Worksheet ? m_strRootTag + m_strSheetDataTag : m_strRootTag;
}

bool CXmlPartMender::MayReplay(std::size_t nTags) const
{
    return m_nReplayed + nTags <= m_nPartSize + kReplayAllowance;
}

std::string CXmlPartMender::KeepCutCell()
{
    // Readers keep a cell that damage cut after its value was read whole, without its formula.
    if (!m_bInCell || m_nOmitDepth >= 0 || m_nCellValueEnd == 0 || m_nCellDepth != 4 || m_stack.size() < 4 ||
        m_nCellValueEnd <= m_nCellStart || !CheckCellValue())
        return {};
    if (m_nFormulaEnd > m_nFormulaStart && m_nFormulaStart > m_nCellStart)
        m_omitted.push_back(CEdit{m_nFormulaStart, m_nFormulaEnd, std::string()});
    m_bInCell = false;
    ++m_nCells;
    m_bRowHasCells = true;
    m_nCellSafeOffset = m_nCellValueEnd;
    m_nSafeOffset = m_nCellValueEnd;
    m_safeStack.assign(m_stack.begin(), m_stack.begin() + 4);
    m_nSafeCells = m_nCells;
    m_nSafeMaxStyle = m_nMaxStyle;
    m_nSafeMaxString = m_nMaxSharedString;
    m_nSafeMaxDxf = m_nMaxDxf;
    return "</" + m_stack[3] + ">";
}

bool CXmlPartMender::ResyncWorksheet(CReadWindow& part, bool& bOk)
{
    if (m_strSheetData.empty() && m_nRootTag[1] > m_nRootTag[0] && !m_stack.empty() && m_stack[0] == m_strRoot) {
        // Damage before the sheet data: what lies between the root's start tag and the sheet data
        // (views, columns, formats) goes, and reading goes on at the sheet data.
        const std::size_t nColon = m_strRoot.find(':');
        const std::string sheetData = (nColon == std::string::npos ? std::string() : m_strRoot.substr(0, nColon + 1)) + "sheetData";
        uint64_t nSearch = std::max(m_nFailure, m_nRootTag[1]);
        if (m_nResyncs > 0 && nSearch <= m_nLastResyncAt)
            nSearch = m_nLastResyncAt + 1;
        const uint64_t nNext = FindStartTag(part, nSearch, sheetData);
        if (nNext == UINT64_MAX || m_strRootTag.empty() || !MayReplay(m_strRootTag.size()))
            return false;
        m_omitted.push_back(CEdit{m_nRootTag[1], nNext, std::string()});
        ++m_nResyncs;
        m_nLastResyncAt = nNext;
        ResetForResync();
        m_nSafeOffset = m_nRootTag[1];
        m_safeStack = {m_strRoot};
        bOk = ParseFrom(part, nNext, m_strRootTag);
        return true;
    }
    if (!m_bHaveRowSafe || m_strRowName.empty() || m_nRootTag[1] <= m_nRootTag[0] ||
        m_nSheetDataTag[1] <= m_nSheetDataTag[0] || m_stack.size() < 2 || m_stack[1] != m_strSheetData)
        return false;
    const bool bInOpenRow = m_stack.size() >= 3 && m_stack[2] == m_strRowName;
    const std::string cellEnd = bInOpenRow ? KeepCutCell() : std::string();
    // Damage inside a row keeps the row's whole cells before it: the row is closed after them.
    const bool bInRow = bInOpenRow && m_bRowHasCells && m_nCellSafeOffset > m_nRowSafeOffset;
    uint64_t nKeepTo = bInRow ? m_nCellSafeOffset : m_nRowSafeOffset;
    // A row found inside a row is where reading goes on; other damage is passed over.
    uint64_t nSearch = m_bRowInsideRow ? std::max(m_nRowInsideRowAt, nKeepTo) : std::max(m_nFailure, nKeepTo) + 1;
    if (nSearch <= m_nLastResyncAt)
        nSearch = m_nLastResyncAt + 1;
    // Damage inside a row costs only the cells it hits: a cell that begins after it, before the next
    // row, is where reading goes on, inside the same row.
    // (Only in a row being kept, whose start tag and cells this reading saw.) One look finds the next
    // row or that cell, whichever begins first.
    std::vector<std::string> names{m_strRowName};
    if (bInOpenRow && !m_bRowInsideRow && !m_strRowTag.empty() && m_nOmitDepth < 0 &&
        m_nCellSafeOffset >= m_nRowSafeOffset) {
        const std::size_t nColon = m_strRowName.find(':');
        names.push_back((nColon == std::string::npos ? std::string() : m_strRowName.substr(0, nColon + 1)) + "c");
    }
    const auto [nFound, nWhich] = FindStartTag(part, nSearch, names);
    const uint64_t nNext = nWhich == 0 ? nFound : UINT64_MAX;
    uint64_t nNextCell = nWhich == 1 ? nFound : UINT64_MAX;
    m_bRowInsideRow = false;
    if (nNext == UINT64_MAX && nNextCell == UINT64_MAX)
        return false; // cut after the last whole cell (or the value of the cell cut, closing it)
    std::string prefix = RootAndSheetDataTags();
    const bool bSameRow = nNextCell != UINT64_MAX;
    const uint64_t nGoOn = bSameRow ? nNextCell : nNext;
    if (bSameRow) {
        nKeepTo = m_nCellSafeOffset;
        prefix += m_strRowTag;
    }
    if (prefix.empty() || !MayReplay(prefix.size()))
        return false;
    m_nLastResyncAt = nGoOn;
    m_omitted.push_back(CEdit{nKeepTo, nGoOn, cellEnd + (bInRow && !bSameRow ? "</" + m_strRowName + ">" : std::string())});
    const std::string cellName = cellEnd.empty() ? std::string() : m_stack[3];
    ++m_nResyncs;
    ResetForResync();
    // Until the next whole element, a cut falls where the left-out text begins (and closes what
    // the text put in there would have closed).
    m_nSafeOffset = nKeepTo;
    m_safeStack = {m_strRoot, m_strSheetData};
    if (bInRow || bSameRow)
        m_safeStack.push_back(m_strRowName);
    if (!cellName.empty())
        m_safeStack.push_back(cellName);
    if (bSameRow) {
        m_bCellPlaceUnknown = true;
    } else {
        m_bPlaceUnknown = true;
        m_nRowSafeOffset = nGoOn;
        m_bRowHasCells = false;
    }
    bOk = ParseFrom(part, nGoOn, prefix);
    return true;
}

bool CXmlPartMender::ResyncStrings(CReadWindow& part, bool& bOk)
{
    if (m_strItemName.empty() || m_nRootTag[1] <= m_nRootTag[0] || m_stack.empty() || m_stack[0] != m_strRoot)
        return false;
    const bool bInItem = m_stack.size() >= 2 && m_stack[1] == m_strItemName;
    // From the last whole string (or the root's start tag) to the next string start after the damage.
    const bool bAnyWhole = m_nSafeOffset >= m_nRootTag[1];
    const uint64_t nKeepTo = bAnyWhole ? m_nSafeOffset : m_nRootTag[1];
    const uint64_t nItemsKept = bAnyWhole ? m_nSafeItems : 0;
    uint64_t nSearch = std::max(m_nFailure, nKeepTo) + 1;
    if (nSearch <= m_nLastResyncAt)
        nSearch = m_nLastResyncAt + 1;
    const uint64_t nSize = m_nPartSize;
    const uint64_t nNext = std::min(FindStartTag(part, nSearch, m_strItemName), nSize);
    const std::string prefix = RootAndSheetDataTags();
    if (prefix.empty() || !MayReplay(prefix.size()))
        return false;
    // The strings the damaged stretch held keep their places: as many as began or ended in it,
    // marked lost. The one the damage cut keeps its text only where its text element was read
    // whole; text cut short is not the string's.
    const auto [nStarts, nEnds] = CountTags(part, nKeepTo, nNext, m_strItemName);
    const uint64_t nLost = std::max(nStarts, nEnds);
    const std::size_t nColon = m_strItemName.find(':');
    const std::string t = (nColon == std::string::npos ? std::string() : m_strItemName.substr(0, nColon + 1)) + "t";
    m_strLostItem = "<" + m_strItemName + " xmlns:vx=\"" + kXmlLostStringNamespace + "\" vx:lost=\"1\"><" + t + "></" + t + "></" +
                    m_strItemName + ">";
    std::string text;
    for (uint64_t i = 0; i < nLost; ++i) {
        const bool bWhole = i == 0 && bInItem && m_bItemTextWhole;
        text += bWhole ? "<" + m_strItemName + "><" + t + " xml:space=\"preserve\">" + XmlEscapeAttribute(m_strItemText) + "</" + t +
                             "></" + m_strItemName + ">"
                       : m_strLostItem;
    }
    m_stringStretches.emplace_back(m_omitted.size(), nItemsKept);
    m_omitted.push_back(CEdit{nKeepTo, nNext, std::move(text)});
    ++m_nResyncs;
    m_nLastResyncAt = nNext;
    ResetForResync();
    m_strItemText.clear();
    m_bItemTextWhole = false;
    m_nItems = nItemsKept + nLost;
    // A cut from here on keeps the strings put in for the damaged stretch.
    m_nSafeOffset = nNext;
    m_safeStack = {m_strRoot};
    m_nSafeItems = m_nItems;
    m_bAncestorsChanged = true;
    if (nNext >= nSize) {
        // No string after the damage: the table ends with the strings put in.
        bOk = false;
        return false;
    }
    bOk = ParseFrom(part, nNext, prefix);
    return true;
}

bool CXmlPartMender::Read(const std::filesystem::path& path)
{
    CFileHandle file;
    if (!file.OpenForReading(path))
        return false;
    m_nPartSize = file.Size();
    m_nMaxEdits = std::max<uint64_t>(kMinEdits, m_nPartSize / kPartBytesPerEdit);
    CReadWindow part([&file](uint64_t nAt, char* p, std::size_t n) { return file.ReadAt(nAt, p, n); });
    constexpr int kMaxResyncs = 10000;
    bool bOk = ParseFrom(part, 0, std::string());
    if (!bOk && m_strRoot.empty() && (m_kind == EXmlPartKind::Worksheet || m_kind == EXmlPartKind::SharedStrings)) {
        // Damage before the root element (in the XML declaration, say): that text goes, and reading
        // starts again at the root's start tag.
        const uint64_t nRoot = FindStartTag(part, 1, m_kind == EXmlPartKind::Worksheet ? "worksheet" : "sst");
        if (nRoot != UINT64_MAX && m_omitted.empty()) {
            m_omitted.push_back(CEdit{0, nRoot, std::string()});
            ResetForResync();
            bOk = ParseFrom(part, nRoot, std::string());
        }
    }
    // Damage inside a worksheet's rows: leave out what lies between the last whole cell or row and
    // the next cell or row start, and read on from there. Damage inside the string table: leave out
    // what lies between the last whole string and the next string start, keeping the places of the
    // strings it held.
    while (!bOk && !m_bEditBoundReached && m_nResyncs < kMaxResyncs) {
        if (m_kind == EXmlPartKind::Worksheet) {
            if (!ResyncWorksheet(part, bOk))
                break;
        } else if (m_kind != EXmlPartKind::SharedStrings || !ResyncStrings(part, bOk)) {
            break;
        }
    }
    // Damage that wiped out where one string ended and the next began hides strings: the table then
    // holds fewer than it declares, and every string after the damaged stretch would take the index
    // of the one before it. With one such stretch, the strings it hid are put in there, marked lost,
    // as many as the declared count is short (each took at least an empty item's bytes of it), so
    // that the strings after it keep their indexes.
    // Otherwise, where the table holds another count than it declares, the index of a string past
    // the first damaged stretch is not known: the table is cut there (the strings the sheets name
    // past it are supplied lost).
    if (bOk && m_kind == EXmlPartKind::SharedStrings && !m_stringStretches.empty() && m_nUniqueCount != 0 &&
        m_nItems != m_nUniqueCount) {
        CEdit& stretch = m_omitted[m_stringStretches.front().first];
        const uint64_t nHidden = m_nUniqueCount > m_nItems ? m_nUniqueCount - m_nItems : 0;
        const uint64_t nRoom = (stretch.m_nTo - stretch.m_nFrom) / (2 * m_strItemName.size() + 5);
        if (m_stringStretches.size() == 1 && nHidden != 0 && nHidden <= nRoom && !m_bEditBoundReached) {
            for (uint64_t i = 0; i < nHidden; ++i)
                stretch.m_strText += m_strLostItem;
            m_nItems += nHidden;
        } else {
            bOk = false;
            m_nSafeOffset = stretch.m_nFrom;
            m_safeStack = {m_strRoot};
            m_nSafeItems = m_stringStretches.front().second;
        }
    }
    // In text order; of pieces that start together insertions first, then the longer (it holds the
    // other), and of two alike the one that puts text in (the other adds nothing).
    std::stable_sort(m_omitted.begin(), m_omitted.end(), [](const CEdit& a, const CEdit& b) {
        if (a.m_nFrom != b.m_nFrom)
            return a.m_nFrom < b.m_nFrom;
        if ((a.m_nTo == a.m_nFrom) != (b.m_nTo == b.m_nFrom))
            return a.m_nTo == a.m_nFrom;
        if (a.m_nTo != b.m_nTo)
            return a.m_nTo > b.m_nTo;
        return a.m_strText.size() > b.m_strText.size();
    });
    if (bOk && !m_strRoot.empty()) {
        m_bWellFormed = true;
        m_nCellsAtCut = m_nCells;
        return m_nResyncs == 0 || CheckMendedText(file);
    }
    // Cut back to the last complete element; what followed it is lost.
    m_bWellFormed = false;
    m_bCut = true;
    m_nCutOffset = m_nSafeOffset;
    m_cutStack = m_safeStack;
    m_nCellsAtCut = m_nSafeCells;
    m_nMaxStyle = m_nSafeMaxStyle;
    m_nMaxSharedString = m_nSafeMaxString;
    m_nMaxDxf = m_nSafeMaxDxf;
    m_nItems = m_nSafeItems;
    m_nDxfs = m_nSafeDxfs;
    m_omitted.erase(std::remove_if(m_omitted.begin(), m_omitted.end(),
                                   [&](const CEdit& r) { return r.m_nFrom >= m_nCutOffset; }),
                    m_omitted.end());
    return m_nResyncs == 0 || CheckMendedText(file);
}

bool CXmlPartMender::CheckMendedText(const CFileHandle& file)
{
    // Reading on after damage pieces text together from many places: the mended text is read once
    // more, and a part whose pieces do not make whole XML is not used.
    uint64_t nSize = 0;
    const auto read = MendedReader(file, &nSize);
    XML_Parser parser = VxXmlParserCreate(nullptr);
    if (parser == nullptr)
        return false;
    std::vector<char> buffer(kChunk);
    // Bounded as the first reading was: what that reading passed over is passed over here too.
    VxXmlAttributeBound bound(kMaxAttributes, {std::begin(kXmlPartReadAttributes), std::end(kXmlPartReadAttributes)});
    bool bOk = true;
    for (uint64_t nAt = 0; bOk;) {
        const std::size_t nGot = nAt < nSize ? read(nAt, buffer.data(), buffer.size()) : 0;
        nAt += nGot;
        const bool bFinal = nGot == 0 || nAt >= nSize;
        const std::string_view passed = bound.Pass(std::string_view(buffer.data(), nGot), bFinal);
        m_nParsed += passed.size();
        bOk = XML_Parse(parser, passed.data(), static_cast<int>(passed.size()), bFinal ? 1 : 0) == XML_STATUS_OK;
        if (bFinal)
            break;
    }
    XML_ParserFree(parser);
    if (!bOk) {
        m_bWellFormed = false;
        m_bCut = true;
        m_nCutOffset = 0; // not usable
    }
    return true;
}

std::string CXmlPartMender::MendedText(const std::string& original) const
{
    std::string out;
    for (const CPiece& piece : MendedPieces(original.size())) {
        if (piece.m_strText.empty())
            out.append(original, static_cast<std::size_t>(piece.m_nFrom), static_cast<std::size_t>(piece.m_nTo - piece.m_nFrom));
        else
            out += piece.m_strText;
    }
    return out;
}

std::vector<CXmlPartMender::CPiece> CXmlPartMender::MendedPieces(uint64_t nSize) const
{
    const uint64_t nEnd = m_bCut ? std::min(m_nCutOffset, nSize) : nSize;
    std::vector<CPiece> pieces;
    uint64_t nPos = 0;
    for (const CEdit& edit : m_omitted) {
        if (edit.m_nFrom >= nEnd)
            break;
        if (edit.m_nFrom >= nPos) {
            // A piece inside one left out before it is gone with it.
            if (edit.m_nFrom > nPos)
                pieces.push_back(CPiece{nPos, edit.m_nFrom, {}});
            if (!edit.m_strText.empty())
                pieces.push_back(CPiece{0, 0, edit.m_strText});
        }
        nPos = std::min(std::max(nPos, edit.m_nTo), nEnd);
    }
    if (nPos < nEnd)
        pieces.push_back(CPiece{nPos, nEnd, {}});
    if (m_bCut) {
        std::string closing;
        for (auto it = m_cutStack.rbegin(); it != m_cutStack.rend(); ++it)
            closing += "</" + *it + ">";
        if (!closing.empty())
            pieces.push_back(CPiece{0, 0, std::move(closing)});
    }
    return pieces;
}

std::function<std::size_t(uint64_t, char*, std::size_t)> CXmlPartMender::MendedReader(const CFileHandle& source,
                                                                                      uint64_t* pSize) const
{
    struct CView {
        std::vector<CPiece> pieces;
        std::vector<uint64_t> starts; // where each piece begins in the mended text
        uint64_t nSize = 0;
        // The original's bytes: a text mended in many places is many short pieces of it.
        CReadWindow original;
    };
    auto view = std::make_shared<CView>(CView{{}, {}, 0, CReadWindow([&source](uint64_t nAt, char* p, std::size_t n) {
                                                  return source.ReadAt(nAt, p, n);
                                              })});
    view->pieces = MendedPieces(source.Size());
    for (const CPiece& piece : view->pieces) {
        view->starts.push_back(view->nSize);
        view->nSize += piece.m_strText.empty() ? piece.m_nTo - piece.m_nFrom : piece.m_strText.size();
    }
    if (pSize != nullptr)
        *pSize = view->nSize;
    return [view](uint64_t nOffset, char* pBuffer, std::size_t nCount) -> std::size_t {
        std::size_t nDone = 0;
        auto it = std::upper_bound(view->starts.begin(), view->starts.end(), nOffset);
        std::size_t i = it == view->starts.begin() ? 0 : static_cast<std::size_t>(it - view->starts.begin()) - 1;
        for (; nDone < nCount && i < view->pieces.size(); ++i) {
            const CPiece& piece = view->pieces[i];
            const uint64_t nAt = nOffset + nDone;
            const uint64_t nLength = piece.m_strText.empty() ? piece.m_nTo - piece.m_nFrom : piece.m_strText.size();
            if (nAt < view->starts[i] || nAt >= view->starts[i] + nLength)
                continue;
            const uint64_t nIn = nAt - view->starts[i];
            const std::size_t nWant = static_cast<std::size_t>(std::min<uint64_t>(nLength - nIn, nCount - nDone));
            if (!piece.m_strText.empty()) {
                std::memcpy(pBuffer + nDone, piece.m_strText.data() + nIn, nWant);
            } else if (view->original.ReadAt(piece.m_nFrom + nIn, pBuffer + nDone, nWant) != nWant) {
                return nDone; // the original could not be read: the text ends here
            }
            nDone += nWant;
        }
        return nDone;
    };
}

uint64_t CXmlPartMender::MendedSize(uint64_t nSize) const
{
    uint64_t nTotal = 0;
    for (const CPiece& piece : MendedPieces(nSize))
        nTotal += piece.m_strText.empty() ? piece.m_nTo - piece.m_nFrom : piece.m_strText.size();
    return nTotal;
}

bool CXmlPartMender::WriteMended(const std::filesystem::path& source, const std::filesystem::path& target,
                                 int* pError, uint64_t nRoom) const
{
    const auto failed = [&](int nError) {
        if (pError != nullptr)
            *pError = nError;
        return false;
    };
    std::error_code ec;
    if (std::filesystem::equivalent(source, target, ec))
        return WriteMendedInPlace(target, pError, nRoom);
    CFileHandle in;
    if (!in.OpenForReading(source))
        return failed(errno != 0 ? errno : EIO);
    const std::vector<CPiece> pieces = MendedPieces(in.Size());
    CFileHandle out;
    if (!out.CreateForWriting(target, 0666))
        return failed(out.Error());
    std::vector<char> buffer(kChunk);
    bool bOk = true;
    for (const CPiece& piece : pieces) {
        if (!piece.m_strText.empty()) {
            bOk = out.Write(piece.m_strText);
        } else {
            for (uint64_t nAt = piece.m_nFrom; bOk && nAt < piece.m_nTo;) {
                const std::size_t nWant = static_cast<std::size_t>(std::min<uint64_t>(buffer.size(), piece.m_nTo - nAt));
                const std::size_t nGot = in.ReadAt(nAt, buffer.data(), nWant);
                bOk = nGot != 0 && out.Write(buffer.data(), nGot);
                nAt += nGot;
            }
        }
        if (!bOk)
            break;
    }
    if (!out.Close())
        bOk = false;
    if (!bOk) {
        ::unlink(target.c_str());
        return failed(out.Error() != 0 ? out.Error() : EIO);
    }
    return true;
}

bool CXmlPartMender::WriteMendedInPlace(const std::filesystem::path& path, int* pError, uint64_t nRoom) const
{
    const auto failed = [&](int nError) {
        if (pError != nullptr)
            *pError = nError;
        return false;
    };
    CFileHandle file;
    if (!file.OpenForUpdate(path))
        return failed(file.Error());
    const uint64_t nSize = file.Size();
    const std::vector<CPiece> pieces = MendedPieces(nSize);
    // How far the mended text runs ahead of the original bytes it still copies: those bytes are
    // held in memory before they are written over.
    uint64_t nOut = 0;
    uint64_t nLead = 0;
    for (const CPiece& piece : pieces) {
        if (piece.m_strText.empty()) {
            if (nOut > piece.m_nFrom)
                nLead = std::max(nLead, nOut - piece.m_nFrom);
            nOut += piece.m_nTo - piece.m_nFrom;
        } else {
            nOut += piece.m_strText.size();
        }
    }
    const uint64_t nMended = nOut;
    if (nMended > nSize && nMended - nSize > nRoom)
        return failed(0);
    if (nLead > kMaxHeldWhileMending) {
        // Too much to hold: the mended text goes into a copy beside the part, which has to fit too.
        if (nMended > nRoom)
            return failed(0);
        std::filesystem::path temp = path;
        temp += ".mending";
        file.Close();
        int nError = 0;
        if (!WriteMended(path, temp, &nError))
            return failed(nError);
        if (::rename(temp.c_str(), path.c_str()) != 0) {
            nError = errno;
            ::unlink(temp.c_str());
            return failed(nError);
        }
        return true;
    }
    // The original bytes from m_nHeldFrom on that were read before being written over.
    std::string held;
    uint64_t nHeldFrom = 0;
    uint64_t nSavedTo = 0; // original bytes below this are held (from nHeldFrom) or no longer needed
    std::vector<char> buffer(kChunk);
    nOut = 0;
    const auto save = [&](uint64_t nNeeded, uint64_t nTo) {
        // Keeps the original bytes below nTo that a write is about to cover and that are still to
        // be copied (those from nNeeded on).
        nTo = std::min(nTo, nSize);
        if (nSavedTo < nNeeded) { // nothing held is needed any more
            held.clear();
            nHeldFrom = nNeeded;
            nSavedTo = nNeeded;
        }
        if (nTo <= nSavedTo)
            return true;
        const std::size_t nOld = held.size();
        held.resize(nOld + static_cast<std::size_t>(nTo - nSavedTo));
        if (file.ReadAt(nSavedTo, held.data() + nOld, static_cast<std::size_t>(nTo - nSavedTo)) != nTo - nSavedTo)
            return false;
        nSavedTo = nTo;
        return true;
    };
    const auto put = [&](const char* p, std::size_t n, uint64_t nStillNeededFrom) {
        if (!save(nStillNeededFrom, nOut + n) || !file.WriteAt(nOut, p, n))
            return false;
        nOut += n;
        return true;
    };
    // Where the next range of the original to be copied begins, from each piece on.
    std::vector<uint64_t> nextCopy(pieces.size() + 1, nSize);
    for (std::size_t i = pieces.size(); i-- > 0;)
        nextCopy[i] = pieces[i].m_strText.empty() ? pieces[i].m_nFrom : nextCopy[i + 1];
    bool bOk = true;
    for (std::size_t i = 0; bOk && i < pieces.size(); ++i) {
        const CPiece& piece = pieces[i];
        // Every later copy reads from here on: held bytes before it are no longer needed.
        const uint64_t nNeeded = nextCopy[i];
        if (nNeeded > nHeldFrom && !held.empty()) {
            const uint64_t nDrop = std::min<uint64_t>(nNeeded - nHeldFrom, held.size());
            held.erase(0, static_cast<std::size_t>(nDrop));
            nHeldFrom += nDrop;
        }
        if (!piece.m_strText.empty()) {
            bOk = put(piece.m_strText.data(), piece.m_strText.size(), nNeeded);
            continue;
        }
        for (uint64_t nAt = piece.m_nFrom; bOk && nAt < piece.m_nTo;) {
            std::size_t nWant = static_cast<std::size_t>(std::min<uint64_t>(buffer.size(), piece.m_nTo - nAt));
            if (nAt >= nHeldFrom && nAt < nSavedTo) {
                nWant = static_cast<std::size_t>(std::min<uint64_t>(nWant, nSavedTo - nAt));
                std::memcpy(buffer.data(), held.data() + (nAt - nHeldFrom), nWant);
            } else {
                if (nAt < nSavedTo) // bytes written over and not held: cannot happen
                    return failed(EIO);
                nWant = static_cast<std::size_t>(std::min<uint64_t>(nWant, nSize - std::min(nSize, nAt)));
                if (nWant == 0 || file.ReadAt(nAt, buffer.data(), nWant) != nWant) {
                    bOk = false;
                    break;
                }
            }
            nAt += nWant;
            bOk = put(buffer.data(), nWant, nAt);
        }
    }
    bOk = bOk && file.Truncate(nOut);
    if (!file.Close() || !bOk)
        return failed(file.Error() != 0 ? file.Error() : EIO);
    return true;
}
