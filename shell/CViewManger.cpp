/*
 * Keeps seventeen page pointers it does not own, the index to show next and a saved index held on
 * the heap. The navigation calls only move the index. SwitchView then hides the active view, shows
 * the page at that index and tells the host.
 */
#include "shell/CViewManger.h"

namespace {
// Each page index 0 to 16 appears once; page 16 is built first and page 4 after page 7.
constexpr int kConstructionOrder[VxPage::Count] = {16, 0, 1, 2, 3, 5, 6, 7, 4, 8, 9, 10, 11, 12, 13, 14, 15};
}

// The saved index starts on the start page, so a swap before any save lands on a real page.
CViewManger::CViewManger() : m_pnSavedIndex(new int(VxPage::Start)) {}

CViewManger::~CViewManger() { delete m_pnSavedIndex; }

void CViewManger::CreateViews(IPageFactory& factory, IPageHost* host) {
    m_pHost = host;
    for (int index : kConstructionOrder) {
        m_views[index] = factory.CreatePage(index);
        // A factory may return null; that slot stays empty, and switching to it changes nothing.
        if (m_views[index]) m_views[index]->ShowPage(false);
    }
}

void CViewManger::ReleaseViews() {
    m_views.fill(nullptr);
    m_pActiveView = nullptr;
    m_pHost = nullptr;
}

int CViewManger::GetActiveIndex() const {
    if (!m_pActiveView) return -1;
    for (int i = 0; i < VxPage::Count; ++i)
        if (m_views[i] == m_pActiveView) return i;
    return -1;
}

IPageView* CViewManger::GetView(int index) const {
    return index >= 0 && index < VxPage::Count ? m_views[index] : nullptr;
}

bool CViewManger::SwitchView() {
    IPageView* next = GetView(m_nViewIndex);
    // An index without a page still returns true, with the active view untouched.
    if (!next) return true;
    if (m_pActiveView) {
        m_pActiveView->ShowPage(false);
        m_pActiveView->OnPageHidden();
    }
    next->ShowPage(true);
    m_pActiveView = next;
    next->OnPageShown();
    if (m_pHost) m_pHost->OnPageSwitched(next);
    return true;
}

bool CViewManger::NextView() {
    // For example, 7 becomes 8, while 12 (Settings) and 16 (Start) stay put.
    if (m_nViewIndex == VxPage::Settings || m_nViewIndex >= VxPage::Start) return false;
    ++m_nViewIndex;
    return true;
}

bool CViewManger::PreviousView() {
    if (m_nViewIndex <= 0) return false;
    // From 1 the index goes to the start page, 16, not to 0; from 13 it goes to 12.
    m_nViewIndex = m_nViewIndex == 1 ? VxPage::Start : m_nViewIndex - 1;
    return true;
}

bool CViewManger::SwapWithSavedView() {
    // Two swaps in a row restore both values.
    int saved = *m_pnSavedIndex;
    *m_pnSavedIndex = m_nViewIndex;
    m_nViewIndex = saved;
    return true;
}
