// The ink of a picture: the box of its dark pixels, as window tests measure drawn text.
#pragma once

#include <wx/gdicmn.h>
#include <wx/image.h>

#include <algorithm>

namespace vxtest {

// The box of the pixels inside area whose red, green and blue are all below darkerThan; empty
// when there are none.
inline wxRect InkBox(const wxImage& image, const wxRect& area, int darkerThan)
{
    int left = area.GetRight() + 1, top = area.GetBottom() + 1, right = -1, bottom = -1;
    for (int y = area.y; y <= area.GetBottom(); ++y)
        for (int x = area.x; x <= area.GetRight(); ++x)
            if (image.GetRed(x, y) < darkerThan && image.GetGreen(x, y) < darkerThan && image.GetBlue(x, y) < darkerThan) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? wxRect() : wxRect(wxPoint(left, top), wxPoint(right, bottom));
}

}  // namespace vxtest
