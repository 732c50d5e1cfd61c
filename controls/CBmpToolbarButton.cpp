#include "controls/CBmpToolbarButton.h"

#include "controls/ButtonCursor.h"
#include "controls/ControlColours.h"
#include "controls/OpenExternal.h"

#include <wx/dcbuffer.h>

const wchar_t* const CBmpToolbarButton::kDefaultProductPage = L"https://www.vexmora.example/excel-repair/";

CBmpToolbarButton::CBmpToolbarButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                                     const wxSize& size)
    : wxControl(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE),
      m_strProductPage(kDefaultProductPage)
{
    SetLabel(label);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    UseHandCursor(this);
    SetToolTip("Visit software home page");
    Bind(wxEVT_PAINT, &CBmpToolbarButton::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CBmpToolbarButton::OnDown, this);
    Bind(wxEVT_LEFT_DCLICK, &CBmpToolbarButton::OnDown, this);
}

void CBmpToolbarButton::SetBitmap(const wxBitmap& bitmap, VxColorRef transparent)
{
    m_bitmap = bitmap;
    if (m_bitmap.IsOk()) {
        wxImage image = m_bitmap.ConvertToImage();
        if (image.HasAlpha())
            image.ClearAlpha();
        image.SetMaskColour(VxRed(transparent), VxGreen(transparent), VxBlue(transparent));
        m_bitmap = wxBitmap(image);
    }
    Refresh();
}

wxSize CBmpToolbarButton::DoGetBestClientSize() const
{
    return m_bitmap.IsOk() ? m_bitmap.GetSize() : wxSize(145, 40);
}

void CBmpToolbarButton::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    wxColour back = GetParent() ? GetParent()->GetBackgroundColour() : GetBackgroundColour();
    dc.SetBackground(wxBrush(back));
    dc.Clear();
    if (!m_bitmap.IsOk())
        return;
    const wxSize client = GetClientSize();
    dc.DrawBitmap(m_bitmap, (client.x - m_bitmap.GetWidth()) / 2, (client.y - m_bitmap.GetHeight()) / 2, true);
}

void CBmpToolbarButton::OnDown(wxMouseEvent&)
{
    OpenExternal(m_strProductPage);
    if (GetId() != 0) {
        wxCommandEvent command(wxEVT_BUTTON, GetId());
        command.SetEventObject(this);
        HandleWindowEvent(command);
    }
}
