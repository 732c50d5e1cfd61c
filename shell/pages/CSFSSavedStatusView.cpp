#include "shell/pages/CSFSSavedStatusView.h"

#include <wx/textctrl.h>

#include <algorithm>
#include <system_error>

#include "controls/AppFonts.h"
#include "controls/CHyperLink.h"
#include "controls/CTransparentStatic.h"
#include "engine/pipeline/CExcelData.h"
#include "platform/text/VxUtf8.h"
#include "shell/CSingleFileRules.h"
#include "shell/CViewManger.h"
#include "shell/CZRExcelDoc.h"
#include "shell/ShellCommands.h"
#include "shell/TextFit.h"
#include "shell/pages/CPointerTip.h"
#include "shell/pages/PageControls.h"
#include "shell/pages/PageParts.h"
#include "shell/wx/WxCommandIds.h"

namespace fs = std::filesystem;

namespace {
constexpr int kRepairNew = 61456;

// The path a result's link stands for, as the page shows paths.
std::wstring WholePath(const CHyperLink* link) {
    return link->GetURL().empty() ? std::wstring() : vxsf::ShownPath(VxTextPath(link->GetURL()));
}

CHyperLink* MakeLink(wxWindow* parent, int id) {
    // The link opens its own text (a saved workbook) through the controls' launcher, which
    // opens only existing .xls and .xlsx files.
    auto* link = new CHyperLink(parent, id, "Filesaved");
    link->SetLinkFont(AppFonts().VerdanaFont());
    // A path shortened to the page shows whole in the tip of the pointer resting on it.
    new CPointerTip(link, link, [link](const wxPoint&) {
        const std::wstring whole = WholePath(link);
        return link->ShownText() == whole ? std::wstring() : whole;
    });
    return link;
}
constexpr int kLinkUnderlineRoom = 12;
}  // namespace

CSavedStatusPageBase::CSavedStatusPageBase(wxWindow* parent, int index, CZRExcelDoc* doc, const wxString& locationText)
    : CGenView(parent, index, doc) {
    m_pRepairNew = MakePageButton(this, kRepairNew, "Repair new file", 227, "Repair new file");
    m_pDone = new CTransparentStatic(this, wxID_ANY, "Process completed.");
    m_pLocation = new CTransparentStatic(this, wxID_ANY, locationText);
    m_pNotes = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              wxTE_MULTILINE | wxTE_READONLY | wxTE_WORDWRAP | wxVSCROLL);
    m_pNotes->SetFont(AppFonts().VerdanaFont());
    m_pNotes->Hide();
}

void CSavedStatusPageBase::PlaceLink(CHyperLink* link, int y, int height) {
    // The path of the result it opens, as the page shows paths; shortened in its middle where
    // the page is too narrow for it (the file's name at its end stays), whole in its tip.
    const std::wstring whole = WholePath(link);
    const int room = std::max(GetClientSize().x - 300, 10);
    WxTextMeasurer measure(link, AppFonts().VerdanaFont());
    const std::wstring shown = vxfit::MiddleEllipsis(whole, room - kLinkUnderlineRoom, measure);
    if (!whole.empty()) link->SetText(shown);
    // As wide as its text, so it leaves the page background alone beside it.
    link->SetSize(g_nPageTextLeft, y, std::min(measure.TextWidth(shown) + kLinkUnderlineRoom, room), height);
}

void CSavedStatusPageBase::PlaceNotes() {
    const wxSize c = GetClientSize();
    m_pNotes->SetSize(g_nPageTextLeft, 215, std::max(c.x - g_nPageTextLeft - 100, 10), std::max(c.y - 215 - 70, 10));
}

void CSavedStatusPageBase::ShowNotes(const std::wstring& notes) {
    m_pNotes->ChangeValue(notes);
    PlaceNotes();
    m_pNotes->Show(!notes.empty());
}

std::wstring CSavedStatusPageBase::GetNotesText() const { return m_pNotes->GetValue().ToStdWstring(); }

bool CSavedStatusPageBase::AreNotesShown() const { return m_pNotes->IsShown(); }

// The tool bar's and the menu's Save go on to the main window, which greys them on both
// result pages.
bool CSavedStatusPageBase::HasCommand(int id) const { return id == kRepairNew; }

void CSavedStatusPageBase::OnCommand(int id) {
    if (id == kRepairNew) OnRepairNew();
}

