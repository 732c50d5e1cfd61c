#include "engine/formula/CExcelFormulaParser.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/biff/CByteBuffer.h"
#include "engine/biff/CConstData.h"
#include "engine/biff/CExcelCelRange6.h"
#include "engine/biff/CExcelRecordGWBEXTERNSHEET.h"
#include "engine/biff/CExcelRecordMulOpTable.h"
#include "engine/biff/CExcelWorkBook.h"
#include "engine/biff/CExcelWorkSheet.h"
#include "engine/biff/ColumnLetters.h"
#include "engine/biff/Utf16Text.h"
#include "platform/functions/CExcelFunctionTable.h"

namespace {

// Token numbers (base values of the reference class where a token has classes).
enum : uint8_t {
    ptgExp = 0x01,
    ptgTbl = 0x02,
    ptgAdd = 0x03,
    ptgRange = 0x11,
    ptgUplus = 0x12,
    ptgUminus = 0x13,
    ptgPercent = 0x14,
    ptgParen = 0x15,
    ptgMissArg = 0x16,
    ptgStr = 0x17,
    ptgExtend = 0x18,
    ptgAttr = 0x19,
    ptgErr = 0x1C,
    ptgBool = 0x1D,
    ptgInt = 0x1E,
    ptgNum = 0x1F,
    ptgArray = 0x20,
    ptgFunc = 0x21,
    ptgFuncVar = 0x22,
    ptgName = 0x23,
    ptgRef = 0x24,
    ptgArea = 0x25,
    ptgMemArea = 0x26,
    ptgMemErr = 0x27,
    ptgMemNoMem = 0x28,
    ptgMemFunc = 0x29,
    ptgRefErr = 0x2A,
    ptgAreaErr = 0x2B,
    ptgRefN = 0x2C,
    ptgAreaN = 0x2D,
    ptgMemAreaN = 0x2E,
    ptgMemNoMemN = 0x2F,
    ptgNameX = 0x39,
    ptgRef3d = 0x3A,
    ptgArea3d = 0x3B,
    ptgRefErr3d = 0x3C,
    ptgAreaErr3d = 0x3D,
};

constexpr uint8_t ptgRef3dV = 0x5A; // value-class ptgRef3d

// Operator texts of tokens 0x03 to 0x11.
const wchar_t* const g_binaryOperators[] = {
    L"+", L"-", L"*", L"/", L"^", L"&", L"<", L"<=", L"=", L">=", L">", L"<>", L" ", L",", L":",
};

// Smallest size of one array-constant element: a type byte, a 16-bit character
// count and an option byte (an empty string); every other element takes 9 bytes.
constexpr uint64_t kMinArrayElement = 4;

} // namespace

CExcelFormulaParser::CExcelFormulaParser() = default;

CExcelFormulaParser::~CExcelFormulaParser() = default;

