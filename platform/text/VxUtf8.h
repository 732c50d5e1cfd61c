// UTF-8 and wide text. One code point is read or written at a time, so that each caller keeps
// its own rule for bytes that are not well-formed UTF-8 (replace, keep as Latin-1, or refuse).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <filesystem>

// Appends a code point as UTF-8; a surrogate or a value past U+10FFFF becomes U+FFFD.
void VxAppendUtf8(std::string& out, char32_t cp);

// Appends a code point to wide text (a surrogate pair where wchar_t holds 16 bits).
void VxAppendWide(std::wstring& out, char32_t cp);

// Wide text as UTF-8. Surrogate pairs are joined where wchar_t holds 16 bits; a lone
// surrogate becomes U+FFFD.
std::string VxToUtf8(std::wstring_view text);

// Reads the well-formed sequence at the start of `bytes` into `cp` and returns its length, or
// 0 when it is not well formed (a stray continuation byte, a cut or overlong sequence, a
// surrogate, a value past U+10FFFF) or `bytes` is empty.
std::size_t VxReadUtf8(std::string_view bytes, char32_t& cp);

// UTF-8 as wide text; each byte that does not begin a well-formed sequence becomes U+FFFD.
std::wstring VxFromUtf8(std::string_view bytes);

// A file name's bytes as wide text and back, without loss: a name on Linux is any bytes. Each
// byte that does not begin a well-formed sequence becomes the lone surrogate U+DC00 + byte
// (U+DC80..U+DCFF, which no well-formed text holds), and turns back into that byte.
// VxToNameBytes(VxFromNameBytes(b)) == b for every b; elsewhere a surrogate or a value past
// U+10FFFF becomes U+FFFD.
std::wstring VxFromNameBytes(std::string_view bytes);
std::string VxToNameBytes(std::wstring_view text);

// A name (as VxFromNameBytes gives it) made safe for one field of a tab-separated line: "\"
// becomes "\\", a tab "\t", a line feed "\n", a carriage return "\r", any other control
// character and each byte that was not UTF-8 "\xNN" (two upper-case hexadecimal digits), a
// C1 control character "\u00NN".
std::wstring VxEscapedName(std::wstring_view name);

// A path as wide text and back, by the two above.
inline std::wstring VxPathText(const std::filesystem::path& path) { return VxFromNameBytes(path.native()); }
inline std::filesystem::path VxTextPath(std::wstring_view text) { return std::filesystem::path(VxToNameBytes(text)); }
