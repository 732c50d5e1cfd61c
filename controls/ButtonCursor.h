// The program's own push buttons show the hand cursor; each page gives it to its buttons here.
#pragma once

class wxWindow;

void UseHandCursor(wxWindow* button);
