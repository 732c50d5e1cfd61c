/*
 * Builds the start page and carries out its two modes. The radio buttons set m_bSingle, which
 * decides what Select and Repair do and which controls are enabled, and they pass the mode on to
 * the main frame's commands. In single-file mode, Repair goes through VxStartSingleRepair. That
 * function checks the path, waits for any preview fill to stop, rebuilds the document's repair
 * data, switches to the progress page and starts the parse manager. In multiple-file mode, the
 * list mirrors the document's MFS container and Repair is handed to CMFSJobFlow.
 */
#include "shell/pages/CCFSSelectFileView.h"

#include "shell/CSingleFileRules.h"

#include "shell/CMFSJobFlow.h"

#include <wx/listbox.h>

#include <algorithm>
#include <system_error>

#include "controls/AppFonts.h"
#include "controls/CEditSourceFile.h"
#include "controls/CTransparentStatic.h"
#include "controls/CTransparentradiobtn.h"
#include "engine/pipeline/CRegManager.h"
#include "platform/ui/UiBridge.h"
#include "shell/CViewManger.h"
#include "shell/CZRExcelDoc.h"
#include "shell/ShellCommands.h"
#include "shell/ShellStrings.h"
#include "shell/pages/PageParts.h"
#include "shell/pages/SingleFileHooks.h"
#include "shell/wx/CMainFrame.h"
#include "shell/wx/WxCommandIds.h"

namespace fs = std::filesystem;

namespace {
constexpr int kAddFiles = 61515;
constexpr int kRemoveFiles = 61520;
constexpr int kRadioSingle = 61518;
constexpr int kRadioMultiple = 61519;

// Returns the page view at an index, cast to a hook interface. It gives nullptr when there is no
// view manager or the view lacks that interface.
template <class Hook>
Hook* Page(int index) {
    CViewManger* views = PageViews();
    return views ? dynamic_cast<Hook*>(views->GetView(index)) : nullptr;
}
}  // namespace

void VxStartSingleRepair(CZRExcelDoc& doc, CFileParsingManager& owner, const std::wstring& path,
                         const std::wstring& emptyMessage, const std::wstring& missingMessage) {
    // With an empty path, only the message shows; nothing else changes.
    if (path.empty()) {
        VxMessageBox(emptyMessage, VxStr::AppName, VxButtons::Ok);
        return;
    }
    // The document's own path while the field shows it, so that every byte of its name is kept.
    const fs::path file = vxsf::FieldPath(path, doc.GetSourceFileName());
    // The error_code overload makes a path that cannot be checked count as missing instead of
    // throwing.
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        VxMessageBox(missingMessage, VxStr::AppName, VxButtons::Ok);
        return;
    }
    // file is captured by value, so the lambda does not depend on this function's locals.
    auto start = [&doc, &owner, file] {
        // The preview's grid reads the old repair data: it goes first.
        if (auto* preview = Page<IXlsPreviewPage>(VxPage::Preview)) preview->ReleaseWorkbook();
        doc.SetSourceFileName(file);
        // If the repair data cannot be made, the page stays as it is and no parse starts.
        if (!doc.CreateExcelData()) return;
        CViewManger* views = PageViews();
        if (!views) return;
        // The progress page is shown before the parse starts, and it is told about owner only
        // after Start.
        views->SetRepairProgressView();
        views->SwitchView();
        owner.Start(doc.GetExcelData());
        if (auto* progress = Page<IRepairProgressPage>(VxPage::RepairProgress)) progress->StartProgress(&owner);
    };
    // Without a preview page, the repair starts at once.
    if (auto* preview = Page<IXlsPreviewPage>(VxPage::Preview))
        preview->RunWhenFillStopped(start);
    else
        start();
}

