// What the grid tells its parent: a notify event with the code, the cell and, for display
// requests of virtual mode, the item to fill. Veto() is the negative answer.
#pragma once

#include <wx/event.h>

#include "controls/grid/core/CellRange.h"
#include "controls/grid/core/GridHost.h"

class CGridNotifyEvent : public wxNotifyEvent {
public:
    CGridNotifyEvent(wxEventType type = wxEVT_NULL, int id = 0) : wxNotifyEvent(type, id) {}
    wxEvent* Clone() const override { return new CGridNotifyEvent(*this); }

    int GetCode() const { return m_nCode; }
    void SetCode(int code) { m_nCode = code; }
    int GetRow() const { return m_nRow; }
    int GetCol() const { return m_nCol; }
    void SetCell(int row, int col) { m_nRow = row; m_nCol = col; }
    const CCellRange& GetRange() const { return m_Range; }
    void SetRange(const CCellRange& r) { m_Range = r; }
    GRIDITEM* GetItem() const { return m_pItem; }
    void SetItem(GRIDITEM* item) { m_pItem = item; }

private:
    int m_nCode = 0;
    int m_nRow = -1;
    int m_nCol = -1;
    CCellRange m_Range;
    GRIDITEM* m_pItem = nullptr;
};

wxDECLARE_EVENT(VX_EVT_GRID_NOTIFY, CGridNotifyEvent);
