// Text in a rectangle by the cell's format flags: horizontal alignment, vertical centring of
// single lines, word breaking, an ellipsis at the end of a line that does not fit, clipping to
// the rectangle. "&" is always an ordinary character. The line layout is separate from the
// drawing so it can be checked with any measurer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "controls/grid/core/GridCanvas.h"

struct FormattedLine {
    std::wstring text;
    int x = 0;  // left of the line
    int y = 0;  // top of the line
    int width = 0;
};

struct FormattedLayout {
    std::vector<FormattedLine> lines;
    CRect bounds;  // the rectangle the lines cover
};

FormattedLayout LayoutFormattedText(std::wstring_view text, const CRect& rc, unsigned format, ITextMeasurer& measure);

// Draws the text (or with DT_CALCRECT only computes it) and returns the height of the text;
// with DT_CALCRECT rc becomes the rectangle the text covers.
int DrawFormattedText(IGridCanvas& canvas, std::wstring_view text, CRect& rc, unsigned format);

// A number as a spreadsheet shows it in a width: the whole text when it fits on one line,
// else the width filled with '#' marks (none when not even one fits). A number is never
// shown with some of its digits.
std::wstring FitNumberText(std::wstring text, int width, ITextMeasurer& measure);
