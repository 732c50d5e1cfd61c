/*
 * Turns the strings found in a workbook package's XML into values: unsigned and floating-point
 * numbers, Boolean flags, A1-style cell and range references as 0-based coordinates, and wide text
 * with "_xHHHH_" escapes resolved and its length capped. Each parser returns false rather than
 * throwing, so callers test the result before using the outputs.
 */
#include "platform/xlsxreader/PackageReadText.h"

#include "platform/automation/ExcelServer.h"
#include "platform/xlsxreader/XmlPartParser.h"

#include <charconv>
#include <cmath>
#include <utility>

namespace vxpackage {

// Only spaces and tabs are skipped. from_chars stops at the first non-digit, so "12abc" yields 12.
// A sign, an empty string or a value above 2^64-1 fails.
bool ParseUnsigned(std::string_view s, uint64_t& value)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    if (s.empty()) {
        return false;
    }
    auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    return r.ec == std::errc();
}

// from_chars accepts '-' but not '+', so the plus sign is dropped first. The whole rest must
// parse: "1.5x" fails the end check, "inf" and "nan" fail the finiteness test, and "1e999" fails
// on its range error.
bool ParseDouble(std::string_view s, double& value)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    if (s.empty()) {
        return false;
    }
    auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(value);
}

bool IsTrue(std::string_view v) { return v == "1" || v == "true" || v == "on"; }

// Up to three letters, in either case, give a base-26 column with A=1, and up to seven digits give
// a 1-based row. Example: "$b$3" reads B=2 and row 3, so it returns row 2 and column 1. A fourth
// letter, a row of 0 or any trailing character fails.
bool ParseCellRef(std::string_view s, uint64_t& row, uint64_t& col)
{
    size_t i = 0;
    if (i < s.size() && s[i] == '$') {
        ++i;
    }
    uint64_t c = 0;
    size_t letters = 0;
    while (i < s.size() && ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z'))) {
        char ch = static_cast<char>(s[i] & ~0x20);
        c = c * 26 + static_cast<uint64_t>(ch - 'A' + 1);
        ++i;
        if (++letters > 3) {
            return false;
        }
    }
    if (letters == 0) {
        return false;
    }
    if (i < s.size() && s[i] == '$') {
        ++i;
    }
    uint64_t r = 0;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        r = r * 10 + static_cast<uint64_t>(s[i] - '0');
        ++i;
        if (++digits > 7) {
            return false;
        }
    }
    if (digits == 0 || i != s.size() || r == 0) {
        return false;
    }
    row = r - 1;
    col = c - 1;
    return true;
}

// Rows and columns are put in order separately, so "B3:A1" gives rows 0..2 and columns 0..1.
bool ParseRangeRef(std::string_view s, uint64_t& r1, uint64_t& c1, uint64_t& r2, uint64_t& c2)
{
    size_t colon = s.find(':');
    if (colon == std::string_view::npos) {
        if (!ParseCellRef(s, r1, c1)) {
            return false;
        }
        r2 = r1;
        c2 = c1;
        return true;
    }
    if (!ParseCellRef(s.substr(0, colon), r1, c1) || !ParseCellRef(s.substr(colon + 1), r2, c2)) {
        return false;
    }
    if (r1 > r2) {
        std::swap(r1, r2);
    }
    if (c1 > c2) {
        std::swap(c1, c2);
    }
    return true;
}

bool InGrid(uint64_t row, uint64_t col) { return row < VX_XLSX_MAX_ROWS && col < VX_XLSX_MAX_COLUMNS; }

// The escape replaced is '_', 'x', four hex digits in either case, then '_'; it becomes the one
// character of that value. A near match, such as one with a non-hex digit, is copied unchanged.
std::wstring XstringToWide(std::string_view utf8)
{
    std::wstring w = XmlUtf8ToWide(utf8);
    if (w.find(L"_x") == std::wstring::npos) {
        return w;
    }
    std::wstring out;
    out.reserve(w.size());
    for (size_t i = 0; i < w.size(); ++i) {
        if (w[i] == L'_' && i + 6 < w.size() && w[i + 1] == L'x' && w[i + 6] == L'_') {
            unsigned v = 0;
            bool hex = true;
            for (size_t k = 2; k < 6; ++k) {
                wchar_t h = w[i + k];
                unsigned d = h >= L'0' && h <= L'9' ? unsigned(h - L'0')
                             : h >= L'a' && h <= L'f' ? unsigned(h - L'a' + 10)
                             : h >= L'A' && h <= L'F' ? unsigned(h - L'A' + 10)
                                                      : 16u;
                if (d > 15) {
                    hex = false;
                    break;
                }
                v = v * 16 + d;
            }
            if (hex) {
                out.push_back(static_cast<wchar_t>(v));
                i += 6;
                continue;
            }
        }
        out.push_back(w[i]);
    }
    return out;
}

// cut grows by one for each text that is too long, not by the number of characters lost.
std::wstring CapText(std::wstring text, uint64_t& cut)
{
    if (text.size() > kMaxCellText) {
        ++cut;
        text.resize(kMaxCellText);
    }
    return text;
}

}  // namespace vxpackage