// The constructor ends in single-file mode, so the enabled states and the frame's mode match
// m_bSingle from the start.
CCFSSelectFileView::CCFSSelectFileView(wxWindow* parent, CZRExcelDoc* doc) : CGenView(parent, VxPage::Start, doc) {
    const wxFont& font = AppFonts().VerdanaFont();
    m_pSelect = MakePageButton(this, VxCmd::Select, "&Select file", 148, "Select MS excel file to repair");
    m_pRepair = MakePageButton(this, VxCmd::Repair, "&Repair", 146, "Repair selected file(s)");
    m_pAdd = MakePageButton(this, kAddFiles, "Add files", 168, "Add MS excel file(s)");
    m_pRemove = MakePageButton(this, kRemoveFiles, "Remove files", 167, "Remove selected file(s)");
    m_pSource = new CEditSourceFile(this, VxWxId(61500), wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    if (CMainFrame* frame = PageFrame()) m_pSource->SetDocument(&frame->GetControlDocument());
    m_pSingle = new CTransparentradiobtn(this, VxWxId(kRadioSingle), "Repair single file", wxDefaultPosition, wxDefaultSize,
                                         wxRB_GROUP);
    m_pLabelSource = new CTransparentStatic(this, wxID_ANY, "Select source file");
    m_pMultiple = new CTransparentradiobtn(this, VxWxId(kRadioMultiple), "Repair multiple files");
    m_pLabelAdd = new CTransparentStatic(this, wxID_ANY, "Add files");
    m_pList = new wxListBox(this, VxWxId(61517), wxDefaultPosition, wxDefaultSize, 0, nullptr,
                            wxLB_EXTENDED | wxLB_HSCROLL | wxLB_NEEDED_SB);
    for (wxWindow* w : std::initializer_list<wxWindow*>{m_pSource, m_pSingle, m_pMultiple, m_pList}) w->SetFont(font);
    m_pSingle->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnSingleFileMode(); });
    m_pMultiple->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnMultipleFileMode(); });
    // Add and Remove are the page's own buttons; they do not travel to the main window.
    m_pAdd->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { GetDocument()->AddFiles(); });
    m_pRemove->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRemoveFiles(); });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        PlaceControls();
        // Skip lets the base window handle the size event too.
        e.Skip();
    });
    OnSingleFileMode();
}

void CCFSSelectFileView::OnSingleFileMode() {
    m_bSingle = true;
    // Each mode handler sets every control's state explicitly, so calling it again is harmless.
    if (CMainFrame* frame = PageFrame()) frame->Commands().SetSingleFileMode(true);
    m_pSingle->SetValue(true);
    m_pMultiple->SetValue(false);
    m_pSource->Enable(true);
    m_pSelect->Enable(true);
    m_pList->Enable(false);
    m_pAdd->Enable(false);
    m_pRemove->Enable(false);
}

void CCFSSelectFileView::OnMultipleFileMode() {
    m_bSingle = false;
    // The frame's command state follows the page's mode.
    if (CMainFrame* frame = PageFrame()) frame->Commands().SetSingleFileMode(false);
    m_pSingle->SetValue(false);
    m_pMultiple->SetValue(true);
    m_pSource->Enable(false);
    m_pSelect->Enable(false);
    m_pList->Enable(true);
    m_pAdd->Enable(true);
    m_pRemove->Enable(true);
}

void CCFSSelectFileView::PlaceControls() {
    // Everything sits right of the page's left band: the radio buttons at the text margin, what
    // belongs to each a little further in, the buttons in a column at the right.
    const wxSize client = GetClientSize();
    // The layout never shrinks below the page minimum minus 2; a smaller client area clips the
    // controls instead.
    const int R = std::max(client.x, g_nPageMinWidth - 2), B = std::max(client.y, g_nPageMinHeight - 2);
    const int radio = g_nPageTextLeft, inner = g_nPageTextLeft + 15;
    // The button column is 130 wide at the right margin, and the fields end 10 pixels before it.
    // For example, with R 800, a right margin of 20 and a text left of 30, the buttons sit at 650
    // and the fields are 595 wide.
    const int buttons = R - g_rcPageMargins.right - 130;
    const int fieldWidth = buttons - 10 - inner;
    m_pSingle->SetSize(radio, 70, 250, 25);
    m_pLabelSource->SetSize(inner, 100, 200, 20);
    m_pSource->SetSize(inner, 120, fieldWidth, 25);
    m_pSelect->SetSize(buttons, 118, 130, 30);
    m_pMultiple->SetSize(radio, 170, 250, 25);
    m_pLabelAdd->SetSize(inner, 200, 200, 20);
    // The list fills from y 220 down to 70 pixels above the bottom.
    m_pList->SetSize(inner, 220, fieldWidth, B - 70 - 220);
    m_pAdd->SetSize(buttons, 220, 130, 30);
    m_pRemove->SetSize(buttons, 255, 130, 30);
    m_pRepair->SetSize(buttons, B - 60, 130, 30);
}

