// What the main frame and the document ask of particular pages. A page implements the hooks
// that fit it; the frame finds them with dynamic_cast and does without when a page has none.
#pragma once

class IVxProgressBar;
class CListCtrl;

// Pages that run a worker and offer to stop it: the repair progress page (Stop), the saving
// pages (Stop) and the multi-file progress page (Skip All).
class IWorkerStopPage {
public:
    virtual ~IWorkerStopPage() = default;
    // Holds the worker, asks for confirmation, sets its cancel flags on Yes; 1 when confirmed.
    virtual int StopWorker() = 0;
};

// The .xls preview page.
class IPreviewPage {
public:
    virtual ~IPreviewPage() = default;
    // Shows the sheet the preview is on.
    virtual void ShowCurrentSheet() = 0;
    // Asks the fill to stop and waits for it with the page's timer.
    virtual void StopPreviewFill() = 0;
};

// The start page's mode operations.
class IStartPage {
public:
    virtual ~IStartPage() = default;
    virtual void OnSingleFileMode() = 0;
    virtual void OnMultipleFileMode() = 0;
};

// The repair progress page's bar, handed to new repair data.
class IParseProgressPage {
public:
    virtual ~IParseProgressPage() = default;
    virtual IVxProgressBar* GetParseProgressBar() = 0;
};

// The multi-file progress page's status list, handed to a new multi-file container.
class IStatusListPage {
public:
    virtual ~IStatusListPage() = default;
    virtual CListCtrl* GetStatusList() = 0;
};

// The .xlsx preview page: keeps what its panes show while the user is on the road to the save
// (its save options page and back) and lets it go, memory and all, once another page shows.
class IHeldPreviewPage {
public:
    virtual ~IHeldPreviewPage() = default;
    virtual void OnPageSwitched(int shownIndex) = 0;
};
