// The modeless wait box of the .xlsx preview: "Please wait while loading the preview..." over a
// bar that fills in ten seconds and starts again. When the loading worker has handed the
// browsers their pages it raises vxEVT_PREVIEW_NAVIGATED on the box (SendPreviewNavigated),
// which hides and destroys it. A page keeps the box in a wxWeakRef and makes a new one for each
// load: new CDlgNavigateProgress(page), then Show(). The box belongs to the page's main window:
// that window is its parent (the window manager keeps the box over it), and the box stays
// centred on it while it is moved or sized.
#pragma once

#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/timer.h>
#include <wx/weakref.h>

class wxGauge;

wxDECLARE_EVENT(vxEVT_PREVIEW_NAVIGATED, wxCommandEvent);

class CDlgNavigateProgress : public wxDialog {
public:
    // owner: the page (or any window) whose top-level window the box belongs to; none for a
    // box of its own, centred on the screen.
    explicit CDlgNavigateProgress(wxWindow* owner = nullptr);
    ~CDlgNavigateProgress() override;

    bool Show(bool show = true) override;
    int GetProgressPosition() const;
    bool IsTimerRunning() const { return m_timer.IsRunning(); }
    wxGauge* GetProgressBar() const { return m_pProgress; }

    static constexpr int kTimerPeriodMs = 1000;

private:
    void Step();
    void OnTimer(wxTimerEvent& event);
    void OnNavigated(wxCommandEvent& event);
    // The main window moved or changed its size: the box follows while it shows.
    void OnFrameMoved(wxEvent& event);
    void CentreOnFrame();

    wxGauge* m_pProgress = nullptr;
    wxWindow* m_pAnimation = nullptr;   // kept hidden; nothing plays in it
    wxTimer m_timer;
    int m_nPosition = 0;
    wxWeakRef<wxWindow> m_pFrame;  // the parent, while it exists
};

// From any thread: raises vxEVT_PREVIEW_NAVIGATED on the wait box on the GUI thread and waits
// until it has been handled. The box is looked up there; when it no longer exists nothing
// happens. Returns true when the event was delivered.
bool SendPreviewNavigated(wxWindow* waitBox);
