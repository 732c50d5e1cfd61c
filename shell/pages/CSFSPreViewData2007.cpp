#include "shell/pages/CSFSPreViewData2007.h"

#include <wx/html/htmlwin.h>

#include "controls/CDlgNavigateProgress.h"
#include "controls/CTransparentStatic.h"
#include "engine/pipeline/CExcelData.h"
#include "platform/webarchive/MhtmlReader.h"
#include "shell/CViewManger.h"
#include "shell/CZRExcelDoc.h"
#include "shell/ShellCommands.h"
#include "shell/pages/PageParts.h"

namespace fs = std::filesystem;

namespace {
constexpr int kBack = 61456;
constexpr int kSave = 61491;

class CHtmlPane : public IPreviewPane {
public:
    explicit CHtmlPane(wxHtmlWindow* window) : m_pWindow(window) {}
    bool Navigate(const fs::path& path) override {
        MhtmlArchive archive;
        const MhtmlPart* page = nullptr;
        if (ReadMhtmlFile(path, archive)) page = archive.FirstOfType("text/html");
        if (!page) {
            m_pWindow->SetPage("<html><body><p>The preview of this part cannot be shown.</p></body></html>");
            return false;
        }
        wxString html = page->charset.empty() || page->charset == "utf-8"
                            ? wxString::FromUTF8(page->body.data(), page->body.size())
                            : wxString(page->body.data(), wxCSConv(page->charset), page->body.size());
        m_pWindow->SetPage(html);
        return true;
    }
    void Clear() override { m_pWindow->SetPage("<html><body></body></html>"); }
    void Place(const vxsf::PaneRect& r) override {
        const bool empty = r.right <= r.left || r.bottom <= r.top;
        m_pWindow->Show(!empty);
        if (!empty) m_pWindow->SetSize(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }

private:
    wxHtmlWindow* m_pWindow;
};
}  // namespace

CSFSPreViewData2007::CSFSPreViewData2007(wxWindow* parent, CZRExcelDoc* doc) : CGenView(parent, VxPage::Preview2007, doc) {
    for (int i = 0; i < 2; ++i) {
        m_pHtml[i] = new wxHtmlWindow(this, wxID_ANY, wxPoint(10, 10), wxSize(390, 390), wxHW_SCROLLBAR_AUTO | wxBORDER_SIMPLE);
        m_panes[i] = std::make_unique<CHtmlPane>(m_pHtml[i]);
    }
    m_pBack = MakePageButton(this, kBack, "&Back", 153, "Navigate Back");
    m_pSave = MakePageButton(this, kSave, "&Save", 154, "Save file");
    // The caption sits below the page banner, above the two panes.
    m_pTitle = new CTransparentStatic(this, wxID_ANY, "Preview");
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        const wxSize c = GetClientSize();
        m_pTitle->SetSize(g_nPageTextLeft, vxsf::kPreviewCaptionTop, 150, 20);
        m_pSave->SetSize(c.x - 25 - 100, c.y - 50, 100, 30);
        m_pBack->SetSize(c.x - 25 - 207, c.y - 50, 87, 30);
        CalcPanes();
        e.Skip();
    });
}

CSFSPreViewData2007::~CSFSPreViewData2007() {
    if (m_pWait) m_pWait->Destroy();
}

void CSFSPreViewData2007::SetPanes(std::unique_ptr<IPreviewPane> first, std::unique_ptr<IPreviewPane> second) {
    m_panes[0] = std::move(first);
    m_panes[1] = std::move(second);
}

void CSFSPreViewData2007::CalcPanes() {
    const wxSize c = GetClientSize();
    vxsf::PanePair panes = vxsf::CalcPanes(c.x, c.y, m_bFirstVisible);
    if (m_panes[0]) m_panes[0]->Place(panes.first);
    if (m_panes[1]) m_panes[1]->Place(panes.second);
}

void CSFSPreViewData2007::OnUpdate() {
    if (!IsShown() || m_bLoading) return;
    m_bLoading = true;
    // The panes are emptied before the wait box shows over them (the archives are read only
    // once it has painted).
    LoadPreview();
    auto* wait = new CDlgNavigateProgress(this);
    m_pWait = wait;
    wait->Show();
    wait->Update();
}

void CSFSPreViewData2007::LoadPreview() {
    CExcelData* data = GetDocument()->GetExcelData();
    fs::path first, second;
    if (data && data->GetIntermediateFiles()) data->GetIntermediateFiles()->GetMhtFiles(first, second);
    m_plan = vxsf::PlanXlsxLoad(first, second, m_shownFirst, m_shownSecond, m_bFirstVisible);
    m_bFirstVisible = m_plan.firstVisible;
    // A pane that gets another archive shows nothing meanwhile, not the last repair's preview.
    if (m_plan.navigateFirst && m_panes[0]) m_panes[0]->Clear();
    if (m_plan.navigateSecond && m_panes[1]) m_panes[1]->Clear();
    CalcPanes();
    // Read the archives once the wait box has painted; no events are pumped meanwhile.
    CallAfter([this] { Navigate(); });
}

void CSFSPreViewData2007::Navigate() {
    if (m_plan.navigateFirst && m_panes[0]) m_panes[0]->Navigate(m_shownFirst);
    if (m_plan.navigateSecond && m_panes[1]) m_panes[1]->Navigate(m_plan.secondTarget);
    m_plan = {};
    m_bLoading = false;
    if (m_pWait) SendPreviewNavigated(m_pWait.get());
}

bool CSFSPreViewData2007::HasCommand(int id) const {
    return id == kBack || id == kSave || id == VxCmd::SaveMenu || id == VxCmd::SaveFile;
}

void CSFSPreViewData2007::OnCommand(int id) {
    CViewManger* views = PageViews();
    if (!views) return;
    if (id == kBack) {
        views->SetCCFSSelectFileView();
        SwitchAndUpdate();
        return;
    }
    views->SetSaveOptionView2007();
    views->SwitchView();
}
