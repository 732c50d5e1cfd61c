/*
 * Builds the Options dialog from fixed dialog-unit positions, then lays it out again so the
 * toolkit's fonts fit. The six short check boxes go into three rows of two, and the frame, the
 * buttons and the dialog grow to hold them. Everything then widens when any label needs more room.
 * The constructor fills the suffix field and the boxes from CSettingsEditor::LoadOptions, and
 * OnSave, bound to Save only, reads them back into CSettingsEditor::SaveOptions. kBoxes, m_boxes
 * and the option values share one index order.
 */
#include "shell/wx/CSettingdlg.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include "controls/DialogUnits.h"
#include "shell/CSettingsEditor.h"

namespace {

// Dialog units follow the font, so placements given in them keep the layout's grid; Units converts
// a point and UnitSize a size.
wxPoint Units(int x, int y) { return wxPoint(DialogUnitsX(x), DialogUnitsY(y)); }
wxSize UnitSize(int w, int h) { return wxSize(DialogUnitsX(w), DialogUnitsY(h)); }

// One option check box as first placed: its control id, its label and its rectangle in dialog
// units.
struct BoxPlace {
    int id;
    const char* text;
    int x, y, w, h;
};

// In the order of the save-option boxes.
const BoxPlace kBoxes[7] = {
    {1033, "Save number (Number, Currency, Accounting, Date, Time, Percentage,\nFraction, Scientific, Special and Custom)",
     16, 60, 280, 21},
    {1034, "Save formula", 16, 84, 100, 10},
    {1035, "Save bool value", 16, 98, 100, 10},
    {1036, "Save text", 16, 111, 100, 10},
    {1040, "Save merged cells", 125, 84, 120, 10},
    {1042, "Save column informations", 125, 111, 130, 10},
    {1041, "Save row informations", 125, 97, 130, 10},
};

}  // namespace

