#include "shell/CCloseSequence.h"

#include "engine/pipeline/ProcessStatus.h"

CWorkerFlags CWorkerFlags::Current() {
    CWorkerFlags flags;
    flags.bParse = g_bParseRunning.load();
    flags.bSave = g_bSaveRunning.load();
    flags.bMultiFile = g_bMFSWorkerRunning.load();
    flags.bPreviewFill = g_bPreviewRunning.load();
    return flags;
}

CloseDecision CCloseSequence::Run(bool bSingleFileMode, ICloseHost& host) {
    CWorkerFlags running = m_flags();
    // A close asked for earlier whose workers have all ended: no second question.
    if (m_closeRequested.load() && !running.Any()) return CloseDecision::CloseNow;

    if (bSingleFileMode) {
        if (running.bParse && host.StopParse() != 1) return CloseDecision::Stay;
        if (running.bSave && host.StopSave() != 1) return CloseDecision::Stay;
    } else if (running.bMultiFile && host.SkipAll() != 1) {
        return CloseDecision::Stay;
    }

    // The preview's fill goes on while the question is open: a close answered No leaves the
    // preview as it was, and only a confirmed close stops the fill.
    if (!host.AskClose()) return CloseDecision::Stay;
    m_closeRequested = true;
    if (bSingleFileMode && m_flags().bPreviewFill) host.StopPreviewFill();
    return m_flags().Any() ? CloseDecision::CloseDeferred : CloseDecision::CloseNow;
}
