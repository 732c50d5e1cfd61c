#include "controls/HyperLinkRules.h"

#include <gtest/gtest.h>

using namespace hyperlink;

TEST(HyperLinkRules, ColoursAreBlueRedPurpleInTheirByteOrder)
{
    // 0x00BBGGRR: blue in the third byte, red in the low byte.
    EXPECT_EQ(VxBlue(kNormalColour), 0xFFu);
    EXPECT_EQ(VxRed(kNormalColour), 0u);
    EXPECT_EQ(VxRed(kHoverColour), 0xFFu);
    EXPECT_EQ(VxBlue(kHoverColour), 0u);
    EXPECT_EQ(VxRed(kPressedColour), 0xC8u);
    EXPECT_EQ(VxGreen(kPressedColour), 0x00u);
    EXPECT_EQ(VxBlue(kPressedColour), 0xE1u);
    EXPECT_EQ(VxRgb(0xC8, 0, 0xE1), kPressedColour);
}

TEST(HyperLinkRules, FitSizeTable)
{
    struct Case {
        int textWidth, textHeight;
        unsigned flags;
        bool leftSpace;
        Size expected;
    } cases[] = {
        {100, 14, kDefaultIconFlags, false, {121, 18}},      // left icons configured: + 19
        {100, 20, kDefaultIconFlags, false, {121, 22}},      // taller text: height + 2
        {100, 14, 0x000, false, {0, 0}},                     // no icon at all: keeps its size
        {100, 14, 0x222, false, {0, 0}},                     // side bits without any icon bit
        {100, 14, 0x001, false, {102, 18}},                  // an icon without a side
        {100, 14, 0x001, true, {121, 18}},                   // left space reserved
        {100, 14, 0x100 | 0x400, false, {121, 18}},          // pressed icon on the right
        {100, 14, 0x010 | 0x020 | 0x004, false, {140, 18}},  // a left and a right icon
        {0, 0, kDefaultIconFlags, false, {21, 18}},          // empty text
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FitSize(c.textWidth, c.textHeight, c.flags, c.leftSpace), c.expected)
            << std::hex << c.flags << " left space " << c.leftSpace;
    }
}

TEST(HyperLinkRules, StateOfTable)
{
    EXPECT_EQ(StateOf(false, false, false), State::Normal);
    EXPECT_EQ(StateOf(false, true, false), State::Hover);
    EXPECT_EQ(StateOf(false, true, true), State::Pressed);
    EXPECT_EQ(StateOf(false, false, true), State::Normal);   // pressed only counts while over it
    EXPECT_EQ(StateOf(true, true, true), State::Disabled);
}

TEST(HyperLinkRules, PaintPlanColoursPerState)
{
    const Colours colours;
    struct Case {
        State state;
        bool underlineNormal;
        VxColorRef text, underline;
    } cases[] = {
        {State::Normal, false, kNormalColour, kBackgroundColour},   // underline invisible on white
        {State::Normal, true, kNormalColour, kNormalColour},
        {State::Hover, false, kHoverColour, kHoverColour},
        {State::Pressed, false, kPressedColour, kPressedColour},
        {State::Disabled, false, kDisabledColour, 0x000000},
    };
    for (const Case& c : cases) {
        PaintPlan plan = PlanPaint(c.state, colours, kDefaultIconFlags, false, false, c.underlineNormal, 18, 80, 14);
        EXPECT_EQ(plan.textColour, c.text) << int(c.state);
        EXPECT_EQ(plan.underlineColour, c.underline) << int(c.state);
    }
}

TEST(HyperLinkRules, PaintPlanPositions)
{
    const Colours colours;
    // Height 18, text 14 high: text and icon tops (18 - 14) / 2 + 1 and (18 - 16) / 2 + 1.
    PaintPlan plain = PlanPaint(State::Normal, colours, kDefaultIconFlags, false, false, false, 18, 80, 14);
    EXPECT_EQ(plain.textX, 1);
    EXPECT_EQ(plain.textY, 3);
    EXPECT_EQ(plain.iconY, 2);
    EXPECT_EQ(plain.underlineY, 17);
    EXPECT_EQ(plain.iconSide, IconSide::None);

    // A window lower than the icon: the division truncates toward zero.
    PaintPlan low = PlanPaint(State::Normal, colours, kDefaultIconFlags, false, false, false, 13, 80, 14);
    EXPECT_EQ(low.iconY, -1 + 1);
    EXPECT_EQ(low.textY, 0 + 1);

    PaintPlan space = PlanPaint(State::Normal, colours, kDefaultIconFlags, false, true, false, 18, 80, 14);
    EXPECT_EQ(space.textX, 20);

    PaintPlan left = PlanPaint(State::Hover, colours, kDefaultIconFlags, true, false, false, 18, 80, 14);
    EXPECT_EQ(left.iconSide, IconSide::Left);
    EXPECT_EQ(left.leftIconX, 1);
    EXPECT_EQ(left.textX, 20);

    PaintPlan right = PlanPaint(State::Normal, colours, 0x005, true, false, false, 18, 80, 14);
    EXPECT_EQ(right.iconSide, IconSide::Right);
    EXPECT_EQ(right.textX, 1);
    EXPECT_EQ(right.rightIconX, 1 + 80 + 3);

    // A disabled link shows no icon.
    PaintPlan off = PlanPaint(State::Disabled, colours, 0x777, true, false, false, 18, 80, 14);
    EXPECT_EQ(off.iconSide, IconSide::None);
}

TEST(HyperLinkRules, PressTrackerFollowsOnlyAPressThatBeganOnTheLink)
{
    struct Step {
        char what;   // E enter, e enter with the button held, L leave, D down, C double click, U up inside, u up outside
    };
    struct Case {
        const char* steps;
        int follows;
    } cases[] = {
        {"EDU", 1},         // a click
        {"EDUDCU", 1},      // a double click: down, up, down, double, up follows once
        {"EDUCU", 1},       // the same with no second down reported
        {"EDLU", 0},        // pressed, left, released elsewhere
        {"EDu", 0},         // released outside while the toolkit still reports to the link
        {"eU", 0},          // the press began somewhere else
        {"EU", 0},          // an up without a down
        {"EDUDU", 2},       // two separate clicks
        {"EDLEU", 0},       // left and came back: the press ended at the leave
    };
    for (const Case& c : cases) {
        PressTracker tracker;
        int follows = 0;
        for (const char* p = c.steps; *p; ++p) {
            switch (*p) {
            case 'E': tracker.Enter(false); break;
            case 'e': tracker.Enter(true); break;
            case 'L': tracker.Leave(); break;
            case 'D': tracker.Down(); break;
            case 'C': tracker.DoubleClick(); break;
            case 'U': follows += tracker.Up(true); break;
            case 'u': follows += tracker.Up(false); break;
            }
        }
        EXPECT_EQ(follows, c.follows) << c.steps;
        EXPECT_FALSE(tracker.Pressed()) << c.steps;
    }
}

TEST(HyperLinkRules, PressTrackerShowsAHeldButtonAsPressed)
{
    PressTracker tracker;
    tracker.Enter(true);
    EXPECT_TRUE(tracker.Hover());
    EXPECT_TRUE(tracker.Pressed());
    tracker.Leave();
    EXPECT_FALSE(tracker.Hover());
    EXPECT_FALSE(tracker.Pressed());
}
