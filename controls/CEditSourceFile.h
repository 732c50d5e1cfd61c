// The start page's source-path field, in the application's Verdana font. It accepts dropped
// files: the first dropped path (kept whole) becomes the document's source file and the
// document updates its views; further dropped files are ignored and an empty drop changes
// nothing. Without a document the field shows the path itself.
#pragma once

#include "controls/ControlDocument.h"

#include <wx/textctrl.h>

#include <string>
#include <vector>

class CEditSourceFile : public wxTextCtrl {
public:
    CEditSourceFile(wxWindow* parent, wxWindowID id, const wxString& value = wxEmptyString,
                    const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                    long style = 0);

    void SetDocument(IVxControlDocument* document) { m_pDocument = document; }
    // What a drop of these files does (the drop target calls it); true when one was taken.
    bool DropFiles(const std::vector<std::wstring>& paths);

private:
    IVxControlDocument* m_pDocument = nullptr;
};
