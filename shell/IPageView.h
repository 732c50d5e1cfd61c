// What the page switcher needs of a page: to be shown or hidden, told when that happens, and
// asked for the commands it handles while it is on show.
#pragma once

#include "shell/ICommandTarget.h"

class IPageView : public ICommandTarget {
public:
    // Shows or hides the page's window.
    virtual void ShowPage(bool bShow) = 0;
    // Called after the page was shown / after it was hidden by the switcher.
    virtual void OnPageShown() {}
    virtual void OnPageHidden() {}
};

// Builds the page of one index (the switcher asks in its construction order).
class IPageFactory {
public:
    virtual ~IPageFactory() = default;
    virtual IPageView* CreatePage(int index) = 0;
};

// The window that holds the pages: re-lays out and repaints after a switch.
class IPageHost {
public:
    virtual ~IPageHost() = default;
    virtual void OnPageSwitched(IPageView* shown) = 0;
};
