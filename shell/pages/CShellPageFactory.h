// Builds the main window's seventeen pages as children of the client panel.
#pragma once

#include "shell/IPageView.h"

class wxWindow;
class CZRExcelDoc;

class CShellPageFactory : public IPageFactory {
public:
    CShellPageFactory(wxWindow* parent, CZRExcelDoc* doc) : m_pParent(parent), m_pDoc(doc) {}
    IPageView* CreatePage(int index) override;

private:
    wxWindow* m_pParent;
    CZRExcelDoc* m_pDoc;
};

// Runs the Options dialog modally over parent.
void VxRunOptionsDialog(wxWindow* parent);
