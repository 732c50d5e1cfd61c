// The toolkit-free rules of the link labels: state colours, icon flags, the size a link fits
// itself to, where its icon, text and underline go, and how presses become one follow.
#pragma once

#include "controls/VxColorRef.h"

namespace hyperlink {

constexpr VxColorRef kNormalColour = 0xFF0000;   // blue
constexpr VxColorRef kHoverColour = 0x0000FF;    // red
constexpr VxColorRef kPressedColour = 0xE100C8;  // purple
constexpr VxColorRef kBackgroundColour = 0xFFFFFF;
constexpr VxColorRef kDisabledColour = 0x808080; // the button-shadow grey

// Icon flags: per state a has-icon bit, a left bit and a right bit.
constexpr unsigned kNormalIcon = 0x001, kNormalLeft = 0x002, kNormalRight = 0x004;
constexpr unsigned kHoverIcon = 0x010, kHoverLeft = 0x020, kHoverRight = 0x040;
constexpr unsigned kPressedIcon = 0x100, kPressedLeft = 0x200, kPressedRight = 0x400;
constexpr unsigned kDefaultIconFlags = 0x333;

constexpr int kIconSize = 16;
constexpr int kLeftSpace = 20;

enum class State { Normal, Hover, Pressed, Disabled };

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// The size a link takes at its first paint when any icon is configured; {0, 0} when it keeps
// the size its owner gave it.
Size FitSize(int textWidth, int textHeight, unsigned iconFlags, bool leftSpace);

// The state shown: disabled wins, then pressed (only while hovering), then hover.
State StateOf(bool disabled, bool hover, bool pressed);

enum class IconSide { None, Left, Right, Both };

// Everything one paint needs, in client coordinates.
struct PaintPlan {
    VxColorRef textColour = kNormalColour;
    VxColorRef underlineColour = kBackgroundColour;
    State state = State::Normal;
    IconSide iconSide = IconSide::None;  // for the state's icon, when it has one
    int textX = 1;
    int textY = 0;
    int iconY = 0;
    int leftIconX = 1;
    int rightIconX = 0;
    int underlineY = 0;                  // from textX to textX + text width
};

struct Colours {
    VxColorRef normal = kNormalColour;
    VxColorRef hover = kHoverColour;
    VxColorRef pressed = kPressedColour;
    VxColorRef background = kBackgroundColour;
};

PaintPlan PlanPaint(State state, const Colours& colours, unsigned iconFlags, bool hasStateIcon,
                    bool leftSpace, bool underlineNormal, int windowHeight, int textWidth,
                    int textHeight);

// Press tracking: a link follows only when the press began on it and the button comes up
// over it; the second press of a double click does not follow again.
class PressTracker {
public:
    void Enter(bool buttonHeld);   // the mouse came over the link
    void Leave();                  // the mouse left: any press ends
    void Down();
    void DoubleClick();
    // True when this release is a click that follows the link and notifies the owner.
    bool Up(bool inside);

    bool Hover() const { return m_bHover; }
    bool Pressed() const { return m_bPressed; }

private:
    bool m_bHover = false;
    bool m_bPressed = false;
    bool m_bPressBegan = false;
    bool m_bSecondOfDouble = false;
};

} // namespace hyperlink
