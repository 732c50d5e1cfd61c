// Pictures of the main window as the X server shows it, saved as PNG under the build tree's
// screenshots/pages folder, for the page layout and progress bar tests.
#pragma once

#include <filesystem>
#include <string>

#include "../gui/GuiTestSupport.h"
#include "shell/wx/CMainFrame.h"
#include "../gui/ServerPixels.h"
#undef Status
#undef None
#undef Bool
#undef Success
#undef Always

// A window's picture after it has painted itself anew.
inline void ShotWindow(wxWindow& window, const std::string& name) {
    window.Refresh();
    window.Update();
    Pump(300);
    SaveServerPixels(window.GetScreenRect(),
                     std::filesystem::path(VX_BINARY_DIR) / "screenshots" / "pages" / (name + ".png"));
}

// The main window's picture.
inline void Shot(const std::string& name) { ShotWindow(*ShellApp::App()->GetMainFrame(), name); }
