// The toolkit-free geometry of the page background and of centred bitmaps.
#pragma once

#include <vector>

namespace background {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool Empty() const { return width <= 0 || height <= 0; }
    bool operator==(const Rect&) const = default;
};

enum class PieceKind { FillWhite, Copy, Stretch };

struct Piece {
    PieceKind kind = PieceKind::FillWhite;
    Rect dest;
    Rect source;   // unused for FillWhite
    bool operator==(const Piece&) const = default;
};

// The pieces that cut the page frame out of a width x height bitmap for a client area of
// clientWidth x clientHeight, in painting order (later pieces cover earlier ones). Sizes that
// come out negative are clamped to zero and empty pieces left out; an empty bitmap or client
// area gives no pieces.
std::vector<Piece> BackgroundPieces(int clientWidth, int clientHeight, int bitmapWidth, int bitmapHeight);

struct Placement {
    Rect dest;
    bool stretch = false;   // draw the whole bitmap scaled into dest; else copy its top-left
};

// Centres a bitmap in the rectangle (left, top, right, bottom), shrinking it to fit while
// keeping its proportions. Without stretch the shrunk size only cuts the copy.
Placement CenterBitmap(int bitmapWidth, int bitmapHeight, int left, int top, int right, int bottom, bool stretch);

} // namespace background
