// The in-place editor's decisions, apart from its window: how it starts, which keys end it,
// how far it grows.
#pragma once

#include "controls/grid/core/GridDefs.h"
#include "controls/grid/core/GridHost.h"

struct InPlaceEditStartAction {
    bool selectAll = false;     // select the whole text (else the caret goes to the end)
    bool feedChar = false;      // the character then goes to the editor as typed text
    bool exitOnArrows = false;  // arrow and page keys end the edit
};

InPlaceEditStartAction InPlaceEditStart(unsigned firstChar, EditStart reason);

// A key press in the editor: true when it ends the edit (the key is then the ending key).
bool InPlaceEditKeyEndsEdit(unsigned key, bool exitOnArrows, bool ctrlDown);

enum class InPlaceCharAction { Type, End, Cancel };
// A typed character: Tab and Enter end the edit, Escape restores the first text and ends it.
InPlaceCharAction InPlaceEditChar(unsigned ch);

// The editor's right edge once its text (plus two blanks) is textWidth wide: it grows to the
// right but never past the parent's client right edge.
int InPlaceEditRight(const CRect& rect, int textWidth, int parentRight);
