// The banner button on the tool bar: shows one bitmap (pixels of the transparent colour let the
// tool bar show through), the hand cursor and the tooltip "Visit software home page". A press
// opens the product page through OpenExternal and then reaches the parent as wxEVT_BUTTON.
// Hovering changes nothing.
#pragma once

#include "controls/VxColorRef.h"

#include <wx/bitmap.h>
#include <wx/control.h>

#include <string>

class CBmpToolbarButton : public wxControl {
public:
    CBmpToolbarButton(wxWindow* parent, wxWindowID id, const wxString& label,
                      const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    void SetBitmap(const wxBitmap& bitmap, VxColorRef transparent);
    const wxBitmap& GetShownBitmap() const { return m_bitmap; }
    void SetProductPage(const std::wstring& address) { m_strProductPage = address; }
    const std::wstring& GetProductPage() const { return m_strProductPage; }

    static const wchar_t* const kDefaultProductPage;

protected:
    wxSize DoGetBestClientSize() const override;

private:
    void OnPaint(wxPaintEvent& event);
    void OnDown(wxMouseEvent& event);

    wxBitmap m_bitmap;
    std::wstring m_strProductPage;
};
