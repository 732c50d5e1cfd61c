/*
 * Carries out the main frame's commands and answers their enabled and check states for the command
 * router, using the CViewManger's active page, the document's repair data and the process-wide
 * worker flags. Window work such as dialogs, help, closing and themes goes through
 * IMainFrameActions. The three tool-bar bytes gate Preview and Save-repaired. Save file, by
 * contrast, is gated by CanSaveFile, which both OnUpdateCommand and OnCommand check. The static
 * placement helpers compute rectangles only.
 */
#include "shell/CMainFrameCommands.h"

#include "shell/CSingleFileRules.h"

#include <algorithm>

#include "engine/pipeline/CShellState.h"
#include "shell/CCloseSequence.h"
#include "shell/CViewManger.h"
#include "shell/CZRExcelDoc.h"
#include "shell/IMainFrameActions.h"
#include "shell/ShellCommands.h"

CMainFrameCommands::CMainFrameCommands(CViewManger& views, CZRExcelDoc& doc, IMainFrameActions& actions)
    : m_views(views), m_doc(doc), m_actions(actions) {}

std::uint8_t CMainFrameCommands::GetToolbarState(int index) const {
    // Out-of-range indexes read as 0, which disables Preview or Save-repaired rather than failing.
    return index >= 0 && index < 3 ? m_abToolbarState[index] : 0;
}

void CMainFrameCommands::SetToolbarState(int index, std::uint8_t value) {
    if (index >= 0 && index < 3) m_abToolbarState[index] = value;
}

bool CMainFrameCommands::IsSingleFileMode() const { return CShellState::IsSingleFileMode(); }

void CMainFrameCommands::SetSingleFileMode(bool bSingle) { CShellState::SetSingleFileMode(bSingle); }

std::wstring CMainFrameCommands::StatusPaneText() const {
    const bool bStartPage = m_views.GetActiveIndex() == VxPage::SelectFile;
    // In single-file mode the source chosen, also before it is repaired (not the last one that was).
    if (IsSingleFileMode() && !bStartPage) return vxsf::ShownPath(m_doc.GetSourceFileName());
    // The start page and multi-file mode take the text kept by CShellState.
    return vxsf::ShownText(CShellState::GetStatusPaneText(bStartPage));
}

void CMainFrameCommands::OnPreview() {
    CExcelData* data = m_doc.GetExcelData();
    if (!data) return;
    // Only the .xls preview needs a separate call to show its sheet after the page switch.
    if (data->IsXls()) {
        m_views.SetPreviewView();
        m_views.SwitchView();
        m_actions.ShowPreviewSheet();
    } else {
        m_views.SetPreviewView2007();
        m_views.SwitchView();
    }
}

void CMainFrameCommands::OnSave() {
    // The save-options page works on the repair data; without any there is nothing to save.
    if (!m_doc.GetExcelData()) return;
    // .xlsx repair data is saved on the .xlsx save-options page; the .xls page would hand it
    // to the .xls saver.
    const bool bXls = m_doc.GetExcelData()->IsXls();
    const int target = bXls ? VxPage::SaveOption : VxPage::SaveOption2007;
    // When the right save-options page is already on show, nothing switches, so the page is not
    // rebuilt.
    if (m_views.GetActiveIndex() != target) {
        if (bXls)
            m_views.SetSaveOptionView();
        else
            m_views.SetSaveOptionView2007();
        m_views.SwitchView();
    }
}

bool CMainFrameCommands::CanSaveFile() const {
    const int page = m_views.GetActiveIndex();
    // On either saved page the workbook is saved: Save leads nowhere there.
    if (page == VxPage::SavedStatus || page == VxPage::SavedStatus2007) return false;
    // The .xls preview's fill does not hold Save on its page, whose own Save leads on meanwhile.
    CWorkerFlags running = CWorkerFlags::Current();
    // The preview fill is ignored only on the Preview page; on any other page it still disables
    // Save file.
    if (page == VxPage::Preview) running.bPreviewFill = false;
    return IsSingleFileMode() && m_doc.IsSelectedSourceRepaired() && !running.Any();
}

bool CMainFrameCommands::HasCommand(int id) const {
    switch (id) {
    case VxCmd::SaveFile:
    case VxCmd::SaveMenu:
    case VxCmd::Options:
    case VxCmd::Help:
    case VxCmd::HelpIndex:
    case VxCmd::SingleFileMode:
    case VxCmd::MultiFileMode:
    case VxCmd::SingleFileSelection:
    case VxCmd::MultiFileSelection:
    case VxCmd::Preview:
    case VxCmd::PreviewButton:
    case VxCmd::SaveRepaired:
    case VxCmd::SaveButton:
    case VxCmd::Next:
    case VxCmd::Back:
    case VxCmd::Exit:
    case VxCmd::StatusPane:
        return true;
    default:
        return CThemeChoice::IsThemeCommand(id);
    }
}

