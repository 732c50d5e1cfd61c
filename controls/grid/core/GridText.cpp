/*
 * Converts grid texts between wide strings and UTF-8. Decoding walks the input one sequence at a
 * time and appends each code point.
 */
#include "controls/grid/core/GridText.h"

#include "platform/text/VxUtf8.h"

std::string GridToUtf8(const std::wstring& s) { return VxToUtf8(s); }

std::wstring GridFromUtf8(const std::string& s)
{
    std::wstring out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t cp = 0;
        const std::size_t len = VxReadUtf8(std::string_view(s).substr(i), cp);
        // A zero length is taken as no well-formed sequence at i. Stepping one byte keeps the loop
        // moving to the end.
        if (len == 0) {
            out += static_cast<wchar_t>(static_cast<unsigned char>(s[i]));  // the byte as Latin-1
            ++i;
            continue;
        }
        VxAppendWide(out, cp);
        i += len;
    }
    return out;
}
