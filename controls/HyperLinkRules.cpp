/*
 * Works out, without the toolkit, how a link label sizes itself, which state it shows and where it
 * paints. FitSize and PlanPaint read the same icon flags, three bits per state. StateOf picks the
 * state that PlanPaint turns into colours and positions. PressTracker keeps the mouse state
 * between events and decides, on each release, whether that release follows the link.
 */
#include "controls/HyperLinkRules.h"

#include <algorithm>

namespace hyperlink {

Size FitSize(int textWidth, int textHeight, unsigned iconFlags, bool leftSpace)
{
    // With no has-icon bit the link keeps its given size. Example with the default flags 0x333
    // (left icons only) and text 100 x 14: height rises to 18 and width is 100 + 2 + 19 = 121.
    if (!(iconFlags & (kNormalIcon | kHoverIcon | kPressedIcon)))
        return {};
    Size size;
    size.height = std::max(textHeight + 2, 18);
    size.width = textWidth + 2;
    if ((iconFlags & (kNormalLeft | kHoverLeft | kPressedLeft)) || leftSpace)
        size.width += 19;
    if (iconFlags & (kNormalRight | kHoverRight | kPressedRight))
        size.width += 19;
    return size;
}

State StateOf(bool disabled, bool hover, bool pressed)
{
    if (disabled)
        return State::Disabled;
    if (hover && pressed)
        return State::Pressed;
    if (hover)
        return State::Hover;
    return State::Normal;
}

PaintPlan PlanPaint(State state, const Colours& colours, unsigned iconFlags, bool hasStateIcon,
                    bool leftSpace, bool underlineNormal, int windowHeight, int textWidth,
                    int textHeight)
{
    PaintPlan plan;
    plan.state = state;
    plan.textX = leftSpace ? kLeftSpace : 1;
    // Icon and text are centred vertically with one extra pixel down. Example: window 24 high and
    // text 14 high give iconY 5, textY 6 and the underline at 20.
    plan.iconY = (windowHeight - kIconSize) / 2 + 1;
    plan.textY = (windowHeight - textHeight) / 2 + 1;
    plan.underlineY = plan.textY + textHeight;

    unsigned hasBit = 0, leftBit = 0, rightBit = 0;
    switch (state) {
    case State::Disabled:
        plan.textColour = kDisabledColour;
        // Disabled sets no icon bits, so hasBit stays 0 and no icon side is chosen below.
        plan.underlineColour = 0x000000;
        break;
    case State::Hover:
        plan.textColour = plan.underlineColour = colours.hover;
        hasBit = kHoverIcon, leftBit = kHoverLeft, rightBit = kHoverRight;
        break;
    case State::Pressed:
        plan.textColour = plan.underlineColour = colours.pressed;
        hasBit = kPressedIcon, leftBit = kPressedLeft, rightBit = kPressedRight;
        break;
    case State::Normal:
        plan.textColour = colours.normal;
        plan.underlineColour = underlineNormal ? colours.normal : colours.background;
        hasBit = kNormalIcon, leftBit = kNormalLeft, rightBit = kNormalRight;
        break;
    }
    bool left = false, right = false;
    if (hasStateIcon && (iconFlags & hasBit)) {
        left = (iconFlags & leftBit) != 0;
        right = (iconFlags & rightBit) != 0;
    }
    // A left icon for the current state moves the text to kLeftSpace. The right icon then sits 3
    // pixels past the end of the text.
    if (left)
        plan.textX = kLeftSpace;
    plan.leftIconX = 1;
    plan.rightIconX = plan.textX + textWidth + 3;
    plan.iconSide = left && right ? IconSide::Both : left ? IconSide::Left : right ? IconSide::Right : IconSide::None;
    return plan;
}

void PressTracker::Enter(bool buttonHeld)
{
    if (m_bHover)
        return;
    m_bHover = true;
    m_bPressed = buttonHeld;
    // A press that began somewhere else never makes a click here.
    m_bPressBegan = false;
    m_bSecondOfDouble = false;
}

void PressTracker::Leave()
{
    m_bHover = false;
    m_bPressed = false;
    m_bPressBegan = false;
    m_bSecondOfDouble = false;
}

void PressTracker::Down()
{
    m_bPressed = true;
    m_bPressBegan = true;
    m_bSecondOfDouble = false;
}

void PressTracker::DoubleClick()
{
    m_bPressed = true;
    m_bPressBegan = true;
    m_bSecondOfDouble = true;
}

bool PressTracker::Up(bool inside)
{
    // Example: a down, then a double click, then an up over the link gives no click, because the
    // double click marked this as the second press.
    const bool click = m_bPressBegan && inside && !m_bSecondOfDouble;
    m_bPressed = false;
    m_bPressBegan = false;
    m_bSecondOfDouble = false;
    return click;
}

} // namespace hyperlink
