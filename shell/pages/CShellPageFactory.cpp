/*
 * Turns a page index into a new page object built on the factory's parent window and document.
 * Each index that has a page class of its own gets that class. Every other index falls back to a
 * plain CGenView titled from kPageTitles. The same file also runs the Options dialog.
 */
#include "shell/pages/CShellPageFactory.h"

#include "shell/ShellCommands.h"
#include "shell/pages/CCFSSelectFileView.h"
#include "shell/pages/CGenView.h"
#include "shell/pages/CMFSRepairSaveProgressView.h"
#include "shell/pages/CMFSRepairSavedStatusView.h"
#include "shell/pages/CMFSSaveOptionView.h"
#include "shell/pages/CMFSSelectFileView.h"
#include "shell/pages/CSFSPreViewData.h"
#include "shell/pages/CSFSPreViewData2007.h"
#include "shell/pages/CSFSRepairProgressView.h"
#include "shell/pages/CSFSRepairStatusView.h"
#include "shell/pages/CSFSSaveOptionView.h"
#include "shell/pages/CSFSSavedStatusView.h"
#include "shell/pages/CSFSSavingProgressView.h"
#include "shell/pages/CSFSSelectFileView.h"
#include "shell/pages/CSettingView.h"
#include "shell/wx/CSettingdlg.h"

namespace {

// The working titles of the pages that have no controls of their own yet.
const wchar_t* const kPageTitles[VxPage::Count] = {
    L"Select the workbook to repair",  // 0
    L"Repairing",                      // 1
    L"",                               // 2
    L"Preview",                        // 3
    L"Preview",                        // 4
    L"Save options",                   // 5
    L"Saving",                         // 6
    L"Saved",                          // 7
    L"Select the workbooks to repair", // 8
    L"Save options",                   // 9
    L"Repairing and saving",           // 10
    L"Results",                        // 11
    L"Settings",                       // 12
    L"Save options",                   // 13
    L"Saving",                         // 14
    L"Saved",                          // 15
    L"Repair Excel workbooks",         // 16
};

}  // namespace

IPageView* CShellPageFactory::CreatePage(int index) {
    switch (index) {
    case VxPage::RepairStatus:
        return new CSFSRepairStatusView(m_pParent, m_pDoc);
    case VxPage::MultiSelectFile:
        return new CMFSSelectFileView(m_pParent, m_pDoc);
    case VxPage::MultiSaveOption:
        return new CMFSSaveOptionView(m_pParent, m_pDoc);
    case VxPage::MultiSaveProgress:
        return new CMFSRepairSaveProgressView(m_pParent, m_pDoc);
    case VxPage::MultiSavedStatus:
        return new CMFSRepairSavedStatusView(m_pParent, m_pDoc);
    case VxPage::Settings:
        return new CSettingView(m_pParent, m_pDoc);
    case VxPage::Start:
        return new CCFSSelectFileView(m_pParent, m_pDoc);
    case VxPage::SelectFile:
        return new CSFSSelectFileView(m_pParent, m_pDoc);
    case VxPage::RepairProgress:
        return new CSFSRepairProgressView(m_pParent, m_pDoc);
    case VxPage::Preview:
        return new CSFSPreViewData(m_pParent, m_pDoc);
    case VxPage::Preview2007:
        return new CSFSPreViewData2007(m_pParent, m_pDoc);
    case VxPage::SaveOption:
        return new CSFSSaveOptionView(m_pParent, m_pDoc);
    case VxPage::SaveOption2007:
        return new CSFSSaveOptionView2007(m_pParent, m_pDoc);
    case VxPage::SavingProgress:
        return new CSFSSavingProgressView(m_pParent, m_pDoc);
    case VxPage::SavingProgress2007:
        return new CSFSSavingProgressView2007(m_pParent, m_pDoc);
    case VxPage::SavedStatus:
        return new CSFSSavedStatusView(m_pParent, m_pDoc);
    case VxPage::SavedStatus2007:
        return new CSFSSavedStatusView2007(m_pParent, m_pDoc);
    default:
        // The bounds check keeps an index such as -1 or VxPage::Count from reading outside
        // kPageTitles; such an index gets an empty title. Index 2's entry is empty too.
        return new CGenView(m_pParent, index, m_pDoc, index >= 0 && index < VxPage::Count ? kPageTitles[index] : L"");
    }
}

void VxRunOptionsDialog(wxWindow* parent) {
    // The dialog lives on the stack for the modal run only. ShowModal's result is not used.
    CSettingdlg dialog(parent);
    dialog.ShowModal();
}
