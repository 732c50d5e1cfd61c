/*
 * Maps a face name to the family to request. The name is lower-cased and compared whole against a
 * fixed table, and the first match gives the family. A name with no match comes back as given, in
 * its original case.
 */
#include "controls/grid/core/FontFaceMap.h"

#include <algorithm>
#include <cwctype>
#include <utility>

std::wstring VxMapFontFace(const std::wstring& face)
{
    std::wstring key = face;
    // towlower makes the match case-insensitive.
    std::transform(key.begin(), key.end(), key.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    // An empty face name also gets a family. "ms shell dlg" and "ms shell dlg 2" map differently,
    // so entries are whole names, not prefixes.
    static const std::pair<const wchar_t*, const wchar_t*> kMap[] = {
        {L"arial", L"Liberation Sans"},
        {L"helvetica", L"Liberation Sans"},
        {L"ms sans serif", L"Liberation Sans"},
        {L"microsoft sans serif", L"Liberation Sans"},
        {L"ms shell dlg", L"Liberation Sans"},
        {L"ms shell dlg 2", L"DejaVu Sans"},
        {L"calibri", L"Liberation Sans"},
        {L"arial narrow", L"Liberation Sans Narrow"},
        {L"verdana", L"DejaVu Sans"},
        {L"tahoma", L"DejaVu Sans"},
        {L"segoe ui", L"DejaVu Sans"},
        {L"times new roman", L"Liberation Serif"},
        {L"times", L"Liberation Serif"},
        {L"cambria", L"Liberation Serif"},
        {L"courier new", L"Liberation Mono"},
        {L"courier", L"Liberation Mono"},
        {L"consolas", L"DejaVu Sans Mono"},
        {L"", L"Liberation Sans"},
    };
    for (const auto& [from, to] : kMap)
        if (key == from)
            return to;
    return face;
}
