/*
 * Checks the background layout rules. BackgroundPieces turns a client size and a bitmap size into
 * an ordered list of pieces, each a white fill, a one-to-one copy or a stretch, with a destination
 * and a source rectangle. CenterBitmap places a bitmap inside a rectangle. The tests pin exact
 * layouts, the one-to-one case at the bitmap's own size, how the stretched band meets the corner,
 * which pieces drop out as the client shrinks, empty inputs, and reads kept inside small bitmaps.
 */
#include "controls/BackgroundRules.h"

#include <gtest/gtest.h>

using namespace background;

namespace {

// Bitmap width and height used by most tests; the one-to-one test passes them as the client size
// too.
constexpr int W = 847, H = 504;

// Returns the first piece with that kind and source rectangle, or null; the pointer is only valid
// while the vector it points into lives.
const Piece* Find(const std::vector<Piece>& pieces, PieceKind kind, Rect source)
{
    for (const Piece& p : pieces)
        if (p.kind == kind && p.source == source)
            return &p;
    return nullptr;
}

} // namespace

TEST(BackgroundRules, PiecesAt1000By700)
{
    const std::vector<Piece> pieces = BackgroundPieces(1000, 700, W, H);
    // Each entry is kind, destination, source, and the vector comparison is order-sensitive.
    // Traced: the band stretches to 1000 - 700 = 300 and so ends at x 750, where the 250-wide
    // corner starts. The left panel grows to 700 - 60 - 150 = 490, and the bottom strip spans 1000
    // - 200 = 800 at y 700 - 20.
    const std::vector<Piece> expected = {
        {PieceKind::FillWhite, {200, 60, 550, 620}, {}},
        {PieceKind::FillWhite, {750, 250, 250, 430}, {}},
        {PieceKind::Stretch, {450, 0, 300, 60}, {450, 0, 97, 60}},       // band 97 -> 300
        {PieceKind::Copy, {750, 0, 250, 250}, {597, 0, 250, 250}},
        {PieceKind::Stretch, {0, 60, 200, 490}, {0, 60, 200, 294}},      // panel 294 -> 490
        {PieceKind::Stretch, {200, 680, 800, 20}, {200, 484, 647, 20}},
        {PieceKind::Copy, {0, 550, 200, 150}, {0, 354, 200, 150}},
        {PieceKind::Copy, {0, 0, 450, 60}, {0, 0, 450, 60}},
    };
    EXPECT_EQ(pieces, expected);
}

TEST(BackgroundRules, PiecesAtTheBitmapsOwnSizeAreOneToOne)
{
    // Every copied or stretched piece lands where it came from, except the band, which runs on
    // under the corner piece painted after it.
    for (const Piece& p : BackgroundPieces(W, H, W, H)) {
        if (p.kind == PieceKind::FillWhite || p.source == Rect{450, 0, 97, 60})
            continue;
        EXPECT_EQ(p.dest, p.source);
    }
}

TEST(BackgroundRules, BandEndsWhereTheCornerBegins)
{
    // 701 is the narrowest width that still leaves a band one pixel wide, and 847 is the bitmap's
    // own width.
    for (int w : {701, 847, 1000, 1920}) {
        const std::vector<Piece> pieces = BackgroundPieces(w, 700, W, H);
        const Piece* band = Find(pieces, PieceKind::Stretch, {450, 0, 97, 60});
        const Piece* corner = Find(pieces, PieceKind::Copy, {597, 0, 250, 250});
        ASSERT_NE(band, nullptr);
        ASSERT_NE(corner, nullptr);
        EXPECT_EQ(band->dest.x + band->dest.width, corner->dest.x) << w;
    }
}

