// Text dropped on the grid: forwarded to the grid's drag-over and drop decisions.
#pragma once

#include <wx/dnd.h>

class CGridCtrl;

class CGridDropTarget : public wxDropTarget {
public:
    CGridDropTarget();
    // Makes the grid's window a drop target, once; false when already registered or while a
    // registration is under way.
    bool Register(CGridCtrl* grid);
    bool IsRegistered() const { return m_bRegistered; }

    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult def) override;
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
    void OnLeave() override;
    bool OnDrop(wxCoord x, wxCoord y) override { return m_pGridCtrl != nullptr; }
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override;

private:
    CGridCtrl* m_pGridCtrl = nullptr;
    bool m_bRegistered = false;
    bool m_bRegistering = false;
};
