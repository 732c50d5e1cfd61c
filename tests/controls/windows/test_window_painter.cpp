// The background painter and the picture helpers on real bitmaps.
#include "WxTestEnvironment.h"

#include "controls/ArtBitmap.h"
#include "controls/CExcelIMageDC.h"
#include "controls/PictureFile.h"

#include <wx/dcmemory.h>

namespace {

class WindowPainter : public ::testing::Test {
protected:
    void SetUp() override { VX_REQUIRE_DISPLAY(); }
};

// Converts the whole bitmap for each call, which is acceptable for the few pixels these tests
// read.
wxColour At(const wxBitmap& bitmap, int x, int y)
{
    wxImage image = bitmap.ConvertToImage();
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

wxBitmap Filled(int w, int h, const wxColour& colour)
{
    wxBitmap bitmap(w, h, 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(colour));
    dc.Clear();
    // Deselecting the bitmap releases it from the DC before it is returned and drawn or read
    // elsewhere.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

} // namespace

TEST_F(WindowPainter, ArtIsEmbeddedAtItsSizes)
{
    struct Case {
        unsigned id;
        int w, h;
    } cases[] = {{141, 847, 504}, {200, 1262, 415}, {217, 145, 44}, {225, 145, 44}, {146, 24, 24}, {227, 24, 24}};
    for (const Case& c : cases) {
        wxBitmap bitmap = LoadArtBitmap(c.id);
        ASSERT_TRUE(bitmap.IsOk()) << c.id;
        EXPECT_EQ(bitmap.GetSize(), wxSize(c.w, c.h)) << c.id;
    }
    EXPECT_FALSE(LoadArtBitmap(9999u).IsOk());
}

TEST_F(WindowPainter, BackgroundCoversTheClientAreaPieceByPiece)
{
    // Magenta marks unpainted pixels. The loop below samples every 7th pixel in both directions,
    // which gives 143 by 100 samples.
    wxBitmap target = Filled(1000, 700, wxColour(255, 0, 255));
    wxMemoryDC dc(target);
    CExcelIMageDC painter;
    EXPECT_TRUE(painter.PaintBackground(141, dc, wxRect(0, 0, 1000, 700)));
    // The width reported is the art's width, 847, not the 1000-pixel target's.
    EXPECT_EQ(painter.GetWidth(), 847);
    dc.SelectObject(wxNullBitmap);
    // No spot is left unpainted.
    wxImage image = target.ConvertToImage();
    int unpainted = 0;
    for (int y = 0; y < 700; y += 7)
        for (int x = 0; x < 1000; x += 7)
            if (image.GetRed(x, y) == 255 && image.GetGreen(x, y) == 0 && image.GetBlue(x, y) == 255)
                ++unpainted;
    EXPECT_EQ(unpainted, 0);
    // The fixed pieces keep their pixels: the banner's corner and the bottom-left corner.
    wxBitmap art = LoadArtBitmap(141u);
    EXPECT_EQ(At(target, 5, 5), At(art, 5, 5));
    // Bottom-aligned: target y = 640 matches art y = 444, both 60 pixels above their bottom edges.
    EXPECT_EQ(At(target, 100, 700 - 60), At(art, 100, 504 - 60));
    // Right-aligned: target x = 990 matches art x = 837, both 10 pixels in from their right edges.
    EXPECT_EQ(At(target, 1000 - 10, 100), At(art, 847 - 10, 100));
}

TEST_F(WindowPainter, MissingBitmapPaintsNothingAndSaysSo)
{
    wxBitmap target = Filled(300, 200, *wxRED);
    wxMemoryDC dc(target);
    CExcelIMageDC painter;
    // A missing art id still answers true, but it reports zero size, and Draw also answers true.
    EXPECT_TRUE(painter.PaintBackground(9999, dc, wxRect(0, 0, 300, 200)));
    EXPECT_EQ(painter.GetWidth(), 0);
    EXPECT_EQ(painter.GetHeight(), 0);
    EXPECT_TRUE(painter.Draw(dc, 0, 0, 10, 10, 0, 0));
    dc.SelectObject(wxNullBitmap);
}

TEST_F(WindowPainter, CentredBitmapIsShrunkAndScaled)
{
    wxBitmap picture = Filled(100, 50, *wxBLUE);
    wxBitmap target = Filled(50, 50, *wxWHITE);
    wxMemoryDC dc(target);
    wxRect where = DrawBitmapCentered(dc, picture, 0, 0, 50, 50, true);
    dc.SelectObject(wxNullBitmap);
    // A 100x50 picture fitted into 50x50 is scaled by half, to 50x25, and centred vertically at
    // (50 - 25) / 2 = 12.
    EXPECT_EQ(where, wxRect(0, 12, 50, 25));
    EXPECT_EQ(At(target, 25, 25), *wxBLUE);
    EXPECT_EQ(At(target, 25, 5), *wxWHITE);
    EXPECT_EQ(At(target, 25, 40), *wxWHITE);

    wxMemoryDC again(target);
    // An empty bitmap gives an empty rectangle, and a negative width gives zero width.
    EXPECT_EQ(DrawBitmapCentered(again, wxBitmap(), 0, 0, 50, 50, true), wxRect(0, 0, 0, 0));
    EXPECT_EQ(DrawBitmapCentered(again, picture, 0, 0, -10, 50, true).width, 0);
    again.SelectObject(wxNullBitmap);
}

TEST_F(WindowPainter, PicturesComeFromLocalFilesOnly)
{
    const std::filesystem::path file = wxtest::ShotPath("picture_source");
    wxImage source(8, 4);
    source.SetRGB(wxRect(0, 0, 8, 4), 200, 0, 0);
    // The left half is opaque red at 200 and the right half has alpha 0.
    source.InitAlpha();
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 4; ++y)
            source.SetAlpha(x, y, x < 4 ? 255 : 0);   // right half transparent
    ASSERT_TRUE(source.SaveFile(file.string(), wxBITMAP_TYPE_PNG));

    wxSize size;
    wxImage loaded = LoadPictureFile(file, &size);
    ASSERT_TRUE(loaded.IsOk());
    EXPECT_EQ(size, wxSize(8, 4));
    wxBitmap bitmap = CreateBitmapFromPicture(loaded, 16, 8);
    ASSERT_TRUE(bitmap.IsOk());
    EXPECT_EQ(bitmap.GetSize(), wxSize(16, 8));
    EXPECT_EQ(At(bitmap, 2, 4), wxColour(200, 0, 0));
    // (14, 4) comes from the transparent half after the picture is scaled to 16x8.
    EXPECT_EQ(At(bitmap, 14, 4), *wxWHITE);   // transparent parts on white

    EXPECT_FALSE(LoadPictureFile("https://www.vexmora.example/picture.png", &size).IsOk());
    // A rejected address also resets the reported size to 0x0.
    EXPECT_EQ(size, wxSize(0, 0));
    EXPECT_FALSE(LoadPictureFile(file.parent_path()).IsOk());                 // a folder
    EXPECT_FALSE(LoadPictureFile(file.parent_path() / "missing.png").IsOk());
    // A zero target width gives an invalid bitmap.
    EXPECT_FALSE(CreateBitmapFromPicture(loaded, 0, 8).IsOk());
    EXPECT_FALSE(CreateBitmapFromPicture(wxImage(), 8, 8).IsOk());
}
