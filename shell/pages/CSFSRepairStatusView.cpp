/*
 * Paints page 2, which holds nothing but the skinned background: each paint event draws it through
 * a buffered device context.
 */
#include "shell/pages/CSFSRepairStatusView.h"

#include <wx/dcbuffer.h>

#include "shell/ShellCommands.h"

CSFSRepairStatusView::CSFSRepairStatusView(wxWindow* parent, CZRExcelDoc* doc)
    : CPageWindow(parent, VxPage::RepairStatus, doc, wxBORDER_SIMPLE) {
    Bind(wxEVT_PAINT, &CSFSRepairStatusView::OnPaint, this);
}

void CSFSRepairStatusView::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    PaintBackground(dc);
}
