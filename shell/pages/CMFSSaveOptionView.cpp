/*
 * Runs the multi-file save-option page. Browse picks a destination folder into the document and a
 * read-only field. Save fills the seven hidden option boxes from the stored save values and asks
 * the job flow to save, with a callback that starts the progress page's worker. Back returns to
 * file selection. When the page hides, the document's destination is copied into the job
 * container.
 */
#include "shell/pages/CMFSSaveOptionView.h"

#include <wx/dc.h>
#include <wx/textctrl.h>

#include "controls/CZRCheckBox.h"
#include "engine/biff/Utf16Text.h"
#include "engine/pipeline/CMFSDataContainer.h"
#include "engine/pipeline/CRegManager.h"
#include "shell/CMFSJobFlow.h"
#include "shell/CViewManger.h"
#include "shell/CZRExcelDoc.h"
#include "shell/SaveOptionBoxes.h"
#include "shell/ShellCommands.h"
#include "shell/ShellServices.h"
#include "shell/pages/CMFSRepairSaveProgressView.h"
#include "shell/pages/PageControls.h"
#include "shell/wx/CZRExcelApp.h"

namespace {
constexpr int kDestinationEdit = 61458;
constexpr int kBack = 61456;
constexpr int kBrowse = 61459;
constexpr int kSave = 61491;
// IDs and labels pair by index with m_boxes, and OnSave sets box i from entry i of the decoded
// save values.
constexpr int kBoxIds[7] = {61468, 61469, 61470, 61493, 61499, 61497, 61498};
const wchar_t* const kBoxLabels[7] = {L"Save number",       L"Save formula",           L"Save bool value",
                                      L"Save text",         L"Save merged cells",      L"Save column information",
                                      L"Save row information"};
}  // namespace

CMFSSaveOptionView::CMFSSaveOptionView(wxWindow* parent, CZRExcelDoc* doc)
    : CGenView(parent, VxPage::MultiSaveOption, doc) {
    SetFont(AppFonts().VerdanaFont());
    // Read-only, so the path can only come from the folder picker; it keeps its case.
    m_pEditDestination = new wxTextCtrl(this, VxWxId(kDestinationEdit), wxEmptyString, wxDefaultPosition,
                                        wxDefaultSize, wxTE_READONLY | wxBORDER_SUNKEN);
    m_pEditDestination->SetFont(AppFonts().VerdanaFont());
    m_pEditDestination->SetCanFocus(false);  // no caret or focus glow in a field that takes no keys
    m_pBtnBack = MakePageButton(this, kBack, "&Back", 153, "Navigate Back");
    m_pBtnBrowse = MakePageButton(this, kBrowse, "Browse...", 222, "Select saving location.");
    m_pBtnSave = MakePageButton(this, kSave, "&Save", 160, "Save file");
    for (std::size_t i = 0; i < m_boxes.size(); ++i) {
        m_boxes[i] = new CZRCheckBox(this, VxWxId(kBoxIds[i]), kBoxLabels[i]);
        // The boxes are never shown on this page; they only carry the stored values set in OnSave.
        m_boxes[i]->Hide();
    }
    Bind(wxEVT_SIZE, &CMFSSaveOptionView::OnSize, this);
    Bind(wxEVT_BUTTON, &CMFSSaveOptionView::OnButton, this);
}

void CMFSSaveOptionView::OnSize(wxSizeEvent& event) {
    const wxSize size = GetClientSize();
    const int cx = size.x, cy = size.y;
    // The field ends 185 from the right, before Browse at cx-180; at 720 wide it is 323 wide.
    m_pEditDestination->SetSize(212, 220, std::max(cx - 397, 10), 28);
    m_pBtnBrowse->SetSize(cx - 180, 220, 100, 30);
    // Tops go by index, not in rising order: row information (index 6) sits at 408, above column
    // information at 431.
    const int boxTops[7] = {293, 316, 339, 362, 385, 431, 408};  // column information below row
    for (std::size_t i = 0; i < m_boxes.size(); ++i) m_boxes[i]->SetSize(210, boxTops[i], 200, 18);
    m_pBtnSave->SetSize(cx - 125, cy - 50, 100, 30);
    m_pBtnBack->SetSize(cx - 232, cy - 50, 87, 30);
    Refresh();
    event.Skip();
}

