#include "controls/ProgressStep.h"

int ProgressStepIt(int position, int lower, int upper, int step)
{
    if (upper <= lower)
        return lower;
    const long long span = (long long)upper - lower;
    long long pos = (long long)position + step;
    if (pos > upper)
        pos = lower + (pos - lower) % span;
    else if (pos < lower)
        pos = upper - (lower - pos) % span;
    return int(pos);
}
