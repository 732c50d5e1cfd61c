#include "engine/biff/Utf16Text.h"

#include <type_traits>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

inline bool IsHigh(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLow(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Decodes units given by get(i) for i < n; stops at a zero unit when stopAtZero.
template <class Get>
std::wstring Decode(Get get, size_t n, bool stopAtZero)
{
    // Never more characters than units: written in place, then cut to length.
    std::wstring out(n, L'\0');
    wchar_t* const o = out.data();
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        const char32_t u = get(i);
        if (u == 0 && stopAtZero)
            break;
        if (IsHigh(u) && i + 1 < n && IsLow(get(i + 1))) {
            const char32_t lo = get(i + 1);
            o[k++] = static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
            ++i;
        } else if (IsHigh(u) || IsLow(u)) {
            o[k++] = static_cast<wchar_t>(kReplacement);
        } else {
            o[k++] = static_cast<wchar_t>(u);
        }
    }
    out.resize(k);
    return out;
}

inline char32_t Sanitize(wchar_t c)
{
    const auto u = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(c));
    if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
        return kReplacement;
    return u;
}

} // namespace

std::wstring Utf16LeToWString(const uint8_t* p, size_t nUnits)
{
    if (p == nullptr)
        return std::wstring();
    return Decode([p](size_t i) { return static_cast<char32_t>(p[2 * i] | (p[2 * i + 1] << 8)); },
                  nUnits, false);
}

std::wstring Utf16LeToWStringUntilZero(const uint8_t* p, size_t nUnits)
{
    if (p == nullptr)
        return std::wstring();
    return Decode([p](size_t i) { return static_cast<char32_t>(p[2 * i] | (p[2 * i + 1] << 8)); },
                  nUnits, true);
}

std::wstring Utf16ToWString(const char16_t* p, size_t nUnits)
{
    if (p == nullptr)
        return std::wstring();
    return Decode([p](size_t i) { return static_cast<char32_t>(p[i]); }, nUnits, false);
}

std::wstring Utf16ToWStringUntilZero(const uint16_t* p, size_t nUnits)
{
    if (p == nullptr)
        return std::wstring();
    return Decode([p](size_t i) { return static_cast<char32_t>(p[i]); }, nUnits, true);
}

std::wstring Utf16ToWString(const std::u16string& s)
{
    return Utf16ToWString(s.data(), s.size());
}

std::u16string WStringToUtf16(const std::wstring& s)
{
    std::u16string out;
    out.reserve(s.size());
    for (wchar_t c : s) {
        const char32_t u = Sanitize(c);
        if (u >= 0x10000) {
            const char32_t v = u - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(u));
        }
    }
    return out;
}

std::vector<uint8_t> WStringToUtf16Le(const std::wstring& s)
{
    const std::u16string units = WStringToUtf16(s);
    std::vector<uint8_t> out;
    out.reserve(units.size() * 2);
    for (char16_t u : units) {
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        out.push_back(static_cast<uint8_t>(u >> 8));
    }
    return out;
}

std::string WStringToUtf8(const std::wstring& s)
{
    std::string out;
    out.reserve(s.size());
    for (wchar_t c : s) {
        const char32_t u = Sanitize(c);
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (u >> 6)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else if (u < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (u >> 12)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (u >> 18)));
            out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

std::wstring Utf8ToWString(const std::string& s)
{
    std::wstring out;
    out.reserve(s.size());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) {
            out.push_back(static_cast<wchar_t>(b0));
            ++i;
            continue;
        }
        int len = 0;
        char32_t cp = 0;
        char32_t minimum = 0;
        if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; cp = b0 & 0x1F; minimum = 0x80; }
        else if (b0 >= 0xE0 && b0 <= 0xEF) { len = 3; cp = b0 & 0x0F; minimum = 0x800; }
        else if (b0 >= 0xF0 && b0 <= 0xF4) { len = 4; cp = b0 & 0x07; minimum = 0x10000; }
        if (len == 0) {
            out.push_back(static_cast<wchar_t>(kReplacement));
            ++i;
            continue;
        }
        int k = 1;
        for (; k < len && i + static_cast<size_t>(k) < n; ++k) {
            const auto b = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((b & 0xC0) != 0x80)
                break;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (k < len || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(static_cast<wchar_t>(kReplacement));
            i += static_cast<size_t>(k < len ? k : len);
            continue;
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += static_cast<size_t>(len);
    }
    return out;
}
