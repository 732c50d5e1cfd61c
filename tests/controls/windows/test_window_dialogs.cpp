// The confirmation and wait dialogs under a private X server.
#include "WxTestEnvironment.h"

#include "controls/AppFonts.h"
#include "controls/CDlgNavigateProgress.h"
#include "controls/CDlgProcesAlert.h"
#include "controls/CTransStaticConfirmation.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/gauge.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <atomic>
#include <thread>

namespace {

// Shows the confirmation modally, runs the action once it is up, and answers what it ended with.
// A safety timer ends it with -1 when the action did not.
int AskWith(const std::function<void(CDlgProcesAlert&)>& action, const std::string& shot = {})
{
    // ShowModal runs its own event loop, and both timers fire inside it. The timers are declared
    // after the dialog, so they are destroyed first and cannot fire into a destroyed dialog.
    CDlgProcesAlert dialog;
    wxTimer act, safety;
    act.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!shot.empty())
            wxtest::SaveShot(&dialog, shot);
        // The action runs while the dialog is modal. For example, Key sends Return, the dialog
        // ends, and ShowModal returns that dialog's answer.
        action(dialog);
    });
    safety.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // The check avoids ending a dialog that the action has already closed. -1 marks that the
        // action did not end it.
        if (dialog.IsModal())
            dialog.EndModal(-1);
    });
    // The 400 ms delay gives the dialog time to appear before the action and the optional
    // screenshot.
    act.StartOnce(400);
    safety.StartOnce(5000);
    return dialog.ShowModal();
}

void Key(CDlgProcesAlert& dialog, int key)
{
    wxUIActionSimulator sim;
    // The pointer moves to 40 pixels inside the dialog's top-left corner. wxYield processes the
    // move before the key is sent.
    sim.MouseMove(dialog.GetScreenPosition() + wxPoint(40, 40));
    wxYield();
    sim.Char(key);
}

} // namespace

class WindowDialogs : public ::testing::Test {
protected:
    void SetUp() override { VX_REQUIRE_DISPLAY(); }
};

TEST_F(WindowDialogs, ConfirmationLooksRightAndEnterAnswersYes)
{
    EXPECT_EQ(AskWith([](CDlgProcesAlert& d) { Key(d, WXK_RETURN); }, "confirm_dialog"), wxID_OK);
}

TEST_F(WindowDialogs, EscapeAnswersNo)
{
    EXPECT_EQ(AskWith([](CDlgProcesAlert& d) { Key(d, WXK_ESCAPE); }), wxID_CANCEL);
}

TEST_F(WindowDialogs, CloseBoxAndNoButtonAnswerNo)
{
    EXPECT_EQ(AskWith([](CDlgProcesAlert& d) { d.Close(); }), wxID_CANCEL);
    EXPECT_EQ(AskWith([](CDlgProcesAlert& d) {
                  // Answers No without the mouse, by sending a button event straight to the cancel
                  // button's handler.
                  wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
                  click.SetEventObject(d.FindWindow(wxID_CANCEL));
                  d.FindWindow(wxID_CANCEL)->GetEventHandler()->ProcessEvent(click);
              }),
              wxID_CANCEL);
}

TEST_F(WindowDialogs, ConfirmationLayout)
{
    CDlgProcesAlert dialog;
    EXPECT_EQ(dialog.GetTitle(), "Confirm");
    auto* yes = dynamic_cast<wxButton*>(dialog.FindWindow(wxID_OK));
    auto* no = dynamic_cast<wxButton*>(dialog.FindWindow(wxID_CANCEL));
    ASSERT_NE(yes, nullptr);
    ASSERT_NE(no, nullptr);
    EXPECT_EQ(yes->GetLabel(), "&Yes");
    EXPECT_EQ(no->GetLabel(), "&No");
    // Yes being the default button is why Return answers wxID_OK.
    EXPECT_EQ(dialog.GetDefaultItem(), yes);
    EXPECT_EQ(dialog.GetQuestionLabel()->GetLabel(), "Cancel the process?");
    // The texts fit their labels in the font they are drawn in.
    wxClientDC dc(&dialog);
    // Measured in the same font the labels are drawn in. The multi-line extent must fit inside
    // each label's size.
    dc.SetFont(AppFonts().ArialFont());
    for (auto* label : {dialog.GetQuestionLabel(), dialog.GetHintLabel()}) {
        const wxSize best = dc.GetMultiLineTextExtent(label->GetLabel());
        EXPECT_LE(best.x, label->GetSize().x) << label->GetLabel();
        EXPECT_LE(best.y, label->GetSize().y) << label->GetLabel();
    }
    // Yes sits left of No, both inside the box.
    EXPECT_LT(yes->GetPosition().x + yes->GetSize().x, no->GetPosition().x);
    EXPECT_LE(no->GetPosition().x + no->GetSize().x, dialog.GetClientSize().x);
    EXPECT_LE(no->GetPosition().y + no->GetSize().y, dialog.GetClientSize().y);
}

TEST_F(WindowDialogs, WaitBoxStepsAndRestartsFromEmpty)
{
    // The weak reference turns null when the box is deleted, which lets later checks notice its
    // destruction.
    wxWeakRef<CDlgNavigateProgress> box = new CDlgNavigateProgress();
    box->Show();
    wxtest::Pump(300);
    EXPECT_TRUE(box->IsTimerRunning());
    // Showing the box starts its timer at 10. The next wait allows up to 2500 ms for one step to
    // 20.
    EXPECT_EQ(box->GetProgressPosition(), 10);
    wxtest::SaveShot(box.get(), "wait_dialog");
    wxtest::PumpUntil([&] { return box->GetProgressPosition() == 20; }, 2500);
    EXPECT_EQ(box->GetProgressPosition(), 20);
    EXPECT_EQ(box->GetProgressBar()->GetValue(), 20);

    box->Hide();
    EXPECT_FALSE(box->IsTimerRunning());
    // Hiding stops the timer, and showing again restarts the progress from 10.
    box->Show();
    EXPECT_TRUE(box->IsTimerRunning());
    EXPECT_EQ(box->GetProgressPosition(), 10);
    box->Destroy();
    wxtest::Pump(100);
}

TEST_F(WindowDialogs, NavigatedFromAWorkerClosesTheBoxOnce)
{
    wxWeakRef<CDlgNavigateProgress> box = new CDlgNavigateProgress();
    box->Show();
    wxtest::Pump(200);
    wxWindow* raw = box.get();

    std::atomic<int> answer{-1};
    // The main thread keeps pumping while the worker's call is pending, so any work it needs on
    // the GUI thread can run.
    std::thread worker([&] { answer = SendPreviewNavigated(raw) ? 1 : 0; });
    EXPECT_TRUE(wxtest::PumpUntil([&] { return answer.load() != -1; }));
    worker.join();
    EXPECT_EQ(answer.load(), 1);
    // The navigation message must lead to the box's deletion, which nulls the weak reference.
    EXPECT_TRUE(wxtest::PumpUntil([&] { return !box; }));

    // The box is gone: a late message does nothing.
    answer = -1;
    // `raw` still holds the pointer to the deleted box. The late call must answer 0.
    std::thread late([&] { answer = SendPreviewNavigated(raw) ? 1 : 0; });
    EXPECT_TRUE(wxtest::PumpUntil([&] { return answer.load() != -1; }));
    late.join();
    EXPECT_EQ(answer.load(), 0);
}