std::wstring CExcelFormulaParser::Parse(const uint8_t* pTokens, uint32_t nByteCount, uint16_t nRow,
                                        uint16_t nColumn, const CExcelWorkBook* pWorkBook,
                                        const CByteBuffer* pSharedFormula, const CByteBuffer* pArray,
                                        const CExcelWorkSheet* pWorkSheet)
{
    m_pWorkBook = pWorkBook;
    m_pWorkSheet = pWorkSheet;
    m_pSharedFormula = pSharedFormula;
    m_pArray = pArray;
    m_nRow = nRow;
    m_nColumn = nColumn;
    m_pTokens = pTokens;
    m_nByteCount = pTokens != nullptr ? nByteCount : 0;
    m_pStack = std::make_unique<CTList<CExcelFormulaOperand>>();
    m_pStack->Reserve(8);  // most formulas never stack more operands than this
    m_nPosition = 2;
    m_nWork = 0;
    m_bGaveUp = false;

    if (m_nByteCount < 2)
        return std::wstring();
    if (m_pTokens[1] == 0x40) {
        m_pStack.reset();
        return L"deleted";
    }
    const uint32_t nEnd = 2u + U16(0);
    if (m_nByteCount < nEnd) {
        m_pStack.reset();
        return std::wstring();
    }
    m_nArrayPosition = nEnd;

    while (m_nPosition < nEnd) {
        if (m_bGaveUp) {
            m_pStack.reset();
            return std::wstring();
        }
        const uint8_t token = m_pTokens[m_nPosition++];
        switch (token) {
        case ptgExp:
            DoExp();
            continue;
        case ptgTbl:
            DoTbl();
            continue;
        case ptgUplus:
        case ptgUminus:
        case ptgPercent:
            DoUnary(token);
            continue;
        case ptgParen:
            DoParen();
            continue;
        case ptgMissArg:
            DoMissArg();
            continue;
        case ptgStr:
            DoStr();
            continue;
        case ptgExtend:
            continue;
        case ptgAttr:
            DoAttr();
            continue;
        case ptgErr:
            DoErr();
            continue;
        case ptgBool:
            DoBool();
            continue;
        case ptgInt:
            DoInt();
            continue;
        case ptgNum:
            DoNum();
            continue;
        default:
            break;
        }
        if (token >= ptgAdd && token <= ptgRange) {
            DoBinary(token);
            continue;
        }
        if (token < 0x20 || token > 0x7F)
            continue; // not a token: only its byte is consumed
        // The three classes (reference 0x20-0x3F, value 0x40-0x5F, array 0x60-0x7F).
        switch (static_cast<uint8_t>((token & 0x1F) | 0x20)) {
        case ptgArray:
            DoArray();
            Advance(7);
            break;
        case ptgFunc:
            DoFunc();
            break;
        case ptgFuncVar:
            DoFuncVar();
            break;
        case ptgName:
            DoName();
            break;
        case ptgRef:
            DoRef(token);
            break;
        case ptgArea:
            DoArea();
            break;
        case ptgMemArea:
        case ptgMemErr:
        case ptgMemNoMem:
        case ptgMemFunc:
        case ptgMemAreaN:
        case ptgMemNoMemN:
            DoMem(token);
            break;
        case ptgRefErr:
            DoRefErr();
            break;
        case ptgAreaErr:
            DoAreaErr();
            break;
        case ptgRefN:
            DoRefN();
            break;
        case ptgAreaN:
            DoAreaN();
            break;
        case ptgNameX:
            DoNameX();
            break;
        case ptgRef3d: {
            bool bStop = false;
            DoRef3d(token, bStop);
            if (bStop) {
                m_pStack.reset();
                return std::wstring();
            }
            break;
        }
        case ptgArea3d:
            DoArea3d();
            break;
        case ptgRefErr3d:
            DoErr3d(6);
            break;
        case ptgAreaErr3d:
            DoErr3d(10);
            break;
        default:
            break; // unknown: only its byte is consumed
        }
    }

    if (m_bGaveUp) {
        m_pStack.reset();
        return std::wstring();
    }
    std::wstring result = PopText();
    m_pStack.reset();
    return result;
}

// ---------------------------------------------------------------- number texts

std::wstring CExcelFormulaParser::FormatNumber(double value)
{
    if (!std::isfinite(value))
        return L"#NUM!";
    if (value == 0.0)
        return L"0";

    // Shortest round-trip digits in scientific form: [-]d[.ddd]e(+|-)xx
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::scientific);
    const std::string sci(buf, res.ptr);
    const size_t ePos = sci.find('e');
    std::string mantissa = sci.substr(0, ePos);
    const int exponent = std::atoi(sci.c_str() + ePos + 1);
    const bool bNegative = !mantissa.empty() && mantissa[0] == '-';
    std::string digits;
    for (char c : mantissa) {
        if (c >= '0' && c <= '9')
            digits.push_back(c);
    }

    std::string out;
    if (bNegative)
        out.push_back('-');
    if (exponent >= -5 && exponent < 15) {
        if (exponent >= 0) {
            const size_t nInt = static_cast<size_t>(exponent) + 1;
            if (digits.size() <= nInt) {
                out += digits;
                out.append(nInt - digits.size(), '0');
            } else {
                out += digits.substr(0, nInt);
                out.push_back('.');
                out += digits.substr(nInt);
            }
        } else {
            out += "0.";
            out.append(static_cast<size_t>(-exponent - 1), '0');
            out += digits;
        }
    } else {
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back('.');
            out += digits.substr(1);
        }
        out.push_back('E');
        out.push_back(exponent < 0 ? '-' : '+');
        const int nAbs = exponent < 0 ? -exponent : exponent;
        if (nAbs < 10)
            out.push_back('0');
        out += std::to_string(nAbs);
    }
    return std::wstring(out.begin(), out.end());
}

