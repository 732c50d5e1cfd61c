// Routes commands and their enabled/check state along the chain: the page on show first,
// then the document, the main frame and the application.
#pragma once

#include <functional>
#include <vector>

#include "shell/ICommandTarget.h"

class CCommandRouter {
public:
    // Each entry is asked for its current target at every routing (the page on show changes);
    // an entry may give nullptr.
    using TargetSource = std::function<ICommandTarget*()>;

    void AddTarget(TargetSource source) { m_sources.push_back(std::move(source)); }
    void AddTarget(ICommandTarget* target) { m_sources.push_back([target] { return target; }); }

    // The first target that has id, or nullptr.
    ICommandTarget* FindHandler(int id) const;
    // Runs id on its handler; false when no target has it.
    bool Execute(int id);
    // The state of id: its handler's answer, or disabled when no target has it.
    CCommandState Update(int id) const;

private:
    std::vector<TargetSource> m_sources;
};
