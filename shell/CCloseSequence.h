// What closing the main window does while workers may run: offer to stop them, ask whether to
// close, and close at once or once the last worker has ended (the pages that wait for a
// worker close the window when they see it end and the close was asked for).
#pragma once

#include <atomic>
#include <functional>

// The workers that keep the window open.
struct CWorkerFlags {
    bool bParse = false;
    bool bSave = false;
    bool bMultiFile = false;
    bool bPreviewFill = false;

    bool Any() const { return bParse || bSave || bMultiFile || bPreviewFill; }
    // The process-wide running flags as they are now.
    static CWorkerFlags Current();
};

enum class CloseDecision { Stay, CloseNow, CloseDeferred };

// The questions and stop offers of the close; the pages and dialogs answer them.
class ICloseHost {
public:
    virtual ~ICloseHost() = default;
    // The repair progress page's Stop; 1 when the user confirmed.
    virtual int StopParse() = 0;
    // Stop of the saving page on show (.xls or .xlsx); 1 when confirmed or when no saving page
    // is on show to ask.
    virtual int StopSave() = 0;
    // Asks the preview fill to stop (no question), once the close is confirmed; the window
    // closes when it has stopped.
    virtual void StopPreviewFill() = 0;
    // Skip All of the multi-file progress page; 1 when confirmed.
    virtual int SkipAll() = 0;
    // "Do you want to close the application?"; true for Yes.
    virtual bool AskClose() = 0;
};

class CCloseSequence {
public:
    // flags gives the running workers each time it is asked (they end meanwhile);
    // closeRequested is set when the user confirms the close and never cleared.
    CCloseSequence(std::function<CWorkerFlags()> flags, std::atomic<bool>& closeRequested)
        : m_flags(std::move(flags)), m_closeRequested(closeRequested) {}

    CloseDecision Run(bool bSingleFileMode, ICloseHost& host);

private:
    std::function<CWorkerFlags()> m_flags;
    std::atomic<bool>& m_closeRequested;
};
