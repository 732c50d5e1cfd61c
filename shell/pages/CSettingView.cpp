/*
 * Builds the settings page: two mode radios, a read-only folder edit with Browse, a suffix edit,
 * and Apply and Cancel. The controls sit at fixed positions, and only the right-hand ones follow
 * the width. Clicks go through OnButton to HasCommand and OnCommand. OnUpdate loads the values
 * from CSettingsEditor into the controls. Apply reads them back and passes them with the view
 * manager to ApplySettingsPage, while Cancel passes only the view manager.
 */
#include "shell/pages/CSettingView.h"

#include <wx/dc.h>
#include <wx/textctrl.h>

#include "controls/CButtonCustomRadio.h"
#include "shell/CMFSJobFlow.h"
#include "shell/CSettingsEditor.h"
#include "shell/CZRExcelDoc.h"
#include "shell/ShellCommands.h"
#include "shell/ShellServices.h"
#include "shell/pages/PageControls.h"
#include "shell/wx/CZRExcelApp.h"

namespace {
// These are local command ids. VxWxId turns them into window ids for the controls, and OnButton
// maps a click back with VxCommandFromWxId.
constexpr int kApply = 61477;
constexpr int kCancel = 61478;
constexpr int kSingle = 61486;
constexpr int kMultiple = 61487;
constexpr int kLocation = 61488;
constexpr int kSuffix = 61489;
constexpr int kBrowse = 61490;
}  // namespace

CSettingView::CSettingView(wxWindow* parent, CZRExcelDoc* doc) : CGenView(parent, VxPage::Settings, doc) {
    const wxFont& font = AppFonts().VerdanaFont();
    SetFont(font);
    m_pBtnApply = MakePageButton(this, kApply, "&Apply", 163);
    m_pBtnCancel = MakePageButton(this, kCancel, "&Cancel", 164);
    // wxRB_GROUP on the first radio starts the group that the Multiple radio, created next, joins,
    // so choosing one clears the other.
    m_radioSingle = new CButtonCustomRadio(this, VxWxId(kSingle), "Start in Single file mode", wxDefaultPosition,
                                           wxDefaultSize, wxRB_GROUP);
    m_radioMultiple = new CButtonCustomRadio(this, VxWxId(kMultiple), "Start in Multiple file mode");
    m_btnBrowse = new wxButton(this, VxWxId(kBrowse), "Browse...");
    m_editLocation = new wxTextCtrl(this, VxWxId(kLocation), wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                    wxTE_READONLY | wxBORDER_SUNKEN);
    m_editSuffix = new wxTextCtrl(this, VxWxId(kSuffix), wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                  wxBORDER_SUNKEN);
    for (wxWindow* w : std::initializer_list<wxWindow*>{m_radioSingle, m_radioMultiple, m_btnBrowse, m_editLocation,
                                                        m_editSuffix}) {
        w->SetFont(font);
        w->SetBackgroundColour(*wxWHITE);
    }
    Bind(wxEVT_SIZE, &CSettingView::OnSize, this);
    Bind(wxEVT_BUTTON, &CSettingView::OnButton, this);
}

void CSettingView::OnSize(wxSizeEvent& event) {
    const wxSize size = GetClientSize();
    const int cx = size.x, cy = size.y;
    m_pBtnApply->SetSize(cx - 270, cy - 66, 115, 42);
    m_pBtnCancel->SetSize(cx - 135, cy - 66, 115, 42);
    m_radioSingle->SetSize(250, 130, 250, 25);
    m_radioMultiple->SetSize(250, 156, 250, 25);
    // The edit is never narrower than 10 pixels. At cx 300, cx - 345 is -45, so it is 10 wide. At
    // cx 800 it is 455 wide and ends at x 705, just left of Browse at 710.
    m_editLocation->SetSize(250, 211, std::max(cx - 345, 10), 26);
    m_btnBrowse->SetSize(cx - 90, 211, 65, 26);
    m_editSuffix->SetSize(250, 261, 200, 26);
    Refresh();
    // Skipping lets the toolkit's own size handling run after the placement.
    event.Skip();
}

void CSettingView::OnDraw(wxDC& dc) {
    dc.SetFont(AppFonts().VerdanaFont());
    dc.SetTextForeground(*wxBLACK);
    dc.DrawText("Recovered files save location(Only for Multiple file repair mode):", 250, 192);
    dc.DrawText("Recovered file suffix:", 250, 242);
    // The base drawing runs after the two labels.
    CGenView::OnDraw(dc);
}

void CSettingView::OnUpdate() {
    // A hidden page does not load the settings, so the controls keep their last values until it is
    // shown.
    if (!IsShown()) return;
    const CSettingsPageValues values = CSettingsEditor::LoadSettingsPage();
    m_radioMultiple->SetValue(values.bMultipleMode);
    // Both radios are set explicitly, so the loaded mode always leaves exactly one of them on.
    m_radioSingle->SetValue(!values.bMultipleMode);
    // ChangeValue fills the edits without sending text-change events.
    m_editLocation->ChangeValue(values.strLocation);
    m_editSuffix->ChangeValue(values.strSuffix);
}

void CSettingView::OnButton(wxCommandEvent& event) {
    const int id = VxCommandFromWxId(event.GetId());
    // Clicks the page does not claim are skipped so that they travel on to the parent's handlers.
    if (HasCommand(id))
        OnCommand(id);
    else
        event.Skip();
}

bool CSettingView::HasCommand(int id) const {
    // Preview is claimed only so that OnUpdateCommand can disable it; OnCommand does nothing for
    // it.
    return id == kApply || id == kCancel || id == kBrowse || id == VxCmd::Preview;
}

void CSettingView::OnUpdateCommand(int id, CCommandState& state) const {
    if (id == VxCmd::Preview) state.bEnabled = false;
}

void CSettingView::OnCommand(int id) {
    CZRExcelApp* app = VxGetApp();
    switch (id) {
    case kApply: {
        // Without an application nothing is applied, and the controls keep what the user typed.
        if (!app) return;
        CSettingsPageValues values;
        // The mode is read as "not Single", so Multiple follows from the group.
        values.bMultipleMode = !m_radioSingle->GetValue();
        values.strLocation = m_editLocation->GetValue().ToStdWstring();
        values.strSuffix = m_editSuffix->GetValue().ToStdWstring();
        CSettingsEditor::ApplySettingsPage(values, app->GetViewManager());
        return;
    }
    case kCancel:
        if (app) CSettingsEditor::CancelSettingsPage(app->GetViewManager());
        return;
    case kBrowse: {
        IFileDialogs* dialogs = VxFileDialogs();
        std::filesystem::path chosen;
        // The folder dialog opens at the document's destination folder. The edit changes only when
        // a dialog service exists and a folder was chosen.
        if (dialogs && dialogs->ChooseFolder(VxMFSText::FolderTitle, GetDocument()->GetDestinationFolder(), chosen))
            m_editLocation->ChangeValue(CMFSJobFlow::PathText(chosen));
        return;
    }
    default:
        return;  // Preview: disabled here
    }
}
