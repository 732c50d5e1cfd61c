// The modeless wait box of the .xlsx preview: "Please wait while loading the preview..." over a
// bar that fills in ten seconds and starts again. When the loading worker has handed the
// browsers their pages it raises vxEVT_PREVIEW_NAVIGATED on the box (SendPreviewNavigated),
// which hides and destroys it. A page keeps the box in a wxWeakRef and makes a new one for each
// load: new CDlgNavigateProgress(page), then Show().
#pragma once

#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/timer.h>

class wxGauge;

wxDECLARE_EVENT(vxEVT_PREVIEW_NAVIGATED, wxCommandEvent);

class CDlgNavigateProgress : public wxDialog {
public:
    explicit CDlgNavigateProgress(wxWindow* parent = nullptr);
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

    wxGauge* m_pProgress = nullptr;
    wxWindow* m_pAnimation = nullptr;   // kept hidden; nothing plays in it
    wxTimer m_timer;
    int m_nPosition = 0;
};

// From any thread: raises vxEVT_PREVIEW_NAVIGATED on the wait box on the GUI thread and waits
// until it has been handled. The box is looked up there; when it no longer exists nothing
// happens. Returns true when the event was delivered.
bool SendPreviewNavigated(wxWindow* waitBox);
