// The saved-status pages: page 7 (CSFSSavedStatusView) with the .xls result and page 15
// (CSFSSavedStatusView2007) with the two .xlsx results, each a link that opens the file, and
// below them what the result could not hold of its source (an .xls: cells beyond its grid,
// sheets renamed; an .xlsx: what a bound left out of each result), and Repair new file, which
// returns to the start page.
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
    void OnPageShown() override { OnUpdate(); }
    // The notes under the links, one a line; empty (and the field hidden) when there are none.
    std::wstring GetNotesText() const;
    bool AreNotesShown() const;
    wxTextCtrl* GetNotesField() const { return m_pNotes; }

protected:
    virtual void OnRepairNew();
    // Shows the notes, or hides the field when there are none.
    void ShowNotes(const std::wstring& notes);
    // A result's link at y, showing its target's path (shortened in the middle to the page's
    // width, the whole path in its tip).
    void PlaceLink(CHyperLink* link, int y, int height);
    // Below the links, as wide as the page leaves beside its margins, above Repair new file.
    void PlaceNotes();
    wxButton* m_pRepairNew = nullptr;
    wxWindow* m_pDone = nullptr;
    wxWindow* m_pLocation = nullptr;
    wxTextCtrl* m_pNotes = nullptr;
};

// Its note: what the save could not hold of the source (CExcelData::m_strSaveNote).
class CSFSSavedStatusView : public CSavedStatusPageBase {
public:
    CSFSSavedStatusView(wxWindow* parent, CZRExcelDoc* doc);
    void OnUpdate() override;
    CHyperLink* GetLink() const { return m_pLink; }
    std::wstring GetLinkTarget() const;

private:
    CHyperLink* m_pLink = nullptr;
};

// Its notes: what bounds left out of each result shown, one a line ("NAME_01.xlsx: ...").
class CSFSSavedStatusView2007 : public CSavedStatusPageBase {
public:
    CSFSSavedStatusView2007(wxWindow* parent, CZRExcelDoc* doc);
    void OnUpdate() override;
    CHyperLink* GetLink(int i) const { return m_pLinks[i]; }
    bool IsLinkShown(int i) const;

protected:
    void OnRepairNew() override;

private:
    CHyperLink* m_pLinks[2] = {};
};
