/*
 * Each routing asks every source again, in the order added, and hands the command to the first
 * target that reports HasCommand; Execute and Update share that lookup.
 */
#include "shell/CCommandRouter.h"

ICommandTarget* CCommandRouter::FindHandler(int id) const {
    for (const TargetSource& source : m_sources) {
        // An empty std::function source is passed over just like a source that gives nullptr.
        ICommandTarget* target = source ? source() : nullptr;
        if (target && target->HasCommand(id)) return target;
    }
    return nullptr;
}

bool CCommandRouter::Execute(int id) {
    ICommandTarget* target = FindHandler(id);
    if (!target) return false;
    target->OnCommand(id);
    return true;
}

CCommandState CCommandRouter::Update(int id) const {
    CCommandState state;
    ICommandTarget* target = FindHandler(id);
    if (!target) {
        state.bEnabled = false;
        return state;
    }
    target->OnUpdateCommand(id, state);
    return state;
}
