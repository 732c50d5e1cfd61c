// The step of a progress bar: the position moves on by the step and, past the top of the
// range, starts again from the bottom by the amount it went over.
#pragma once

int ProgressStepIt(int position, int lower, int upper, int step);
