#include "controls/DialogUnits.h"
#include "controls/ProgressStep.h"

#include <gtest/gtest.h>

TEST(ProgressStep, StepAndWrapTable)
{
    struct Case {
        int position, lower, upper, step, expected;
    } cases[] = {
        {0, 0, 100, 10, 10},
        {90, 0, 100, 10, 100},
        {100, 0, 100, 10, 10},    // past the top: starts again from the bottom
        {95, 0, 100, 10, 5},
        {50, 20, 80, 40, 30},     // a range that does not start at 0
        {10, 0, 100, -20, 90},    // a backward step wraps from the top
        {5, 5, 5, 10, 5},         // an empty range stays put
        {2147483600, 0, 2147483647, 100, 53},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressStepIt(c.position, c.lower, c.upper, c.step), c.expected)
            << c.position << " + " << c.step;
}

TEST(ProgressStep, TenTicksFillTheBarAndTheEleventhStartsAgain)
{
    int position = 0;
    position = ProgressStepIt(position, 0, 100, 10);   // as the box is shown
    EXPECT_EQ(position, 10);
    for (int tick = 0; tick < 9; ++tick)
        position = ProgressStepIt(position, 0, 100, 10);
    EXPECT_EQ(position, 100);
    EXPECT_EQ(ProgressStepIt(position, 0, 100, 10), 10);
}

TEST(DialogUnits, OneFixedConversion)
{
    EXPECT_EQ(DialogUnitsX(265), 397);
    EXPECT_EQ(DialogUnitsY(111), 180);
    EXPECT_EQ(DialogUnitsX(50), 75);
    EXPECT_EQ(DialogUnitsY(14), 22);
    EXPECT_EQ(DialogUnitsX(0), 0);
}

TEST(ProgressFill, FillTable)
{
    struct Case {
        int lower, upper;
        long long position;
        int width, expected;
    } cases[] = {
        {0, 100, 0, 200, 0},
        {0, 100, 50, 200, 100},
        {0, 100, 100, 200, 200},
        {0, 100, 250, 200, 200},                      // past the top: full
        {0, 100, -5, 200, 0},                         // below the bottom: empty
        {20, 80, 50, 120, 60},                        // a range that does not start at 0
        {0, 80'000'000, 72'000'000, 964, 867},        // a large file's bytes
        {0, 2147483647, 2147483647, 1000, 1000},      // no overflow at the top of the range
        {5, 5, 5, 100, 0},                            // an empty range fills nothing
        {0, 100, 50, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressFillWidth(c.lower, c.upper, c.position, c.width), c.expected)
            << c.position << " of " << c.lower << ".." << c.upper;
}
