/*
 * A text field that accepts dropped files. The drop target turns each dropped name into a path
 * string and passes the list to DropFiles. DropFiles hands the first usable path to the document,
 * or shows it in the field when there is no document.
 */
#include "controls/CEditSourceFile.h"

#include "controls/WxFileNames.h"

#include "controls/AppFonts.h"

#include <wx/dnd.h>

namespace {

class CSourceFileDrop : public wxFileDropTarget {
public:
    explicit CSourceFileDrop(CEditSourceFile* edit) : m_pEdit(edit) {}
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override
    {
        std::vector<std::wstring> paths;
        // Names are converted in drop order, so the first path is the first dropped name.
        for (const wxString& name : names)
            paths.push_back(VxPathText(WxNamePath(name)));
        return m_pEdit->DropFiles(paths);
    }

private:
    CEditSourceFile* m_pEdit;
};

} // namespace

CEditSourceFile::CEditSourceFile(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos,
                                 const wxSize& size, long style)
    : wxTextCtrl(parent, id, value, pos, size, style)
{
    SetFont(AppFonts().VerdanaFont());
    SetDropTarget(new CSourceFileDrop(this));
}

bool CEditSourceFile::DropFiles(const std::vector<std::wstring>& paths)
{
    std::optional<std::wstring> first = FirstDroppedPath(paths);
    // When FirstDroppedPath finds nothing, for example on an empty drop, the drop is refused and
    // nothing changes.
    if (!first)
        return false;
    if (m_pDocument) {
        m_pDocument->SetSourceFileName(*first);
        m_pDocument->UpdateAllViews();
    } else {
        // ChangeValue sets the text without sending wxEVT_TEXT.
        ChangeValue(*first);
    }
    return true;
}
