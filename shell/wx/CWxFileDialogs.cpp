#include "shell/wx/CWxFileDialogs.h"

#include "controls/WxFileNames.h"

#include <wx/app.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/tooltip.h>
#include <wx/utils.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include "engine/pipeline/CFileNameManager.h"
#include "shell/CSingleFileRules.h"

// Last: the toolkit's own file chooser, below the dialog.
#include <gtk/gtk.h>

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

namespace {
gboolean IsWorkbookByItsBytes(const GtkFileFilterInfo* info, gpointer) {
    return info->filename && CFileNameManager::IsExcelFileName(std::filesystem::path(info->filename));
}
}  // namespace

wxString CWxFileDialogs::WorkbookFilter() {
    return "Worksheet Files (*.xls;*.xlsx)|*.[xX][lL][sS];*.[xX][lL][sS][xX]|All files (*)|*";
}

void CWxFileDialogs::MatchWorkbooksByTheirBytes(wxFileDialog& dialog) {
    // The toolkit matches patterns against the name as it shows it, which for a name that is not
    // UTF-8 is not the name ("?? list.xls (invalid encoding)"): the workbook filter also takes
    // every file whose own bytes end in .xls or .xlsx.
    auto* chooser = GTK_FILE_CHOOSER(dialog.GetHandle());
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    if (filters)
        gtk_file_filter_add_custom(GTK_FILE_FILTER(filters->data), GTK_FILE_FILTER_FILENAME, IsWorkbookByItsBytes,
                                   nullptr, nullptr);
    g_slist_free(filters);
}

std::vector<std::filesystem::path> CWxFileDialogs::ChosenFiles(wxFileDialog& dialog) {
    // From the file chooser with their bytes: the dialog's own answer loses a name that is not
    // UTF-8.
    std::vector<std::filesystem::path> chosen;
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog.GetHandle()));
    for (GSList* n = names; n; n = n->next) {
        chosen.emplace_back(static_cast<const char*>(n->data));
        g_free(n->data);
    }
    g_slist_free(names);
    if (chosen.empty()) {
        wxArrayString paths;
        if (dialog.HasFlag(wxFD_MULTIPLE))
            dialog.GetPaths(paths);
        else
            paths.push_back(dialog.GetPath());
        for (const wxString& p : paths)
            if (!p.empty()) chosen.push_back(WxNamePath(p));
    }
    return chosen;
}

bool CWxFileDialogs::ChooseFile(const std::wstring& title, std::filesystem::path& chosen) {
    wxFileDialog dialog(Owner(), title, wxEmptyString, wxEmptyString, WorkbookFilter(),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    MatchWorkbooksByTheirBytes(dialog);
    ToolTipPause pause;
    if (dialog.ShowModal() != wxID_OK) return false;
    const std::vector<std::filesystem::path> paths = ChosenFiles(dialog);
    if (paths.empty()) return false;
    chosen = paths.front();
    return true;
}

bool CWxFileDialogs::ChooseFiles(const std::wstring& title, std::vector<std::filesystem::path>& chosen) {
    wxFileDialog dialog(Owner(), title, wxEmptyString, wxEmptyString, WorkbookFilter(),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE);
    MatchWorkbooksByTheirBytes(dialog);
    ToolTipPause pause;
    if (dialog.ShowModal() != wxID_OK) return false;
    chosen = ChosenFiles(dialog);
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
