// The program's own command-bar look: light-blue bars without grippers or button frames, and a
// white-to-green gradient behind the docked bars.
#pragma once

#include <wx/aui/auibar.h>
#include <wx/aui/dockart.h>

class CCobaltTheme : public wxAuiDefaultToolBarArt {
public:
    // The bar background and its frame: RGB 185, 216, 248 (0x00F8D8B9 as 0x00BBGGRR).
    static wxColour BarColour() { return wxColour(185, 216, 248); }

    // Command-bar kinds as the gripper size is asked for them.
    static constexpr int kBarTypeMenuBar = 0, kBarTypeNormal = 1, kBarTypePopup = 2;
    // The gripper: none is drawn (a gripper being drawn takes no room), but asked for its size
    // alone it answers 8 by 8 pixels for bars of type 2 and 6 by 6 for all others.
    static wxSize GripperSize(int barType, bool bDrawing);

    wxAuiToolBarArt* Clone() override { return new CCobaltTheme(); }
    void DrawBackground(wxDC& dc, wxWindow* wnd, const wxRect& rect) override;
    void DrawPlainBackground(wxDC& dc, wxWindow* wnd, const wxRect& rect) override;
    void DrawGripper(wxDC& dc, wxWindow* wnd, const wxRect& rect) override {}
    // Icon and caption only: no frame for the hot, pressed or checked state.
    void DrawButton(wxDC& dc, wxWindow* wnd, const wxAuiToolBarItem& item, const wxRect& rect) override;
    int GetElementSize(int element) override;
};

class CCobaltDockArt : public wxAuiDefaultDockArt {
public:
    void DrawBackground(wxDC& dc, wxWindow* window, int orientation, const wxRect& rect) override;
};
