/*
 * Links wx drag and drop to the grid core. Each callback turns the position and the Ctrl state
 * into the matching core call, then maps the core's DROPEFFECT answer back to a wxDragResult.
 * Register must run first, and until then every callback answers that nothing can be dropped.
 */
#include "controls/grid/GridDropTarget.h"

#include <wx/dataobj.h>
#include <wx/utils.h>

#include "controls/grid/GridCtrl.h"

namespace {

unsigned KeyState()
{
    // Only Ctrl is reported, read from the keyboard at the moment of the call.
    return wxGetKeyState(WXK_CONTROL) ? static_cast<unsigned>(MK_CONTROL) : 0u;
}

wxDragResult ToWx(int effect)
{
    return effect == DROPEFFECT_COPY ? wxDragCopy : effect == DROPEFFECT_MOVE ? wxDragMove : wxDragNone;
}

}  // namespace

CGridDropTarget::CGridDropTarget() : wxDropTarget(new wxTextDataObject) {}

bool CGridDropTarget::Register(CGridCtrl* grid)
{
    if (m_bRegistered || m_bRegistering || !grid)
        return false;
    m_bRegistering = true;
    m_pGridCtrl = grid;
    grid->SetDropTarget(this);
    m_bRegistered = true;
    m_bRegistering = false;
    return true;
}

wxDragResult CGridDropTarget::OnEnter(wxCoord x, wxCoord y, wxDragResult)
{
    return m_pGridCtrl ? ToWx(m_pGridCtrl->OnDragEnter(true, KeyState(), CPoint{x, y})) : wxDragNone;
}

wxDragResult CGridDropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult)
{
    return m_pGridCtrl ? ToWx(m_pGridCtrl->OnDragOver(true, KeyState(), CPoint{x, y})) : wxDragNone;
}

void CGridDropTarget::OnLeave()
{
    if (m_pGridCtrl)
        m_pGridCtrl->OnDragLeave();
}

wxDragResult CGridDropTarget::OnData(wxCoord x, wxCoord y, wxDragResult def)
{
    // GetData copies the dragged text into the target's text object; wx's suggested result selects
    // copy or move for the core, and a refused drop reports none.
    if (!m_pGridCtrl || !GetData())
        return wxDragNone;
    auto* data = static_cast<wxTextDataObject*>(GetDataObject());
    const wxScopedCharBuffer buf = data->GetText().ToUTF8();
    const bool ok = m_pGridCtrl->OnDrop(std::string(buf.data(), buf.length()), def == wxDragCopy ? DROPEFFECT_COPY : DROPEFFECT_MOVE,
                                        CPoint{x, y});
    return ok ? def : wxDragNone;
}
