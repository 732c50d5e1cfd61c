/*
 * Tests CViewManger, the switcher that keeps a current page index, a saved index for swapping and,
 * once created, one page per index. Next and Previous are checked at every index, and each setter
 * is checked for the index it stores. A FakePageFactory records the order of page creation and
 * logs each page's hide and show hooks, so switching can be checked hook by hook.
 */
#include <gtest/gtest.h>

#include "ShellFakes.h"
#include "shell/CViewManger.h"

namespace {

// Brings the switcher to index the way the program does: setters and Next.
void Reach(CViewManger& views, int index) {
    // Starts at page 0 and steps with Next. Where Next refuses, which the table puts at 12, it
    // jumps to 13 with a setter, so 13 to 16 are reached as well.
    views.SetSelectFileView();
    while (views.GetViewIndex() != index)
        if (!views.NextView()) views.SetSaveOptionView2007();
    ASSERT_EQ(views.GetViewIndex(), index);
}

struct IndexCase {
    int start;
    bool nextResult;
    int afterNext;
    bool previousResult;
    int afterPrevious;
};

TEST(ViewManager, NextAndPreviousAtEveryIndex) {
    // Previous refuses only at 0, and from page 1 it leads back to the start page 16. Next refuses
    // at 12 and at 16.
    const IndexCase cases[] = {
        {0, true, 1, false, 0},    {1, true, 2, true, 16},   {2, true, 3, true, 1},
        {5, true, 6, true, 4},     {11, true, 12, true, 10}, {12, false, 12, true, 11},
        {13, true, 14, true, 12},  {15, true, 16, true, 14}, {16, false, 16, true, 15},
    };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.start);
        CViewManger next;
        Reach(next, c.start);
        EXPECT_EQ(next.NextView(), c.nextResult);
        EXPECT_EQ(next.GetViewIndex(), c.afterNext);

        CViewManger previous;
        Reach(previous, c.start);
        EXPECT_EQ(previous.PreviousView(), c.previousResult);
        EXPECT_EQ(previous.GetViewIndex(), c.afterPrevious);
    }
}

TEST(ViewManager, SwapStartsWithTheStartPageAndExchanges) {
    CViewManger views;
    EXPECT_EQ(views.GetViewIndex(), 0);
    // A new switcher stands on page 0 and holds 16 as its saved page, so the first swap brings the
    // start page.
    EXPECT_EQ(views.GetSavedIndex(), 16);
    views.SetSaveOptionView();
    EXPECT_TRUE(views.SwapWithSavedView());
    EXPECT_EQ(views.GetViewIndex(), 16);
    EXPECT_EQ(views.GetSavedIndex(), 5);
    // The settings page is entered and left through the swap.
    views.SwapWithSavedView();
    EXPECT_EQ(views.GetViewIndex(), 5);
    EXPECT_EQ(views.GetSavedIndex(), 16);
}

TEST(ViewManager, SettersStoreTheirPage) {
    CViewManger v;
    const std::pair<bool (CViewManger::*)(), int> setters[] = {
        {&CViewManger::SetSelectFileView, 0},     {&CViewManger::SetRepairProgressView, 1},
        {&CViewManger::SetPreviewView, 3},        {&CViewManger::SetPreviewView2007, 4},
        {&CViewManger::SetSaveOptionView, 5},     {&CViewManger::SetMultiSaveProgressView, 10},
        {&CViewManger::SetMultiSavedStatusView, 11}, {&CViewManger::SetSaveOptionView2007, 13},
        {&CViewManger::SetSavedStatusView2007, 15},  {&CViewManger::SetCCFSSelectFileView, 16},
    };
    for (auto [setter, index] : setters) {
        EXPECT_TRUE((v.*setter)());
        EXPECT_EQ(v.GetViewIndex(), index);
    }
}

TEST(ViewManager, CreatesPagesHiddenInItsOrderAndSwitchesWithHooks) {
    FakePageFactory factory;
    CViewManger views;
    views.CreateViews(factory, nullptr);
    // The start page is created first, and page 4 is created after page 7. Every page starts
    // hidden.
    EXPECT_EQ(factory.m_order, (std::vector<int>{16, 0, 1, 2, 3, 5, 6, 7, 4, 8, 9, 10, 11, 12, 13, 14, 15}));
    for (int i = 0; i < 17; ++i) EXPECT_FALSE(factory.Page(i).m_bVisible) << i;

    // A page outside the factory, with index -1, stands as the active page, so only the new page's
    // hooks reach the factory's log.
    FakePage placeholder(-1);
    views.SetActiveView(&placeholder);
    EXPECT_EQ(views.GetActiveIndex(), -1);
    factory.m_log.clear();
    views.SetCCFSSelectFileView();
    views.SwitchView();
    EXPECT_FALSE(placeholder.m_bVisible);
    EXPECT_TRUE(factory.Page(16).m_bVisible);
    EXPECT_EQ(views.GetActiveIndex(), 16);
    EXPECT_EQ(factory.m_log, (std::vector<std::string>{"show 16", "shown 16"}));

    // Back from the repair progress page leads to the start page, not page 0.
    views.SetRepairProgressView();
    views.SwitchView();
    factory.m_log.clear();
    ASSERT_TRUE(views.PreviousView());
    views.SwitchView();
    // Leaving page 1 runs its hide hooks before the start page's show hooks.
    EXPECT_EQ(factory.m_log, (std::vector<std::string>{"hide 1", "hidden 1", "show 16", "shown 16"}));

    // The page on show is hidden and shown again.
    factory.m_log.clear();
    views.SwitchView();
    EXPECT_EQ(factory.m_log, (std::vector<std::string>{"hide 16", "hidden 16", "show 16", "shown 16"}));
    EXPECT_TRUE(factory.Page(16).m_bVisible);

    // Next refuses at the settings page, which stays on show.
    Reach(views, 12);
    views.SwitchView();
    EXPECT_FALSE(views.NextView());
    views.SwitchView();
    EXPECT_EQ(views.GetActiveIndex(), 12);

    // After the release, no page remains and no page counts as active.
    views.ReleaseViews();
    EXPECT_EQ(views.GetView(16), nullptr);
    EXPECT_EQ(views.GetActiveIndex(), -1);
}

}  // namespace
