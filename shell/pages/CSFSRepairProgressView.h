// The repair progress page (1): the bar, the seven recovery counters of an .xls repair and
// Stop, while the parse thread works. A timer polls the parse flags and, when the parse has
// ended, moves on to the preview of the file's kind, back to the start page, to the page the
// user chose meanwhile, or closes the program when a close was confirmed meanwhile.
#pragma once

#include <atomic>
#include <array>

#include <wx/timer.h>

#include "platform/ui/UiBridge.h"
#include "shell/pages/CGenView.h"
#include "shell/pages/PageHooks.h"
#include "shell/pages/SingleFileHooks.h"

class CFileParsingManager;
class CTransparentStatic;
class wxButton;
class CProgressCtrl;

// The bar the parse thread advances: it only stores range and position, which the page's
// timer shows (no window is touched from the worker).
class CSFSRepairProgressCtrl : public IVxProgressBar {
public:
    void SetRange32(int lower, int upper) override {
        m_nLower = lower;
        m_nUpper = upper;
    }
    void SetPos(int position) override { m_nPos = position; }
    std::atomic<int> m_nLower{0}, m_nUpper{100}, m_nPos{0};
};

// A counter label: its own text, black on white in the application's font.
class CStaticRepairStatus : public wxWindow {
public:
    CStaticRepairStatus(wxWindow* parent, const wxString& text);
    void SetText(const wxString& text);
    const wxString& GetText() const { return m_strText; }

private:
    wxString m_strText;
};

class CSFSRepairProgressView : public CGenView,
                               public IWorkerStopPage,
                               public IParseProgressPage,
                               public IRepairProgressPage {
public:
    CSFSRepairProgressView(wxWindow* parent, CZRExcelDoc* doc);
    ~CSFSRepairProgressView() override;

    void StartProgress(CFileParsingManager* owner) override;
    int StopWorker() override { return OnStop(); }
    int OnStop();
    IVxProgressBar* GetParseProgressBar() override { return &m_progress; }
    void OnPageShown() override { OnShowHide(true); }
    void OnPageHidden() override { OnShowHide(false); }
    bool HasCommand(int id) const override;
    void OnCommand(int id) override;

    // One timer tick (public for tests).
    void Tick();
    const CStaticRepairStatus* GetCounter(int i) const { return m_counters[i]; }
    CProgressCtrl* GetGauge() const { return m_pGauge; }

private:
    void PlaceControls();
    void OnShowHide(bool shown);
    bool IsXls() const;

    std::array<CStaticRepairStatus*, 7> m_counters{};
    wxButton* m_pStop = nullptr;
    CTransparentStatic* m_pWait = nullptr;
    CProgressCtrl* m_pGauge = nullptr;
    CSFSRepairProgressCtrl m_progress;
    wxTimer m_timer;
    CFileParsingManager* m_pOwner = nullptr;
    int m_nStepPos = 0;
};
