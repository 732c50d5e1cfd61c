// One link of the command chain (the page on show, the document, the frame, the application).
// A target that answers HasCommand for an id runs it and decides its enabled and check state;
// the first target in the chain that answers wins. A command nobody answers is disabled.
#pragma once

struct CCommandState {
    bool bEnabled = true;
    // 0 unchecked, 1 checked; bRadio draws the check as a radio mark.
    int nCheck = 0;
    bool bRadio = false;
};

class ICommandTarget {
public:
    virtual ~ICommandTarget() = default;
    // True when this target has a handler for id.
    virtual bool HasCommand(int id) const { return false; }
    // Runs the handler of id; only called after HasCommand(id).
    virtual void OnCommand(int id) {}
    // Sets the state of id; only called after HasCommand(id). The default leaves it enabled.
    virtual void OnUpdateCommand(int id, CCommandState& state) const {}
};
