// The dialogs are laid out in dialog units with one fixed conversion, taken from their 9-point
// font: an average character about 7 pixels wide and 14 pixels high, so four horizontal units
// (and eight vertical ones) make seven (and fourteen) pixels.
#pragma once

constexpr int DialogUnitsX(int units) { return units * 7 / 4; }
constexpr int DialogUnitsY(int units) { return units * 14 / 8; }