CSettingdlg::CSettingdlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Options", wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
    SetClientSize(UnitSize(311, 150));
    auto* suffixBox = new wxStaticBox(this, wxID_ANY, "Recovered file suffix", Units(7, 4), UnitSize(297, 40));
    auto* optionsBox = new wxStaticBox(
        this, wxID_ANY, "Save options for excel 2000-2003 (For Excel 2007 all the objects will be saved)",
        Units(7, 49), UnitSize(297, 77));
    // The suffix keeps the case it is typed in.
    m_pSuffix = new wxTextCtrl(this, 1032, wxEmptyString, Units(14, 21), UnitSize(171, 14));
    // Index i pairs each box in m_boxes with its placement in kBoxes, and later with
    // values.boxes[i].
    for (std::size_t i = 0; i < m_boxes.size(); ++i) {
        const BoxPlace& b = kBoxes[i];
        m_boxes[i] = new wxCheckBox(this, b.id, b.text, Units(b.x, b.y), UnitSize(b.w, b.h));
    }
    auto* save = new wxButton(this, kSave, "&Save", Units(185, 130), UnitSize(50, 14));
    auto* cancel = new wxButton(this, kCancel, "&Cancel", Units(239, 130), UnitSize(50, 14));

    // The six short boxes stand in three rows of two, each row on one line and as tall as a
    // box needs: formula | merged cells, bool value | row information, text | column information.
    {
        // Indices into m_boxes, left column first; for example {2, 6} puts the bool value box
        // beside the row information box.
        const std::size_t rows[3][2] = {{1, 4}, {2, 6}, {3, 5}};
        int height = 0, firstColumnRight = 0;
        // Index 0, the two-line number box, is left out, so the row height is the tallest best
        // height of the six short boxes.
        for (std::size_t i = 1; i < m_boxes.size(); ++i) height = std::max(height, m_boxes[i]->GetBestSize().y);
        for (const auto& row : rows)
            firstColumnRight = std::max(firstColumnRight, DialogUnitsX(16) + m_boxes[row[0]]->GetBestSize().x);
        const wxSize longBest = m_boxes[0]->GetBestSize();
        // The long box may grow but never shrinks below its placed size, so its two lines are not
        // cut.
        m_boxes[0]->SetSize(std::max(longBest.x, m_boxes[0]->GetSize().x), std::max(longBest.y, m_boxes[0]->GetSize().y));
        // Rows stay at least the layout's 13 units apart, or two pixels more than the row height
        // when the font is taller.
        const int pitch = std::max(DialogUnitsY(13), height + 2);
        // The first row starts at 84 units or 4 pixels below the long box, whichever is lower.
        int y = std::max(DialogUnitsY(84), m_boxes[0]->GetRect().GetBottom() + 4);
        // The right column keeps its place at 125 units unless a left label reaches within 7 units
        // of it.
        const int secondColumn = std::max(DialogUnitsX(125), firstColumnRight + DialogUnitsX(7));
        for (const auto& row : rows) {
            m_boxes[row[0]]->SetSize(DialogUnitsX(16), y, m_boxes[row[0]]->GetBestSize().x, height);
            m_boxes[row[1]]->SetSize(secondColumn, y, m_boxes[row[1]]->GetBestSize().x, height);
            y += pitch;
        }
        // The frame around them, the buttons below it and the dialog grow to hold the rows.
        const int boxBottom = y - pitch + height + DialogUnitsY(6);
        // After the loop y is one pitch past the last row, so y - pitch + height is that row's
        // bottom, plus a 6-unit margin; the frame only grows to reach it.
        if (boxBottom > optionsBox->GetRect().GetBottom())
            optionsBox->SetSize(optionsBox->GetSize().x, boxBottom - optionsBox->GetPosition().y);
        // The buttons never move up; they move down only to stay 4 units below the frame.
        const int buttonTop = std::max(save->GetPosition().y, optionsBox->GetRect().GetBottom() + DialogUnitsY(4));
        for (wxButton* button : {save, cancel}) button->Move(button->GetPosition().x, buttonTop);
        // The client height grows, never shrinks, to keep 6 units under the buttons.
        SetClientSize(GetClientSize().x, std::max(GetClientSize().y, save->GetRect().GetBottom() + DialogUnitsY(6)));
    }

    // Our fonts are wider than the layout's: widen the boxes, the dialog and the long check
    // box so that no text is cut, and keep the buttons at the right edge.
    const int margin = DialogUnitsX(7);
    // The needed frame width starts at the frame title's text width plus four margins.
    int need = optionsBox->GetTextExtent(optionsBox->GetLabel()).x + 4 * margin;
    for (wxCheckBox* box : m_boxes) {
        const wxSize best = box->GetBestSize();
        // x - margin + best.x + margin is the width from the frames' left edge at one margin to
        // the box's right edge, plus a right margin.
        need = std::max(need, box->GetPosition().x - margin + best.x + margin);
        // A box narrower than its label widens, and its height never shrinks.
        if (best.x > box->GetSize().x) box->SetSize(best.x, std::max(best.y, box->GetSize().y));
    }
    // For example, a need 10 pixels over the suffix frame's width widens both frames by 10, slides
    // both buttons right by 10 and widens the client area by 10.
    const int extra = std::max(0, need - suffixBox->GetSize().x);
    if (extra > 0) {
        for (wxStaticBox* box : {suffixBox, optionsBox}) box->SetSize(box->GetSize().x + extra, box->GetSize().y);
        for (wxButton* button : {save, cancel}) button->Move(button->GetPosition().x + extra, button->GetPosition().y);
        SetClientSize(GetClientSize().x + extra, GetClientSize().y);
    }
    save->SetDefault();
    // Enter triggers Save, and Esc or Cancel end the dialog through the escape id without reaching
    // OnSave.
    SetAffirmativeId(kSave);
    SetEscapeId(kCancel);

    const COptionsValues values = CSettingsEditor::LoadOptions();
    // ChangeValue sets the text without sending a text-change event.
    m_pSuffix->ChangeValue(values.strSuffix);
    // The boxes start unchecked, so only the set options need a call.
    for (std::size_t i = 0; i < m_boxes.size(); ++i)
        if (values.boxes[i]) m_boxes[i]->SetValue(true);

    Bind(wxEVT_BUTTON, &CSettingdlg::OnSave, this, kSave);
    CentreOnParent();
}

// Builds a fresh COptionsValues in the boxes' index order and saves it, then ends a modal run with
// wxID_OK or closes a modeless one.
void CSettingdlg::OnSave(wxCommandEvent&) {
    COptionsValues values;
    values.strSuffix = m_pSuffix->GetValue().ToStdWstring();
    for (std::size_t i = 0; i < m_boxes.size(); ++i) values.boxes[i] = m_boxes[i]->GetValue();
    CSettingsEditor::SaveOptions(values);
    if (IsModal())
        EndModal(wxID_OK);
    else
        Close();
}
