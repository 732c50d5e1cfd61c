#include "shell/pages/CPreviewHtmlWindow.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/html/winpars.h>
#include <wx/strconv.h>

#include "platform/webarchive/MhtmlReader.h"
#include "platform/webarchive/WebArchiveWriter.h"

namespace fs = std::filesystem;

namespace {
const char kUnreadable[] = "<html><body><p>The preview of this part cannot be shown.</p></body></html>";
const char kBlank[] = "<html><body></body></html>";

// The page of the archive as UTF-8; false when it has none.
bool ReadPage(const fs::path& path, std::string& page) {
    MhtmlArchive archive;
    if (!ReadMhtmlFile(path, archive)) return false;
    const auto part = std::find_if(archive.parts.begin(), archive.parts.end(),
                                   [](const MhtmlPart& p) { return p.contentType == "text/html"; });
    if (part == archive.parts.end()) return false;
    if (part->charset.empty() || part->charset == "utf-8") {
        page = std::move(part->body);  // the archive goes with this function: no copy
    } else {
        const wxString text(part->body.data(), wxCSConv(part->charset), part->body.size());
        const wxScopedCharBuffer utf8 = text.utf8_str();
        page.assign(utf8.data(), utf8.length());
    }
    return true;
}

std::atomic<int> g_nRunningReads{0};
}  // namespace

int CPreviewHtmlWindow::RunningReads() { return g_nRunningReads.load(); }

// What the reading thread hands over; the thread keeps it alive after the view has gone.
struct CPreviewHtmlWindow::Job {
    fs::path path;
    std::atomic<bool> dropped{false};
    std::mutex mutex;
    bool done = false;      // under mutex
    bool readable = false;  // under mutex
    std::vector<std::string> slices;  // under mutex
    std::string note;                 // under mutex

    // Counted in RunningReads from before the thread starts until its end.
    void Run() {
        std::string page;
        const bool readable = !dropped && ReadPage(path, page);
        std::vector<std::string> cut;
        if (readable && !dropped) cut = SliceHtmlPage(page);
        std::string found = readable ? VxWebArchivePreviewNote(page) : std::string();
        std::string().swap(page);
        {
            std::lock_guard<std::mutex> lock(mutex);
            this->readable = readable;
            note = std::move(found);
            // A dropped load's slices go with the thread.
            if (!dropped) slices = std::move(cut);
            done = true;
        }
        --g_nRunningReads;
    }
};

CPreviewHtmlWindow::CPreviewHtmlWindow(wxWindow* parent, const wxPoint& pos, const wxSize& size)
    : wxHtmlWindow(parent, wxID_ANY, pos, size, wxHW_SCROLLBAR_AUTO | wxBORDER_SIMPLE), m_step(this, wxWindow::NewControlId()) {
    Bind(wxEVT_TIMER, &CPreviewHtmlWindow::OnReadPoll, this, m_step.GetId());
}

CPreviewHtmlWindow::~CPreviewHtmlWindow() {
    m_step.Stop();
    StopStepping();
    if (m_job) m_job->dropped = true;
}

void CPreviewHtmlWindow::LoadArchive(const fs::path& path) {
    ShowBlank();
    m_job = std::make_shared<Job>();
    m_job->path = path;
    ++g_nRunningReads;
    try {
        std::thread([job = m_job] { job->Run(); }).detach();
    } catch (const std::system_error&) {
        m_job->Run();  // no thread to be had: read here
    }
    m_step.StartOnce(kReadPollMs);
}

void CPreviewHtmlWindow::ShowBlank() {
    m_step.Stop();
    StopStepping();
    if (m_job) m_job->dropped = true;
    m_job.reset();
    std::vector<std::string>().swap(m_slices);
    m_note.clear();
    m_shown = m_count = 0;
    m_longestStep = {};
    SetPage(kBlank);
}

