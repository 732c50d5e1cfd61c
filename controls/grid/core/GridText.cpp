#include "controls/grid/core/GridText.h"

#include <cstdint>

namespace {

// The code point a character is stored as: lone surrogates and values past U+10FFFF become
// U+FFFD.
std::uint32_t StoredCodePoint(wchar_t wc)
{
    auto c = static_cast<std::uint32_t>(wc);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    return c;
}

}  // namespace

std::string GridToUtf8(const std::wstring& s)
{
    // The size is counted first, so the string is made once at its exact size (cells keep their
    // text without spare room); most cell texts are plain ASCII and take the short loop.
    const size_t n = s.size();
    size_t bytes = 0;
    bool ascii = true;
    for (wchar_t wc : s) {
        const std::uint32_t c = StoredCodePoint(wc);
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        ascii = ascii && c < 0x80;
    }
    std::string out(bytes, '\0');
    if (ascii) {
        for (size_t i = 0; i < n; ++i)
            out[i] = static_cast<char>(s[i]);
        return out;
    }
    size_t k = 0;
    for (wchar_t wc : s) {
        const std::uint32_t c = StoredCodePoint(wc);
        if (c < 0x80) {
            out[k++] = static_cast<char>(c);
        } else if (c < 0x800) {
            out[k++] = static_cast<char>(0xC0 | (c >> 6));
            out[k++] = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out[k++] = static_cast<char>(0xE0 | (c >> 12));
            out[k++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[k++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out[k++] = static_cast<char>(0xF0 | (c >> 18));
            out[k++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out[k++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[k++] = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring GridFromUtf8(const std::string& s)
{
    std::wstring out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        std::uint32_t c = 0;
        bool ok = len > 0 && i + len <= s.size();
        if (ok) {
            c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
            for (int k = 1; k < len; ++k) {
                const auto cb = static_cast<unsigned char>(s[i + k]);
                if ((cb & 0xC0) != 0x80) {
                    ok = false;
                    break;
                }
                c = (c << 6) | (cb & 0x3F);
            }
            static const std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            if (ok && (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
                ok = false;
        }
        if (!ok) {
            out += static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += len;
    }
    return out;
}

