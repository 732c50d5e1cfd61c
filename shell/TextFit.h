// Text made to fit its place on screen, measured by any measurer: a path shortened in its
// middle for a one-line caption, and a tip's text broken into lines that stay on the screen.
#pragma once

#include <string>
#include <string_view>

#include "controls/grid/core/GridCanvas.h"

namespace vxfit {

// The text whole when it fits the width; else as much of its start and its end as fits with
// "..." between them. The end (where a path holds the file's name) keeps the larger share;
// at least "..." stays.
std::wstring MiddleEllipsis(std::wstring_view text, int width, ITextMeasurer& measure);

// The text in lines no wider than the width, joined by line feeds: broken at blanks where it
// can; a word wider than the width alone (a long path) is broken inside, after its last "/"
// that fits where it has one. The text's own line breaks stay.
std::wstring WrapLines(std::wstring_view text, int width, ITextMeasurer& measure);

// How wide a tip's lines may be on a screen of that width: 600 pixels, less on a narrow
// screen, so that the tip with its frame fits on one side of the pointer wherever it is.
int TipLineWidth(int screenWidth);

struct TipBox {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const TipBox&) const = default;
};
// Where a tip of that size goes for the pointer at (x, y) on a screen: below and right of the
// pointer; left of its right edge where it would pass the screen's right edge, and above the
// pointer where it would pass the bottom; never past the screen's left or top edge.
TipBox PlaceTip(int pointerX, int pointerY, int width, int height, const TipBox& screen);

}  // namespace vxfit