namespace {

// Appends n in decimal digits (the text std::to_wstring gives, without its formatting call).
void AppendDecimal(std::wstring& text, unsigned long n)
{
    wchar_t digits[24];
    size_t i = sizeof(digits) / sizeof(digits[0]);
    do {
        digits[--i] = static_cast<wchar_t>(L'0' + n % 10);
        n /= 10;
    } while (n != 0);
    text.append(digits + i, digits + sizeof(digits) / sizeof(digits[0]));
}

} // namespace

std::wstring CExcelFormulaParser::CellText(unsigned nRow, unsigned nColumn, bool bAbsolute)
{
    std::wstring text;
    text.reserve(12);
    if (bAbsolute)
        text += L'$';
    text += ColumnLetters(nColumn & 0xFF);
    if (bAbsolute)
        text += L'$';
    AppendDecimal(text, static_cast<unsigned long>(nRow) + 1);
    return text;
}

std::wstring CExcelFormulaParser::CellTextWithFlags(unsigned nRow, uint16_t nColumnField)
{
    std::wstring text;
    text.reserve(12);
    if (!(nColumnField & 0x4000))
        text += L'$';
    text += ColumnLetters(nColumnField & 0xFF);
    if (!(nColumnField & 0x8000))
        text += L'$';
    AppendDecimal(text, static_cast<unsigned long>(nRow) + 1);
    return text;
}

namespace {

// A string constant as formula text: between double quotes, a quote inside doubled.
std::wstring QuotedText(const std::wstring& chars)
{
    std::wstring text = L"\"";
    for (wchar_t c : chars) {
        text += c;
        if (c == L'"')
            text += L'"';
    }
    text += L'"';
    return text;
}

} // namespace

// ---------------------------------------------------------------- bounded reads

uint8_t CExcelFormulaParser::U8(uint32_t nOffset) const
{
    return HasAt(nOffset, 1) ? m_pTokens[nOffset] : 0;
}

uint16_t CExcelFormulaParser::U16(uint32_t nOffset) const
{
    if (!HasAt(nOffset, 2))
        return 0;
    return static_cast<uint16_t>(m_pTokens[nOffset] | (m_pTokens[nOffset + 1] << 8));
}

