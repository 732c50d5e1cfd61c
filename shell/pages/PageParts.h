// What the single-file pages share: their bitmap buttons, the main window and page switcher
// they work with, and the stop confirmation.
#pragma once

#include <functional>

#include <wx/button.h>
#include <wx/string.h>

class CMainFrame;
class CViewManger;
class wxWindow;

// A page button: the command's id (less the toolkit offset, so the main window routes it to
// the page on show), its caption, the art bitmap of that number and a tooltip.
wxButton* MakePageButton(wxWindow* parent, int command, const wxString& label, unsigned bitmapId,
                         const wxString& tip);

// A page caption (the controls' transparent label).
wxWindow* MakePageTitle(wxWindow* parent, int id, const wxString& text);

// The main window and the page switcher of the running application (nullptr / none without).
CMainFrame* PageFrame();
CViewManger* PageViews();

// Switches to the page the switcher's index names and refreshes the pages from the document.
void SwitchAndUpdate();

// The modal stop question; 1 for Yes, 0 for No. With stillRunning, the question is only
// asked while the worker runs: it closes by itself once stillRunning() is false and answers
// kStopNotNeeded. Tests install their own answer.
constexpr int kStopNotNeeded = -1;
int AskStopConfirmation(wxWindow* parent, const std::function<bool()>& stillRunning = {});
void SetStopConfirmation(std::function<int()> answer);
