#include "controls/ArtBitmap.h"

#include "resources/Resources.h"

#include <wx/mstream.h>

#include <map>

std::string ArtNameForId(unsigned id)
{
    switch (id) {
    case 141: return "background_141";
    case 200: return "dialog_200";
    case 217: return "banner_217";
    case 225: return "banner_225";
    default: return "button_" + std::to_string(id);
    }
}

wxImage LoadArtImage(std::string_view name)
{
    auto bytes = VxResourcePng(name);
    if (bytes.empty())
        return wxImage();
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    wxImage image;
    if (!image.LoadFile(stream, wxBITMAP_TYPE_PNG))
        return wxImage();
    return image;
}

wxBitmap LoadArtBitmap(std::string_view name)
{
    // Decoded once; bitmaps share their data, so each caller gets a cheap copy. The cache lives
    // as long as the process: its bitmaps must not be freed after the toolkit has shut down.
    static auto* cache = new std::map<std::string, wxBitmap, std::less<>>;
    auto it = cache->find(name);
    if (it == cache->end()) {
        wxImage image = LoadArtImage(name);
        it = cache->emplace(std::string(name), image.IsOk() ? wxBitmap(image) : wxBitmap()).first;
    }
    return it->second;
}

wxBitmap LoadArtBitmap(unsigned id)
{
    return LoadArtBitmap(ArtNameForId(id));
}