void CCFSSelectFileView::OnUpdate() {
    // Hidden pages skip the refresh.
    if (!IsShown()) return;
    CZRExcelDoc* doc = GetDocument();
    // Single mode refreshes only the path field; the list is left as it is.
    if (m_bSingle) {
        m_pSource->ChangeValue(vxsf::ShownPath(doc->GetSourceFileName()));
        return;
    }
    CMFSDataContainer* container = doc->GetMFSDataContainer();
    if (!container || !container->m_pSourceFiles) return;
    // The list is rebuilt whole, in the container's order.
    m_pList->Clear();
    for (const fs::path& path : *container->m_pSourceFiles) m_pList->Append(vxsf::ShownPath(path));
}

void CCFSSelectFileView::OnRemoveFiles() {
    wxArrayInt selections;
    if (m_pList->GetSelections(selections) == 0) {
        VxMessageBox(L"Please select file from the list.", VxStr::AppName, VxButtons::Ok);
        return;
    }
    // The texts are collected first because each Delete shifts the indices of later selections.
    std::vector<wxString> texts;
    for (int i : selections) texts.push_back(m_pList->GetString(i));
    CMFSDataContainer* container = GetDocument()->GetMFSDataContainer();
    for (const wxString& text : texts) {
        // Matching is case-sensitive, and each selected text removes the first equal row, so
        // selected duplicates remove one row each.
        int at = m_pList->FindString(text, true);
        if (at != wxNOT_FOUND) m_pList->Delete(at);
        if (container && container->m_pSourceFiles) {
            auto& list = *container->m_pSourceFiles;
            auto it = std::find_if(list.begin(), list.end(),
                                   [&text](const fs::path& p) { return vxsf::ShownPath(p) == text.ToStdWstring(); });
            if (it != list.end()) list.erase(it);
        }
    }
}

void CCFSSelectFileView::RepairSingle() {
    CViewManger* views = PageViews();
    if (views) {
        // Before the repair starts, the destination on the 2007 save page is cleared and the other
        // save page reloads its options.
        if (auto* page13 = dynamic_cast<ISaveOptionPage*>(views->GetView(VxPage::SaveOption2007)))
            page13->ClearDestination();
        if (auto* page5 = dynamic_cast<ISaveOptionPage*>(views->GetView(VxPage::SaveOption)))
            page5->LoadSaveOptions();
    }
    // The field's text and this page's own wording for the empty and missing cases are passed on.
    VxStartSingleRepair(*GetDocument(), m_parseManager, m_pSource->GetValue().ToStdWstring(),
                        L"Please select the corrupt Excel file and click the Repair button.",
                        L"File does not exist. Please select the file using Select file button.");
}

void CCFSSelectFileView::OnRepair() {
    if (m_bSingle) {
        RepairSingle();
        return;
    }
    // The multi-file job's own step: the save page, or a message when the list is empty.
    if (CViewManger* views = PageViews())
        CMFSJobFlow::RepairAndSave(*GetDocument(), *views);
}

// Only Select and Repair are handled by this page.
bool CCFSSelectFileView::HasCommand(int id) const { return id == VxCmd::Select || id == VxCmd::Repair; }

void CCFSSelectFileView::OnCommand(int id) {
    if (id == VxCmd::Repair) {
        OnRepair();
    } else if (m_bSingle) {
        GetDocument()->OnSelectFile();
    } else {
        GetDocument()->AddFiles();
    }
}
