// Conversions between the program's text (std::wstring, one code point per
// wchar_t) and UTF-16LE as workbooks store it. Surrogate pairs become one
// character; a lone surrogate becomes U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Decodes exactly nUnits 16-bit little-endian units at p (2 * nUnits bytes);
// zero units are kept.
std::wstring Utf16LeToWString(const uint8_t* p, size_t nUnits);
// Same, but the text ends at the first zero unit (at most nUnits units read).
std::wstring Utf16LeToWStringUntilZero(const uint8_t* p, size_t nUnits);
// Decodes native 16-bit units.
std::wstring Utf16ToWString(const char16_t* p, size_t nUnits);
std::wstring Utf16ToWString(const std::u16string& s);
// Native 16-bit units up to the first zero unit (at most nUnits read).
std::wstring Utf16ToWStringUntilZero(const uint16_t* p, size_t nUnits);

// Encodes as 16-bit units: characters above U+FFFF become surrogate pairs;
// surrogate code points and values above U+10FFFF become U+FFFD.
std::u16string WStringToUtf16(const std::wstring& s);
// Same, as little-endian bytes (2 per unit, no terminator).
std::vector<uint8_t> WStringToUtf16Le(const std::wstring& s);

// UTF-8 for files, XML parts and terminals. Invalid input becomes U+FFFD.
std::string WStringToUtf8(const std::wstring& s);
std::wstring Utf8ToWString(const std::string& s);
