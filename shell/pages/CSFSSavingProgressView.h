// The saving pages: page 6 (CSFSSavingProgressView) with the .xls saver's bar and log, page 14
// (CSFSSavingProgressView2007) with a stepping bar. A timer polls the save flags and, once the
// save has ended (its result is read only then), moves on to the saved status, back to the
// save options, or closes the program when a close was confirmed meanwhile.
#pragma once

#include <wx/timer.h>

#include "shell/pages/CGenView.h"
#include "shell/pages/CSFSRepairProgressView.h"
#include "shell/pages/PageHooks.h"
#include "shell/pages/SingleFileHooks.h"

class wxButton;
class CProgressCtrl;
class wxTextCtrl;

class CSavingPageBase : public CGenView, public IWorkerStopPage, public ISavingPage, public IParseProgressPage {
public:
    CSavingPageBase(wxWindow* parent, int index, CZRExcelDoc* doc, const wxString& waitText);
    ~CSavingPageBase() override;
    void StartPolling() override;
    int StopWorker() override;
    IVxProgressBar* GetParseProgressBar() override { return &m_progress; }
    void OnPageShown() override;
    void OnPageHidden() override;
    bool HasCommand(int id) const override;
    void OnCommand(int id) override;
    void Tick();
    CProgressCtrl* GetGauge() const { return m_pGauge; }

protected:
    virtual void Poll() = 0;
    int OptionsPage() const;
    int StatusPage() const;

    wxButton* m_pStop = nullptr;
    CProgressCtrl* m_pGauge = nullptr;
    wxWindow* m_pWait = nullptr;
    wxTimer m_timer;
    CSFSRepairProgressCtrl m_progress;
};

class CSFSSavingProgressView : public CSavingPageBase {
public:
    CSFSSavingProgressView(wxWindow* parent, CZRExcelDoc* doc);
    void OnPageHidden() override;
    wxTextCtrl* GetLog() const { return m_pLog; }

protected:
    void Poll() override;

private:
    wxTextCtrl* m_pLog = nullptr;
};

class CSFSSavingProgressView2007 : public CSavingPageBase {
public:
    CSFSSavingProgressView2007(wxWindow* parent, CZRExcelDoc* doc);

protected:
    void Poll() override;

private:
    int m_nStep = 0;
};
