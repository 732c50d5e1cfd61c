/*
 * Maps the built-in number format indexes 0 to 49 to the texts this program uses for them, and
 * maps those texts back to their indexes. Both lookups use one fixed table of 50 entries, in which
 * indexes 23 to 36 are empty.
 */
#include "platform/xlswriter/BuiltInNumberFormats.h"

namespace {

// Empty entries name no built-in format.
const wchar_t* const kBuiltInFormats[50] = {
    L"General",                                                      // 0
    L"0",                                                            // 1
    L"0.00",                                                         // 2
    L"#,##0",                                                        // 3
    L"#,##0.00",                                                     // 4
    L"\"$\"#,##0_);(\"$\"#,##0)",                                    // 5
    L"\"$\"#,##0_);[Red](\"$\"#,##0)",                               // 6
    L"\"$\"#,##0.00_);(\"$\"#,##0.00)",                              // 7
    L"\"$\"#,##0.00_);[Red](\"$\"#,##0.00)",                         // 8
    L"0%",                                                           // 9
    L"0.00%",                                                        // 10
    L"0.00E+00",                                                     // 11
    L"# ?/?",                                                        // 12
    L"# ?\?/??",                                                     // 13 (escaped: no trigraph)
    L"M/D/YYYY",                                                     // 14
    L"D-MMM-YY",                                                     // 15
    L"D-MMM",                                                        // 16
    L"MMM-YY",                                                       // 17
    L"h:mm AM/PM",                                                   // 18
    L"h:mm:ss AM/PM",                                                // 19
    L"h:mm",                                                         // 20
    L"h:mm:ss",                                                      // 21
    L"M/D/YYYY h:mm",                                                // 22
    L"", L"", L"", L"", L"", L"", L"", L"", L"", L"", L"", L"", L"", L"", // 23-36
    L"_(#,##0_);(#,##0)",                                            // 37
    L"_(#,##0_);[Red](#,##0)",                                       // 38
    L"_(#,##0.00_);(#,##0.00)",                                      // 39
    L"_(#,##0.00_);[Red](#,##0.00)",                                 // 40
    L"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)",                    // 41
    L"_(\"$\"* #,##0_);_(\"$\"* (#,##0);_(\"$\"* \"-\"_);_(@_)",     // 42
    L"_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)",            // 43
    L"_(\"$\"* #,##0.00_);_(\"$\"* (#,##0.00);_(\"$\"* \"-\"??_);_(@_)", // 44
    L"mm:ss",                                                        // 45
    L"[h]:mm:ss",                                                    // 46
    L"mm:ss.0",                                                      // 47
    L"##0.0E+0",                                                     // 48
    L"@",                                                            // 49
};

}  // namespace

// Returns a pointer into the table of string literals, so the text lives for the whole program and
// the caller never frees it.
const wchar_t* XlsBuiltInNumberFormat(unsigned index)
{
    // An index of 50 or more gets the same empty text as an unnamed entry, so callers cannot tell
    // the two apart.
    return index < 50 ? kBuiltInFormats[index] : L"";
}

// Inverse of XlsBuiltInNumberFormat for the named entries: L"0.00%" gives 10.
int XlsBuiltInNumberFormatIndex(std::wstring_view text)
{
    // Needed before the loop, since the empty entries 23 to 36 would otherwise match an empty text
    // and return 23.
    if (text.empty()) return -1;
    // Exact, case-sensitive comparison, with the first match winning: L"m/d/yyyy" does not match
    // entry 14, L"M/D/YYYY".
    for (unsigned i = 0; i < 50; ++i)
        if (text == kBuiltInFormats[i]) return static_cast<int>(i);
    // Any text that differs from every entry, even only in case or spacing, ends here.
    return -1;
}