void CSavedStatusPageBase::OnRepairNew() {
    if (CViewManger* views = PageViews()) {
        views->SetCCFSSelectFileView();
        views->SwitchView();
    }
}

CSFSSavedStatusView::CSFSSavedStatusView(wxWindow* parent, CZRExcelDoc* doc)
    : CSavedStatusPageBase(parent, VxPage::SavedStatus, doc, "Saved file location :") {
    m_pLink = MakeLink(this, VxWxId(61462));
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        const wxSize c = GetClientSize();
        m_pDone->SetSize(g_nPageTextLeft, 100, 250, 25);
        m_pLocation->SetSize(g_nPageTextLeft, 150, 250, 25);
        PlaceLink(m_pLink, 175, 30);
        PlaceNotes();
        m_pRepairNew->SetSize(c.x - 25 - 150, c.y - 50, 150, 30);
        e.Skip();
    });
}

void CSFSSavedStatusView::OnUpdate() {
    if (!IsShown()) return;
    if (CExcelData* data = GetDocument()->GetExcelData()) {
        // The link shows the name escaped and opens the file of the very bytes.
        m_pLink->SetURL(VxPathText(data->m_strDestinationPath));
        PlaceLink(m_pLink, 175, 30);
        // Under the link, what the result could not hold of its source.
        ShowNotes(data->m_strSaveNote.empty() ? std::wstring() : vxsf::ShownText(data->m_strSaveNote));
        Refresh();
    }
}

CSFSSavedStatusView2007::CSFSSavedStatusView2007(wxWindow* parent, CZRExcelDoc* doc)
    : CSavedStatusPageBase(parent, VxPage::SavedStatus2007, doc, "Saved files location:") {
    m_pLinks[0] = MakeLink(this, VxWxId(61501));
    m_pLinks[1] = MakeLink(this, VxWxId(61502));
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        const wxSize c = GetClientSize();
        m_pDone->SetSize(g_nPageTextLeft, 70, 250, 25);
        m_pLocation->SetSize(g_nPageTextLeft, 120, 250, 25);
        // Both links tall enough for their text.
        PlaceLink(m_pLinks[0], 145, 24);
        PlaceLink(m_pLinks[1], 175, 30);
        PlaceNotes();
        m_pRepairNew->SetSize(c.x - 25 - 150, c.y - 50, 150, 30);
        e.Skip();
    });
}

void CSFSSavedStatusView2007::OnUpdate() {
    if (!IsShown()) return;
    CExcelData* data = GetDocument()->GetExcelData();
    if (!data || !data->GetIntermediateFiles()) return;
    fs::path saved[2];
    data->GetIntermediateFiles()->GetSavedFiles(saved[0], saved[1]);
    // Under the links, what bounds left out of each result shown.
    const CExcel2007FileSavedStatus* status = data->GetSavedStatus();
    const std::wstring* note[2] = {&status->m_strFirstNote, &status->m_strSecondNote};
    const bool savedCode[2] = {status->m_nFirstSaveCode == CExcel2007FileSavedStatus::Saved,
                               status->m_nSecondSaveCode == CExcel2007FileSavedStatus::Saved};
    std::wstring notes;
    for (int i = 0; i < 2; ++i) {
        std::error_code ec;
        const bool there = !saved[i].empty() && fs::is_regular_file(saved[i], ec);
        if (there) {
            m_pLinks[i]->SetURL(VxPathText(saved[i]));
            PlaceLink(m_pLinks[i], i == 0 ? 145 : 175, i == 0 ? 24 : 30);
        }
        m_pLinks[i]->Show(there);
        if (there && savedCode[i] && !note[i]->empty()) notes += (notes.empty() ? L"" : L"\n") + vxsf::ShownText(*note[i]);
    }
    ShowNotes(notes);
    // The background where a longer link stood before.
    Refresh();
}

void CSFSSavedStatusView2007::OnRepairNew() {
    if (CExcelData* data = GetDocument()->GetExcelData(); data && data->GetIntermediateFiles())
        data->GetIntermediateFiles()->SetSavedFiles({}, {});
    CSavedStatusPageBase::OnRepairNew();
}

std::wstring CSFSSavedStatusView::GetLinkTarget() const { return m_pLink->GetURL(); }

bool CSFSSavedStatusView2007::IsLinkShown(int i) const { return m_pLinks[i]->IsShown(); }

