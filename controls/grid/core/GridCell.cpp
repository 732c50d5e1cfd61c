/*
 * Implements the ordinary cell's storage and its fallback to the grid's default cell. Text is held
 * as UTF-8 and converted to a wide string on every GetText. Format, margin and font count as unset
 * while they hold -1 or null. While unset, the getters return the value of the default cell that
 * the fixed-row and fixed-column state selects, or 0 or null when there is no grid. Editing runs
 * in three steps: Edit asks the grid's host for an editor and keeps it, EndEdit forwards to that
 * editor, and only OnEndEdit clears the editing state.
 */
#include "controls/grid/core/GridCell.h"

#include "controls/grid/core/GridCore.h"
#include "controls/grid/core/GridDefaultCell.h"
#include "controls/grid/core/GridText.h"

CGridCell::~CGridCell() = default;

// The conversion to UTF-8 happens here, and shrink_to_fit drops spare capacity. Clearing m_bNumber
// means a new text loses the number mark until SetNumber is called again.
void CGridCell::SetText(const std::wstring& text)
{
    m_strText = GridToUtf8(text);
    m_strText.shrink_to_fit();
    m_bNumber = false;
}

void CGridCell::SetTextUtf8(std::string text)
{
    m_strText = std::move(text);
    m_strText.shrink_to_fit();
    m_bNumber = false;
}

std::wstring CGridCell::GetText() const
{
    return GridFromUtf8(m_strText);
}

// Null drops the own font so the default cell's font applies again. Otherwise the font is copied
// into the cell's own allocation, reusing it when one exists.
void CGridCell::SetFont(const LOGFONT* plf)
{
    if (!plf) {
        m_plfFont.reset();
        return;
    }
    if (!m_plfFont)
        m_plfFont = std::make_unique<LOGFONT>();
    *m_plfFont = *plf;
}

// An empty tip on a cell without extras allocates nothing. Once extras exist, an empty text is
// stored so that it clears the old one.
void CGridCell::SetTitleTipText(const std::wstring& text)
{
    if (m_pExtras || !text.empty())
        Extras().titleTip = text;
}

void CGridCell::SetPicturePath(const std::wstring& text)
{
    if (m_pExtras || !text.empty())
        Extras().picturePath = text;
}

unsigned CGridCell::GetFormat() const
{
    // -1 marks the format as unset, so the default cell's format is used, or 0 without a grid.
    if (m_nFormat == static_cast<unsigned>(-1)) {
        CGridDefaultCell* def = GetDefaultCell();
        return def ? def->GetFormat() : 0;
    }
    return m_nFormat;
}

const LOGFONT* CGridCell::GetFont() const
{
    if (m_plfFont)
        return m_plfFont.get();
    CGridDefaultCell* def = GetDefaultCell();
    return def ? def->GetFont() : nullptr;
}

unsigned CGridCell::GetMargin() const
{
    if (m_nMargin == static_cast<unsigned>(-1)) {
        CGridDefaultCell* def = GetDefaultCell();
        return def ? def->GetMargin() : 0;
    }
    return m_nMargin;
}

// The extras record stays allocated and only its image is reset to -1. Title tip, picture and
// border values survive, and the own font is released.
void CGridCell::Reset()
{
    CGridCellBase::Reset();
    m_strText.clear();
    if (m_pExtras)
        m_pExtras->image = -1;
    m_nFormat = static_cast<unsigned>(-1);
    m_nMargin = static_cast<unsigned>(-1);
    m_pGrid = nullptr;
    m_bEditing = false;
    m_pEditWnd = nullptr;
    m_crFgClr = CLR_DEFAULT;
    m_crBkClr = CLR_DEFAULT;
    m_plfFont.reset();
}

bool CGridCell::Edit(int nRow, int nCol, const CRect& rect, CPoint, unsigned nID, unsigned nChar, EditStart reason)
{
    // A second Edit while an editor is open only forwards the key to that editor.
    if (m_bEditing && m_pEditWnd) {
        m_pEditWnd->SendChar(nChar);
        return true;
    }
    unsigned format = GetFormat();
    // DT_RIGHT is tested before DT_CENTER, so a format that holds both edits right-aligned.
    unsigned align = (format & DT_RIGHT) ? DT_RIGHT : (format & DT_CENTER) ? DT_CENTER : DT_LEFT;
    m_bEditing = true;
    if (m_pGrid && m_pGrid->GetHost())
        m_pEditWnd = m_pGrid->GetHost()->HostCreateEditor(rect, align, nID, nRow, nCol, GetText(), nChar, reason);
    // When the host creates no editor, editing is switched back off, yet the call still returns
    // true.
    if (!m_pEditWnd)
        m_bEditing = false;
    return true;
}

void CGridCell::EndEdit()
{
    // Only the editor is told to finish here; m_bEditing and m_pEditWnd are cleared by OnEndEdit.
    if (m_pEditWnd)
        m_pEditWnd->EndEdit();
}

void CGridCell::OnEndEdit()
{
    m_bEditing = false;
    m_pEditWnd = nullptr;
}
