// The multi-file source list: a report list with the columns "S. No." (70 pixels) and
// "Source file" (800 pixels) once InsertColumns ran. Dropped files go to the document's
// AddDroppedFiles. It has no context menu.
#pragma once

#include "controls/ControlDocument.h"

#include <wx/listctrl.h>

#include <string>
#include <vector>

class CListCtrlFile : public wxListCtrl {
public:
    CListCtrlFile(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize,
                  long style = wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_SUNKEN);

    void InsertColumns();
    void SetDocument(IVxControlDocument* document) { m_pDocument = document; }
    // What a drop of these files does; the document's answer, false without a document.
    bool DropFiles(const std::vector<std::wstring>& paths);

private:
    void OnContextMenu(wxContextMenuEvent& event);

    IVxControlDocument* m_pDocument = nullptr;
};
