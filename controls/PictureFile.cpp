/*
 * Loads a picture from a local file using the toolkit's format detection, then scales it into a
 * bitmap of the requested size with any transparency flattened onto white.
 */
#include "controls/PictureFile.h"

#include "controls/WxFileNames.h"

#include <wx/log.h>

#include <system_error>

wxImage LoadPictureFile(const std::filesystem::path& path, wxSize* size)
{
    if (size)
        *size = wxSize(0, 0);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return wxImage();
    // Silences the toolkit's error log, so an unreadable file just yields an invalid image.
    wxLogNull quiet;
    wxImage image;
    if (!image.LoadFile(WxPathName(path), wxBITMAP_TYPE_ANY) || !image.IsOk())
        return wxImage();
    if (size)
        *size = image.GetSize();
    return image;
}

wxBitmap CreateBitmapFromPicture(const wxImage& picture, int width, int height)
{
    if (!picture.IsOk() || width < 1 || height < 1)
        return wxBitmap();
    wxImage scaled = picture.Scale(width, height, wxIMAGE_QUALITY_HIGH);
    // Transparent parts show white.
    if (scaled.HasMask())
        scaled.InitAlpha();
    if (scaled.HasAlpha()) {
        unsigned char* rgb = scaled.GetData();
        const unsigned char* alpha = scaled.GetAlpha();
        const long count = long(width) * height;
        for (long i = 0; i < count; ++i) {
            // Blends each channel over white. Example: alpha 128 turns a red of 200 into (200*128
            // + 255*127)/255 = 227.
            const unsigned a = alpha[i];
            for (int c = 0; c < 3; ++c)
                rgb[3 * i + c] = (unsigned char)((rgb[3 * i + c] * a + 255 * (255 - a)) / 255);
        }
        scaled.ClearAlpha();
    }
    return wxBitmap(scaled);
}
