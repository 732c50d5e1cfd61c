/*
 * A report list that forwards file drops to the document. The drop target turns each dropped name
 * into a path, and DropFiles passes the whole list to AddDroppedFiles. The context-menu handler
 * takes the event and does nothing.
 */
#include "controls/CListCtrlFile.h"

#include "controls/WxFileNames.h"

#include "controls/AppFonts.h"

#include <wx/dnd.h>

namespace {

class CFileListDrop : public wxFileDropTarget {
public:
    explicit CFileListDrop(CListCtrlFile* list) : m_pList(list) {}
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override
    {
        std::vector<std::wstring> paths;
        for (const wxString& name : names)
            paths.push_back(VxPathText(WxNamePath(name)));
        return m_pList->DropFiles(paths);
    }

private:
    CFileListDrop(const CFileListDrop&) = delete;
    CListCtrlFile* m_pList;
};

} // namespace

CListCtrlFile::CListCtrlFile(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxListCtrl(parent, id, pos, size, style | wxLC_REPORT)
{
    SetFont(AppFonts().VerdanaFont());
    SetDropTarget(new CFileListDrop(this));
    Bind(wxEVT_CONTEXT_MENU, &CListCtrlFile::OnContextMenu, this);
}

void CListCtrlFile::InsertColumns()
{
    // Column widths are fixed in pixels.
    InsertColumn(0, "S. No.", wxLIST_FORMAT_LEFT, 70);
    InsertColumn(1, "Source file", wxLIST_FORMAT_LEFT, 800);
}

bool CListCtrlFile::DropFiles(const std::vector<std::wstring>& paths)
{
    // Without a document the drop is refused.
    if (!m_pDocument)
        return false;
    return m_pDocument->AddDroppedFiles(paths);
}

// The event is not skipped, so it goes no further.
void CListCtrlFile::OnContextMenu(wxContextMenuEvent&)
{
    // No context menu.
}
