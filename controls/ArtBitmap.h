// The embedded art as images and bitmaps, by name ("background_141") or by the number the
// pages know a bitmap by (141). A missing picture gives an invalid image or bitmap. GUI thread only.
#pragma once

#include <wx/bitmap.h>
#include <wx/image.h>

#include <string>
#include <string_view>

std::string ArtNameForId(unsigned id);
wxImage LoadArtImage(std::string_view name);
wxBitmap LoadArtBitmap(std::string_view name);
wxBitmap LoadArtBitmap(unsigned id);
