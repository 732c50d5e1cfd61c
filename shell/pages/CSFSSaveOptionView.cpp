/*
 * Builds the two save-option pages on a shared base: a read-only destination field that only
 * Browse fills, a line naming the workbook's source, and Save and Back. Save checks and creates
 * the folder, then fills the document's CExcelData with where to save. The .xls page also writes
 * which option bits to save. StartThread then hands the saving page's bar to the data, starts a
 * CThreadManager and moves the page manager one page on before that page starts polling. While the
 * thread runs, Save is ignored and stopping goes through ConfirmStopSaving, which pauses the
 * thread around its question.
 */
#include "shell/pages/CSFSSaveOptionView.h"

#include <wx/textctrl.h>

#include <algorithm>

#include "controls/AppFonts.h"
#include "controls/CTransparentStatic.h"
#include "controls/CZRCheckBox.h"
#include "engine/pipeline/CDirectoryManager.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/CRegManager.h"
#include "engine/pipeline/ProcessStatus.h"
#include "platform/text/VxUtf8.h"
#include "platform/ui/UiBridge.h"
#include "shell/CSingleFileRules.h"
#include "shell/CMFSJobFlow.h"
#include "shell/CViewManger.h"
#include "shell/CZRExcelDoc.h"
#include "shell/ShellCommands.h"
#include "shell/ShellServices.h"
#include "shell/ShellStrings.h"
#include "shell/TextFit.h"
#include "shell/pages/PageControls.h"
#include "shell/pages/PageHooks.h"
#include "shell/pages/PageParts.h"
#include "shell/wx/WxCommandIds.h"
#include "shell/wx/CZRExcelApp.h"

namespace {
// Command ids of Back, Save and Browse, routed by HasCommand and OnCommand below.
constexpr int kBack = 61456;
constexpr int kSave = 61491;
constexpr int kBrowse = 61459;

struct Box {
    int id;
    const wchar_t* text;
    std::int32_t bit;
};
// Each box's window id, its text and the option bit it stands for, used both when loading stored
// options and when building the save options; boxes one and four checked give 1 | 8 = 9.
constexpr Box kBoxes[7] = {
    {61468, L"Save number", 1},   {61469, L"Save formula", 2},           {61470, L"Save bool value", 4},
    {61493, L"Save text", 8},     {61499, L"Save merged cells", 32},     {61497, L"Save column information", 64},
    {61498, L"Save row information", 128},
};
}  // namespace

CSaveOptionPageBase::CSaveOptionPageBase(wxWindow* parent, int index, CZRExcelDoc* doc) : CGenView(parent, index, doc) {
    m_pDestination = new wxTextCtrl(this, VxWxId(61458), wxEmptyString, wxPoint(200, 200), wxSize(450, 25), wxTE_READONLY);
    m_pDestination->SetFont(AppFonts().VerdanaFont());
    // Browse... sets it; the field itself takes no keyboard, so it shows no caret or focus.
    m_pDestination->SetCanFocus(false);
    m_pBrowse = MakePageButton(this, kBrowse, "Browse...", 222, "Select saving location.");
    m_pSave = MakePageButton(this, kSave, "&Save", 160, "Save file");
    m_pBack = MakePageButton(this, kBack, "&Back", 153, "Navigate Back");
    m_pTitle = new CTransparentStatic(this, wxID_ANY, "Select destination directory");
    m_pWorkbook = new CTransparentStatic(this, wxID_ANY, wxEmptyString);
    m_pWorkbook->DrawFullWidth();
    Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
        // Taken again on every show so the line names the current data's source; with no document
        // or no data the line is cleared.
        if (event.IsShown()) {
            const CExcelData* data = GetDocument() ? GetDocument()->GetExcelData() : nullptr;
            m_strWorkbookPath = data ? vxsf::ShownPath(data->GetSourcePath()) : L"";
            FitWorkbookLine();
        }
        event.Skip();
    });
}

void CSaveOptionPageBase::FitWorkbookLine() {
    if (m_strWorkbookPath.empty()) {
        m_pWorkbook->SetLabel(wxEmptyString);
        m_pWorkbook->UnsetToolTip();
        return;
    }
    const std::wstring caption = L"Source file: ";
    WxTextMeasurer measure(m_pWorkbook, AppFonts().VerdanaFont());
    // Example: a 400-pixel line whose caption measures 90 leaves 310 pixels, into which the path
    // is shortened in its middle.
    const int room = m_pWorkbook->GetClientSize().x - measure.TextWidth(caption);
    m_pWorkbook->SetLabel(caption + vxfit::MiddleEllipsis(m_strWorkbookPath, room, measure));
    // The tip is set only when it differs, so repeated fits on resize do not reset it.
    if (m_pWorkbook->GetToolTipText() != m_strWorkbookPath) m_pWorkbook->SetToolTip(m_strWorkbookPath);
}

