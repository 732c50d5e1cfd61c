#include "engine/format/CFormatNumberApiFormating.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/varformat/VarFormat.h"

namespace {

void ReplaceAll(std::wstring& s, const std::wstring& what, const std::wstring& with)
{
    if (what.empty())
        return;
    size_t pos = 0;
    while ((pos = s.find(what, pos)) != std::wstring::npos) {
        s.replace(pos, what.size(), with);
        pos += with.size();
    }
}

// The closest fraction to f (0 <= f < 1) whose denominator is at most nMaxDen.
void BestFraction(double f, long long nMaxDen, long long& nNum, long long& nDen)
{
    long long p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    double x = f;
    for (int iter = 0; iter < 64; ++iter) {
        const double a = std::floor(x);
        const double q2d = static_cast<double>(q0) + a * static_cast<double>(q1);
        if (q1 != 0 && q2d > static_cast<double>(nMaxDen)) {
            // The best semiconvergent that still fits, if it is closer.
            const long long k = (nMaxDen - q0) / q1;
            const long long pk = p0 + k * p1;
            const long long qk = q0 + k * q1;
            if (k > 0 && std::fabs(f - static_cast<double>(pk) / static_cast<double>(qk)) <
                             std::fabs(f - static_cast<double>(p1) / static_cast<double>(q1))) {
                p1 = pk;
                q1 = qk;
            }
            break;
        }
        const long long ai = static_cast<long long>(a);
        const long long p2 = p0 + ai * p1;
        const long long q2 = q0 + ai * q1;
        p0 = p1;
        q0 = q1;
        p1 = p2;
        q1 = q2;
        const double rest = x - a;
        if (rest < 1e-12)
            break;
        x = 1.0 / rest;
    }
    nNum = p1;
    nDen = q1 == 0 ? 1 : q1;
}

// Half up: the value truncated toward zero, plus 1 when the dropped part is 0.5 or more.
long long RoundHalfUp(double v)
{
    const double t = std::trunc(v);
    return static_cast<long long>(t) + (std::fabs(v - t) >= 0.5 ? (v < 0 ? -1 : 1) : 0);
}

} // namespace

std::wstring CFormatNumberApiFormating::FormatPrintfG(double value)
{
    if (!std::isfinite(value))
        return std::wstring();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%G", value);
    std::string s = buf;
    const size_t e = s.find('E');
    if (e != std::string::npos && e + 1 < s.size()) {
        size_t digits = e + 2; // after the sign
        std::string exp = s.substr(digits);
        while (exp.size() < 3)
            exp.insert(exp.begin(), '0');
        s = s.substr(0, digits) + exp;
    }
    return std::wstring(s.begin(), s.end());
}

void CFormatNumberApiFormating::FormatGeneral(double value, std::string& text)
{
    text.clear();
    if (!std::isfinite(value))
        return;
    if (std::fabs(value) >= 1e11) {
        const std::wstring wide = FormatPrintfG(value);
        text.assign(wide.begin(), wide.end());
        return;
    }
    char buf[32];
    if (value == std::trunc(value)) {
        const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
        text.assign(buf, r.ptr);
        return;
    }
    // The 15 significant digits the format engine starts from: d.dddddddddddddde[+-]xx, the
    // same correctly rounded digits as printf's "%.14e".
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
    char digits[16];
    int n = 0;
    const char* p = buf;
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits[n++] = *p;
    int e = 0;
    if (p < r.ptr) {
        ++p;
        const bool negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        for (; p < r.ptr; ++p)
            e = e * 10 + (*p - '0');
        if (negative)
            e = -e;
    }
    while (n > 0 && digits[n - 1] == '0')
        --n;
    int exp = e + 1;  // value = 0.DIGITS x 10^exp
    // Half up to nine decimals.
    const int keep = exp + 9;
    if (keep < 0) {
        n = 0;
    } else if (keep < n) {
        const bool up = digits[keep] >= '5';
        n = keep;
        if (up) {
            int i = n - 1;
            while (i >= 0 && digits[i] == '9')
                digits[i--] = '0';
            if (i < 0) {
                // All nines carried into one more digit: 1 followed by zeros.
                digits[0] = '1';
                for (int k = 1; k < n; ++k)
                    digits[k] = '0';
                if (n == 0)
                    n = 1;
                ++exp;
            } else {
                ++digits[i];
            }
        }
        while (n > 0 && digits[n - 1] == '0')
            --n;
    }
    // "#.#########": the integer digits, the point, the fraction digits up to the last that is
    // not zero; a lone point is dropped (a zero alone shows as 0).
    if (value < 0)
        text.push_back('-');
    if (n > 0 && exp > 0) {
        for (int k = 0; k < exp; ++k)
            text.push_back(k < n ? digits[k] : '0');
    }
    std::string fraction;
    if (n > 0)
        for (int k = 0; k < 9; ++k) {
            const int idx = exp + k;
            fraction.push_back(idx < 0 || idx >= n ? '0' : digits[idx]);
        }
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    if (!fraction.empty()) {
        text.push_back('.');
        text += fraction;
    } else if (text.empty()) {
        text = "0";
    }
}

