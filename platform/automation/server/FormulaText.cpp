// Stored formula tokens back to the spreadsheet's own formula text, and the shifting of
// relative references.
#include "platform/automation/ExcelServer.h"

#include <cmath>
#include <cstring>
#include <cwchar>

#include "platform/functions/CExcelFunctionTable.h"
#include "platform/automation/server/RangeOps.h"

namespace {

uint16_t U16(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// The size of the data after the token byte at pos, or -1 for a token this layer does
// not know or one whose data leave the stream.
long DataSize(const std::vector<uint8_t>& t, size_t pos)
{
    uint8_t token = t[pos];
    size_t avail = t.size() - pos - 1;
    long size = -1;
    if (token < 0x20) {
        switch (token) {
        case 0x01:
        case 0x02:
            size = 4;
            break;
        case 0x17:
            if (avail < 2) {
                return -1;
            }
            size = 2 + long(t[pos + 1]) * ((t[pos + 2] & 1) ? 2 : 1);
            break;
        case 0x19:
            if (avail < 1) {
                return -1;
            }
            if (t[pos + 1] == 0x04) {
                if (avail < 3) {
                    return -1;
                }
                size = 3 + 2 * (long(U16(t, pos + 2)) + 1);
            } else {
                size = 3;
            }
            break;
        case 0x1C:
        case 0x1D:
            size = 1;
            break;
        case 0x1E:
            size = 2;
            break;
        case 0x1F:
            size = 8;
            break;
        default:
            if (token >= 0x03 && token <= 0x16) {
                size = 0;
            }
            break;
        }
    } else if (token < 0x80) {
        switch ((token & 0x1F) | 0x20) {
        case 0x20: size = 7; break;
        case 0x21: size = 2; break;
        case 0x22: size = 3; break;
        case 0x23: size = 4; break;
        case 0x24: size = 4; break;
        case 0x25: size = 8; break;
        case 0x26:
        case 0x27:
        case 0x28: size = 6; break;
        case 0x29: size = 2; break;
        case 0x2A: size = 4; break;
        case 0x2B: size = 8; break;
        case 0x2C: size = 4; break;
        case 0x2D: size = 8; break;
        case 0x2E:
        case 0x2F: size = 2; break;
        case 0x39: size = 6; break;
        case 0x3A: size = 6; break;
        case 0x3B: size = 10; break;
        case 0x3C: size = 6; break;
        case 0x3D: size = 10; break;
        default: break;
        }
    }
    if (size < 0 || static_cast<size_t>(size) > avail) {
        return -1;
    }
    return size;
}

std::wstring NumberText(double value)
{
    if (!std::isfinite(value)) {
        return L"#NUM!";
    }
    return vxserver::NumberAsText(value);
}

std::wstring RefText(uint16_t row, uint16_t colField)
{
    bool rowRel = (colField & 0x8000) != 0;
    bool colRel = (colField & 0x4000) != 0;
    return VxXlCellName(row, colField & 0xFF, !rowRel, !colRel);
}

// An area; whole columns as "A:C" and whole rows as "1:3", as the spreadsheet writes them.
std::wstring AreaText(uint16_t row1, uint16_t row2, uint16_t col1, uint16_t col2)
{
    auto dollar = [](uint16_t field, uint16_t flag) { return (field & flag) ? L"" : L"$"; };
    if (row1 == 0 && row2 == 0xFFFF) {
        return dollar(col1, 0x4000) + VxXlColumnName(col1 & 0xFF) + L":" + dollar(col2, 0x4000) +
               VxXlColumnName(col2 & 0xFF);
    }
    if ((col1 & 0xFF) == 0 && (col2 & 0xFF) == 0xFF) {
        return dollar(col1, 0x8000) + std::to_wstring(row1 + 1) + L":" + dollar(col2, 0x8000) + std::to_wstring(row2 + 1);
    }
    return RefText(row1, col1) + L":" + RefText(row2, col2);
}

std::wstring Quoted(const std::wstring& text)
{
    std::wstring out = L"\"";
    for (wchar_t c : text) {
        out += c;
        if (c == L'"') {
            out += L'"';
        }
    }
    return out + L"\"";
}

// Characters of a string at pos (count, flags, characters), as text.
std::wstring Chars(const std::vector<uint8_t>& b, size_t pos, size_t count, bool wide)
{
    std::u16string units;
    for (size_t i = 0; i < count; ++i) {
        units += wide ? static_cast<char16_t>(U16(b, pos + 2 * i)) : static_cast<char16_t>(b[pos + i]);
    }
    std::wstring text;
    for (size_t i = 0; i < units.size(); ++i) {
        char16_t u = units[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            text += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            text += static_cast<wchar_t>(u);
        }
    }
    return text;
}

// The text of the array constant whose data start at pos in extra; moves pos past them.
bool ArrayText(const std::vector<uint8_t>& extra, size_t& pos, std::wstring& out)
{
    if (pos + 3 > extra.size()) {
        return false;
    }
    unsigned cols = extra[pos] + 1u;
    unsigned rows = U16(extra, pos + 1) + 1u;
    pos += 3;
    out = L"{";
    for (unsigned r = 0; r < rows; ++r) {
        for (unsigned c = 0; c < cols; ++c) {
            if (pos >= extra.size()) {
                return false;
            }
            if (c > 0) {
                out += L',';
            } else if (r > 0) {
                out += L';';
            }
            uint8_t type = extra[pos++];
            switch (type) {
            case 0x01: {
                if (pos + 8 > extra.size()) {
                    return false;
                }
                double d;
                std::memcpy(&d, &extra[pos], 8);
                pos += 8;
                out += NumberText(d);
                break;
            }
            case 0x02: {
                if (pos + 3 > extra.size()) {
                    return false;
                }
                size_t count = U16(extra, pos);
                bool wide = extra[pos + 2] & 1;
                pos += 3;
                if (pos + count * (wide ? 2 : 1) > extra.size()) {
                    return false;
                }
                out += Quoted(Chars(extra, pos, count, wide));
                pos += count * (wide ? 2 : 1);
                break;
            }
            case 0x04:
            case 0x10:
                if (pos + 8 > extra.size()) {
                    return false;
                }
                out += type == 0x04 ? (extra[pos] ? L"TRUE" : L"FALSE") : VxXlErrorText(extra[pos]);
                pos += 8;
                break;
            default:
                return false;
            }
        }
    }
    out += L"}";
    return true;
}

}  // namespace

std::wstring VxXlFormulaText(const VxXlFormulaCode& code)
{
    const std::vector<uint8_t>& t = code.tokens;
    std::vector<std::wstring> stack;
    size_t extraPos = 0;
    auto pop = [&]() {
        if (stack.empty()) {
            return std::wstring();
        }
        std::wstring s = std::move(stack.back());
        stack.pop_back();
        return s;
    };
    auto popArgs = [&](unsigned n) {
        std::vector<std::wstring> args(n);
        for (unsigned i = n; i-- > 0;) {
            args[i] = pop();
        }
        std::wstring joined;
        for (unsigned i = 0; i < n; ++i) {
            if (i) {
                joined += L',';
            }
            joined += args[i];
        }
        return joined;
    };
    static const wchar_t* const ops[] = {L"+", L"-", L"*", L"/", L"^", L"&", L"<", L"<=",
                                         L"=", L">=", L">", L"<>", L" ", L",", L":"};
    size_t pos = 0;
    while (pos < t.size()) {
        long size = DataSize(t, pos);
        if (size < 0) {
            break;
        }
        uint8_t token = t[pos];
        size_t d = pos + 1;
        uint8_t base = token < 0x20 ? token : static_cast<uint8_t>((token & 0x1F) | 0x20);
        if (base >= 0x03 && base <= 0x11) {
            std::wstring right = pop();
            std::wstring left = pop();
            stack.push_back(left + ops[base - 0x03] + right);
        } else {
            switch (base) {
            case 0x12: stack.push_back(L"+" + pop()); break;
            case 0x13: stack.push_back(L"-" + pop()); break;
            case 0x14: stack.push_back(pop() + L"%"); break;
            case 0x15: stack.push_back(L"(" + pop() + L")"); break;
            case 0x16: stack.emplace_back(); break;
            case 0x17: stack.push_back(Quoted(Chars(t, d + 2, t[d], t[d + 1] & 1))); break;
            case 0x19:
                if (t[d] == 0x10) {
                    stack.push_back(L"SUM(" + pop() + L")");
                }
                break;
            case 0x1C: stack.push_back(VxXlErrorText(t[d])); break;
            case 0x1D: stack.push_back(t[d] ? L"TRUE" : L"FALSE"); break;
            case 0x1E: stack.push_back(std::to_wstring(U16(t, d))); break;
            case 0x1F: {
                double value;
                std::memcpy(&value, &t[d], 8);
                stack.push_back(NumberText(value));
                break;
            }
            case 0x20: {
                std::wstring text;
                if (!ArrayText(code.extra, extraPos, text)) {
                    return L"=" + (stack.empty() ? std::wstring() : stack.back());
                }
                stack.push_back(text);
                break;
            }
            case 0x21:
            case 0x22: {
                unsigned id = base == 0x21 ? U16(t, d) : (U16(t, d + 1) & 0x7FFF);
                unsigned argc = base == 0x21 ? CExcelFunctionTable::GetMaxArgs(id) : (t[d] & 0x7Fu);
                std::wstring args = popArgs(argc);
                stack.push_back(CExcelFunctionTable::GetName(id) + L"(" + args + L")");
                break;
            }
            case 0x24: stack.push_back(RefText(U16(t, d), U16(t, d + 2))); break;
            case 0x25:
                stack.push_back(AreaText(U16(t, d), U16(t, d + 2), U16(t, d + 4), U16(t, d + 6)));
                break;
            case 0x2A:
            case 0x2B: stack.push_back(L"#REF!"); break;
            case 0x23:
            case 0x39: stack.push_back(L"#NAME?"); break;
            default: break;  // attributes, memory areas and others write nothing
            }
        }
        pos += 1 + static_cast<size_t>(size);
    }
    return L"=" + (stack.empty() ? std::wstring() : stack.back());
}

void VxXlShiftFormula(VxXlFormulaCode& code, int rowOffset, int colOffset)
{
    std::vector<uint8_t>& t = code.tokens;
    auto put16 = [&](size_t at, uint16_t v) {
        t[at] = static_cast<uint8_t>(v);
        t[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    // Moves one corner; false when it leaves the grid.
    auto move = [&](size_t rowAt, size_t colAt) {
        uint16_t row = U16(t, rowAt);
        uint16_t field = U16(t, colAt);
        long r = row;
        long c = field & 0xFF;
        if (field & 0x8000) {
            r += rowOffset;
        }
        if (field & 0x4000) {
            c += colOffset;
        }
        if (r < 0 || r >= long(VX_XL_MAX_ROWS) || c < 0 || c >= long(VX_XL_MAX_COLUMNS)) {
            return false;
        }
        put16(rowAt, static_cast<uint16_t>(r));
        put16(colAt, static_cast<uint16_t>((field & 0xFF00) | static_cast<uint16_t>(c)));
        return true;
    };
    size_t pos = 0;
    while (pos < t.size()) {
        long size = DataSize(t, pos);
        if (size < 0) {
            return;
        }
        uint8_t token = t[pos];
        size_t d = pos + 1;
        if (token >= 0x20 && token < 0x80) {
            uint8_t base = static_cast<uint8_t>((token & 0x1F) | 0x20);
            uint8_t cls = token & 0x60;
            if (base == 0x24) {
                if (!move(d, d + 2)) {
                    t[pos] = static_cast<uint8_t>(0x0A | cls);  // ptgRefErr
                    std::memset(&t[d], 0, 4);
                }
            } else if (base == 0x25) {
                bool first = move(d, d + 4);
                bool last = first && move(d + 2, d + 6);
                if (!first || !last) {
                    t[pos] = static_cast<uint8_t>(0x0B | cls);  // ptgAreaErr
                    std::memset(&t[d], 0, 8);
                }
            }
        }
        pos += 1 + static_cast<size_t>(size);
    }
}

std::vector<uint8_t> VxXlFormulaBytes(const VxXlFormulaCode& code)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(2 + code.tokens.size() + code.extra.size());
    bytes.push_back(static_cast<uint8_t>(code.tokens.size()));
    bytes.push_back(static_cast<uint8_t>(code.tokens.size() >> 8));
    bytes.insert(bytes.end(), code.tokens.begin(), code.tokens.end());
    bytes.insert(bytes.end(), code.extra.begin(), code.extra.end());
    return bytes;
}
