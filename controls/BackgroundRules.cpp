#include "controls/BackgroundRules.h"

#include <algorithm>
#include <cstdint>

namespace background {

namespace {

// Cuts a copy to the part whose source lies inside the bitmap, moving the destination with it.
void AddCopy(std::vector<Piece>& pieces, Rect dest, Rect source, int bitmapWidth, int bitmapHeight)
{
    if (source.x < 0) {
        dest.x -= source.x;
        source.width += source.x;
        source.x = 0;
    }
    if (source.y < 0) {
        dest.y -= source.y;
        source.height += source.y;
        source.y = 0;
    }
    source.width = std::min(source.width, bitmapWidth - source.x);
    source.height = std::min(source.height, bitmapHeight - source.y);
    if (source.Empty())
        return;
    dest.width = source.width;
    dest.height = source.height;
    pieces.push_back({PieceKind::Copy, dest, source});
}

void AddStretch(std::vector<Piece>& pieces, Rect dest, Rect source, int bitmapWidth, int bitmapHeight)
{
    // Both sizes must be positive and the source wholly inside the bitmap; a negative size
    // would mirror the piece.
    if (dest.Empty() || source.Empty() || source.x < 0 || source.y < 0 ||
        source.x + source.width > bitmapWidth || source.y + source.height > bitmapHeight)
        return;
    pieces.push_back({PieceKind::Stretch, dest, source});
}

void AddFill(std::vector<Piece>& pieces, int left, int top, int right, int bottom)
{
    Rect dest{left, top, right - left, bottom - top};
    if (!dest.Empty())
        pieces.push_back({PieceKind::FillWhite, dest, {}});
}

} // namespace

std::vector<Piece> BackgroundPieces(int w, int h, int W, int H)
{
    std::vector<Piece> pieces;
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0)
        return pieces;
    AddFill(pieces, 200, 60, w - 250, h - 20);                                   // working area
    AddFill(pieces, w - 250, 250, w, h - 20);                                    // below the corner
    AddStretch(pieces, {450, 0, w - 700, 60}, {450, 0, W - 750, 60}, W, H);      // top band
    AddCopy(pieces, {w - 250, 0, 250, 250}, {W - 250, 0, 250, 250}, W, H);       // top-right corner
    AddStretch(pieces, {0, 60, 200, h - 210}, {0, 60, 200, H - 210}, W, H);      // left panel
    AddStretch(pieces, {200, h - 20, w - 200, 20}, {200, H - 20, W - 200, 20}, W, H);  // bottom strip
    AddCopy(pieces, {0, h - 150, 200, 150}, {0, H - 150, 200, 150}, W, H);       // bottom-left corner
    AddCopy(pieces, {0, 0, 450, 60}, {0, 0, 450, 60}, W, H);                     // top-left banner
    return pieces;
}

Placement CenterBitmap(int bitmapWidth, int bitmapHeight, int left, int top, int right, int bottom, bool stretch)
{
    Placement placement;
    const std::int64_t rectWidth = std::int64_t(right) - left;
    const std::int64_t rectHeight = std::int64_t(bottom) - top;
    if (bitmapWidth <= 0 || bitmapHeight <= 0 || rectWidth <= 0 || rectHeight <= 0) {
        placement.dest = {left, top, 0, 0};
        return placement;
    }
    std::int64_t width = bitmapWidth, height = bitmapHeight;
    bool shrunk = false;
    if (width > rectWidth) {
        height = height * rectWidth / width;
        width = rectWidth;
        shrunk = true;
    }
    if (height > rectHeight) {
        width = height > 0 ? width * rectHeight / height : 0;
        height = rectHeight;
        shrunk = true;
    }
    const std::int64_t x = (std::int64_t(right) - width + left) / 2;
    const std::int64_t y = (std::int64_t(top) - height + bottom) / 2;
    placement.dest = {int(x), int(y), int(width), int(height)};
    placement.stretch = stretch && shrunk;
    return placement;
}

} // namespace background