std::wstring CFormatNumberApiFormating::FormatFraction(const std::wstring& strFormat, double value)
{
    // After the first "/": "?" digits give the denominator's size; text before any
    // "?" is a fixed denominator.
    bool bAfterSlash = false, bSeenQuestion = false;
    int nQuestions = 0;
    std::wstring strFixed;
    for (wchar_t c : strFormat) {
        if (!bAfterSlash) {
            bAfterSlash = c == L'/';
            continue;
        }
        if (c == L'?') {
            bSeenQuestion = true;
            ++nQuestions;
        } else {
            if (bSeenQuestion)
                break;
            strFixed += c;
        }
    }
    // The fixed denominator: its leading digits (0 when there are none).
    long long nFixed = 0;
    bool bFixedDigits = false;
    {
        size_t k = 0;
        while (k < strFixed.size() && strFixed[k] == L' ')
            ++k;
        for (; k < strFixed.size() && strFixed[k] >= L'0' && strFixed[k] <= L'9'; ++k) {
            bFixedDigits = true;
            if (nFixed < 1000000000LL)
                nFixed = nFixed * 10 + (strFixed[k] - L'0');
        }
        if (nFixed > 1000000000LL)
            nFixed = 1000000000LL;
    }

    double dInt = std::trunc(value);
    const double dFrac = std::fabs(value - dInt);
    std::wstring strFraction;
    if (bFixedDigits || (!strFixed.empty() && nQuestions == 0)) {
        const double dDen = static_cast<double>(nFixed);
        const double dNum = dDen * dFrac;
        if (dNum != dDen) {
            const long long nNum = RoundHalfUp(dNum);
            if (nNum != 0)
                strFraction = std::to_wstring(nNum) + L"/" + std::to_wstring(nFixed);
        }
    } else {
        int nDigits = nQuestions < 1 ? 1 : (nQuestions > 9 ? 9 : nQuestions);
        long long nMaxDen = 1;
        for (int k = 0; k < nDigits; ++k)
            nMaxDen *= 10;
        nMaxDen -= 1;
        long long nNum = 0, nDen = 1;
        BestFraction(dFrac, nMaxDen, nNum, nDen);
        if (nNum != 0 && nNum == nDen) {
            // The fraction rounds to a whole unit: it belongs to the integer part.
            dInt += value < 0 ? -1.0 : 1.0;
        } else if (nNum != 0) {
            strFraction = std::to_wstring(nNum) + L"/" + std::to_wstring(nDen);
        }
    }
    std::wstring strInt = Format(L"#", dInt);
    if (value < 0 && strInt.empty() && !strFraction.empty())
        strInt = L"-"; // keep the sign of a value above -1
    if (strInt.empty() && strFraction.empty())
        return L"0";
    return strInt + L" " + strFraction;
}

std::wstring CFormatNumberApiFormating::Format(const std::wstring& strFormat, double value, bool bDate1904)
{
    if (!std::isfinite(value))
        return std::wstring();
    std::wstring strFmt = strFormat;

    // 1. General: printf form from 1e11 on, else up to nine decimals.
    if (strFmt.find(L"General") != std::wstring::npos) {
        std::string text;
        FormatGeneral(value, text);
        return std::wstring(text.begin(), text.end());
    }

    // 2. Fractions.
    if (strFmt.find(L"?/") != std::wstring::npos)
        return FormatFraction(strFmt, value);

    // 3. Currency bracket: [$sym-locale] becomes "$", put back as sym afterwards.
    std::wstring strBracket, strSymbol;
    {
        bool bStarted = false, bInSymbol = false, bSymbolEnded = false;
        for (wchar_t c : strFmt) {
            if (!bStarted) {
                if (c == L']')
                    break;
                if (c != L'[')
                    continue;
                bStarted = true;
            }
            strBracket += c;
            if (c == L']')
                break;
            if (bSymbolEnded)
                continue;
            if (c == L'-') {
                bSymbolEnded = true;
            } else if (bInSymbol) {
                strSymbol += c;
            } else if (c == L'$') {
                bInSymbol = true;
            }
        }
    }
    const bool bCurrency = !strBracket.empty() && !strSymbol.empty();
    if (bCurrency)
        ReplaceAll(strFmt, strBracket, L"$");

    // 4. Elapsed hours ([h]) are understood by the format engine and stay as they are.

    // 5. The format engine.
    std::wstring strText = VxVarFormat(value, strFmt, bDate1904);

    // 6. Padding codes the engine may have left, and the zero dash of accounting formats.
    ReplaceAll(strText, L"_)", L"");
    ReplaceAll(strText, L"_(", L"");
    ReplaceAll(strText, L"_-", L"");
    ReplaceAll(strText, L"_ ", L"");
    ReplaceAll(strText, L"-??", L"-");

    // 7. The currency symbol.
    if (bCurrency)
        ReplaceAll(strText, L"$", strSymbol);

    // 8. A lone or trailing point.
    if (strText == L".")
        strText = L"0";
    else if (!strText.empty() && strText.back() == L'.')
        strText.pop_back();
    return strText;
}