void CMainFrameCommands::OnCommand(int id) {
    switch (id) {
    case VxCmd::SaveFile:
    case VxCmd::SaveMenu:
        // The tool-bar and menu Save are checked again here because a command can arrive after its
        // state was last updated.
        if (CanSaveFile()) OnSave();
        break;
    case VxCmd::SaveRepaired:
    case VxCmd::SaveButton:
        // These go straight to OnSave; their enabled state comes from tool-bar byte 2 instead.
        OnSave();
        break;
    case VxCmd::Options:
        m_actions.RunOptionsDialog();
        break;
    case VxCmd::Help:
    case VxCmd::HelpIndex:
        m_actions.OpenHelp();
        break;
    case VxCmd::SingleFileMode:
        SetSingleFileMode(true);
        break;
    case VxCmd::MultiFileMode:
        SetSingleFileMode(false);
        break;
    case VxCmd::SingleFileSelection:
        // Switching selection runs the page change only when the mode actually changes, whereas
        // SingleFileMode and MultiFileMode only set the flag.
        if (!IsSingleFileMode()) {
            SetSingleFileMode(true);
            m_actions.StartPageMode(true);
        }
        break;
    case VxCmd::MultiFileSelection:
        if (IsSingleFileMode()) {
            SetSingleFileMode(false);
            m_actions.StartPageMode(false);
        }
        break;
    case VxCmd::Preview:
    case VxCmd::PreviewButton:
        OnPreview();
        break;
    case VxCmd::Next:
        // The page switch happens only when NextView or PreviousView reports that a neighbouring
        // page exists.
        if (m_views.NextView()) m_views.SwitchView();
        break;
    case VxCmd::Back:
        if (m_views.PreviousView()) m_views.SwitchView();
        break;
    case VxCmd::Exit:
        m_actions.CloseWindow();
        break;
    default:
        // Any other routed id is a theme command, as HasCommand shows; the theme is re-applied
        // only when Apply reports a change.
        if (m_theme.Apply(id)) m_actions.ApplyTheme();
        break;
    }
}

void CMainFrameCommands::OnUpdateCommand(int id, CCommandState& state) const {
    const int page = m_views.GetActiveIndex();
    switch (id) {
    case VxCmd::SaveFile:
    case VxCmd::SaveMenu:
        state.bEnabled = CanSaveFile();
        break;
    case VxCmd::Options:
        // Options is disabled on the three saving-progress pages.
        state.bEnabled = page != VxPage::SavingProgress && page != VxPage::MultiSaveProgress &&
                         page != VxPage::SavingProgress2007;
        break;
    case VxCmd::SingleFileMode:
        state.nCheck = IsSingleFileMode() ? 1 : 0;
        break;
    case VxCmd::MultiFileMode:
        state.nCheck = IsSingleFileMode() ? 0 : 1;
        break;
    case VxCmd::SingleFileSelection:
        state.nCheck = IsSingleFileMode() ? 1 : 0;
        // The radio mark follows the check, so exactly one of the two selection items shows it.
        state.bRadio = state.nCheck == 1;
        break;
    case VxCmd::MultiFileSelection:
        state.nCheck = IsSingleFileMode() ? 0 : 1;
        state.bRadio = state.nCheck == 1;
        break;
    case VxCmd::Preview:
        // Preview requires single-file mode and tool-bar byte 1, and it is disabled while the
        // preview page is already on show.
        state.bEnabled = IsSingleFileMode() && GetToolbarState(1) != 0 && page != VxPage::Preview;
        break;
    case VxCmd::SaveRepaired:
        state.bEnabled = GetToolbarState(2) != 0;
        break;
    // Commands such as Help, Next or Exit, and any theme id, keep whatever state the router passed
    // in, apart from the theme marks.
    default:
        if (CThemeChoice::IsThemeCommand(id)) {
            state.nCheck = m_theme.IsChecked(id) ? 1 : 0;
            state.bRadio = state.nCheck == 1;
        }
        break;
    }
}

CBannerRect CMainFrameCommands::BannerPlacement(int toolbarWidth, int toolbarHeight) {
    // A tool bar of 600 by 30 gives {454, 1, 145, 28}. A width of 400 would give x = 254, which is
    // raised to 295. A height of 1 gives 0.
    return CBannerRect{std::max(toolbarWidth - 146, 295), 1, 145, std::max(toolbarHeight - 2, 0)};
}

CBannerRect CMainFrameCommands::PlaceWithin(const CBannerRect& window, const CBannerRect& area, int minWidth,
                                            int minHeight) {
    CBannerRect r = window;
    // Take an area of {0, 0, 1024, 768}, a window of {900, 700, 400, 300} and minimums of 200 and
    // 150. The size stays 400 by 300, x becomes min(900, 624) = 624 and y becomes 468. A minimum
    // width of 1100 keeps the width at 1100, and x falls back to 0.
    r.width = std::max(std::min(r.width, area.width), minWidth);
    r.height = std::max(std::min(r.height, area.height), minHeight);
    r.x = std::max(std::min(r.x, area.x + area.width - r.width), area.x);
    r.y = std::max(std::min(r.y, area.y + area.height - r.height), area.y);
    return r;
}
