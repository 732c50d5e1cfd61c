// The arithmetic of a progress bar: the step (the position moves on by the step and, past
// the top of the range, starts again from the bottom by the amount it went over) and the fill.
#pragma once

int ProgressStepIt(int position, int lower, int upper, int step);

// How many of width pixels the filled part of a bar covers at position within lower..upper
// (a position outside the range counts as its nearer end; an empty range fills nothing).
int ProgressFillWidth(int lower, int upper, long long position, int width);
