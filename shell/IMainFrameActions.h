// What the main frame's commands do to windows: the window layer of the frame implements these,
// tests record them.
#pragma once

class IMainFrameActions {
public:
    virtual ~IMainFrameActions() = default;
    // Opens the help file next to the program.
    virtual void OpenHelp() = 0;
    // Runs the Options dialog modally.
    virtual void RunOptionsDialog() = 0;
    // Tells the .xls preview page to show its current sheet.
    virtual void ShowPreviewSheet() = 0;
    // The start page's single-file / multiple-file operation.
    virtual void StartPageMode(bool bSingleFile) = 0;
    // Installs the theme the frame's choice names and redraws the command bars.
    virtual void ApplyTheme() = 0;
    // Closes the main window the way the user's close does.
    virtual void CloseWindow() = 0;
};
