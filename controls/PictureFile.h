// Pictures from files for the grid cells: loaded from a local file only (no addresses), and
// turned into a bitmap of a given size with transparent parts on white.
#pragma once

#include <wx/bitmap.h>
#include <wx/image.h>

#include <filesystem>

// An invalid image when the path is not a readable picture file; size (when asked) its pixels.
wxImage LoadPictureFile(const std::filesystem::path& path, wxSize* size = nullptr);
// An invalid bitmap for an invalid image or a size below 1 x 1.
wxBitmap CreateBitmapFromPicture(const wxImage& picture, int width, int height);
