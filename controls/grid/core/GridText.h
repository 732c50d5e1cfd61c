// UTF-8 for the grid's texts: cell storage (short texts then fit in the string itself) and
// the clipboard.
#pragma once

#include <string>

std::string GridToUtf8(const std::wstring& s);
// Bytes that do not form well-formed UTF-8 stand for themselves (as Latin-1), so no input is
// lost or read past its end.
std::wstring GridFromUtf8(const std::string& s);
