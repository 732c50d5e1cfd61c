// An ordinary grid cell: its text and display attributes. Attributes left unset (colour
// CLR_DEFAULT, format or margin -1, no own font) come from the grid's matching default cell.
#pragma once

#include <memory>
#include <string>

#include "controls/grid/core/GridCellBase.h"

class CGridCell : public CGridCellBase {
public:
    CGridCell() = default;
    ~CGridCell() override;
    CGridCell(const CGridCell&) = delete;
    // Delegates to the base operator, which runs Assign through the virtual setters;
    // self-assignment is skipped there.
    CGridCell& operator=(const CGridCell& cell)
    {
        CGridCellBase::operator=(cell);
        return *this;
    }
    using CGridCellBase::operator=;

    void SetText(const std::wstring& text) override;
    void SetTextUtf8(std::string text) override;
    void SetImage(int nImage) override
    {
        // Setting -1 on a cell without extras allocates nothing, because -1 is already what
        // GetImage reports then.
        if (m_pExtras || nImage != -1)
            Extras().image = nImage;
    }
    void SetData(long long lParam) override
    {
        // A value of 0 on a cell without extras allocates nothing, because GetData already reports
        // 0 then.
        if (m_pExtras || lParam != 0)
            Extras().lParam = lParam;
    }
    void SetFormat(unsigned nFormat) override { m_nFormat = nFormat; }
    void SetTextClr(COLORREF clr) override { m_crFgClr = clr; }
    void SetBackClr(COLORREF clr) override { m_crBkClr = clr; }
    void SetFont(const LOGFONT* plf) override;
    void SetMargin(unsigned nMargin) override { m_nMargin = nMargin; }
    void SetGrid(CGridCore* pGrid) override { m_pGrid = pGrid; }
    // Coordinates are ignored; this cell keeps no row or column.
    void SetCoords(int, int) override {}
    void SetTitleTipText(const std::wstring& text) override;
    void SetPicturePath(const std::wstring& text) override;
    // Unlike the setters above, these allocate the extras even for zero values.
    void SetPictureHeight(int n) override { Extras().pictureHeight = n; }
    void SetPictureWidth(int n) override { Extras().pictureWidth = n; }
    void SetBorderWidth(int n) override { Extras().borderWidth = n; }
    void SetBorderStyle(int n) override { Extras().borderStyle = n; }
    void SetBorderSide(int n) override { Extras().borderSide = n; }
    void SetBorderColour(COLORREF clr) override { Extras().borderColour = clr; }
    void SetExtraValue1(int n) override { Extras().extra1 = n; }
    void SetExtraValue2(int n) override { Extras().extra2 = n; }
    void SetExtraValue3(int n) override { Extras().extra3 = n; }

    std::wstring GetText() const override;
    // Without extras, each getter returns the same value as ExtraPart's initialiser, so allocating
    // the record never changes what is read.
    std::wstring GetTitleTipText() const override { return m_pExtras ? m_pExtras->titleTip : std::wstring(); }
    std::wstring GetPicturePath() const override { return m_pExtras ? m_pExtras->picturePath : std::wstring(); }
    int GetImage() const override { return m_pExtras ? m_pExtras->image : -1; }
    int GetPictureHeight() const override { return m_pExtras ? m_pExtras->pictureHeight : 0; }
    int GetPictureWidth() const override { return m_pExtras ? m_pExtras->pictureWidth : 0; }
    int GetBorderWidth() const override { return m_pExtras ? m_pExtras->borderWidth : 0; }
    int GetBorderStyle() const override { return m_pExtras ? m_pExtras->borderStyle : 0; }
    int GetBorderSide() const override { return m_pExtras ? m_pExtras->borderSide : 0; }
    COLORREF GetBorderColour() const override { return m_pExtras ? m_pExtras->borderColour : 0; }
    int GetExtraValue1() const override { return m_pExtras ? m_pExtras->extra1 : 0; }
    int GetExtraValue2() const override { return m_pExtras ? m_pExtras->extra2 : 0; }
    int GetExtraValue3() const override { return m_pExtras ? m_pExtras->extra3 : 0; }
    long long GetData() const override { return m_pExtras ? m_pExtras->lParam : 0; }
    unsigned GetFormat() const override;
    // Returns the raw value, possibly CLR_DEFAULT; Draw and PrintCell resolve it against the
    // default cell.
    COLORREF GetTextClr() const override { return m_crFgClr; }
    COLORREF GetBackClr() const override { return m_crBkClr; }
    const LOGFONT* GetFont() const override;
    CGridCore* GetGrid() const override { return m_pGrid; }
    IInPlaceEditor* GetEditWnd() const override { return m_pEditWnd; }
    unsigned GetMargin() const override;
    // True while no own font is held, so Assign can keep a copy following the default font.
    bool IsDefaultFont() const override { return !m_plfFont; }
    bool IsEditing() const override { return m_bEditing; }

    void Reset() override;
    bool Edit(int nRow, int nCol, const CRect& rect, CPoint point, unsigned nID, unsigned nChar,
              EditStart reason) override;
    void EndEdit() override;
    void OnEndEdit() override;

protected:
    // What most cells never set: kept apart so a plain cell stays small.
    struct ExtraPart {
        long long lParam = 0;
        int image = -1;
        std::wstring titleTip;
        std::wstring picturePath;
        int pictureHeight = 0;
        int pictureWidth = 0;
        int borderWidth = 0;
        int borderStyle = 0;
        int borderSide = 0;
        COLORREF borderColour = 0;
        int extra1 = 0;
        int extra2 = 0;
        int extra3 = 0;
    };
    // Creates the record on demand, so any caller of Extras() pays the allocation.
    ExtraPart& Extras()
    {
        if (!m_pExtras)
            m_pExtras = std::make_unique<ExtraPart>();
        return *m_pExtras;
    }

    // UTF-8: the short texts of most cells fit inside the string object itself.
    std::string m_strText;
    // -1 means unset, so GetFormat falls back to the default cell.
    unsigned m_nFormat = static_cast<unsigned>(-1);
    // CLR_DEFAULT means that drawing uses the default cell's colour.
    COLORREF m_crFgClr = CLR_DEFAULT;
    COLORREF m_crBkClr = CLR_DEFAULT;
    std::unique_ptr<LOGFONT> m_plfFont;
    unsigned m_nMargin = static_cast<unsigned>(-1);
    bool m_bEditing = false;
    // Not owned; used to find the default cell, the host and the image list.
    CGridCore* m_pGrid = nullptr;
    // Not owned; set by Edit and cleared by OnEndEdit or Reset.
    IInPlaceEditor* m_pEditWnd = nullptr;
    std::unique_ptr<ExtraPart> m_pExtras;
};
