#include "platform/varformat/VarFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cwctype>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Decimal digits of a double, rounded to 15 significant digits as spreadsheets
// show them.

struct Decimal {
    std::string digits; // significant digits without trailing zeros; empty = zero
    int exp = 0;        // value = 0.DIGITS x 10^exp
};

Decimal ToDecimal(double v)
{
    Decimal d;
    v = std::fabs(v);
    if (v == 0.0 || !std::isfinite(v))
        return d;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", v);
    // buf: d.dddddddddddddde[+-]xx
    std::string digits;
    const char* p = buf;
    for (; *p != '\0' && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9')
            digits.push_back(*p);
    }
    int e = 0;
    if (*p == 'e')
        e = std::atoi(p + 1);
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    if (digits.empty())
        return d;
    d.digits = digits;
    d.exp = e + 1;
    return d;
}

// Rounds half up so that nFrac digits follow the decimal point.
Decimal RoundTo(const Decimal& in, int nFrac)
{
    Decimal d = in;
    if (d.digits.empty())
        return d;
    const long long keep = static_cast<long long>(d.exp) + nFrac;
    if (keep < 0) {
        d.digits.clear();
        d.exp = 0;
        return d;
    }
    if (keep >= static_cast<long long>(d.digits.size()))
        return d;
    const bool up = d.digits[static_cast<size_t>(keep)] >= '5';
    d.digits.resize(static_cast<size_t>(keep));
    if (up) {
        int i = static_cast<int>(d.digits.size()) - 1;
        while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9') {
            d.digits[static_cast<size_t>(i)] = '0';
            --i;
        }
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            d.exp += 1;
        } else {
            d.digits[static_cast<size_t>(i)] += 1;
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    if (d.digits.empty())
        d.exp = 0;
    return d;
}

std::string IntegerDigits(const Decimal& d)
{
    if (d.digits.empty() || d.exp <= 0)
        return std::string();
    std::string s = d.digits.substr(0, std::min(d.digits.size(), static_cast<size_t>(d.exp)));
    s.append(static_cast<size_t>(d.exp) - s.size(), '0');
    return s;
}

std::string FractionDigits(const Decimal& d, int nFrac)
{
    std::string s;
    for (int i = 0; i < nFrac; ++i) {
        const long long idx = static_cast<long long>(d.exp) + i;
        if (idx < 0 || idx >= static_cast<long long>(d.digits.size()))
            s.push_back('0');
        else
            s.push_back(d.digits[static_cast<size_t>(idx)]);
    }
    return s;
}

