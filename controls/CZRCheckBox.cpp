#include "controls/CZRCheckBox.h"

#include "controls/CZRStatic.h"

namespace {
constexpr int kBoxWidth = 15;
}

CZRCheckBox::CZRCheckBox(wxWindow* parent, wxWindowID id, const wxString& text, const wxPoint& pos, const wxSize& size)
    : wxPanel(parent, id, pos, size, wxTAB_TRAVERSAL | wxBORDER_NONE)
{
    SetBackgroundColour(*wxWHITE);
    SetLabel(text);
    m_pBox = new wxCheckBox(this, wxID_ANY, wxEmptyString, wxPoint(0, 0), wxSize(kBoxWidth, kBoxWidth));
    m_pLabel = new CZRStatic(this, wxID_ANY, L"Text", wxPoint(0, 0), wxSize(20, 20));
    // The caption starts as the control's own text.
    m_strText = text.ToStdWstring();
    m_pLabel->SetText(m_strText);
    m_pBox->Bind(wxEVT_CHECKBOX, &CZRCheckBox::OnBox, this);
    m_pLabel->Bind(wxEVT_LEFT_DOWN, &CZRCheckBox::OnLabelClick, this);
    m_pLabel->Bind(wxEVT_LEFT_DCLICK, &CZRCheckBox::OnLabelClick, this);
    Bind(wxEVT_SIZE, &CZRCheckBox::OnSize, this);
    PlaceChildren(GetClientSize());
}

void CZRCheckBox::SetText(const std::wstring& text)
{
    m_strText = text;
    m_pLabel->SetText(text);
    m_pLabel->Refresh();
}

bool CZRCheckBox::GetValue() const
{
    return m_pBox->GetValue();
}

void CZRCheckBox::SetValue(bool checked)
{
    m_pBox->SetValue(checked);
}

void CZRCheckBox::PlaceChildren(const wxSize& size)
{
    // The box sits at the top left; the label covers the caption area right of it (15 pixels
    // in, or just past the box where the toolkit draws it wider).
    const wxSize best = m_pBox->GetBestSize();
    m_pBox->SetSize(0, 0, best.x, best.y);
    const int labelX = best.x > kBoxWidth ? best.x + 2 : kBoxWidth;
    m_pLabel->SetSize(labelX, 0, std::max(size.x - labelX, 0), std::max(size.y, 0));
    m_pLabel->Refresh();
}

void CZRCheckBox::Notify()
{
    wxCommandEvent event(wxEVT_CHECKBOX, GetId());
    event.SetEventObject(this);
    event.SetInt(GetValue() ? 1 : 0);
    HandleWindowEvent(event);
}

void CZRCheckBox::OnSize(wxSizeEvent& event)
{
    PlaceChildren(event.GetSize());
}

void CZRCheckBox::OnBox(wxCommandEvent&)
{
    // Re-raised as this control's own event, so the page sees one id.
    Notify();
}

void CZRCheckBox::OnLabelClick(wxMouseEvent&)
{
    if (!IsEnabled())
        return;
    m_pBox->SetValue(!m_pBox->GetValue());
    m_pBox->SetFocus();
    Notify();
}
