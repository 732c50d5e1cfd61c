// The window side of every page: a hidden child panel of the main window's client panel that
// the page switcher shows and hides. Pages paint the skinned page background and answer
// background erasing as done.
#pragma once

#include <wx/panel.h>

#include "shell/IPageView.h"

class CZRExcelDoc;

class CPageWindow : public wxPanel, public IPageView {
public:
    CPageWindow(wxWindow* parent, int index, CZRExcelDoc* doc, long style = 0);

    void ShowPage(bool bShow) override { Show(bShow); }
    // Called when the document has changed (a file chosen, files added).
    virtual void OnUpdate() {}

    int GetPageIndex() const { return m_nIndex; }
    CZRExcelDoc* GetDocument() const { return m_pDoc; }

protected:
    // Paints the page background over the whole client area.
    void PaintBackground(wxDC& dc);
    // A page is never made smaller than the smallest page the main window allows (the main
    // window clips it while it is smaller itself, as at its creation): the pages' layouts
    // subtract their margins and buttons from the size and never get a size below zero.
    void DoSetSize(int x, int y, int width, int height, int sizeFlags) override;

private:
    int m_nIndex;
    CZRExcelDoc* m_pDoc;
};
