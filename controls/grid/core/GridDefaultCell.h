// One of the grid's four default cells (ordinary, fixed row, fixed column, both): the colours,
// format, font, margin and size that cells take when they leave them unset.
#pragma once

#include "controls/grid/core/GridCell.h"

class CGridDefaultCell : public CGridCell {
public:
    CGridDefaultCell();

    unsigned GetStyle() const { return m_dwStyle; }
    void SetStyle(unsigned dwStyle) { m_dwStyle = dwStyle; }
    int GetWidth() const { return m_Size.cx; }
    int GetHeight() const { return m_Size.cy; }
    void SetWidth(int n) { m_Size.cx = n; }
    void SetHeight(int n) { m_Size.cy = n; }

    void SetData(long long) override {}
    void SetState(unsigned) override {}
    unsigned GetState() const override { return CGridCell::GetState() | GVIS_READONLY; }
    void SetFont(const LOGFONT* plf) override;
    const LOGFONT* GetFont() const override { return &m_lfFont; }
    unsigned GetFormat() const override { return m_nFormat; }
    unsigned GetMargin() const override { return m_nMargin; }

    // The desktop's message font, which default cells start with.
    static LOGFONT MessageFont();

protected:
    CSize m_Size{30, 10};
    LOGFONT m_lfFont;
    unsigned m_dwStyle = 0;
};
