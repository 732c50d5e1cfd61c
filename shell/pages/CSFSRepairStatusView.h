// Page 2, between the repair progress page and the .xls preview: the skinned background and
// nothing else. Reached only by Next from page 1 and Back from page 3.
#pragma once

#include "shell/pages/CPageWindow.h"

class CSFSRepairStatusView : public CPageWindow {
public:
    CSFSRepairStatusView(wxWindow* parent, CZRExcelDoc* doc);

private:
    void OnPaint(wxPaintEvent& event);
};
