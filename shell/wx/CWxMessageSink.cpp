/*
 * Maps a VxButtons choice onto a wxMessageDialog style and the pressed button back onto VxAnswer.
 * Show runs the dialog through RunOnGuiThread and returns the answer the callback stored.
 */
#include "shell/wx/CWxMessageSink.h"

#include "shell/CSingleFileRules.h"

#include <wx/app.h>
#include <wx/msgdlg.h>

#include "controls/GuiThread.h"

namespace {

VxAnswer ShowOnGuiThread(const std::wstring& text, const std::wstring& caption, VxButtons buttons) {
    long style = wxCENTRE;
    switch (buttons) {
    case VxButtons::Ok: style |= wxOK | wxICON_INFORMATION; break;
    case VxButtons::OkCancel: style |= wxOK | wxCANCEL | wxICON_EXCLAMATION; break;
    case VxButtons::YesNo: style |= wxYES_NO | wxICON_QUESTION; break;
    case VxButtons::YesNoCancel: style |= wxYES_NO | wxCANCEL | wxICON_QUESTION; break;
    // There is no stock Retry button: the OK button gets the Retry label below, and its wxID_OK is
    // read back as Retry.
    case VxButtons::RetryCancel: style |= wxOK | wxCANCEL | wxICON_WARNING; break;
    }
    wxWindow* parent = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    // A hidden top window is not used as the parent.
    if (parent && !parent->IsShown()) parent = nullptr;
    // A file name in the text shows its bytes that are not UTF-8 escaped.
    wxMessageDialog dialog(parent, vxsf::ShownText(text), caption, style);
    if (buttons == VxButtons::RetryCancel) dialog.SetOKCancelLabels("&Retry", "Cancel");
    switch (dialog.ShowModal()) {
    case wxID_OK: return buttons == VxButtons::RetryCancel ? VxAnswer::Retry : VxAnswer::Ok;
    case wxID_YES: return VxAnswer::Yes;
    case wxID_NO: return VxAnswer::No;
    // Cancel, Esc and closing land here; YesNo has no Cancel, so it reads as No.
    default: return buttons == VxButtons::YesNo ? VxAnswer::No : VxAnswer::Cancel;
    }
}

}  // namespace

VxAnswer CWxMessageSink::Show(const std::wstring& text, const std::wstring& caption, VxButtons buttons) {
    // Starts at the same answer a dismissed box gives; the callback sets it by reference.
    VxAnswer answer = buttons == VxButtons::YesNo ? VxAnswer::No : VxAnswer::Cancel;
    RunOnGuiThread([&] { answer = ShowOnGuiThread(text, caption, buttons); });
    return answer;
}