std::wstring Widen(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

// ---------------------------------------------------------------------------
// Format tokens.

enum class Tok {
    Literal, Digit, Point, Comma, Percent, Exp, Text, General,
    Year, Month, Day, Hour, Minute, Second, AmPm, ElapsedH, ElapsedM, ElapsedS
};

struct Token {
    explicit Token(Tok k = Tok::Literal) : kind(k) {}

    Tok kind;
    std::wstring text;  // literal text; AM/PM: the AM text
    std::wstring text2; // AM/PM: the PM text
    wchar_t ch = 0;     // digit placeholder; exponent letter
    int count = 0;      // run length of a date code
    bool plus = false;  // exponent sign always shown
};

enum class CondOp { None, Lt, Le, Gt, Ge, Eq, Ne };

struct Section {
    std::vector<Token> tokens;
    CondOp op = CondOp::None;
    double operand = 0.0;
    bool isDate = false;
    bool empty = true; // the section text was empty
};

bool StartsWithNoCase(const std::wstring& s, size_t pos, const wchar_t* what)
{
    for (size_t i = 0; what[i] != 0; ++i) {
        if (pos + i >= s.size() || std::towlower(s[pos + i]) != std::towlower(what[i]))
            return false;
    }
    return true;
}

void AddLiteral(std::vector<Token>& tokens, const std::wstring& text)
{
    if (text.empty())
        return;
    if (!tokens.empty() && tokens.back().kind == Tok::Literal)
        tokens.back().text += text;
    else {
        Token t(Tok::Literal);
        t.text = text;
        tokens.push_back(t);
    }
}

std::vector<std::wstring> SplitSections(const std::wstring& f)
{
    std::vector<std::wstring> parts(1);
    for (size_t i = 0; i < f.size(); ++i) {
        const wchar_t c = f[i];
        if (c == L'"') {
            size_t j = f.find(L'"', i + 1);
            if (j == std::wstring::npos)
                j = f.size() - 1;
            parts.back() += f.substr(i, j - i + 1);
            i = j;
        } else if ((c == L'\\' || c == L'_' || c == L'*') && i + 1 < f.size()) {
            parts.back() += f.substr(i, 2);
            ++i;
        } else if (c == L'[') {
            size_t j = f.find(L']', i + 1);
            if (j == std::wstring::npos) {
                parts.back() += c;
            } else {
                parts.back() += f.substr(i, j - i + 1);
                i = j;
            }
        } else if (c == L';') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

bool ParseCondition(const std::wstring& content, Section& sec)
{
    size_t i = 0;
    CondOp op = CondOp::None;
    if (StartsWithNoCase(content, 0, L"<=")) { op = CondOp::Le; i = 2; }
    else if (StartsWithNoCase(content, 0, L">=")) { op = CondOp::Ge; i = 2; }
    else if (StartsWithNoCase(content, 0, L"<>")) { op = CondOp::Ne; i = 2; }
    else if (content[0] == L'<') { op = CondOp::Lt; i = 1; }
    else if (content[0] == L'>') { op = CondOp::Gt; i = 1; }
    else if (content[0] == L'=') { op = CondOp::Eq; i = 1; }
    else return false;
    const std::wstring num = content.substr(i);
    wchar_t* end = nullptr;
    const double v = std::wcstod(num.c_str(), &end);
    if (end == num.c_str())
        return false;
    sec.op = op;
    sec.operand = v;
    return true;
}

void ParseBracket(const std::wstring& content, Section& sec)
{
    if (content.empty())
        return;
    if (content[0] == L'$') {
        // Currency and locale: the symbol up to the locale part is shown.
        const size_t dash = content.find(L'-', 1);
        AddLiteral(sec.tokens, content.substr(1, dash == std::wstring::npos ? std::wstring::npos : dash - 1));
        return;
    }
    const wchar_t c0 = static_cast<wchar_t>(std::towlower(content[0]));
    if (c0 == L'h' || c0 == L'm' || c0 == L's') {
        bool same = true;
        for (wchar_t c : content)
            same = same && std::towlower(c) == static_cast<wint_t>(c0);
        if (same) {
            const Tok kind = c0 == L'h' ? Tok::ElapsedH : c0 == L'm' ? Tok::ElapsedM : Tok::ElapsedS;
            Token t(kind);
            t.count = static_cast<int>(content.size());
            sec.tokens.push_back(t);
            return;
        }
    }
    ParseCondition(content, sec); // colours and anything unknown are ignored
}

Section ParseSection(const std::wstring& s)
{
    Section sec;
    sec.empty = s.empty();
    std::vector<Token>& out = sec.tokens;
    size_t i = 0;
    while (i < s.size()) {
        const wchar_t c = s[i];
        const wchar_t lc = static_cast<wchar_t>(std::towlower(c));
        if (c == L'"') {
            const size_t j = s.find(L'"', i + 1);
            if (j == std::wstring::npos) {
                AddLiteral(out, s.substr(i + 1));
                break;
            }
            AddLiteral(out, s.substr(i + 1, j - i - 1));
            i = j + 1;
        } else if (c == L'\\') {
            if (i + 1 < s.size())
                AddLiteral(out, s.substr(i + 1, 1));
            i += 2;
        } else if (c == L'_' || c == L'*') {
            i += 2; // padding and fill have no text of their own
        } else if (c == L'[') {
            const size_t j = s.find(L']', i + 1);
            if (j == std::wstring::npos) {
                AddLiteral(out, L"[");
                ++i;
            } else {
                ParseBracket(s.substr(i + 1, j - i - 1), sec);
                i = j + 1;
            }
        } else if (c == L'0' || c == L'#' || c == L'?') {
            Token t(Tok::Digit);
            t.ch = c;
            out.push_back(t);
            ++i;
        } else if (c == L'.') {
            out.push_back(Token(Tok::Point));
            ++i;
        } else if (c == L',') {
            out.push_back(Token(Tok::Comma));
            ++i;
        } else if (c == L'%') {
            out.push_back(Token(Tok::Percent));
            ++i;
        } else if (lc == L'e' && i + 1 < s.size() && (s[i + 1] == L'+' || s[i + 1] == L'-')) {
            Token t(Tok::Exp);
            t.ch = c;
            t.plus = s[i + 1] == L'+';
            out.push_back(t);
            i += 2;
        } else if (c == L'@') {
            out.push_back(Token(Tok::Text));
            ++i;
        } else if (StartsWithNoCase(s, i, L"General")) {
            out.push_back(Token(Tok::General));
            i += 7;
        } else if (StartsWithNoCase(s, i, L"AM/PM")) {
            Token t(Tok::AmPm);
            t.text = s.substr(i, 2);
            t.text2 = s.substr(i + 3, 2);
            out.push_back(t);
            i += 5;
        } else if (StartsWithNoCase(s, i, L"A/P")) {
            Token t(Tok::AmPm);
            t.text = s.substr(i, 1);
            t.text2 = s.substr(i + 2, 1);
            out.push_back(t);
            i += 3;
        } else if (lc == L'y' || lc == L'm' || lc == L'd' || lc == L'h' || lc == L's') {
            size_t j = i;
            while (j < s.size() && std::towlower(s[j]) == static_cast<wint_t>(lc))
                ++j;
            const Tok kind = lc == L'y' ? Tok::Year : lc == L'm' ? Tok::Month : lc == L'd' ? Tok::Day
                           : lc == L'h' ? Tok::Hour : Tok::Second;
            Token t(kind);
            t.count = static_cast<int>(j - i);
            out.push_back(t);
            i = j;
        } else {
            AddLiteral(out, std::wstring(1, c));
            ++i;
        }
    }

    // Date or time section? Then m/mm next to hours or seconds means minutes.
    auto isDateTok = [](Tok k) {
        return k == Tok::Year || k == Tok::Month || k == Tok::Day || k == Tok::Hour ||
               k == Tok::Minute || k == Tok::Second || k == Tok::AmPm || k == Tok::ElapsedH ||
               k == Tok::ElapsedM || k == Tok::ElapsedS;
    };
    for (const Token& t : out)
        sec.isDate = sec.isDate || isDateTok(t.kind);
    if (sec.isDate) {
        for (size_t k = 0; k < out.size(); ++k) {
            if (out[k].kind != Tok::Month || out[k].count > 2)
                continue;
            bool minute = false;
            for (size_t b = k; b-- > 0;) {
                if (isDateTok(out[b].kind) && out[b].kind != Tok::AmPm) {
                    minute = out[b].kind == Tok::Hour || out[b].kind == Tok::ElapsedH;
                    break;
                }
            }
            for (size_t a = k + 1; !minute && a < out.size(); ++a) {
                if (isDateTok(out[a].kind) && out[a].kind != Tok::AmPm) {
                    minute = out[a].kind == Tok::Second || out[a].kind == Tok::ElapsedS;
                    break;
                }
            }
            if (minute)
                out[k].kind = Tok::Minute;
        }
    }
    return sec;
}

// ---------------------------------------------------------------------------
// Numbers.

bool RenderNumber(double v, const Section& sec, std::wstring& out)
{
    const std::vector<Token>& t = sec.tokens;
    // Regions: integer placeholders, fraction placeholders, exponent placeholders.
    int pointAt = -1, expAt = -1;
    for (size_t k = 0; k < t.size(); ++k) {
        if (t[k].kind == Tok::Point && pointAt < 0 && expAt < 0)
            pointAt = static_cast<int>(k);
        else if (t[k].kind == Tok::Exp && expAt < 0)
            expAt = static_cast<int>(k);
    }
    const int numberEnd = expAt >= 0 ? expAt : static_cast<int>(t.size());
    const int intEnd = pointAt >= 0 ? pointAt : numberEnd;
    int nInt = 0, nFrac = 0, nExp = 0, nPercent = 0;
    int lastDigit = -1;
    bool intHasHash = false;
    for (int k = 0; k < static_cast<int>(t.size()); ++k) {
        if (t[k].kind == Tok::Percent)
            ++nPercent;
        if (t[k].kind != Tok::Digit)
            continue;
        lastDigit = k;
        if (k < intEnd) {
            ++nInt;
            intHasHash = intHasHash || t[k].ch == L'#';
        } else if (k < numberEnd) {
            ++nFrac;
        } else {
            ++nExp;
        }
    }
    // Commas: grouping between integer placeholders, scaling after the last placeholder.
    bool grouping = false;
    int nScale = 0;
    std::vector<bool> commaShown(t.size(), false);
    {
        int firstDigit = -1;
        for (int k = 0; k < static_cast<int>(t.size()); ++k) {
            if (t[k].kind == Tok::Digit) {
                firstDigit = k;
                break;
            }
        }
        for (int k = 0; k < static_cast<int>(t.size()); ++k) {
            if (t[k].kind != Tok::Comma)
                continue;
            if (firstDigit < 0 || k < firstDigit) {
                commaShown[static_cast<size_t>(k)] = true;
            } else if (k > lastDigit && (expAt < 0 || k < expAt)) {
                ++nScale;
            } else if (k < intEnd) {
                grouping = true;
            }
        }
    }

    double a = std::fabs(v);
    for (int k = 0; k < nPercent; ++k)
        a *= 100.0;
    for (int k = 0; k < nScale; ++k)
        a /= 1000.0;
    if (!std::isfinite(a))
        return false;

    std::string intDigits, fracDigits;
    long long expValue = 0;
    if (expAt >= 0) {
        const Decimal d = ToDecimal(a);
        if (d.digits.empty()) {
            intDigits.clear();
            fracDigits = FractionDigits(d, nFrac);
        } else {
            const long long e0 = d.exp - 1; // value = d1.d2... x 10^e0
            long long e;
            if (nInt == 0)
                e = d.exp;
            else if (nInt > 1 && intHasHash)
                e = (e0 >= 0 ? e0 / nInt : -((-e0 + nInt - 1) / nInt)) * nInt;
            else
                e = e0 - (nInt - 1);
            for (int pass = 0; pass < 2; ++pass) {
                Decimal m = d;
                m.exp = static_cast<int>(d.exp - e);
                m = RoundTo(m, nFrac);
                intDigits = IntegerDigits(m);
                fracDigits = FractionDigits(m, nFrac);
                const long long intLen = static_cast<long long>(intDigits.size());
                const long long allowed = nInt;
                if (intLen <= allowed || pass == 1)
                    break;
                // Rounding carried into one more integer digit.
                e += (nInt > 1 && intHasHash) ? nInt : 1;
            }
            expValue = e;
        }
    } else {
        const Decimal d = RoundTo(ToDecimal(a), nFrac);
        intDigits = IntegerDigits(d);
        fracDigits = FractionDigits(d, nFrac);
    }

    // The last significant fraction digit: '#' and '?' after it show nothing or a blank.
    int lastSignificant = -1;
    for (int k = 0; k < static_cast<int>(fracDigits.size()); ++k) {
        if (fracDigits[static_cast<size_t>(k)] != '0')
            lastSignificant = k;
    }

    std::wstring text;
    const int len = static_cast<int>(intDigits.size());
    auto emitInt = [&](int pos, wchar_t ch) {
        // pos: digit position counted from the right (0 = units).
        text.push_back(ch);
        if (grouping && pos > 0 && pos % 3 == 0)
            text.push_back(ch == L' ' ? L' ' : L',');
    };
    int intIndex = 0, fracIndex = 0, expIndex = 0;
    bool intDigitsShown = false;
    auto showLooseIntDigits = [&]() {
        // No integer placeholders: the integer digits stand before the point.
        if (nInt == 0 && !intDigitsShown) {
            intDigitsShown = true;
            for (int p = len - 1; p >= 0; --p)
                emitInt(p, static_cast<wchar_t>(intDigits[static_cast<size_t>(len - 1 - p)]));
        }
    };
    std::string expDigits;
    if (expAt >= 0) {
        const long long absExp = expValue < 0 ? -expValue : expValue;
        expDigits = absExp == 0 ? std::string() : std::to_string(absExp);
    }
    for (int k = 0; k < static_cast<int>(t.size()); ++k) {
        const Token& tok = t[static_cast<size_t>(k)];
        switch (tok.kind) {
        case Tok::Literal:
            text += tok.text;
            break;
        case Tok::Digit:
            if (k < intEnd) {
                const int pos = nInt - 1 - intIndex;
                if (intIndex == 0) {
                    // Digits beyond the placeholders go with the first one.
                    for (int p = len - 1; p > pos; --p)
                        emitInt(p, static_cast<wchar_t>(intDigits[static_cast<size_t>(len - 1 - p)]));
                }
                if (pos < len)
                    emitInt(pos, static_cast<wchar_t>(intDigits[static_cast<size_t>(len - 1 - pos)]));
                else if (tok.ch == L'0')
                    emitInt(pos, L'0');
                else if (tok.ch == L'?')
                    emitInt(pos, L' ');
                ++intIndex;
            } else if (k < numberEnd) {
                if (fracIndex <= lastSignificant)
                    text.push_back(static_cast<wchar_t>(fracDigits[static_cast<size_t>(fracIndex)]));
                else if (tok.ch == L'0')
                    text.push_back(L'0');
                else if (tok.ch == L'?')
                    text.push_back(L' ');
                ++fracIndex;
            } else {
                const int pos = nExp - 1 - expIndex;
                const int elen = static_cast<int>(expDigits.size());
                if (expIndex == 0) {
                    for (int p = elen - 1; p > pos; --p)
                        text.push_back(static_cast<wchar_t>(expDigits[static_cast<size_t>(elen - 1 - p)]));
                }
                if (pos < elen)
                    text.push_back(static_cast<wchar_t>(expDigits[static_cast<size_t>(elen - 1 - pos)]));
                else if (tok.ch == L'0')
                    text.push_back(L'0');
                else if (tok.ch == L'?')
                    text.push_back(L' ');
                ++expIndex;
            }
            break;
        case Tok::Point:
            if (k == pointAt) {
                showLooseIntDigits();
            }
            text.push_back(L'.');
            break;
        case Tok::Comma:
            if (commaShown[static_cast<size_t>(k)])
                text.push_back(L',');
            break;
        case Tok::Percent:
            text.push_back(L'%');
            break;
        case Tok::Exp:
            if (k == expAt) {
                if (pointAt < 0)
                    showLooseIntDigits();
                text.push_back(tok.ch);
                if (expValue < 0)
                    text.push_back(L'-');
                else if (tok.plus)
                    text.push_back(L'+');
                if (nExp == 0)
                    text += Widen(expDigits.empty() ? std::string("0") : expDigits);
            } else {
                text.push_back(tok.ch);
                text.push_back(tok.plus ? L'+' : L'-');
            }
            break;
        case Tok::Text:
        case Tok::General:
            text += VxFormatGeneral(a);
            break;
        default:
            break;
        }
    }
    out = std::move(text);
    return true;
}

// ---------------------------------------------------------------------------
// Dates and times.

const wchar_t* const kMonths[12] = {L"January", L"February", L"March", L"April", L"May", L"June",
                                    L"July", L"August", L"September", L"October", L"November",
                                    L"December"};
const wchar_t* const kDays[7] = {L"Sunday", L"Monday", L"Tuesday", L"Wednesday", L"Thursday",
                                 L"Friday", L"Saturday"};

// Civil date of a day count since 1970-01-01.
void CivilFromDays(long long z, long long& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        ++y;
}

std::wstring Pad(long long n, int width)
{
    std::wstring s = std::to_wstring(n);
    while (static_cast<int>(s.size()) < width)
        s.insert(s.begin(), L'0');
    return s;
}

constexpr double kLastDay = 2958466.0; // 10000-01-01: the first day that cannot be shown
// Day 0 of the 1904 date system (1904-01-01) counted from 1899-12-30.
constexpr long long k1904Offset = 1462;

// dayOffset: what the day count adds to reach a count from 1899-12-30 (0, or 1462 for a
// workbook of the 1904 date system); elapsed times ([h] [m] [s]) take the number as it is.
bool RenderDate(double v, const Section& sec, long long dayOffset, std::wstring& out)
{
    if (!(v >= 0.0) || v + static_cast<double>(dayOffset) >= kLastDay)
        return false;
    const std::vector<Token>& t = sec.tokens;
    // Fractional seconds: zeros after a point that follows a seconds code.
    int subDigits = 0;
    bool hasAmPm = false;
    for (size_t k = 0; k < t.size(); ++k) {
        if (t[k].kind == Tok::AmPm)
            hasAmPm = true;
        if ((t[k].kind == Tok::Second || t[k].kind == Tok::ElapsedS) && k + 1 < t.size() &&
            t[k + 1].kind == Tok::Point) {
            int n = 0;
            for (size_t j = k + 2; j < t.size() && t[j].kind == Tok::Digit && t[j].ch == L'0'; ++j)
                ++n;
            subDigits = std::max(subDigits, std::min(n, 3));
        }
    }
    long long unitsPerSecond = 1;
    for (int k = 0; k < subDigits; ++k)
        unitsPerSecond *= 10;
    const long long unitsPerDay = 86400LL * unitsPerSecond;
    const long long total = static_cast<long long>(std::floor(v * static_cast<double>(unitsPerDay) + 0.5));
    const long long days = total / unitsPerDay + dayOffset;
    const long long inDay = total % unitsPerDay;
    const long long secOfDay = inDay / unitsPerSecond;
    const long long sub = inDay % unitsPerSecond;
    if (days >= static_cast<long long>(kLastDay))
        return false;
    const long long totalSeconds = total / unitsPerSecond;

    long long year;
    unsigned month, day;
    if (dayOffset == 0 && days < 61) {
        // The 1900 date system counts 1900 as a leap year: day 1 is 1900-01-01, day 60 is
        // 1900-02-29, day 0 is 1900-01-00; days from 61 on are the true dates.
        if (days == 60) {
            year = 1900, month = 2, day = 29;
        } else if (days == 0) {
            year = 1900, month = 1, day = 0;
        } else {
            CivilFromDays(days - 25568, year, month, day);
        }
    } else {
        CivilFromDays(days - 25569, year, month, day);
    }
    const int weekday = static_cast<int>((days + 6) % 7); // 1899-12-30 was a Saturday
    const long long hour = secOfDay / 3600;
    const long long minute = (secOfDay / 60) % 60;
    const long long second = secOfDay % 60;

    std::wstring text;
    for (size_t k = 0; k < t.size(); ++k) {
        const Token& tok = t[k];
        switch (tok.kind) {
        case Tok::Literal:
            text += tok.text;
            break;
        case Tok::Year:
            text += tok.count <= 2 ? Pad(year % 100, 2) : Pad(year, 4);
            break;
        case Tok::Month:
            if (tok.count == 1) text += std::to_wstring(month);
            else if (tok.count == 2) text += Pad(month, 2);
            else if (tok.count == 3) text += std::wstring(kMonths[month - 1]).substr(0, 3);
            else if (tok.count == 4) text += kMonths[month - 1];
            else text += std::wstring(kMonths[month - 1]).substr(0, 1);
            break;
        case Tok::Day:
            if (tok.count == 1) text += std::to_wstring(day);
            else if (tok.count == 2) text += Pad(day, 2);
            else if (tok.count == 3) text += std::wstring(kDays[weekday]).substr(0, 3);
            else text += kDays[weekday];
            break;
        case Tok::Hour: {
            long long h = hour;
            if (hasAmPm) {
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            text += Pad(h, tok.count >= 2 ? 2 : 1);
            break;
        }
        case Tok::Minute:
            text += Pad(minute, tok.count >= 2 ? 2 : 1);
            break;
        case Tok::Second:
            text += Pad(second, tok.count >= 2 ? 2 : 1);
            break;
        case Tok::ElapsedH:
            text += Pad(totalSeconds / 3600, tok.count);
            break;
        case Tok::ElapsedM:
            text += Pad(totalSeconds / 60, tok.count);
            break;
        case Tok::ElapsedS:
            text += Pad(totalSeconds, tok.count);
            break;
        case Tok::AmPm:
            text += hour < 12 ? tok.text : tok.text2;
            break;
        case Tok::Point:
            text.push_back(L'.');
            if (k > 0 && (t[k - 1].kind == Tok::Second || t[k - 1].kind == Tok::ElapsedS)) {
                const std::wstring subText = Pad(sub, subDigits);
                size_t j = k + 1;
                size_t n = 0;
                while (j < t.size() && t[j].kind == Tok::Digit && t[j].ch == L'0') {
                    if (n < subText.size())
                        text.push_back(subText[n]);
                    else
                        text.push_back(L'0');
                    ++n;
                    ++j;
                }
                k = j - 1;
            }
            break;
        case Tok::Digit:
            text.push_back(tok.ch);
            break;
        case Tok::Comma:
            text.push_back(L',');
            break;
        case Tok::Percent:
            text.push_back(L'%');
            break;
        case Tok::Exp:
            text.push_back(tok.ch);
            text.push_back(tok.plus ? L'+' : L'-');
            break;
        case Tok::Text:
        case Tok::General:
            text += VxFormatGeneral(v);
            break;
        }
    }
    out = std::move(text);
    return true;
}

bool Matches(const Section& s, double v)
{
    switch (s.op) {
    case CondOp::Lt: return v < s.operand;
    case CondOp::Le: return v <= s.operand;
    case CondOp::Gt: return v > s.operand;
    case CondOp::Ge: return v >= s.operand;
    case CondOp::Eq: return v == s.operand;
    case CondOp::Ne: return v != s.operand;
    case CondOp::None: return true;
    }
    return true;
}

// Renders |v| (or v for a date) with one section; bSign puts a minus in front of
// a negative number.
bool RenderSection(double v, const Section& sec, bool bSign, long long dayOffset, std::wstring& out)
{
    if (sec.empty) {
        out.clear();
        return true;
    }
    if (sec.isDate)
        return RenderDate(bSign ? v : std::fabs(v), sec, dayOffset, out);
    std::wstring body;
    if (!RenderNumber(v, sec, body))
        return false;
    if (bSign && v < 0)
        body.insert(body.begin(), L'-');
    out = std::move(body);
    return true;
}

std::vector<Section> ParseFormat(const std::wstring& format)
{
    std::vector<Section> sections;
    for (const std::wstring& part : SplitSections(format))
        sections.push_back(ParseSection(part));
    if (sections.size() > 4)
        sections.resize(4);
    return sections;
}

// A sheet uses a handful of formats for thousands of cells: each thread keeps the parsed
// form of the formats it has seen, so a format is split and tokenised once. The store is
// dropped whole when a run of distinct formats (damaged or hostile input) fills it.
const std::vector<Section>& ParsedSections(const std::wstring& format)
{
    constexpr size_t kMaxFormats = 256;
    thread_local std::unordered_map<std::wstring, std::vector<Section>> parsed;
    auto it = parsed.find(format);
    if (it != parsed.end())
        return it->second;
    if (parsed.size() >= kMaxFormats)
        parsed.clear();
    return parsed.emplace(format, ParseFormat(format)).first->second;
}

} // namespace

std::wstring VxFormatGeneral(double value)
{
    if (!std::isfinite(value))
        return std::wstring();
    if (value == 0.0)
        return L"0";
    const Decimal d = ToDecimal(value);
    std::wstring text = value < 0 ? L"-" : L"";
    const int e0 = d.exp - 1;
    if (e0 >= 15 || e0 < -5) {
        text.push_back(static_cast<wchar_t>(d.digits[0]));
        if (d.digits.size() > 1) {
            text.push_back(L'.');
            text += Widen(d.digits.substr(1));
        }
        text += e0 < 0 ? L"E-" : L"E+";
        text += Pad(e0 < 0 ? -e0 : e0, 2);
        return text;
    }
    const std::string intPart = IntegerDigits(d);
    text += intPart.empty() ? L"0" : Widen(intPart);
    if (static_cast<int>(d.digits.size()) > d.exp) {
        text.push_back(L'.');
        text += Widen(FractionDigits(d, static_cast<int>(d.digits.size()) - d.exp));
    }
    return text;
}

bool VxVarFormat(double value, const std::wstring& format, std::wstring& text, bool bDate1904)
{
    const long long dayOffset = bDate1904 ? k1904Offset : 0;
    text.clear();
    if (!std::isfinite(value))
        return false;
    if (format.empty()) {
        text = VxFormatGeneral(value);
        return true;
    }
    const std::vector<Section>& sections = ParsedSections(format);

    const bool conditional = sections[0].op != CondOp::None ||
                             (sections.size() > 1 && sections[1].op != CondOp::None);
    bool ok = false;
    std::wstring out;
    if (conditional) {
        // Sections with conditions in order, then the first one without.
        const size_t n = std::min<size_t>(sections.size(), 3);
        size_t chosen = n;
        for (size_t k = 0; k < n; ++k) {
            if (Matches(sections[k], value)) {
                chosen = k;
                break;
            }
        }
        if (chosen == n)
            return false;
        ok = RenderSection(value, sections[chosen], true, dayOffset, out);
    } else if (sections.size() == 1 || (sections.size() >= 2 && value > 0) ||
               (sections.size() == 2 && value == 0)) {
        ok = RenderSection(value, sections[0], sections.size() == 1, dayOffset, out);
    } else if (value < 0) {
        ok = RenderSection(value, sections[1], false, dayOffset, out);
    } else {
        ok = RenderSection(value, sections[2], false, dayOffset, out);
    }
    if (!ok)
        return false;
    text = std::move(out);
    return true;
}

std::wstring VxVarFormat(double value, const std::wstring& format, bool bDate1904)
{
    std::wstring text;
    VxVarFormat(value, format, text, bDate1904);
    return text;
}
