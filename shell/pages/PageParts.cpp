/*
 * Shared page helpers: bitmap buttons, caption labels, lookup of the main frame and view manager
 * through the running application, a switch-and-refresh step, and the stop question. The stop
 * question can be replaced by an answer function kept in a function-local static; while that
 * function is set, no dialog is shown.
 */
#include "shell/pages/PageParts.h"

#include <wx/timer.h>

#include "controls/AppFonts.h"
#include "controls/ArtBitmap.h"
#include "controls/CDlgProcesAlert.h"
#include "controls/CTransparentStatic.h"
#include "shell/CViewManger.h"
#include "shell/CZRExcelDoc.h"
#include "shell/wx/CMainFrame.h"
#include "shell/wx/CZRExcelApp.h"
#include "shell/wx/WxCommandIds.h"

namespace {
std::function<int()>& StopAnswer() {
    // Created empty on first use, and it stays empty until SetStopConfirmation stores a function.
    static std::function<int()> answer;
    return answer;
}
}  // namespace

wxButton* MakePageButton(wxWindow* parent, int command, const wxString& label, unsigned bitmapId,
                         const wxString& tip) {
    auto* button = new wxButton(parent, VxWxId(command), label);
    button->SetFont(AppFonts().VerdanaFont());
    wxBitmap bitmap = LoadArtBitmap(bitmapId);
    if (bitmap.IsOk()) {
        // The 4-pixel margin keeps the picture off the caption. A bitmap that fails to load leaves
        // a text-only button.
        button->SetBitmap(bitmap);
        button->SetBitmapMargins(4, 0);
    }
    if (!tip.empty()) button->SetToolTip(tip);
    return button;
}

wxWindow* MakePageTitle(wxWindow* parent, int id, const wxString& text) {
    return new CTransparentStatic(parent, id, text);
}

CMainFrame* PageFrame() {
    CZRExcelApp* app = VxGetApp();
    return app ? app->GetMainFrame() : nullptr;
}

CViewManger* PageViews() {
    CZRExcelApp* app = VxGetApp();
    return app ? &app->GetViewManager() : nullptr;
}

void SwitchAndUpdate() {
    CViewManger* views = PageViews();
    CMainFrame* frame = PageFrame();
    // Without an application or main frame, neither the switch nor the refresh happens.
    if (!views || !frame) return;
    views->SwitchView();
    frame->GetDocument().UpdateAllViews();
}

int AskStopConfirmation(wxWindow* parent, const std::function<bool()>& stillRunning) {
    if (StopAnswer()) {
        const int answer = StopAnswer()();
        // The installed answer is asked first. If the worker has already stopped by then,
        // kStopNotNeeded replaces that answer.
        return stillRunning && !stillRunning() ? kStopNotNeeded : answer;
    }
    if (stillRunning && !stillRunning()) return kStopNotNeeded;
    CDlgProcesAlert dialog(parent);
    wxTimer watch;
    if (stillRunning) {
        // Every 100 ms the timer checks the worker. Once the worker has ended while the dialog is
        // open, the dialog closes with wxID_ABORT, which is returned as kStopNotNeeded.
        watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (!stillRunning() && dialog.IsModal()) dialog.EndModal(wxID_ABORT);
        });
        watch.Start(100);
    }
    const int answer = dialog.ShowModal();
    // The timer stops before the dialog and the lambda's captured references go out of scope.
    watch.Stop();
    if (answer == wxID_ABORT) return kStopNotNeeded;
    // Any close other than OK, such as Cancel, counts as No (0).
    return answer == wxID_OK ? 1 : 0;
}

void SetStopConfirmation(std::function<int()> answer) { StopAnswer() = std::move(answer); }
