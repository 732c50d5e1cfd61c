/*
 * Converts between UTF-8 bytes and wide text one code point at a time, and keeps file names
 * lossless. NextCodePoint and PutUtf8 drive the wide-to-UTF-8 direction. VxReadUtf8 decodes one
 * sequence, and DecodeUtf8 applies it across a buffer with the caller's rule for bad bytes.
 * VxFromNameBytes stores each bad byte as U+DC00 + byte. VxToNameBytes turns that back into the
 * byte, and VxEscapedName shows it as "\xNN".
 */
#include "platform/text/VxUtf8.h"

#include <type_traits>

namespace {

bool IsScalar(char32_t cp) { return cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF); }

// Writes a scalar value's UTF-8 bytes at p; returns the end.
char* PutUtf8(char* p, char32_t cp)
{
    // The branch bounds match Utf8Length, so VxToUtf8's counted size is exactly what is written
    // here. Callers pass only values that IsScalar accepts, or U+FFFD.
    if (cp < 0x80) {
        *p++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *p++ = static_cast<char>(0xC0 | (cp >> 6));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *p++ = static_cast<char>(0xE0 | (cp >> 12));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *p++ = static_cast<char>(0xF0 | (cp >> 18));
        *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return p;
}

std::size_t Utf8Length(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// The code point at text[i] (a surrogate pair joined where wchar_t holds 16 bits), U+FFFD for
// what is no scalar value; moves i past it.
char32_t NextCodePoint(std::wstring_view text, std::size_t& i)
{
    // Read as unsigned, so a negative 32-bit wchar_t lands past U+10FFFF and becomes U+FFFD below.
    char32_t cp = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i++]));
    if constexpr (sizeof(wchar_t) == 2) {
        if (cp >= 0xD800 && cp <= 0xDBFF && i < text.size()) {
            const char32_t low = static_cast<char32_t>(text[i]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
    }
    // A lone surrogate of either half becomes U+FFFD, and i has still moved past just that one
    // unit.
    return IsScalar(cp) ? cp : char32_t{0xFFFD};
}

} // namespace

void VxAppendUtf8(std::string& out, char32_t cp)
{
    char bytes[4];
    out.append(bytes, PutUtf8(bytes, IsScalar(cp) ? cp : char32_t{0xFFFD}));
}

void VxAppendWide(std::wstring& out, char32_t cp)
{
    if constexpr (sizeof(wchar_t) == 2) {
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (cp >> 10));
            out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
            return;
        }
    }
    out += static_cast<wchar_t>(cp);
}

std::string VxToUtf8(std::wstring_view text)
{
    // The size is counted first, so the text is made once at its exact size (a grid cell keeps
    // its text without spare room); plain ASCII, the common case, takes the short loop.
    std::size_t bytes = 0;
    bool ascii = true;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = NextCodePoint(text, i);
        bytes += Utf8Length(cp);
        ascii = ascii && cp < 0x80;
    }
    std::string out(bytes, '\0');
    // Every code point below 0x80 is one unit and one byte, so bytes equals text.size() and each
    // unit copies straight across.
    if (ascii) {
        for (std::size_t i = 0; i < bytes; ++i)
            out[i] = static_cast<char>(text[i]);
        return out;
    }
    char* p = out.data();
    for (std::size_t i = 0; i < text.size();)
        p = PutUtf8(p, NextCodePoint(text, i));
    return out;
}

std::size_t VxReadUtf8(std::string_view bytes, char32_t& cp)
{
    if (bytes.empty())
        return 0;
    const auto lead = static_cast<unsigned char>(bytes[0]);
    std::size_t len = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        len = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        len = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        len = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (bytes.size() < len)
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(bytes[k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (b & 0x3F);
    }
    // The smallest value each length may carry. Anything below is overlong: C0 80 decodes to 0 in
    // two bytes and is refused.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kLeast[len] || !IsScalar(value))
        return 0;
    cp = value;
    return len;
}

namespace {

constexpr char32_t kByteEscape = 0xDC00;

// Only 0x80..0xFF can occur, since an ASCII byte always decodes.
bool IsByteEscape(char32_t c) { return c >= kByteEscape + 0x80 && c <= kByteEscape + 0xFF; }

// UTF-8 as wide text; a byte that does not begin a well-formed sequence becomes invalid(byte).
template <class Invalid>
std::wstring DecodeUtf8(std::string_view bytes, Invalid invalid)
{
    std::wstring out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t cp = 0;
        const std::size_t len = VxReadUtf8(bytes.substr(i), cp);
        // On failure only the lead byte is consumed. E2 28 A1 gives a mark for E2, then "(", then
        // a mark for the stray A1.
        VxAppendWide(out, len ? cp : invalid(static_cast<unsigned char>(bytes[i])));
        i += len ? len : 1;
    }
    return out;
}

} // namespace

std::wstring VxFromUtf8(std::string_view bytes)
{
    return DecodeUtf8(bytes, [](unsigned char) { return char32_t{0xFFFD}; });
}

std::wstring VxFromNameBytes(std::string_view bytes)
{
    // Only a byte of 0x80 or more can fail to begin a sequence.
    return DecodeUtf8(bytes, [](unsigned char byte) { return kByteEscape + byte; });
}

std::string VxToNameBytes(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i]));
        // A byte escape goes back as its raw byte before NextCodePoint would turn the lone
        // surrogate into U+FFFD. A high surrogate, D800..DBFF, never falls in this range.
        if (IsByteEscape(c)) {
            out += static_cast<char>(c - kByteEscape);
            ++i;
        } else {
            VxAppendUtf8(out, NextCodePoint(text, i));
        }
    }
    return out;
}

std::wstring VxEscapedName(std::wstring_view name)
{
    static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
    std::wstring out;
    out.reserve(name.size());
    for (wchar_t w : name) {
        const char32_t c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(w));
        if (c == U'\\') {
            out += L"\\\\";
        } else if (c == U'\t') {
            out += L"\\t";
        } else if (c == U'\n') {
            out += L"\\n";
        } else if (c == U'\r') {
            out += L"\\r";
        } else if (c >= 0x80 && c < 0xA0) {
            // A C1 control character (a terminal may act on it): its code point.
            out += L"\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else if (c < 0x20 || c == 0x7F || IsByteEscape(c)) {
            const unsigned byte = IsByteEscape(c) ? static_cast<unsigned>(c - kByteEscape) : static_cast<unsigned>(c);
            out += L"\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += w;
        }
    }
    return out;
}
