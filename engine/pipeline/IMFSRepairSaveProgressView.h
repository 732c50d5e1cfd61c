// What the multi-file worker needs of the multi-file progress page: the status list (one
// row per output, columns 0 number, 1 source, 2 destination, 3 status), the current
// file's bar, the total bar with its percentage text, and a repaint of the status line
// (which shows g_strMFSProgressText).
//
// The worker calls these from its own thread. The desktop page hands each call over to
// the GUI thread and waits for it; CHeadlessMFSProgressView keeps everything in memory.
// An implementation never calls back into the worker and never takes the status lock.
#pragma once

#include <string>

class IVxProgressBar;

class IMFSRepairSaveProgressView {
public:
    enum { ColumnNumber = 0, ColumnSource = 1, ColumnDestination = 2, ColumnStatus = 3 };

    virtual ~IMFSRepairSaveProgressView() = default;

    // Total bar: range, step 1, position at the start of the range.
    virtual void SetTotalProgressRange(int nMin, int nMax) = 0;
    // Total bar: one step.
    virtual void StepTotalProgress() = 0;
    // The percentage text beside the total bar, e.g. "(33%)".
    virtual void SetTotalProgressText(const std::wstring& text) = 0;
    // Repaints the status line after g_strMFSProgressText changed.
    virtual void InvalidateStatusText() = 0;
    // The current file's bar (owned by the page; may be null).
    virtual IVxProgressBar* GetCurrentProgress() = 0;
    // Status list: sets one cell (nothing when the row does not exist).
    virtual void SetItemText(int nRow, int nColumn, const std::wstring& text) = 0;
    // Status list: a new row at nRow (at the end when nRow is past it) with column 0 text.
    virtual void InsertItem(int nRow, const std::wstring& text) = 0;
    // Why the file of row nRow failed (the row's status says "Failed"); the page may keep it.
    virtual void SetFailureReason(int nRow, const std::wstring& reason) {}
    // What a bound left out of the result of row nRow (the row's status says "Saved"); the
    // page may keep it.
    virtual void SetResultNote(int nRow, const std::wstring& note) {}
    // The file the rows show in work from now on: its number in the job (from 0) and its
    // source path. A Skip pressed while they show it names it.
    virtual void SetCurrentFile(int nFile, const std::wstring& source) {}
};
