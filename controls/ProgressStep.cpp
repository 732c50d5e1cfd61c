/*
 * Steps a bar position with wrap-around and maps a position to filled pixels, both in 64-bit
 * arithmetic.
 */
#include "controls/ProgressStep.h"

int ProgressStepIt(int position, int lower, int upper, int step)
{
    if (upper <= lower)
        return lower;
    const long long span = (long long)upper - lower;
    long long pos = (long long)position + step;
    // Example with range 0..100: position 95 with step 10 wraps to 5, and position 5 with step -10
    // wraps to 95.
    if (pos > upper)
        pos = lower + (pos - lower) % span;
    else if (pos < lower)
        pos = upper - (lower - pos) % span;
    return int(pos);
}

int ProgressFillWidth(int lower, int upper, long long position, int width)
{
    if (upper <= lower || width <= 0)
        return 0;
    const long long span = (long long)upper - lower;
    long long done = position - lower;
    if (done < 0)
        done = 0;
    if (done > span)
        done = span;
    return int(done * width / span);
}
