// Page 10: a running multi-file job. One row per output with its status, the current file's
// bar, the job's bar with its percentage, the status line, Skip (the file the rows show in work,
// with a line saying what it did) and Skip All
// (the rest of the job). The page owns the worker's thread owner, starts the worker and polls
// it with a timer; when it has ended the page closes the main window (a close was asked for)
// or shows the results on page 11.
//
// The worker calls the IMFSRepairSaveProgressView operations from its own thread; each is
// handed to the GUI thread and waited for, so that when the worker has ended every status it
// wrote is in the list.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <wx/timer.h>

#include "engine/pipeline/IMFSRepairSaveProgressView.h"
#include "shell/CMFSJobFlow.h"
#include "shell/pages/CGenView.h"
#include "shell/pages/PageHooks.h"

class CMFSProcessManager;
class CMFSRSProgressStatusListCtrl;
class CMFSRSThreadManager;
class CTransparentStatic;
class wxButton;
class CProgressCtrl;

class CMFSRepairSaveProgressView : public CGenView,
                                   public IMFSRepairSaveProgressView,
                                   public IWorkerStopPage,
                                   public IStatusListPage {
public:
    CMFSRepairSaveProgressView(wxWindow* parent, CZRExcelDoc* doc);
    ~CMFSRepairSaveProgressView() override;

    // Hands the document's job to the worker and starts it with the poll timer; "Error: NULL
    // data container" when there is no job.
    void StartWorker();
    bool IsSkipAllChosen() const { return m_bSkipAllChosen; }
    // The status list's rows as shown.
    std::vector<CMFSRow> GetRows() const;

    void OnUpdate() override;
    void OnPageShown() override;
    void OnPageHidden() override;
    bool HasCommand(int id) const override;
    void OnCommand(int id) override;

    // IWorkerStopPage: Skip All with its confirmation.
    int StopWorker() override;
    // IStatusListPage
    CListCtrl* GetStatusList() override;

    // IMFSRepairSaveProgressView, called by the worker.
    void SetTotalProgressRange(int nMin, int nMax) override;
    void StepTotalProgress() override;
    void SetTotalProgressText(const std::wstring& text) override;
    void InvalidateStatusText() override;
    IVxProgressBar* GetCurrentProgress() override;
    void SetItemText(int nRow, int nColumn, const std::wstring& text) override;
    void InsertItem(int nRow, const std::wstring& text) override;
    void SetFailureReason(int nRow, const std::wstring& reason) override;
    void SetResultNote(int nRow, const std::wstring& note) override;
    void SetCurrentFile(int nFile, const std::wstring& source) override;

    // What the last Skip did, as the page says it; empty before the job's first Skip.
    wxString GetSkipNote() const;

    // Why the file of that row failed in the last job, as the status line said it; empty
    // when it said nothing.
    std::wstring GetFailureReason(int nRow) const;
    // What a bound left out of the result of that row in the last job; empty when nothing was.
    std::wstring GetResultNote(int nRow) const;

    // The status line's rectangle for a client area of that size.
    static wxRect StatusTextRect(const wxSize& client);

    // For tests: how each run's process manager is made, the poll period, and the question
    // Skip All asks (true for Yes; the confirmation box when empty).
    void SetProcessManagerFactory(std::function<std::unique_ptr<CMFSProcessManager>()> make);
    void SetTimerPeriod(int ms) { m_nTimerPeriod = ms; }
    void SetSkipAllQuestion(std::function<bool()> ask) { m_askSkipAll = std::move(ask); }
    CProgressCtrl* GetCurrentBar() const { return m_pCurrentProgress; }
    CProgressCtrl* GetTotalBar() const { return m_pTotalProgress; }
    wxString GetPercentText() const;

protected:
    void OnDraw(wxDC& dc) override;

private:
    class CGuiBar;

    void OnSize(wxSizeEvent& event);
    void OnButton(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);

    CMFSRSProgressStatusListCtrl* m_pStatusList = nullptr;
    CProgressCtrl* m_pCurrentProgress = nullptr;
    bool m_bSkipAllChosen = false;
    CTransparentStatic* m_labelTotal = nullptr;
    CTransparentStatic* m_labelPercent = nullptr;
    std::unique_ptr<CMFSRSThreadManager> m_pThreadManager;
    CProgressCtrl* m_pTotalProgress = nullptr;
    CTransparentStatic* m_labelWait = nullptr;
    // What the last Skip did.
    CTransparentStatic* m_labelSkip = nullptr;
    // The file the rows show in work (GUI thread): a Skip names it.
    int m_nShownFile = CMFSFileSkip::kNoFile;
    std::wstring m_strShownFile;
    wxButton* m_pBtnSkip = nullptr;
    wxButton* m_pBtnSkipAll = nullptr;
    wxTimer m_timer;
    int m_nTimerPeriod = 2000;
    std::unique_ptr<CGuiBar> m_pCurrentBar;
    std::function<bool()> m_askSkipAll;
    std::map<int, std::wstring> m_reasons;
    std::map<int, std::wstring> m_notes;
};