void CSaveOptionPageBase::LayoutBase(int titleY, int editY, int browseY, int backX, int backW) {
    const wxSize c = GetClientSize();
    // Nothing moves while the client area is narrower than 250 pixels.
    if (c.x < 250) return;
    const int L = g_nPageTextLeft, R = 25;
    // Below the destination and below the page's corner picture, which a label's white
    // would cover.
    m_pWorkbook->SetSize(L, std::max(editY + 50, 255), c.x - 185 - L, 20);
    m_pTitle->SetSize(L, titleY, 250, 20);
    m_pDestination->SetSize(L, editY, c.x - 185 - L, 25);
    // The field ends 185 pixels from the right edge and Browse starts 180 from it, so 5 pixels
    // part them.
    m_pBrowse->SetSize(c.x - 180, browseY, 110, 30);
    m_pSave->SetSize(c.x - R - 100, c.y - 50, 100, 30);
    // Page 5 (207, 87) and page 13 (220, 100) both end Back 145 pixels from the right edge, 20
    // before Save's left edge.
    m_pBack->SetSize(c.x - R - backX, c.y - 50, backW, 30);
    // The width just changed, so the source path is fitted again.
    FitWorkbookLine();
}

void CSaveOptionPageBase::ClearDestination() { m_pDestination->ChangeValue(wxEmptyString); }
void CSaveOptionPageBase::SetDestination(const std::wstring& folder) { m_pDestination->ChangeValue(folder); }
bool CSaveOptionPageBase::MakeDestination(const std::filesystem::path& folder) {
    std::wstring reason;
    // On failure the reason MakeFolderPath reports is shown in an OK box, and the caller starts
    // nothing.
    if (CDirectoryManager::MakeFolderPath(folder, reason)) return true;
    VxMessageBox(reason, VxStr::AppName, VxButtons::Ok);
    return false;
}

std::filesystem::path CSaveOptionPageBase::GetDestination() const {
    return vxsf::FieldPath(m_pDestination->GetValue().ToStdWstring(), m_chosenFolder);
}

void CSaveOptionPageBase::OnBrowse() {
    IFileDialogs* dialogs = VxFileDialogs();
    // Both save pages remember the folder last chosen on either of them; without one the
    // dialog opens in the home folder.
    static std::filesystem::path s_lastChosen;
    const std::filesystem::path start = vxsf::BrowseStartFolder(GetDestination(), s_lastChosen, {});
    std::filesystem::path chosen;
    // With no dialog service, a false return or an empty choice, the field and both remembered
    // folders stay as they were.
    if (!dialogs || !dialogs->ChooseFolder(VxMFSText::FolderTitle, start, chosen)) return;
    if (chosen.empty()) return;
    s_lastChosen = chosen;
    // Kept with a trailing separator; the field shows it as the page shows paths, and ChangeValue
    // raises no text event.
    m_chosenFolder = VxTextPath(vxsf::FolderWithSeparator(VxPathText(chosen)));
    m_pDestination->ChangeValue(vxsf::ShownPath(m_chosenFolder));
}

int CSaveOptionPageBase::ConfirmStopSaving() {
    // No thread owner means this page never started a save, so the stop goes ahead with 1.
    if (!m_pThreads) return 1;
    // Paused so the save does not run on while the question is up.
    m_pThreads->Suspend();
    // A save that ends while the question is up (it was past its last check point) leaves
    // nothing to stop: the question goes and the close goes on.
    const int result = AskStopConfirmation(this, [] { return g_bSaveRunning.load(); });
    // The flag is up before the save goes on: the check point it waits at reads it.
    if (result == 1) m_pThreads->Cancel();
    // Resumed whatever the answer, so a cancelled save can reach its check point and end.
    m_pThreads->Resume();
    // kStopNotNeeded reads as 1 for the caller; any other answer is returned as it came.
    if (result == kStopNotNeeded) return 1;
    return result;
}

void CSaveOptionPageBase::StartThread(CExcelData* data, int savingPage) {
    CViewManger* views = PageViews();
    if (!views) return;
    // Only a saving page that exposes a bar gets wired in; otherwise m_pSaveProgress is left
    // untouched.
    if (auto* bar = dynamic_cast<IParseProgressPage*>(views->GetView(savingPage))) {
        // The bar starts empty before the saver can give it its own range.
        data->m_pSaveProgress = bar->GetParseProgressBar();
        data->m_pSaveProgress->SetRange32(0, 100);
        data->m_pSaveProgress->SetPos(0);
    }
    // The previous owner's save has ended (this page is not reachable while one runs).
    m_pThreads = std::make_unique<CThreadManager>();
    // Assigning the new owner destroys the previous one; its context is set before Start so the
    // thread begins on this data.
    m_pThreads->SetContext(data);
    m_pThreads->Start();
    // NextView then SwitchView show the saving page; polling starts only after the switch, with
    // the thread already running.
    views->NextView();
    views->SwitchView();
    if (auto* saving = dynamic_cast<ISavingPage*>(views->GetView(savingPage))) saving->StartPolling();
}

bool CSaveOptionPageBase::HasCommand(int id) const {
    // SaveMenu and SaveFile from the menu and tool bar count as Save here.
    return id == kBack || id == kSave || id == kBrowse || id == VxCmd::SaveMenu || id == VxCmd::SaveFile;
}

