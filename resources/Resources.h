// The application's embedded art: PNG bytes by name (the file name under resources/art without
// ".png"). An unknown name gives an empty span.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

std::span<const unsigned char> VxResourcePng(std::string_view name);