double CExcelFormulaParser::F64(uint32_t nOffset) const
{
    if (!HasAt(nOffset, 8))
        return 0.0;
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | m_pTokens[nOffset + static_cast<uint32_t>(i)];
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

void CExcelFormulaParser::Advance(uint64_t nBytes)
{
    // Never beyond the byte count: a skip that would leave the bytes ends the loop.
    const uint64_t nNext = static_cast<uint64_t>(m_nPosition) + nBytes;
    m_nPosition = nNext > m_nByteCount ? m_nByteCount : static_cast<uint32_t>(nNext);
}

std::wstring CExcelFormulaParser::Chars(uint32_t nOffset, uint32_t nChars, bool bWide) const
{
    if (bWide)
        return Utf16LeToWString(m_pTokens + nOffset, nChars);
    std::wstring text;
    text.reserve(nChars);
    for (uint32_t i = 0; i < nChars; ++i)
        text.push_back(static_cast<wchar_t>(m_pTokens[nOffset + i]));
    return text;
}

// ---------------------------------------------------------------- stack

void CExcelFormulaParser::Push(std::wstring text)
{
    Charge(text.size());
    m_pStack->Add(new CExcelFormulaOperand(std::move(text)));
}

void CExcelFormulaParser::Charge(size_t nChars)
{
    m_nWork += nChars;
    if (m_nWork > kWorkLimit)
        m_bGaveUp = true;
}

std::unique_ptr<CExcelFormulaOperand> CExcelFormulaParser::Pop()
{
    return std::unique_ptr<CExcelFormulaOperand>(m_pStack->RemoveTail());
}

std::wstring CExcelFormulaParser::PopText()
{
    std::unique_ptr<CExcelFormulaOperand> p = Pop();
    return p ? std::move(p->Text()) : std::wstring();
}

std::vector<std::unique_ptr<CExcelFormulaOperand>> CExcelFormulaParser::PopOperands(unsigned n)
{
    std::vector<std::unique_ptr<CExcelFormulaOperand>> operands(n);
    for (unsigned i = n; i > 0; --i)
        operands[i - 1] = Pop();
    return operands;
}

std::wstring CExcelFormulaParser::JoinArguments(std::vector<std::unique_ptr<CExcelFormulaOperand>>& operands,
                                                size_t nFirst, const wchar_t* pszSeparator)
{
    std::wstring text;
    for (size_t i = nFirst; i < operands.size(); ++i) {
        if (i > nFirst)
            text += pszSeparator;
        if (operands[i])
            text += operands[i]->Text();
    }
    return text;
}

// ---------------------------------------------------------------- operators

void CExcelFormulaParser::DoBinary(uint8_t token)
{
    std::unique_ptr<CExcelFormulaOperand> right = Pop();
    std::unique_ptr<CExcelFormulaOperand> left = Pop();
    if (!left)
        left = std::make_unique<CExcelFormulaOperand>();
    left->SetExternalName(false);
    std::wstring& text = left->Text();
    text += g_binaryOperators[token - ptgAdd];
    if (right)
        text += right->Text();
    Charge(right ? right->Text().size() + 2 : 2);
    m_pStack->Add(left.release());
}

void CExcelFormulaParser::DoUnary(uint8_t token)
{
    std::unique_ptr<CExcelFormulaOperand> x = Pop();
    if (!x)
        x = std::make_unique<CExcelFormulaOperand>();
    x->SetExternalName(false);
    std::wstring& text = x->Text();
    if (token == ptgUplus)
        text.insert(0, 1, L'+');
    else if (token == ptgUminus)
        text.insert(0, 1, L'-');
    else
        text += L'%';
    Charge(text.size());
    m_pStack->Add(x.release());
}

void CExcelFormulaParser::DoParen()
{
    std::unique_ptr<CExcelFormulaOperand> x = Pop();
    if (!x)
        x = std::make_unique<CExcelFormulaOperand>();
    x->SetExternalName(false);
    std::wstring& text = x->Text();
    text.insert(0, 1, L'(');
    text += L')';
    Charge(text.size());
    m_pStack->Add(x.release());
}

void CExcelFormulaParser::DoAttr()
{
    if (m_nPosition >= m_nByteCount)
        return;
    const uint8_t attr = m_pTokens[m_nPosition];
    Advance(1);
    switch (attr) {
    case 0x01: // volatile
    case 0x02: // if
    case 0x08: // skip
    case 0x20: // assignment
    case 0x40: // space
    case 0x41: // space, volatile
        Advance(2);
        break;
    case 0x04: // choose: count, then count + 1 jump offsets
        if (Has(2)) {
            const uint64_t nCases = U16(m_nPosition);
            Advance(2 + 2 * (nCases + 1));
        }
        break;
    case 0x10: // sum of one operand
        Advance(2);
        Push(L"SUM(" + PopText() + L")");
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- constants

std::wstring CExcelFormulaParser::DoMissArg()
{
    Push(std::wstring());
    return std::wstring();
}

std::wstring CExcelFormulaParser::DoStr()
{
    if (!Has(2))
        return std::wstring();
    const uint32_t nChars = U8(m_nPosition);
    const bool bWide = (U8(m_nPosition + 1) & 0x01) != 0;
    const uint32_t nBytes = bWide ? 2 * nChars : nChars;
    if (!HasAt(m_nPosition + 2, nBytes))
        return std::wstring();
    std::wstring text = QuotedText(Chars(m_nPosition + 2, nChars, bWide));
    Advance(2 + nBytes);
    Push(text);
    return text;
}

std::wstring CExcelFormulaParser::DoErr()
{
    if (!Has(1))
        return std::wstring();
    std::wstring text = CConstData::GetErrorText(U8(m_nPosition));
    Advance(1);
    Push(text);
    return text;
}

std::wstring CExcelFormulaParser::DoBool()
{
    if (!Has(1))
        return std::wstring();
    std::wstring text = U8(m_nPosition) != 0 ? L"TRUE" : L"FALSE";
    Advance(1);
    Push(text);
    return text;
}

std::wstring CExcelFormulaParser::DoInt()
{
    if (!Has(2))
        return std::wstring();
    std::wstring text;
    AppendDecimal(text, U16(m_nPosition));
    Advance(2);
    Push(text);
    return text;
}

std::wstring CExcelFormulaParser::DoNum()
{
    if (!Has(8))
        return std::wstring();
    std::wstring text = FormatNumber(F64(m_nPosition));
    Advance(8);
    Push(text);
    return text;
}

std::wstring CExcelFormulaParser::DoArray()
{
    // The token's 7 unused bytes must be there (more than two bytes after the token byte).
    if (!Has(3))
        return std::wstring();
    uint32_t p = m_nArrayPosition;
    if (!HasAt(p, 3))
        return std::wstring();
    const uint64_t nColumns = static_cast<uint64_t>(U8(p)) + 1;
    const uint64_t nRows = static_cast<uint64_t>(U16(p + 1)) + 1;
    const uint64_t nElements = nColumns * nRows;
    p += 3;
    // Every element takes at least kMinArrayElement bytes: a count the remaining
    // bytes cannot hold is damage, not an array.
    if (nElements * kMinArrayElement > static_cast<uint64_t>(m_nByteCount - p))
        return std::wstring();

    std::wstring text = L"{";
    for (uint64_t i = 0; i < nElements; ++i) {
        if (!HasAt(p, 1))
            return std::wstring();
        const uint8_t type = m_pTokens[p];
        // Elements are stored row by row: "," between columns, ";" between rows.
        if (i > 0)
            text += i % nColumns == 0 ? L';' : L',';
        switch (type) {
        case 0x00: // empty
        case 0x01: // number
        case 0x04: // Boolean
        case 0x10: // error
            if (!HasAt(p, 9))
                return std::wstring();
            if (type == 0x00)
                text += L' ';
            else if (type == 0x01)
                text += FormatNumber(F64(p + 1));
            else if (type == 0x04)
                text += U8(p + 1) != 0 ? L"TRUE" : L"FALSE";
            else
                text += CConstData::GetErrorText(U8(p + 1));
            p += 9;
            break;
        case 0x02: { // string
            if (!HasAt(p, 4))
                return std::wstring();
            const uint32_t nChars = U16(p + 1);
            const bool bWide = (U8(p + 3) & 0x01) != 0;
            const uint32_t nBytes = bWide ? 2 * nChars : nChars;
            if (!HasAt(p + 4, nBytes))
                return std::wstring();
            text += QuotedText(Chars(p + 4, nChars, bWide));
            p += 4 + nBytes;
            break;
        }
        default: // an unknown element ends the array: nothing is pushed
            return std::wstring();
        }
    }
    text += L'}';
    m_nArrayPosition = p;
    Push(text);
    return text;
}

// ---------------------------------------------------------------- names

std::wstring CExcelFormulaParser::DoName()
{
    if (!Has(4))
        return std::wstring();
    std::wstring text;
    AppendDecimal(text, U16(m_nPosition));
    Advance(4);
    Push(text);
    return text;
}

std::wstring CExcelFormulaParser::DoNameX()
{
    if (!Has(2))
        return std::wstring();
    Advance(6);
    // The model keeps no external names: the name stands as an empty operand, so
    // that operators and the add-in call after it take their own operands.
    Push(std::wstring());
    m_pStack->GetTail()->SetExternalName(true);
    return std::wstring();
}

// ---------------------------------------------------------------- references

void CExcelFormulaParser::RelativeCell(uint16_t nRowField, uint16_t nColumnField, unsigned& nRow,
                                       unsigned& nColumn) const
{
    if (nColumnField & 0x8000) // row relative: signed offset
        nRow = static_cast<unsigned>(m_nRow + static_cast<int16_t>(nRowField)) & 0xFFFFu;
    else
        nRow = nRowField;
    if (nColumnField & 0x4000) // column relative: signed 8-bit offset
        nColumn = static_cast<unsigned>(m_nColumn + static_cast<int8_t>(nColumnField & 0xFF)) & 0xFFu;
    else
        nColumn = nColumnField & 0xFFu;
}

std::wstring CExcelFormulaParser::DoRef(uint8_t token)
{
    if (!Has(4))
        return std::wstring();
    std::wstring text = CellTextWithFlags(U16(m_nPosition), U16(m_nPosition + 2));
    Advance(4);
    Push(text);
    return text;
}

std::wstring CExcelFormulaParser::DoArea()
{
    if (!Has(8))
        return std::wstring();
    const uint32_t p = m_nPosition;
    std::wstring text = CellTextWithFlags(U16(p), U16(p + 4)) + L":" + CellTextWithFlags(U16(p + 2), U16(p + 6));
    Advance(8);
    Push(text);
    return text;
}

std::wstring CExcelFormulaParser::DoMem(uint8_t token)
{
    const uint8_t base = static_cast<uint8_t>((token & 0x1F) | 0x20);
    if (base == ptgMemArea || base == ptgMemErr || base == ptgMemNoMem) {
        if (!Has(6))
            return std::wstring();
        Advance(6);
        if (base == ptgMemArea)
            SkipMemAreaData();
    } else {
        if (!Has(2))
            return std::wstring();
        Advance(2);
    }
    return std::wstring();
}

void CExcelFormulaParser::SkipMemAreaData()
{
    // A memory area keeps its cached ranges in the additional data, in token
    // order with the array constants: a count (u16) and count 8-byte ranges.
    const uint32_t p = m_nArrayPosition;
    if (!HasAt(p, 2)) {
        m_nArrayPosition = m_nByteCount;
        return;
    }
    const uint64_t nNext = static_cast<uint64_t>(p) + 2 + 8ull * U16(p);
    m_nArrayPosition = nNext > m_nByteCount ? m_nByteCount : static_cast<uint32_t>(nNext);
}

std::wstring CExcelFormulaParser::DoRefErr()
{
    if (!Has(4))
        return std::wstring();
    Advance(4);
    Push(L"#REF!");
    return L"#REF!";
}

std::wstring CExcelFormulaParser::DoAreaErr()
{
    if (!Has(4))
        return std::wstring();
    Advance(8);
    Push(L"#REF!");
    return L"#REF!";
}

std::wstring CExcelFormulaParser::DoRefN()
{
    if (!Has(4))
        return std::wstring();
    unsigned nRow = 0, nColumn = 0;
    RelativeCell(U16(m_nPosition), U16(m_nPosition + 2), nRow, nColumn);
    std::wstring text = CellTextWithFlags(nRow, static_cast<uint16_t>((U16(m_nPosition + 2) & 0xC000) | nColumn));
    Advance(4);
    Push(text);
    return text;
}

std::wstring CExcelFormulaParser::DoAreaN()
{
    if (!Has(8))
        return std::wstring();
    const uint32_t p = m_nPosition;
    unsigned nRow1 = 0, nColumn1 = 0, nRow2 = 0, nColumn2 = 0;
    RelativeCell(U16(p), U16(p + 4), nRow1, nColumn1);
    RelativeCell(U16(p + 2), U16(p + 6), nRow2, nColumn2);
    std::wstring text = CellTextWithFlags(nRow1, static_cast<uint16_t>((U16(p + 4) & 0xC000) | nColumn1)) + L":" +
                        CellTextWithFlags(nRow2, static_cast<uint16_t>((U16(p + 6) & 0xC000) | nColumn2));
    Advance(8);
    Push(text);
    return text;
}

bool CExcelFormulaParser::HasExternSheet() const
{
    return m_pWorkBook != nullptr && m_pWorkBook->m_pExternSheetList &&
           m_pWorkBook->m_pExternSheetList->GetHead() != nullptr;
}

std::wstring CExcelFormulaParser::SheetName(uint16_t nExternSheet) const
{
    if (!HasExternSheet())
        return std::wstring();
    return m_pWorkBook->m_pExternSheetList->GetHead()->GetSheetName(nExternSheet, m_pWorkBook);
}

std::wstring CExcelFormulaParser::DoRef3d(uint8_t token, bool& bStop)
{
    bStop = false;
    if (!Has(6)) {
        bStop = token == ptgRef3dV;
        return std::wstring();
    }
    const uint32_t p = m_nPosition;
    if (token == ptgRef3dV && !HasExternSheet()) {
        Advance(2);
        bStop = true;
        return std::wstring();
    }
    std::wstring text = SheetName(U16(p)) + L"!" + CellTextWithFlags(U16(p + 2), U16(p + 4));
    Advance(6);
    Push(text);
    return text;
}

std::wstring CExcelFormulaParser::DoArea3d()
{
    if (!Has(10))
        return std::wstring();
    const uint32_t p = m_nPosition;
    std::wstring text = SheetName(U16(p)) + L"!" + CellTextWithFlags(U16(p + 2), U16(p + 6)) + L":" +
                        CellTextWithFlags(U16(p + 4), U16(p + 8));
    Advance(10);
    Push(text);
    return text;
}

std::wstring CExcelFormulaParser::DoErr3d(uint32_t nDataBytes)
{
    if (!Has(nDataBytes))
        return std::wstring();
    std::wstring text = SheetName(U16(m_nPosition)) + L"!#REF!";
    Advance(nDataBytes);
    Push(text);
    return text;
}

// ---------------------------------------------------------------- functions

void CExcelFormulaParser::DoFunc()
{
    if (!Has(2))
        return;
    const unsigned nId = U16(m_nPosition);
    Advance(2);
    if (nId >= CExcelFunctionTable::kEntryCount)
        return;
    const CExcelFunctionTable::Entry& entry = CExcelFunctionTable::GetEntry(nId);
    auto operands = PopOperands(entry.maxArgs);
    Push(std::wstring(entry.name) + L"(" + JoinArguments(operands, 0, L",") + L")");
}

void CExcelFormulaParser::DoFuncVar()
{
    if (!Has(3))
        return;
    const unsigned nArgs = U8(m_nPosition) & 0x7Fu;
    const unsigned nId = U16(m_nPosition + 1) & 0x7FFFu;
    Advance(3);
    if (nId >= CExcelFunctionTable::kEntryCount)
        return;
    auto operands = PopOperands(nArgs);
    std::wstring name = CExcelFunctionTable::GetEntry(nId).name;
    size_t nFirst = 0;
    if (nId == CExcelFunctionTable::kExternalFunction && !operands.empty() && operands[0] &&
        operands[0]->IsExternalName()) {
        // An add-in call: its first operand, the external name, names the function.
        name = operands[0]->Text();
        nFirst = 1;
    }
    Push(name + L"( " + JoinArguments(operands, nFirst, L", ") + L" )");
}

// ---------------------------------------------------------------- shared, array and table formulas

void CExcelFormulaParser::DoExp()
{
    if (!Has(4))
        return;
    Advance(4);
    const CByteBuffer* pBody = nullptr;
    uint32_t nOffset = 0;
    if (m_pSharedFormula != nullptr) {
        pBody = m_pSharedFormula;
        nOffset = 8; // SHRFMLA: range (6), unused (1), cell count (1)
    } else if (m_pArray != nullptr) {
        pBody = m_pArray;
        nOffset = 12; // ARRAY: range (6), options (2), unused (4)
    } else {
        return;
    }
    const uint32_t nPayload = pBody->GetPayloadSize();
    const uint8_t* pNested = nullptr;
    uint32_t nNested = 0;
    if (pBody->GetData() != nullptr && nPayload > nOffset) {
        pNested = pBody->GetData() + nOffset;
        nNested = nPayload - nOffset;
    }
    CExcelFormulaParser nested;
    Push(nested.Parse(pNested, nNested, m_nRow, m_nColumn, m_pWorkBook, nullptr, nullptr, m_pWorkSheet));
}

void CExcelFormulaParser::DoTbl()
{
    if (!Has(4))
        return;
    const unsigned nRow = U16(m_nPosition);
    const unsigned nColumn = U16(m_nPosition + 2);
    Advance(4);

    std::wstring text;
    if (m_pWorkSheet != nullptr && m_pWorkSheet->m_pMulOpTableList) {
        for (const CExcelRecordMulOpTable* pTable : *m_pWorkSheet->m_pMulOpTableList) {
            CExcelCelRange6 range;
            pTable->GetRange(range);
            if (range.GetFirstRow() != nRow || range.GetFirstColumn() != nColumn)
                continue;
            switch (pTable->GetFlags()) {
            case 0x00: // one input, column input
                text = L"{=TABLE(," + pTable->GetFirstInputText() + L")}";
                break;
            case 0x04: // one input, row input
                text = L"{=TABLE(" + pTable->GetFirstInputText() + L",)}";
                break;
            case 0x0C: // two inputs
                text = L"{=TABLE(" + pTable->GetFirstInputText() + L"," + pTable->GetSecondInputText() + L")}";
                break;
            default:
                break;
            }
            break;
        }
    }
    Push(text);
}
