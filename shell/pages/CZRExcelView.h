// The main window's first view: an empty placeholder on show until the start page replaces it.
#pragma once

#include "shell/pages/CPageWindow.h"

class CZRExcelView : public CPageWindow {
public:
    CZRExcelView(wxWindow* parent, CZRExcelDoc* doc) : CPageWindow(parent, -1, doc) {}
};
