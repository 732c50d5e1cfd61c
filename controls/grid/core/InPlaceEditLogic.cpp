/*
 * Pure decisions for the in-place editor, kept apart from its window: how an edit begins for each
 * start reason, which keys and characters end or cancel it, and how far it widens.
 */
#include "controls/grid/core/InPlaceEditLogic.h"

#include <algorithm>

// A click or F2 leaves every flag false, so the caret goes to the end and arrow keys move within
// the text.
InPlaceEditStartAction InPlaceEditStart(unsigned firstChar, EditStart reason)
{
    InPlaceEditStartAction a;
    switch (reason) {
    case EditStart::Click:
        return a;
    case EditStart::NavigationKey:
        a.selectAll = true;
        a.exitOnArrows = true;
        return a;
    case EditStart::Char:
        break;
    }
    // Every typed start exits on arrows. Enter opens without typing, Tab selects all, Backspace is
    // fed as typed text, and any other character is fed and replaces the selected text.
    a.exitOnArrows = true;
    switch (firstChar) {
    case VK_RETURN:
        break;
    case VK_TAB:
        a.selectAll = true;
        break;
    case VK_BACK:
        a.feedChar = true;
        break;
    default:
        a.selectAll = true;
        a.feedChar = true;
        break;
    }
    return a;
}

bool InPlaceEditKeyEndsEdit(unsigned key, bool exitOnArrows, bool ctrlDown)
{
    switch (key) {
    case VK_PRIOR:
    case VK_NEXT:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
        return exitOnArrows || ctrlDown;
    default:
        return false;
    }
}

InPlaceCharAction InPlaceEditChar(unsigned ch)
{
    if (ch == VK_TAB || ch == VK_RETURN)
        return InPlaceCharAction::End;
    if (ch == VK_ESCAPE)
        return InPlaceCharAction::Cancel;
    return InPlaceCharAction::Type;
}

// Example: rect 100..180, text 120 wide, parent right 200 gives min(220, 200) = 200, then max(180,
// 200) = 200. The editor never shrinks below its cell.
int InPlaceEditRight(const CRect& rect, int textWidth, int parentRight)
{
    if (textWidth <= rect.Width())
        return rect.right;
    return std::max(rect.right, std::min(rect.left + textWidth, parentRight));
}