void CPreviewHtmlWindow::OnReadPoll(wxTimerEvent&) {
    if (!m_job) return;
    std::unique_lock<std::mutex> lock(m_job->mutex);
    if (!m_job->done) {
        lock.unlock();
        m_step.StartOnce(kReadPollMs);  // still reading
        return;
    }
    if (!m_job->readable || m_job->slices.empty()) {
        lock.unlock();
        SetPage(kUnreadable);
        Finish();
        return;
    }
    m_slices = std::move(m_job->slices);
    m_note = std::move(m_job->note);
    m_count = m_slices.size();
    lock.unlock();
    // The slices are shown when the GUI thread has nothing else to do: input, timers and
    // repaints come first.
    if (!m_bStepping) {
        if (s_stepping.empty()) wxTheApp->Bind(wxEVT_IDLE, &CPreviewHtmlWindow::OnAppIdle);
        s_stepping.push_back(this);
        m_bStepping = true;
    }
    wxWakeUpIdle();
}

std::vector<CPreviewHtmlWindow*> CPreviewHtmlWindow::s_stepping;
size_t CPreviewHtmlWindow::s_nextStepper = 0;

void CPreviewHtmlWindow::OnAppIdle(wxIdleEvent& event) {
    event.Skip();
    if (s_stepping.empty()) return;
    // Slices of one view per idle event, the views taking turns: as many as a short step
    // holds (one at least), so that a page of many slices does not wait on an idle event each.
    CPreviewHtmlWindow* view = s_stepping[s_nextStepper++ % s_stepping.size()];
    const auto start = std::chrono::steady_clock::now();
    while (view->m_job && view->m_shown < view->m_count) {
        view->ShowNextSlice();
        if (std::chrono::steady_clock::now() - start >= kIdleStep) break;
    }
    if (view->m_job && view->m_shown < view->m_count) {
        event.RequestMore();
    } else {
        view->StopStepping();
        if (!s_stepping.empty()) event.RequestMore();
    }
}

void CPreviewHtmlWindow::StopStepping() {
    if (!m_bStepping) return;
    m_bStepping = false;
    s_stepping.erase(std::find(s_stepping.begin(), s_stepping.end(), this));
    if (s_stepping.empty() && wxTheApp) wxTheApp->Unbind(wxEVT_IDLE, &CPreviewHtmlWindow::OnAppIdle);
}

void CPreviewHtmlWindow::ShowNextSlice() {
    const auto start = std::chrono::steady_clock::now();
    const std::string& slice = m_slices[m_shown];
    if (m_shown == 0)
        SetPage(wxString::FromUTF8(slice.data(), slice.size()));
    else
        AppendSlice(slice);
    std::string().swap(m_slices[m_shown]);
    m_longestStep = std::max(m_longestStep, std::chrono::steady_clock::now() - start);
    if (++m_shown == m_count) Finish();
}

void CPreviewHtmlWindow::AppendSlice(const std::string& slice) {
    wxHtmlContainerCell* top = GetInternalRepresentation();
    if (!top) return;
    wxClientDC dc(this);
    dc.SetMapMode(wxMM_TEXT);
    wxHtmlWinParser* parser = GetParser();
    parser->SetDC(&dc);
    auto* cells = static_cast<wxHtmlContainerCell*>(parser->Parse(wxString::FromUTF8(slice.data(), slice.size())));
    parser->SetDC(nullptr);
    if (!cells) return;
    // The slices shown keep their layout (they are laid out again only when the width
    // changes): only the new one is laid out and placed below them.
    top->InsertCell(cells);
    CreateLayout();
    // Only a slice that shows in the window needs painting (the scroll bar redraws itself).
    int width = 0, height = 0;
    GetClientSize(&width, &height);
    if (cells->GetPosY() < CalcUnscrolledPosition(wxPoint(0, height)).y) Refresh();
}

void CPreviewHtmlWindow::Finish() {
    StopStepping();
    m_job.reset();
    m_slices.clear();
    m_slices.shrink_to_fit();
}