void CSaveOptionPageBase::OnCommand(int id) {
    if (id == kBack)
        OnBack();
    else if (id == kBrowse)
        OnBrowse();
    else if (g_bSaveRunning)
        return;
    else
        StartSave();
}

// ---- page 5 ----

CSFSSaveOptionView::CSFSSaveOptionView(wxWindow* parent, CZRExcelDoc* doc)
    : CSaveOptionPageBase(parent, VxPage::SaveOption, doc) {
    // Seven boxes stacked 18 pixels apart from y 230, all hidden: only their values, loaded and
    // read through kBoxes, reach the save.
    for (int i = 0; i < 7; ++i) {
        m_boxes[i] = new CZRCheckBox(this, VxWxId(kBoxes[i].id), wxEmptyString);
        m_boxes[i]->SetText(kBoxes[i].text);
        m_boxes[i]->SetSize(g_nPageTextLeft, 80 + 150 + 18 * i, 200, 18);
        m_boxes[i]->Hide();
    }
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        // Laid out on every resize; Skip passes the event on to other handlers.
        LayoutBase(140, 180, 178, 207, 87);
        e.Skip();
    });
}

void CSFSSaveOptionView::LoadSaveOptions() {
    const std::uint32_t v = CRegManager().GetSaveValues();
    // Each box takes its bit of the stored value: 11 (1 | 2 | 8) checks number, formula and text
    // and clears the other four.
    for (int i = 0; i < 7; ++i) m_boxes[i]->SetValue((v & std::uint32_t(kBoxes[i].bit)) != 0);
}

std::int32_t CSFSSaveOptionView::CheckedOptions() const {
    std::int32_t bits = 0;
    for (int i = 0; i < 7; ++i)
        if (m_boxes[i]->GetValue()) bits |= kBoxes[i].bit;
    return bits;
}

void CSFSSaveOptionView::SetProposedName(const std::filesystem::path& name) {
    // Kept for StartSave, which makes it unique in the chosen folder; the field's text is cleared
    // along with it.
    m_proposed = name;
    ClearDestination();
}

void CSFSSaveOptionView::StartSave() {
    const std::filesystem::path folder = GetDestination();
    // An empty destination stops here with a message; no folder is made and no thread starts.
    if (folder.empty()) {
        VxMessageBox(L"Please select the destination path to save the repaired file(s).", VxStr::AppName,
                     VxButtons::Ok);
        return;
    }
    if (!MakeDestination(folder)) return;
    CExcelData* data = GetDocument()->GetExcelData();
    if (!data) return;
    // The folder and the unique path are set before the options, and all of them before
    // StartThread hands the data to the save thread.
    data->SetDestinationFolder(folder);
    // Never over a file that is already there.
    data->m_strDestinationPath = vxsf::UniqueInFolder(folder, m_proposed);
    // Cleared first so options from an earlier save do not carry over, then exactly the checked
    // bits are added.
    data->m_SaveOption.ClearOptions();
    data->m_SaveOption.AddOptions(CheckedOptions());
    StartThread(data, VxPage::SavingProgress);
}

int CSFSSaveOptionView::ConfirmStopSaving() {
    // With no save running nothing is asked, even when an earlier save left a thread owner behind.
    if (!g_bSaveRunning) return 1;
    return CSaveOptionPageBase::ConfirmStopSaving();
}

void CSFSSaveOptionView::OnBack() {
    CViewManger* views = PageViews();
    if (!views) return;
    views->SetPreviewView();
    views->SwitchView();
    // After returning to the preview its current sheet is shown again.
    if (auto* preview = dynamic_cast<IPreviewPage*>(views->GetView(VxPage::Preview))) preview->ShowCurrentSheet();
}

// ---- page 13 ----

CSFSSaveOptionView2007::CSFSSaveOptionView2007(wxWindow* parent, CZRExcelDoc* doc)
    : CSaveOptionPageBase(parent, VxPage::SaveOption2007, doc) {
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        LayoutBase(180, 220, 218, 220, 100);
        e.Skip();
    });
}

void CSFSSaveOptionView2007::StartSave() {
    const std::filesystem::path folder = GetDestination();
    // Like page 5, an empty destination is refused.
    if (folder.empty()) {
        VxMessageBox(L"Please select the destination path to save the repaired file(s).", VxStr::AppName,
                     VxButtons::Ok);
        return;
    }
    if (!MakeDestination(folder)) return;
    CExcelData* data = GetDocument()->GetExcelData();
    if (!data) return;
    data->SetDestinationFolder(folder);
    // Unlike page 5, only the folder is set here: no proposed name or option bits are written to
    // the data.
    StartThread(data, VxPage::SavingProgress2007);
}

void CSFSSaveOptionView2007::OnBack() {
    if (CViewManger* views = PageViews()) {
        // Back returns to the .xlsx preview page.
        views->SetPreviewView2007();
        views->SwitchView();
    }
}
