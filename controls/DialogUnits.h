// The dialogs are laid out in dialog units of their 8-point font: one fixed conversion, four
// horizontal units to six pixels and eight vertical units to thirteen pixels.
#pragma once

constexpr int DialogUnitsX(int units) { return units * 6 / 4; }
constexpr int DialogUnitsY(int units) { return units * 13 / 8; }
