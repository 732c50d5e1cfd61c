// The built-in number formats of a BIFF8 workbook (indexes 0 to 49): a workbook refers to
// them by index without storing their text, and a reader shows them as its locale asks.
#pragma once

#include <string_view>

// The text this program names a built-in format by, or an empty text where the index
// names no built-in format.
const wchar_t* XlsBuiltInNumberFormat(unsigned index);

// The built-in index of a format text as XlsBuiltInNumberFormat names it, or -1.
int XlsBuiltInNumberFormatIndex(std::wstring_view text);
