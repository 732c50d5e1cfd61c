// The result list of the multi-file result page. A double-click, or "Open file" on the
// context menu of a saved row, opens the row's output; rows of files that were not written
// open nothing and offer no menu.
#pragma once

#include <optional>
#include <filesystem>

#include "shell/pages/CListCtrl.h"

class CZRExcelDoc;

class CMFSRSStatusListCtrl : public CListCtrl {
public:
    CMFSRSStatusListCtrl(wxWindow* parent, wxWindowID id, CZRExcelDoc* doc);

    // The file the selected row may open.
    std::optional<std::filesystem::path> SelectedResultFile() const;
    // Opens the selected row's output when it may; false otherwise.
    bool OpenSelected();

private:
    void OnActivated(wxListEvent& event);
    void OnRightClick(wxListEvent& event);

    CZRExcelDoc* m_pDoc;
};
