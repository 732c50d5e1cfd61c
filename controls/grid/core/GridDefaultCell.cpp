#include "controls/grid/core/GridDefaultCell.h"

#include "controls/grid/core/GridCore.h"

CGridDefaultCell::CGridDefaultCell()
{
    m_nFormat = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
    m_crFgClr = CLR_DEFAULT;
    m_crBkClr = CLR_DEFAULT;
    m_Size = CSize{30, 10};
    m_dwStyle = 0;
    LOGFONT lf = MessageFont();
    SetFont(&lf);
}

LOGFONT CGridDefaultCell::MessageFont()
{
    // 9 points, 12 pixels high at 96 dots per inch: the size at which the grid also draws the
    // usual 10- and 11-point workbook fonts (a cell height of 15), so a sheet in one such font
    // shows one size whether a cell carries the font itself or takes the default.
    LOGFONT lf;
    lf.lfHeight = -12;
    lf.lfWeight = 400;
    lf.lfFaceName = L"MS Sans Serif";
    return lf;
}

void CGridDefaultCell::SetFont(const LOGFONT* plf)
{
    if (!plf)
        return;
    m_lfFont = *plf;
    CGridCell::SetFont(plf);
    ITextMeasurer* measure = nullptr;
    if (m_pGrid && m_pGrid->GetHost())
        measure = m_pGrid->GetHost()->HostMeasurer(m_lfFont);
    if (!measure) {
        m_nMargin = 3;
        m_Size = CSize{40, 16};
        return;
    }
    m_nMargin = static_cast<unsigned>(measure->TextWidth(L" "));
    m_Size.cx = measure->TextWidth(L" XXXXXXXXXXXX ");
    m_Size.cy = measure->LineHeight() * 3 / 2;
}
