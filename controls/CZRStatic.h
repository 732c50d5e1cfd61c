// A label that paints its own text at the top left in the application's Verdana font, in its
// text colour on its background colour. SetText does not repaint; the owner does.
#pragma once

#include "controls/VxColorRef.h"

#include <wx/window.h>

#include <string>

class CZRStatic : public wxWindow {
public:
    CZRStatic(wxWindow* parent, wxWindowID id, const wxString& text,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    void SetText(const std::wstring& text) { m_strText = text; }
    const std::wstring& GetText() const { return m_strText; }
    void SetColours(VxColorRef background, VxColorRef text);

private:
    void OnPaint(wxPaintEvent& event);

    std::wstring m_strText = L"DefailtText";
    VxColorRef m_clrBackground = 0xFFFFFF;
    VxColorRef m_clrText = 0;
};