void CMFSSaveOptionView::OnDraw(wxDC& dc) {
    dc.SetFont(AppFonts().VerdanaFont());
    dc.SetTextForeground(*wxBLACK);
    // The caption box ends at y 215, and its text is bottom-aligned just above the field at y 220.
    dc.DrawLabel("Destination directory path:", wxRect(wxPoint(212, 180), wxPoint(512, 215)), wxALIGN_LEFT | wxALIGN_BOTTOM);
    CGenView::OnDraw(dc);
}

void CMFSSaveOptionView::OnPageShown() {
    if (GetDocument()->GetMFSDataContainer()) m_pEditDestination->Clear();
}

// Whenever the page hides, the container takes whatever folder the document then holds, and the
// field is emptied.
void CMFSSaveOptionView::OnPageHidden() {
    if (CMFSDataContainer* container = GetDocument()->GetMFSDataContainer())
        container->m_strDestinationFolder = GetDocument()->GetDestinationFolder();
    m_pEditDestination->Clear();
}

void CMFSSaveOptionView::OnButton(wxCommandEvent& event) {
    const int id = VxCommandFromWxId(event.GetId());
    if (HasCommand(id))
        OnCommand(id);
    else
        event.Skip();
}

bool CMFSSaveOptionView::HasCommand(int id) const {
    // The menu's save commands also count as Save, so the menu and the button run the same OnSave.
    return id == kBrowse || id == kSave || id == kBack || id == VxCmd::SaveMenu || id == VxCmd::SaveFile;
}

// Any accepted command that is neither Browse nor Back saves.
void CMFSSaveOptionView::OnCommand(int id) {
    if (id == kBrowse) {
        OnBrowse();
    } else if (id == kBack) {
        if (CZRExcelApp* app = VxGetApp()) {
            app->GetViewManager().SetCCFSSelectFileView();
            app->GetViewManager().SwitchView();
        }
    } else {
        OnSave();
    }
}

// Cancelling, having no dialog service, or getting a folder whose text comes out empty leaves the
// document and the field untouched. The field shows the job flow's text form of the path, while
// the document keeps the chosen path; then every view is updated.
void CMFSSaveOptionView::OnBrowse() {
    IFileDialogs* dialogs = VxFileDialogs();
    std::filesystem::path chosen;
    if (!dialogs || !dialogs->ChooseFolder(VxMFSText::FolderTitle, GetDocument()->GetDestinationFolder(), chosen))
        return;
    const std::wstring folder = CMFSJobFlow::WithOneTrailingSeparator(CMFSJobFlow::PathText(chosen));
    if (folder.empty()) return;
    GetDocument()->SetDestinationFolder(chosen);
    m_pEditDestination->ChangeValue(folder);
    GetDocument()->UpdateAllViews();
}

void CMFSSaveOptionView::OnSave() {
    // The boxes are set before the app check, so they hold the stored values even when no save
    // follows.
    const CSaveOptionBoxes boxes = SaveOptionBoxesFromBits(CRegManager().GetSaveValues());
    for (std::size_t i = 0; i < m_boxes.size(); ++i) m_boxes[i]->SetValue(boxes[i]);
    CZRExcelApp* app = VxGetApp();
    if (!app) return;
    CViewManger& views = app->GetViewManager();
    // Save is given the field's text, not the document's folder. The callback looks the progress
    // page up only when it is called, so StartWorker runs only if that page exists and has the
    // right type.
    CMFSJobFlow::Save(*GetDocument(), views, m_pEditDestination->GetValue().ToStdWstring(), [&views] {
        if (auto* page = dynamic_cast<CMFSRepairSaveProgressView*>(views.GetView(VxPage::MultiSaveProgress)))
            page->StartWorker();
    });
}