TEST(BackgroundRules, NarrowClientsDropPiecesInsteadOfMirroringThem)
{
    struct Case {
        int w, h;
        bool band, panel, strip;
    } cases[] = {
        {700, 600, false, true, true},    // band width exactly 0
        {699, 600, false, true, true},    // band width -1 in plain arithmetic
        {320, 200, false, false, true},   // panel height -10
        {200, 100, false, false, false},  // strip width 0
        {701, 211, true, true, true},
    };
    // A size worked out as zero or less must remove the piece, not give it a reversed rectangle.
    // The inner loop requires every destination to be at least one pixel each way, while the
    // top-left banner stays at any size.
    for (const Case& c : cases) {
        const std::vector<Piece> pieces = BackgroundPieces(c.w, c.h, W, H);
        EXPECT_EQ(Find(pieces, PieceKind::Stretch, {450, 0, 97, 60}) != nullptr, c.band) << c.w << "x" << c.h;
        EXPECT_EQ(Find(pieces, PieceKind::Stretch, {0, 60, 200, 294}) != nullptr, c.panel) << c.w << "x" << c.h;
        EXPECT_EQ(Find(pieces, PieceKind::Stretch, {200, 484, 647, 20}) != nullptr, c.strip) << c.w << "x" << c.h;
        for (const Piece& p : pieces) {
            EXPECT_GT(p.dest.width, 0);
            EXPECT_GT(p.dest.height, 0);
        }
        // The corners and the banner are copied whatever the size (cut by the window).
        EXPECT_NE(Find(pieces, PieceKind::Copy, {0, 0, 450, 60}), nullptr);
    }
}

TEST(BackgroundRules, EmptyBitmapOrClientGivesNothing)
{
    // A zero or negative client dimension, or an empty bitmap, each produce no pieces at all.
    EXPECT_TRUE(BackgroundPieces(0, 700, W, H).empty());
    EXPECT_TRUE(BackgroundPieces(1000, -5, W, H).empty());
    EXPECT_TRUE(BackgroundPieces(1000, 700, 0, 0).empty());
}

TEST(BackgroundRules, SmallBitmapKeepsEveryReadInside)
{
    // A bitmap smaller than the frame it should hold: no piece reads outside it.
    for (auto [bw, bh] : {std::pair{100, 80}, std::pair{300, 300}, std::pair{847, 504}}) {
        // The same client is used against smaller bitmaps; white fills carry no source, so they
        // are skipped.
        for (const Piece& p : BackgroundPieces(1000, 700, bw, bh)) {
            if (p.kind == PieceKind::FillWhite)
                continue;
            EXPECT_GE(p.source.x, 0);
            EXPECT_GE(p.source.y, 0);
            EXPECT_LE(p.source.x + p.source.width, bw);
            EXPECT_LE(p.source.y + p.source.height, bh);
            EXPECT_FALSE(p.source.Empty());
        }
    }
}

TEST(BackgroundRules, CenterBitmapTable)
{
    struct Case {
        int bw, bh, left, top, right, bottom;
        bool stretch;
        Rect dest;
        bool scaled;
    } cases[] = {
        {100, 50, 0, 0, 50, 50, true, {0, 12, 50, 25}, true},       // wide bitmap shrunk and scaled
        {100, 50, 0, 0, 50, 50, false, {0, 12, 50, 25}, false},     // shrunk but only cut
        {40, 20, 0, 0, 100, 100, true, {30, 40, 40, 20}, false},    // fits: unscaled, centred
        {40, 20, 10, 10, 110, 110, false, {40, 50, 40, 20}, false},
        {50, 200, 0, 0, 100, 100, true, {37, 0, 25, 100}, true},    // tall bitmap
        {300, 300, 0, 0, 100, 50, true, {25, 0, 50, 50}, true},     // both steps
        {0, 0, 0, 0, 100, 100, true, {0, 0, 0, 0}, false},          // empty bitmap
        {10, 10, 50, 50, 40, 40, true, {50, 50, 0, 0}, false},      // inverted rectangle
    };
    // Traced: a 100x50 bitmap in a 50x50 box keeps its ratio at 50x25, top (50 - 25) / 2 = 12. A
    // 50x200 one in 100x100 becomes 25x100 at x (100 - 25) / 2 = 37. The destination is the same
    // whether stretch is asked or not, and scaled is true only when stretch was asked and the
    // bitmap had to shrink.
    for (const Case& c : cases) {
        Placement p = CenterBitmap(c.bw, c.bh, c.left, c.top, c.right, c.bottom, c.stretch);
        EXPECT_EQ(p.dest, c.dest) << c.bw << "x" << c.bh;
        EXPECT_EQ(p.stretch, c.scaled) << c.bw << "x" << c.bh;
    }
}
