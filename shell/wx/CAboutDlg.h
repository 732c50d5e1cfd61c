// The About box: the program's picture over the whole client area, the product title and
// version, a notice line, the maker's name, a link to the product page and two mail links.
#pragma once

#include <wx/bitmap.h>
#include <wx/dialog.h>

class CTransHyperLink;
class CTransparentStatic;

class CAboutDlg : public wxDialog {
public:
    explicit CAboutDlg(wxWindow* parent);

    static constexpr const wchar_t* kTitle = L"Vexmora for Excel 11.07";
    static constexpr const wchar_t* kNotice = L"\u00A9 2011 Vexmora";
    static constexpr const wchar_t* kCompany = L"Vexmora Data Recovery Labs";
    static constexpr const wchar_t* kProductPage = L"https://www.vexmora.example/excel-repair/";
    static constexpr const wchar_t* kSalesMail = L"sales@vexmora.example";
    static constexpr const wchar_t* kSupportMail = L"support@vexmora.example";

    CTransHyperLink* GetProductLink() const { return m_pProductLink; }
    CTransHyperLink* GetSalesLink() const { return m_pSalesLink; }
    CTransHyperLink* GetSupportLink() const { return m_pSupportLink; }
    // True when the picture was found (else the box opened without it).
    bool HasPicture() const { return m_bitmap.IsOk(); }

private:
    void OnPaint(wxPaintEvent& event);

    wxBitmap m_bitmap;
    CTransparentStatic* m_pTitle = nullptr;
    CTransparentStatic* m_pNotice = nullptr;
    CTransparentStatic* m_pCompany = nullptr;
    CTransHyperLink* m_pProductLink = nullptr;
    CTransHyperLink* m_pSalesLink = nullptr;
    CTransHyperLink* m_pSupportLink = nullptr;
};
