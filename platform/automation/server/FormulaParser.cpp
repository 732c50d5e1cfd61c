// Formula text to BIFF8 tokens.
//
// The text is parsed into a tree first; the tree is then written in reverse Polish
// order, each operand and function token taking the class its position asks for:
//  - a position that expects a reference keeps references as references;
//  - a position that expects a value turns them into values, or into arrays while the
//    "forced array" state holds (inside an array-class parameter, in array formulas);
//  - a position that expects an array turns everything into arrays.
#include "platform/automation/ExcelServer.h"

#include <cmath>
#include <cstring>
#include <cwctype>
#include <memory>

#include "platform/functions/CExcelFunctionTable.h"
#include "platform/automation/server/FunctionClasses.h"

namespace {

constexpr size_t kMaxFormulaText = 8192;  // characters, as the spreadsheet program allows
constexpr size_t kMaxFormulaBytes = 8000;  // tokens + extra data: fits one FORMULA record
constexpr int kMaxDepth = 128;
constexpr size_t kMaxStringConstant = 255;

enum class Cls { R, V, A };

enum class Kind { Number, String, Bool, Error, Missing, Ref, Area, Array, Func, Binary, Unary, Paren };

struct ArrayElem {
    uint8_t type = 1;  // 0x01 number, 0x02 string, 0x04 Boolean, 0x10 error
    double number = 0;
    std::wstring text;
    uint8_t code = 0;
};

struct Node {
    Kind kind = Kind::Number;
    uint8_t op = 0;  // operator token for Binary / Unary
    double number = 0;
    std::wstring text;
    uint8_t code = 0;  // Boolean value or error code
    // Ref uses r1/c1; Area all four. rel flags: relative row / column.
    uint16_t r1 = 0, r2 = 0, c1 = 0, c2 = 0;
    bool r1Rel = false, c1Rel = false, r2Rel = false, c2Rel = false;
    int func = -1;
    std::vector<std::unique_ptr<Node>> kids;
    unsigned rows = 0, cols = 0;
    std::vector<ArrayElem> elems;
};

using NodePtr = std::unique_ptr<Node>;

// True for what the reference operators (range, intersection, union) take: references,
// their combinations and functions that return references.
bool IsReference(const Node& node)
{
    switch (node.kind) {
    case Kind::Ref:
    case Kind::Area:
        return true;
    case Kind::Binary:
        return node.op >= 0x0F && node.op <= 0x11;
    case Kind::Paren:
        return IsReference(*node.kids[0]);
    case Kind::Func:
        return vxserver::GetFunctionClasses(static_cast<unsigned>(node.func)).result == 'R';
    default:
        return false;
    }
}

NodePtr MakeNode(Kind kind)
{
    auto n = std::make_unique<Node>();
    n->kind = kind;
    return n;
}

struct ParseError {
    std::wstring message;
};

bool IsLetter(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

bool IsNameChar(wchar_t c)
{
    return IsLetter(c) || IsDigit(c) || c == L'_' || c == L'.' || c == L'\\' || c > 0x7F;
}

bool IsSpace(wchar_t c)
{
    return c == L' ' || c == L'\r' || c == L'\n';
}

class Parser {
public:
    explicit Parser(std::wstring_view text) : m_text(text) {}

    NodePtr ParseFormula()
    {
        // Caller made sure of the leading "=".
        m_pos = 1;
        NodePtr root = ParseExpression();
        SkipSpace();
        if (m_pos < m_text.size()) {
            Fail(L"unexpected text");
        }
        return root;
    }

private:
    [[noreturn]] void Fail(const std::wstring& what)
    {
        throw ParseError{what + L" at position " + std::to_wstring(m_pos + 1)};
    }

    wchar_t Peek(size_t ahead = 0) const
    {
        return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : L'\0';
    }

    bool SkipSpace()
    {
        size_t start = m_pos;
        while (m_pos < m_text.size() && IsSpace(m_text[m_pos])) {
            ++m_pos;
        }
        return m_pos != start;
    }

    struct DepthGuard {
        explicit DepthGuard(Parser& p) : parser(p)
        {
            if (++parser.m_depth > kMaxDepth) {
                parser.Fail(L"formula nested too deeply");
            }
        }
        ~DepthGuard() { --parser.m_depth; }
        Parser& parser;
    };

    NodePtr Binary(uint8_t op, NodePtr left, NodePtr right)
    {
        if (op >= 0x0F && op <= 0x11 && !(IsReference(*left) && IsReference(*right))) {
            Fail(L"a reference operator needs references");
        }
        NodePtr n = MakeNode(Kind::Binary);
        n->op = op;
        n->kids.push_back(std::move(left));
        n->kids.push_back(std::move(right));
        return n;
    }

    // comparison: concat (op concat)*
    NodePtr ParseExpression()
    {
        DepthGuard guard(*this);
        NodePtr left = ParseConcat();
        for (;;) {
            SkipSpace();
            uint8_t op = 0;
            size_t len = 1;
            wchar_t c = Peek();
            if (c == L'<' && Peek(1) == L'=') {
                op = 0x0A, len = 2;
            } else if (c == L'<' && Peek(1) == L'>') {
                op = 0x0E, len = 2;
            } else if (c == L'>' && Peek(1) == L'=') {
                op = 0x0C, len = 2;
            } else if (c == L'<') {
                op = 0x09;
            } else if (c == L'>') {
                op = 0x0D;
            } else if (c == L'=') {
                op = 0x0B;
            } else {
                return left;
            }
            m_pos += len;
            left = Binary(op, std::move(left), ParseConcat());
        }
    }

    NodePtr ParseConcat()
    {
        NodePtr left = ParseAdditive();
        for (;;) {
            SkipSpace();
            if (Peek() != L'&') {
                return left;
            }
            ++m_pos;
            left = Binary(0x08, std::move(left), ParseAdditive());
        }
    }

    NodePtr ParseAdditive()
    {
        NodePtr left = ParseMultiplicative();
        for (;;) {
            SkipSpace();
            wchar_t c = Peek();
            if (c != L'+' && c != L'-') {
                return left;
            }
            ++m_pos;
            left = Binary(c == L'+' ? 0x03 : 0x04, std::move(left), ParseMultiplicative());
        }
    }

    NodePtr ParseMultiplicative()
    {
        NodePtr left = ParsePower();
        for (;;) {
            SkipSpace();
            wchar_t c = Peek();
            if (c != L'*' && c != L'/') {
                return left;
            }
            ++m_pos;
            left = Binary(c == L'*' ? 0x05 : 0x06, std::move(left), ParsePower());
        }
    }

    NodePtr ParsePower()
    {
        NodePtr left = ParsePercent();
        for (;;) {
            SkipSpace();
            if (Peek() != L'^') {
                return left;
            }
            ++m_pos;
            left = Binary(0x07, std::move(left), ParsePercent());
        }
    }

    NodePtr ParsePercent()
    {
        NodePtr operand = ParseUnary();
        for (;;) {
            size_t save = m_pos;
            SkipSpace();
            if (Peek() != L'%') {
                m_pos = save;
                return operand;
            }
            ++m_pos;
            NodePtr n = MakeNode(Kind::Unary);
            n->op = 0x14;
            n->kids.push_back(std::move(operand));
            operand = std::move(n);
        }
    }

    NodePtr ParseUnary()
    {
        DepthGuard guard(*this);
        SkipSpace();
        wchar_t c = Peek();
        if (c == L'-' || c == L'+') {
            ++m_pos;
            NodePtr n = MakeNode(Kind::Unary);
            n->op = c == L'-' ? 0x13 : 0x12;
            n->kids.push_back(ParseUnary());
            return n;
        }
        return ParseIntersection();
    }

    bool StartsOperand() const
    {
        wchar_t c = Peek();
        return IsLetter(c) || c == L'$' || c == L'(';
    }

    NodePtr ParseIntersection()
    {
        NodePtr left = ParseRange();
        for (;;) {
            size_t save = m_pos;
            if (!SkipSpace() || !StartsOperand()) {
                m_pos = save;
                return left;
            }
            left = Binary(0x0F, std::move(left), ParseRange());
        }
    }

    NodePtr ParseRange()
    {
        NodePtr left = ParsePrimary();
        while (Peek() == L':') {
            ++m_pos;
            NodePtr right = ParsePrimary();
            if (left->kind == Kind::Ref && right->kind == Kind::Ref) {
                NodePtr area = MakeNode(Kind::Area);
                area->r1 = std::min(left->r1, right->r1);
                area->r2 = std::max(left->r1, right->r1);
                area->c1 = std::min(left->c1, right->c1);
                area->c2 = std::max(left->c1, right->c1);
                // The flags follow their corners (the spreadsheet orders the corners).
                area->r1Rel = left->r1 <= right->r1 ? left->r1Rel : right->r1Rel;
                area->r2Rel = left->r1 <= right->r1 ? right->r1Rel : left->r1Rel;
                area->c1Rel = left->c1 <= right->c1 ? left->c1Rel : right->c1Rel;
                area->c2Rel = left->c1 <= right->c1 ? right->c1Rel : left->c1Rel;
                left = std::move(area);
            } else {
                left = Binary(0x11, std::move(left), std::move(right));
            }
        }
        return left;
    }

    NodePtr ParsePrimary()
    {
        DepthGuard guard(*this);
        SkipSpace();
        wchar_t c = Peek();
        if (c == L'(') {
            ++m_pos;
            NodePtr inner = ParseExpression();
            SkipSpace();
            while (Peek() == L',') {  // a union of references
                ++m_pos;
                inner = Binary(0x10, std::move(inner), ParseExpression());
                SkipSpace();
            }
            if (Peek() != L')') {
                Fail(L"missing \")\"");
            }
            ++m_pos;
            NodePtr n = MakeNode(Kind::Paren);
            n->kids.push_back(std::move(inner));
            return n;
        }
        if (c == L'"') {
            NodePtr n = MakeNode(Kind::String);
            n->text = ParseString();
            return n;
        }
        if (c == L'{') {
            return ParseArray();
        }
        if (c == L'#') {
            NodePtr n = MakeNode(Kind::Error);
            n->code = ParseErrorLiteral();
            return n;
        }
        if (IsDigit(c) || c == L'.') {
            if (NodePtr rows = TryRowRange()) {
                return rows;
            }
            NodePtr n = MakeNode(Kind::Number);
            n->number = ParseNumber();
            return n;
        }
        if (c == L'$' || IsLetter(c) || c == L'_' || c == L'\\' || c == L'\'') {
            return ParseNameLike();
        }
        if (c == L'\0') {
            Fail(L"missing operand");
        }
        Fail(L"unexpected character");
    }

    std::wstring ParseString()
    {
        ++m_pos;  // opening quote
        std::wstring text;
        for (;;) {
            if (m_pos >= m_text.size()) {
                Fail(L"missing closing quote");
            }
            wchar_t c = m_text[m_pos++];
            if (c == L'"') {
                if (Peek() == L'"') {
                    text += L'"';
                    ++m_pos;
                    continue;
                }
                break;
            }
            text += c;
        }
        if (text.size() > kMaxStringConstant) {
            Fail(L"text constant longer than 255 characters");
        }
        return text;
    }

    uint8_t ParseErrorLiteral()
    {
        static const std::pair<const wchar_t*, uint8_t> errors[] = {
            {L"#NULL!", 0x00}, {L"#DIV/0!", 0x07}, {L"#VALUE!", 0x0F}, {L"#REF!", 0x17},
            {L"#NAME?", 0x1D}, {L"#NUM!", 0x24},   {L"#N/A", 0x2A},
        };
        for (const auto& [name, code] : errors) {
            size_t n = std::wcslen(name);
            if (m_pos + n > m_text.size()) {
                continue;
            }
            bool same = true;
            for (size_t i = 0; i < n && same; ++i) {
                same = static_cast<wchar_t>(std::towupper(m_text[m_pos + i])) == name[i];
            }
            if (same) {
                m_pos += n;
                return code;
            }
        }
        Fail(L"unknown error value");
    }

    double ParseNumber()
    {
        size_t start = m_pos;
        while (IsDigit(Peek())) {
            ++m_pos;
        }
        if (Peek() == L'.') {
            ++m_pos;
            while (IsDigit(Peek())) {
                ++m_pos;
            }
        }
        if (m_pos == start + 1 && m_text[start] == L'.') {
            Fail(L"bad number");
        }
        if ((Peek() == L'E' || Peek() == L'e')) {
            size_t save = m_pos;
            ++m_pos;
            if (Peek() == L'+' || Peek() == L'-') {
                ++m_pos;
            }
            if (!IsDigit(Peek())) {
                m_pos = save;
                Fail(L"bad number");
            }
            while (IsDigit(Peek())) {
                ++m_pos;
            }
        }
        wchar_t next = Peek();
        if (IsLetter(next) || next == L'$' || next == L'.' || next == L'_') {
            Fail(L"bad number");
        }
        std::wstring digits(m_text.substr(start, m_pos - start));
        double value = std::wcstod(digits.c_str(), nullptr);
        if (!std::isfinite(value)) {
            Fail(L"number out of range");
        }
        return value;
    }

    // Column letters A..IV at pos; returns their count (0 when none or out of range).
    size_t ReadColumn(size_t pos, uint16_t& col) const
    {
        size_t n = 0;
        unsigned value = 0;
        while (pos + n < m_text.size() && IsLetter(m_text[pos + n])) {
            if (n == 3) {
                return 0;
            }
            value = value * 26 + (std::towupper(m_text[pos + n]) - L'A' + 1);
            ++n;
        }
        if (n == 0 || n > 2 || value == 0 || value > VX_XL_MAX_COLUMNS) {
            return 0;
        }
        col = static_cast<uint16_t>(value - 1);
        return n;
    }

    // Row digits 1..65536 at pos; returns their count (0 when none or out of range).
    size_t ReadRow(size_t pos, uint16_t& row) const
    {
        size_t n = 0;
        unsigned long value = 0;
        while (pos + n < m_text.size() && IsDigit(m_text[pos + n])) {
            if (n == 6) {
                return 0;
            }
            value = value * 10 + (m_text[pos + n] - L'0');
            ++n;
        }
        if (n == 0 || value == 0 || value > VX_XL_MAX_ROWS) {
            return 0;
        }
        row = static_cast<uint16_t>(value - 1);
        return n;
    }

    bool EndsName(size_t pos) const
    {
        return pos >= m_text.size() || !(IsNameChar(m_text[pos]) || m_text[pos] == L'(' || m_text[pos] == L'!');
    }

    // A cell reference at pos: [$]letters[$]digits, not followed by a name character.
    size_t TryCell(size_t pos, uint16_t& row, uint16_t& col, bool& rowRel, bool& colRel) const
    {
        size_t p = pos;
        colRel = true;
        if (p < m_text.size() && m_text[p] == L'$') {
            colRel = false;
            ++p;
        }
        size_t n = ReadColumn(p, col);
        if (n == 0) {
            return 0;
        }
        p += n;
        rowRel = true;
        if (p < m_text.size() && m_text[p] == L'$') {
            rowRel = false;
            ++p;
        }
        n = ReadRow(p, row);
        if (n == 0) {
            return 0;
        }
        p += n;
        return EndsName(p) ? p - pos : 0;
    }

    // "a:b" / "$a:$b" at pos, each end read by read (ReadColumn or ReadRow); returns its
    // length (0 when there is none). The ends come out in order, each with its own flag.
    size_t ReadSpan(size_t pos, size_t (Parser::*read)(size_t, uint16_t&) const, uint16_t& lo, uint16_t& hi,
                    bool& loRel, bool& hiRel) const
    {
        size_t p = pos;
        bool rel1 = true, rel2 = true;
        if (p < m_text.size() && m_text[p] == L'$') {
            rel1 = false, ++p;
        }
        uint16_t v1 = 0, v2 = 0;
        size_t n = (this->*read)(p, v1);
        if (n == 0) {
            return 0;
        }
        p += n;
        if (p >= m_text.size() || m_text[p] != L':') {
            return 0;
        }
        ++p;
        if (p < m_text.size() && m_text[p] == L'$') {
            rel2 = false, ++p;
        }
        n = (this->*read)(p, v2);
        if (n == 0) {
            return 0;
        }
        p += n;
        lo = std::min(v1, v2);
        hi = std::max(v1, v2);
        loRel = v1 <= v2 ? rel1 : rel2;
        hiRel = v1 <= v2 ? rel2 : rel1;
        return p - pos;
    }

    // Whole columns "A:C" / "$A:$C".
    size_t TryColumns(size_t pos, Node& area) const
    {
        uint16_t c1 = 0, c2 = 0;
        bool rel1 = true, rel2 = true;
        size_t n = ReadSpan(pos, &Parser::ReadColumn, c1, c2, rel1, rel2);
        if (n == 0 || !EndsName(pos + n)) {
            return 0;
        }
        area.r1 = 0;
        area.r2 = 0xFFFF;
        area.r1Rel = area.r2Rel = false;
        area.c1 = c1;
        area.c2 = c2;
        area.c1Rel = rel1;
        area.c2Rel = rel2;
        return n;
    }

    // Whole rows "1:3" / "$1:$3".
    size_t TryRows(size_t pos, Node& area) const
    {
        uint16_t r1 = 0, r2 = 0;
        bool rel1 = true, rel2 = true;
        size_t n = ReadSpan(pos, &Parser::ReadRow, r1, r2, rel1, rel2);
        size_t end = pos + n;
        if (n == 0 || !EndsName(end) || (end < m_text.size() && m_text[end] == L'.')) {
            return 0;
        }
        area.c1 = 0;
        area.c2 = 0xFF;
        area.c1Rel = area.c2Rel = false;
        area.r1 = r1;
        area.r2 = r2;
        area.r1Rel = rel1;
        area.r2Rel = rel2;
        return n;
    }

    NodePtr TryRowRange()
    {
        NodePtr area = MakeNode(Kind::Area);
        size_t n = TryRows(m_pos, *area);
        if (n == 0) {
            return nullptr;
        }
        m_pos += n;
        return area;
    }

    NodePtr ParseNameLike()
    {
        if (Peek() == L'\'') {
            Fail(L"references to other sheets are not supported");
        }
        {
            NodePtr area = MakeNode(Kind::Area);
            size_t n = TryColumns(m_pos, *area);
            if (n == 0) {
                n = TryRows(m_pos, *area);
            }
            if (n != 0) {
                m_pos += n;
                return area;
            }
        }
        {
            NodePtr ref = MakeNode(Kind::Ref);
            size_t n = TryCell(m_pos, ref->r1, ref->c1, ref->r1Rel, ref->c1Rel);
            if (n != 0) {
                m_pos += n;
                return ref;
            }
        }
        if (Peek() == L'$') {
            Fail(L"bad reference");
        }
        size_t start = m_pos;
        while (IsNameChar(Peek())) {
            ++m_pos;
        }
        std::wstring_view name = m_text.substr(start, m_pos - start);
        if (Peek() == L'!') {
            m_pos = start;
            Fail(L"references to other sheets are not supported");
        }
        if (Peek() == L'(') {
            ++m_pos;
            return ParseCall(name, start);
        }
        std::wstring upper;
        for (wchar_t ch : name) {
            upper += static_cast<wchar_t>(std::towupper(ch));
        }
        if (upper == L"TRUE" || upper == L"FALSE") {
            NodePtr n = MakeNode(Kind::Bool);
            n->code = upper == L"TRUE" ? 1 : 0;
            return n;
        }
        m_pos = start;
        Fail(L"unknown name \"" + std::wstring(name) + L"\"");
    }

    NodePtr ParseCall(std::wstring_view name, size_t nameStart)
    {
        int id = CExcelFunctionTable::FindByName(name);
        if (id < 0 || CExcelFunctionTable::GetArity(static_cast<unsigned>(id)) == CExcelFunctionTable::Arity::Unused) {
            m_pos = nameStart;
            Fail(L"unknown function \"" + std::wstring(name) + L"\"");
        }
        NodePtr call = MakeNode(Kind::Func);
        call->func = id;
        SkipSpace();
        if (Peek() == L')') {
            ++m_pos;
        } else {
            for (;;) {
                SkipSpace();
                if (Peek() == L',' || Peek() == L')') {
                    call->kids.push_back(MakeNode(Kind::Missing));
                } else {
                    call->kids.push_back(ParseExpression());
                    SkipSpace();
                }
                if (Peek() == L',') {
                    ++m_pos;
                    continue;
                }
                if (Peek() == L')') {
                    ++m_pos;
                    break;
                }
                Fail(L"missing \")\"");
            }
        }
        unsigned argc = static_cast<unsigned>(call->kids.size());
        unsigned minArgs = CExcelFunctionTable::GetMinArgs(id);
        if (id == 14) {
            minArgs = 1;  // FIXED: the spreadsheet takes the number alone
        }
        if (argc < minArgs || argc > CExcelFunctionTable::GetMaxArgs(id)) {
            m_pos = nameStart;
            Fail(L"wrong number of arguments for " + std::wstring(name));
        }
        return call;
    }

    ArrayElem ParseArrayElement()
    {
        SkipSpace();
        ArrayElem e;
        wchar_t c = Peek();
        if (c == L'"') {
            e.type = 0x02;
            e.text = ParseString();
        } else if (c == L'#') {
            e.type = 0x10;
            e.code = ParseErrorLiteral();
        } else if (c == L'-' || c == L'+' || IsDigit(c) || c == L'.') {
            bool negative = c == L'-';
            if (c == L'-' || c == L'+') {
                ++m_pos;
            }
            if (!(IsDigit(Peek()) || Peek() == L'.')) {
                Fail(L"bad array constant");
            }
            e.type = 0x01;
            e.number = ParseNumber();
            if (negative) {
                e.number = -e.number;
            }
        } else if (IsLetter(c)) {
            size_t start = m_pos;
            while (IsLetter(Peek())) {
                ++m_pos;
            }
            std::wstring upper;
            for (size_t i = start; i < m_pos; ++i) {
                upper += static_cast<wchar_t>(std::towupper(m_text[i]));
            }
            if (upper != L"TRUE" && upper != L"FALSE") {
                m_pos = start;
                Fail(L"bad array constant");
            }
            e.type = 0x04;
            e.code = upper == L"TRUE" ? 1 : 0;
        } else {
            Fail(L"bad array constant");
        }
        SkipSpace();
        return e;
    }

    NodePtr ParseArray()
    {
        ++m_pos;  // "{"
        NodePtr n = MakeNode(Kind::Array);
        unsigned cols = 0;
        unsigned inRow = 0;
        for (;;) {
            n->elems.push_back(ParseArrayElement());
            ++inRow;
            wchar_t c = Peek();
            if (c == L',') {
                ++m_pos;
                continue;
            }
            if (c == L';' || c == L'}') {
                if (cols == 0) {
                    cols = inRow;
                } else if (inRow != cols) {
                    Fail(L"array constant rows of different lengths");
                }
                ++n->rows;
                inRow = 0;
                ++m_pos;
                if (c == L'}') {
                    break;
                }
                continue;
            }
            Fail(L"bad array constant");
        }
        if (cols > VX_XL_MAX_COLUMNS || n->rows > VX_XL_MAX_ROWS) {
            Fail(L"array constant too large");
        }
        n->cols = cols;
        return n;
    }

    std::wstring_view m_text;
    size_t m_pos = 0;
    int m_depth = 0;
};

// ------------------------------------------------------------------------------------
// Writing tokens
// ------------------------------------------------------------------------------------

Cls ClassFor(Cls natural, Cls expected, bool forceArray)
{
    switch (expected) {
    case Cls::R:
        if (natural == Cls::R || natural == Cls::A) {
            return natural;
        }
        return forceArray ? Cls::A : Cls::V;
    case Cls::V:
        return forceArray ? Cls::A : Cls::V;
    default:
        return Cls::A;
    }
}

uint8_t ClassBits(Cls c)
{
    return c == Cls::R ? 0x20 : c == Cls::V ? 0x40 : 0x60;
}

Cls ParamClass(const vxserver::FunctionClasses& fc, unsigned index)
{
    size_t n = std::strlen(fc.params);
    char letter = n == 0 ? 'V' : fc.params[index < n ? index : n - 1];
    return letter == 'R' ? Cls::R : letter == 'A' ? Cls::A : Cls::V;
}

class Writer {
public:
    std::vector<uint8_t> tokens;
    std::vector<uint8_t> extra;
    bool isVolatile = false;

    void Emit(const Node& node, Cls expected, bool forceArray)
    {
        switch (node.kind) {
        case Kind::Number:
            if (node.number >= 0 && node.number <= 65535 && std::floor(node.number) == node.number) {
                Byte(0x1E);
                U16(static_cast<uint16_t>(node.number));
            } else {
                Byte(0x1F);
                Double(node.number);
            }
            return;
        case Kind::String:
            Byte(0x17);
            String8(node.text);
            return;
        case Kind::Bool:
            Byte(0x1D);
            Byte(node.code);
            return;
        case Kind::Error:
            Byte(0x1C);
            Byte(node.code);
            return;
        case Kind::Missing:
            Byte(0x16);
            return;
        case Kind::Ref:
            Byte(0x04 | ClassBits(ClassFor(Cls::R, expected, forceArray)));
            U16(node.r1);
            U16(ColumnField(node.c1, node.r1Rel, node.c1Rel));
            return;
        case Kind::Area:
            Byte(0x05 | ClassBits(ClassFor(Cls::R, expected, forceArray)));
            U16(node.r1);
            U16(node.r2);
            U16(ColumnField(node.c1, node.r1Rel, node.c1Rel));
            U16(ColumnField(node.c2, node.r2Rel, node.c2Rel));
            return;
        case Kind::Array:
            Byte(0x00 | ClassBits(ClassFor(Cls::A, expected, forceArray)));
            for (int i = 0; i < 7; ++i) {
                Byte(0);
            }
            ArrayData(node);
            return;
        case Kind::Paren:
            Emit(*node.kids[0], expected, forceArray);
            Byte(0x15);
            return;
        case Kind::Unary:
            Emit(*node.kids[0], Cls::V, forceArray);
            Byte(node.op);
            return;
        case Kind::Binary: {
            Cls operand = node.op >= 0x0F ? Cls::R : Cls::V;
            Emit(*node.kids[0], operand, forceArray);
            Emit(*node.kids[1], operand, forceArray);
            Byte(node.op);
            return;
        }
        case Kind::Func:
            EmitCall(node, expected, forceArray);
            return;
        }
    }

private:
    static uint16_t ColumnField(uint16_t col, bool rowRel, bool colRel)
    {
        return static_cast<uint16_t>((col & 0xFF) | (colRel ? 0x4000 : 0) | (rowRel ? 0x8000 : 0));
    }

    void Byte(uint8_t b) { tokens.push_back(b); }
    void U16(uint16_t v)
    {
        tokens.push_back(static_cast<uint8_t>(v));
        tokens.push_back(static_cast<uint8_t>(v >> 8));
    }
    void PutU16(size_t at, uint16_t v)
    {
        tokens[at] = static_cast<uint8_t>(v);
        tokens[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void Double(double d)
    {
        uint8_t bytes[8];
        std::memcpy(bytes, &d, 8);
        tokens.insert(tokens.end(), bytes, bytes + 8);
    }

    static bool Fits8Bit(const std::wstring& text)
    {
        for (wchar_t c : text) {
            if (static_cast<uint32_t>(c) > 0xFF) {
                return false;
            }
        }
        return true;
    }

    // cch (u8), flags, characters (8-bit when every one fits, else UTF-16).
    static void PutString8(std::vector<uint8_t>& out, const std::wstring& text, bool wideCount)
    {
        std::u16string units;
        for (wchar_t c : text) {
            uint32_t cp = static_cast<uint32_t>(c);
            if (cp > 0xFFFF) {
                cp -= 0x10000;
                units += static_cast<char16_t>(0xD800 + (cp >> 10));
                units += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            } else {
                units += static_cast<char16_t>(cp);
            }
        }
        if (units.size() > kMaxStringConstant) {
            throw ParseError{L"text constant longer than 255 characters"};
        }
        bool narrow = Fits8Bit(text);
        if (wideCount) {
            out.push_back(static_cast<uint8_t>(units.size()));
            out.push_back(static_cast<uint8_t>(units.size() >> 8));
        } else {
            out.push_back(static_cast<uint8_t>(units.size()));
        }
        out.push_back(narrow ? 0 : 1);
        for (char16_t u : units) {
            out.push_back(static_cast<uint8_t>(u));
            if (!narrow) {
                out.push_back(static_cast<uint8_t>(u >> 8));
            }
        }
    }

    void String8(const std::wstring& text) { PutString8(tokens, text, false); }

    void ArrayData(const Node& node)
    {
        extra.push_back(static_cast<uint8_t>(node.cols - 1));
        extra.push_back(static_cast<uint8_t>(node.rows - 1));
        extra.push_back(static_cast<uint8_t>((node.rows - 1) >> 8));
        for (const ArrayElem& e : node.elems) {
            extra.push_back(e.type);
            switch (e.type) {
            case 0x01: {
                uint8_t bytes[8];
                std::memcpy(bytes, &e.number, 8);
                extra.insert(extra.end(), bytes, bytes + 8);
                break;
            }
            case 0x02:
                PutString8(extra, e.text, true);
                break;
            default:
                extra.push_back(e.code);
                for (int i = 0; i < 7; ++i) {
                    extra.push_back(0);
                }
                break;
            }
        }
    }

    void EmitCall(const Node& node, Cls expected, bool forceArray)
    {
        unsigned id = static_cast<unsigned>(node.func);
        unsigned argc = static_cast<unsigned>(node.kids.size());
        vxserver::FunctionClasses fc = vxserver::GetFunctionClasses(id);
        Cls natural = fc.result == 'R' ? Cls::R : fc.result == 'A' ? Cls::A : Cls::V;
        Cls cls = ClassFor(natural, expected, forceArray);
        if (vxserver::IsVolatileFunction(id)) {
            isVolatile = true;
        }
        auto emitArg = [&](unsigned i) {
            Cls pc = ParamClass(fc, i);
            Emit(*node.kids[i], pc, forceArray || pc == Cls::A);
        };

        if (id == 4 && argc == 1) {  // SUM of one argument: the sum attribute
            emitArg(0);
            Byte(0x19);
            Byte(0x10);
            U16(0);
            return;
        }
        if (id == 1 && argc >= 2) {  // IF: jump over the branch not taken
            emitArg(0);
            Byte(0x19);
            Byte(0x02);
            size_t ifOffset = tokens.size();
            U16(0);
            emitArg(1);
            std::vector<size_t> skips;
            Byte(0x19);
            Byte(0x08);
            skips.push_back(tokens.size());
            U16(0);
            PutU16(ifOffset, static_cast<uint16_t>(tokens.size() - (ifOffset + 2)));
            if (argc == 3) {
                emitArg(2);
                Byte(0x19);
                Byte(0x08);
                skips.push_back(tokens.size());
                U16(0);
            }
            FuncVar(cls, argc, id);
            for (size_t at : skips) {
                PutU16(at, static_cast<uint16_t>(tokens.size() - (at + 2) - 1));
            }
            return;
        }
        if (id == 100 && argc >= 2) {  // CHOOSE: a jump table over its choices
            emitArg(0);
            unsigned choices = argc - 1;
            Byte(0x19);
            Byte(0x04);
            U16(static_cast<uint16_t>(choices));
            size_t table = tokens.size();
            for (unsigned i = 0; i <= choices; ++i) {
                U16(0);
            }
            std::vector<size_t> skips;
            for (unsigned i = 1; i <= choices; ++i) {
                PutU16(table + 2 * (i - 1), static_cast<uint16_t>(tokens.size() - table));
                emitArg(i);
                Byte(0x19);
                Byte(0x08);
                skips.push_back(tokens.size());
                U16(0);
            }
            PutU16(table + 2 * choices, static_cast<uint16_t>(tokens.size() - table));
            FuncVar(cls, argc, id);
            for (size_t at : skips) {
                PutU16(at, static_cast<uint16_t>(tokens.size() - (at + 2) - 1));
            }
            return;
        }
        for (unsigned i = 0; i < argc; ++i) {
            emitArg(i);
        }
        if (CExcelFunctionTable::GetArity(id) == CExcelFunctionTable::Arity::Fixed) {
            Byte(0x01 | ClassBits(cls));
            U16(static_cast<uint16_t>(id));
        } else {
            FuncVar(cls, argc, id);
        }
    }

    void FuncVar(Cls cls, unsigned argc, unsigned id)
    {
        Byte(0x02 | ClassBits(cls));
        Byte(static_cast<uint8_t>(argc));
        U16(static_cast<uint16_t>(id));
    }
};

}  // namespace

bool VxXlParseFormula(std::wstring_view text, VxXlFormulaType type, VxXlFormulaCode& code, std::wstring* error)
{
    auto fail = [&](const std::wstring& message) {
        if (error) {
            *error = message;
        }
        return false;
    };
    if (text.empty() || text[0] != L'=') {
        return fail(L"a formula begins with \"=\"");
    }
    if (text.size() > kMaxFormulaText) {
        return fail(L"formula longer than 8,192 characters");
    }
    try {
        Parser parser(text);
        NodePtr root = parser.ParseFormula();
        Writer writer;
        writer.Emit(*root, Cls::V, type == VxXlFormulaType::Array);
        if (writer.isVolatile) {
            const uint8_t attr[] = {0x19, 0x01, 0x00, 0x00};
            writer.tokens.insert(writer.tokens.begin(), attr, attr + 4);
        }
        if (writer.tokens.size() + writer.extra.size() > kMaxFormulaBytes) {
            return fail(L"formula too long");
        }
        code.tokens = std::move(writer.tokens);
        code.extra = std::move(writer.extra);
        if (error) {
            error->clear();
        }
        return true;
    } catch (const ParseError& e) {
        return fail(e.message);
    } catch (const std::exception&) {
        return fail(L"formula cannot be parsed");
    }
}
