// The HTML view of one .xlsx preview pane. A web archive is read, decoded and cut into page
// slices (SliceHtmlPage) on a thread of its own; the view then parses and lays out slices
// in idle events of the GUI thread (after input, timers and repaints; a short step each, the
// views loading taking turns) and adds them below the ones shown, so the event loop keeps answering however large the page is. The first slice
// replaces what was shown; the last one ends the load.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <wx/html/htmlwin.h>
#include <wx/timer.h>

#include "platform/webarchive/HtmlPageSlices.h"

class CPreviewHtmlWindow : public wxHtmlWindow {
public:
    CPreviewHtmlWindow(wxWindow* parent, const wxPoint& pos, const wxSize& size);
    ~CPreviewHtmlWindow() override;

    // Starts showing the archive at path (the previous load, if any, is dropped). An archive
    // that cannot be read shows a short notice instead.
    void LoadArchive(const std::filesystem::path& path);
    // Drops any load and shows an empty page.
    void ShowBlank();
    bool IsLoading() const { return m_job != nullptr; }
    // Slices shown of the current or last load, and how many it has (0 until it is read).
    size_t GetSlicesShown() const { return m_shown; }
    size_t GetSliceCount() const { return m_count; }
    // The note of the archive shown (or being shown) on what its page leaves out of the
    // workbook, UTF-8; "" when it shows the whole workbook.
    const std::string& GetPreviewNote() const { return m_note; }
    // The longest step of the GUI thread that showed a slice, of the current or last load.
    std::chrono::steady_clock::duration GetLongestStep() const { return m_longestStep; }

    // Reading threads that have not ended yet, of all views (a dropped load's thread ends on
    // its own, after its current step, and then frees what it read).
    static int RunningReads();

    static constexpr int kReadPollMs = 20;  // how often the view looks whether the page is read
    // How long one idle event goes on showing slices of a view once it has shown one.
    static constexpr std::chrono::milliseconds kIdleStep{25};

    struct Job;

private:
    void OnReadPoll(wxTimerEvent& event);
    static void OnAppIdle(wxIdleEvent& event);
    void StopStepping();
    void ShowNextSlice();
    void AppendSlice(const std::string& slice);
    void Finish();

    std::shared_ptr<Job> m_job;
    std::vector<std::string> m_slices;
    std::string m_note;
    size_t m_shown = 0, m_count = 0;
    std::chrono::steady_clock::duration m_longestStep{};
    wxTimer m_step;           // polls the reading thread
    bool m_bStepping = false; // in s_stepping

    // The views with slices to show, served in turn by one idle handler of the application.
    static std::vector<CPreviewHtmlWindow*> s_stepping;
    static size_t s_nextStepper;
};
