// Colours as the pages state them: 0x00BBGGRR (red in the low byte), and their parts.
#pragma once

#include <cstdint>

using VxColorRef = std::uint32_t;

constexpr VxColorRef VxRgb(unsigned r, unsigned g, unsigned b)
{
    return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16);
}
constexpr unsigned VxRed(VxColorRef c) { return c & 0xFF; }
constexpr unsigned VxGreen(VxColorRef c) { return (c >> 8) & 0xFF; }
constexpr unsigned VxBlue(VxColorRef c) { return (c >> 16) & 0xFF; }
