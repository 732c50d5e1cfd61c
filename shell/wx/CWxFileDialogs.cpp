#include "shell/wx/CWxFileDialogs.h"

#include <wx/app.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>

namespace {
wxWindow* Owner() { return wxTheApp ? wxTheApp->GetTopWindow() : nullptr; }
}

wxString CWxFileDialogs::WorkbookFilter() {
    return "Worksheet Files (*.xls;*.xlsx)|*.[xX][lL][sS];*.[xX][lL][sS][xX]";
}

bool CWxFileDialogs::ChooseFile(const std::wstring& title, std::filesystem::path& chosen) {
    wxFileDialog dialog(Owner(), title, wxEmptyString, wxEmptyString, WorkbookFilter(),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return false;
    chosen = dialog.GetPath().ToStdWstring();
    return true;
}

bool CWxFileDialogs::ChooseFiles(const std::wstring& title, std::vector<std::filesystem::path>& chosen) {
    wxFileDialog dialog(Owner(), title, wxEmptyString, wxEmptyString, WorkbookFilter(),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE);
    if (dialog.ShowModal() != wxID_OK) return false;
    wxArrayString paths;
    dialog.GetPaths(paths);
    chosen.clear();
    for (const wxString& p : paths) chosen.emplace_back(p.ToStdWstring());
    return true;
}

bool CWxFileDialogs::ChooseFolder(const std::wstring& title, const std::filesystem::path& initial,
                                  std::filesystem::path& chosen) {
    wxDirDialog dialog(Owner(), title, initial.wstring(), wxDD_DEFAULT_STYLE);
    if (dialog.ShowModal() != wxID_OK) return false;
    chosen = dialog.GetPath().ToStdWstring();
    return true;
}
