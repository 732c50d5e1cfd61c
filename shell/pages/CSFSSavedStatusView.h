// The saved-status pages: page 7 (CSFSSavedStatusView) with the .xls result and page 15
// (CSFSSavedStatusView2007) with the two .xlsx results, each a link that opens the file, and
// below them what a bound left out of each result, and Repair new file, which returns to the
// start page.
#pragma once

#include <string>

#include "shell/pages/CGenView.h"

class CHyperLink;
class wxButton;
class wxTextCtrl;

class CSavedStatusPageBase : public CGenView {
public:
    CSavedStatusPageBase(wxWindow* parent, int index, CZRExcelDoc* doc, const wxString& locationText);
    bool HasCommand(int id) const override;
    void OnCommand(int id) override;
    void OnUpdateCommand(int id, CCommandState& state) const override;
    void OnPageShown() override { OnUpdate(); }

protected:
    virtual void OnRepairNew();
    wxButton* m_pRepairNew = nullptr;
    wxWindow* m_pDone = nullptr;
    wxWindow* m_pLocation = nullptr;
};

class CSFSSavedStatusView : public CSavedStatusPageBase {
public:
    CSFSSavedStatusView(wxWindow* parent, CZRExcelDoc* doc);
    void OnUpdate() override;
    CHyperLink* GetLink() const { return m_pLink; }
    std::wstring GetLinkTarget() const;

private:
    CHyperLink* m_pLink = nullptr;
};

class CSFSSavedStatusView2007 : public CSavedStatusPageBase {
public:
    CSFSSavedStatusView2007(wxWindow* parent, CZRExcelDoc* doc);
    void OnUpdate() override;
    CHyperLink* GetLink(int i) const { return m_pLinks[i]; }
    bool IsLinkShown(int i) const;
    // What bounds left out of the results shown, one note a line ("NAME_01.xlsx: ..."); empty
    // (and the field hidden) when nothing was.
    std::wstring GetNotesText() const;
    bool AreNotesShown() const;

protected:
    void OnRepairNew() override;

private:
    void PlaceNotes();
    CHyperLink* m_pLinks[2] = {};
    wxTextCtrl* m_pNotes = nullptr;
};
