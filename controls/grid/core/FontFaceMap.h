// Workbooks name Windows fonts; this desktop has metric-compatible or look-alike families
// instead. Used by the grid and by every other view that shows workbook fonts.
#pragma once

#include <string>

// The family to ask the font system for when a workbook or the grid names `face`.
// Names without a known stand-in come back unchanged.
std::wstring VxMapFontFace(const std::wstring& face);
