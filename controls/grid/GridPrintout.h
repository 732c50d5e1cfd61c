// The grid's pages for the toolkit's printing: the grid lays them out once, then draws one
// page at a time (header, headings, fixed columns, cells, footer).
#pragma once

#include <wx/print.h>

#include "controls/grid/core/GridCore.h"

class CGridCtrl;

class CGridPrintout : public wxPrintout {
public:
    explicit CGridPrintout(CGridCtrl* grid, const wxString& title = wxT("Grid"));

    void OnPreparePrinting() override;
    bool HasPage(int page) override;
    void GetPageInfo(int* minPage, int* maxPage, int* pageFrom, int* pageTo) override;
    bool OnPrintPage(int page) override;
    void OnEndPrinting() override;

    // Prints every page into a PostScript file (no dialog); false when it cannot be written.
    static bool PrintToFile(CGridCtrl* grid, const wxString& path);

private:
    CGridCtrl* m_pGrid;
    GridPrintInfo m_info;
};
