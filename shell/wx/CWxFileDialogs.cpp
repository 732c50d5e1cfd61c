#include "shell/wx/CWxFileDialogs.h"

#include "controls/WxFileNames.h"

#include <wx/app.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/tooltip.h>
#include <wx/utils.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include "shell/CSingleFileRules.h"

namespace {
wxWindow* Owner() { return wxTheApp ? wxTheApp->GetTopWindow() : nullptr; }

// The tip of the button that opened a dialog would stay drawn on top of it: the button under
// the pointer has no tip while the dialog is up.
class ToolTipPause {
public:
    ToolTipPause() {
        wxPoint at;
        wxWindow* under = wxFindWindowAtPointer(at);
        if (under && under->GetToolTip()) {
            m_tip = under->GetToolTipText();
            under->UnsetToolTip();
            m_window = under;
        }
    }
    ~ToolTipPause() {
        if (m_window) m_window->SetToolTip(m_tip);
    }
    ToolTipPause(const ToolTipPause&) = delete;
    ToolTipPause& operator=(const ToolTipPause&) = delete;

private:
    wxWeakRef<wxWindow> m_window;
    wxString m_tip;
};
}

wxString CWxFileDialogs::WorkbookFilter() {
    return "Worksheet Files (*.xls;*.xlsx)|*.[xX][lL][sS];*.[xX][lL][sS][xX]";
}

bool CWxFileDialogs::ChooseFile(const std::wstring& title, std::filesystem::path& chosen) {
    wxFileDialog dialog(Owner(), title, wxEmptyString, wxEmptyString, WorkbookFilter(),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    ToolTipPause pause;
    if (dialog.ShowModal() != wxID_OK) return false;
    chosen = WxNamePath(dialog.GetPath());
    return true;
}

bool CWxFileDialogs::ChooseFiles(const std::wstring& title, std::vector<std::filesystem::path>& chosen) {
    wxFileDialog dialog(Owner(), title, wxEmptyString, wxEmptyString, WorkbookFilter(),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE);
    ToolTipPause pause;
    if (dialog.ShowModal() != wxID_OK) return false;
    wxArrayString paths;
    dialog.GetPaths(paths);
    chosen.clear();
    for (const wxString& p : paths) chosen.push_back(WxNamePath(p));
    return true;
}

bool CWxFileDialogs::ChooseFolder(const std::wstring& title, const std::filesystem::path& initial,
                                  std::filesystem::path& chosen) {
    // Never the toolkit's "Recent" list, where a typed path is not taken: the folder given, else
    // the home folder.
    const std::filesystem::path start =
        vxsf::BrowseStartFolder(initial, {}, WxNamePath(wxGetHomeDir()));
    wxDirDialog dialog(Owner(), title, WxPathName(start), wxDD_DEFAULT_STYLE);
    ToolTipPause pause;
    if (dialog.ShowModal() != wxID_OK) return false;
    chosen = WxNamePath(dialog.GetPath());
    return true;
}
