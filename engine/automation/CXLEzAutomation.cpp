/*
 * Forwards each call of the simplified interface one to one to the owned CXLAutomation and returns
 * its integer result unchanged, adding no checks or conversions of its own. The server object is
 * created in the constructor with the visibility flag and lives until the destructor deletes it.
 * ReleaseExcel is the call that asks the server to quit; the destructor only frees the object.
 */
#include "engine/automation/CXLEzAutomation.h"

#include "engine/automation/CXLAutomation.h"

// The server is allocated here and owned alone by this object, since copying is deleted; every
// forwarder below uses it without a null check.
CXLEzAutomation::CXLEzAutomation(bool bVisible) : m_pXLServer(new CXLAutomation(bVisible)) {}

CXLEzAutomation::~CXLEzAutomation()
{
    // Frees the server object without calling QuitExcel, so a program still running is left to
    // whatever the layer's own destructor does.
    delete m_pXLServer;
    m_pXLServer = nullptr;
}

int CXLEzAutomation::StartExcel()
{
    return m_pXLServer->Start();
}

int CXLEzAutomation::CreateWorkbook()
{
    return m_pXLServer->NewWorkbook();
}

int CXLEzAutomation::AddWorksheet()
{
    return m_pXLServer->AppendSheet();
}

int CXLEzAutomation::GetSheetCount()
{
    return m_pXLServer->CountSheets();
}

int CXLEzAutomation::SelectSheet(int nSheet)
{
    // The number goes through as given; the counting order lives in ActivateSheet, not here.
    return m_pXLServer->ActivateSheet(nSheet);
}

int CXLEzAutomation::SetSheetName(const std::wstring& strName)
{
    return m_pXLServer->RenameSheet(strName);
}

int CXLEzAutomation::SelectCell(int nColumn, int nRow)
{
    return m_pXLServer->GoToCell(nColumn, nRow);
}

int CXLEzAutomation::SetCellValue(int nColumn, int nRow, double dValue, const std::wstring& strNumberFormat)
{
    return m_pXLServer->PutCellNumber(nColumn, nRow, dValue, strNumberFormat);
}

int CXLEzAutomation::SetCellText(int nColumn, int nRow, const std::wstring& strText)
{
    return m_pXLServer->PutCellText(nColumn, nRow, strText);
}

int CXLEzAutomation::SetCellFormula(int nColumn, int nRow, const std::wstring& strFormula,
                                    const std::wstring& strNumberFormat)
{
    return m_pXLServer->PutCellFormula(nColumn, nRow, strFormula, strNumberFormat);
}

int CXLEzAutomation::SetSharedFormula(int nColumn, int nRow, const std::wstring& strFormula, int nFirstColumn,
                                      int nFirstRow, int nLastColumn, int nLastRow)
{
    return m_pXLServer->PutSharedFormula(nColumn, nRow, strFormula, nFirstColumn, nFirstRow, nLastColumn, nLastRow);
}

int CXLEzAutomation::SetArrayFormula(int nColumn, int nRow, const std::wstring& strFormula)
{
    return m_pXLServer->PutArrayFormula(nColumn, nRow, strFormula);
}

int CXLEzAutomation::SetArrayFormula(int nColumn, int nRow, const std::wstring& strFormula, int nFirstColumn,
                                     int nFirstRow, int nLastColumn, int nLastRow)
{
    // Same name on both sides: this overload reaches the block form of PutArrayFormula, and the
    // three-argument overload above reaches the single-cell form.
    return m_pXLServer->PutArrayFormula(nColumn, nRow, strFormula, nFirstColumn, nFirstRow, nLastColumn, nLastRow);
}

int CXLEzAutomation::SetCellNumberFormat(int nColumn, int nRow, const std::wstring& strNumberFormat)
{
    return m_pXLServer->PutCellNumberFormat(nColumn, nRow, strNumberFormat);
}

int CXLEzAutomation::GetCellFormatId(int nColumn, int nRow)
{
    return m_pXLServer->ReadCellFormatId(nColumn, nRow);
}

int CXLEzAutomation::SetCellFormatId(int nColumn, int nRow, int nFormatId)
{
    return m_pXLServer->PutCellFormatId(nColumn, nRow, nFormatId);
}

int CXLEzAutomation::ReserveRowCells(int nRow, int nCount)
{
    return m_pXLServer->ReserveRowCells(nRow, nCount);
}

int CXLEzAutomation::SetPaletteColor(int nIndex, unsigned nRgb)
{
    // Goes to the workbook, not the current sheet, so the colour holds for every sheet that uses
    // index nIndex.
    return m_pXLServer->PutWorkbookColor(nIndex, nRgb);
}

int CXLEzAutomation::SetDate1904(bool bDate1904)
{
    return m_pXLServer->PutWorkbookDate1904(bDate1904);
}

int CXLEzAutomation::SetCellBackground(int nRow, int nColumn, int nColorIndex, int nPattern, int nPatternColorIndex)
{
    // Row comes before column here, unlike SelectCell and the other cell calls, and PutCellFill
    // receives them in that same row-then-column order.
    return m_pXLServer->PutCellFill(nRow, nColumn, nColorIndex, nPattern, nPatternColorIndex);
}

int CXLEzAutomation::SetColumnBackground(int nColumn, int nColorIndex, int nPattern)
{
    return m_pXLServer->PutColumnFill(nColumn, nColorIndex, nPattern);
}

int CXLEzAutomation::SetRowBackground(int nRow, int nColorIndex, int nPattern)
{
    return m_pXLServer->PutRowFill(nRow, nColorIndex, nPattern);
}

int CXLEzAutomation::SetFont(int nFirstColumn, int nFirstRow, int nLastColumn, int nLastRow,
                             const std::wstring& strFontName, bool bBold, bool bItalic, int nUnderline,
                             int nColorIndex)
{
    return m_pXLServer->PutRangeFont(nFirstColumn, nFirstRow, nLastColumn, nLastRow, strFontName, bBold, bItalic,
                                     nUnderline, nColorIndex);
}

int CXLEzAutomation::SetFontSize(int nFirstColumn, int nFirstRow, int nLastColumn, int nLastRow, double dSize)
{
    return m_pXLServer->PutRangeFontSize(nFirstColumn, nFirstRow, nLastColumn, nLastRow, dSize);
}

int CXLEzAutomation::SetBorder(int nFirstColumn, int nFirstRow, int nLastColumn, int nLastRow, int nBorderIndex,
                               int nLineStyle, int nColorIndex)
{
    return m_pXLServer->PutRangeBorders(nFirstColumn, nFirstRow, nLastColumn, nLastRow, nBorderIndex, nLineStyle,
                                        nColorIndex);
}

int CXLEzAutomation::MergeCells(int nFirstColumn, int nFirstRow, int nLastColumn, int nLastRow)
{
    return m_pXLServer->MergeRange(nFirstColumn, nFirstRow, nLastColumn, nLastRow);
}

int CXLEzAutomation::SetColumnWidth(int nColumn, double dWidth)
{
    return m_pXLServer->PutColumnWidth(nColumn, dWidth);
}

int CXLEzAutomation::SetRowHeight(int nRow, double dHeight)
{
    return m_pXLServer->PutRowHeight(nRow, dHeight);
}

int CXLEzAutomation::GetExcelVersion(std::wstring& strVersion)
{
    // The version text comes back through strVersion; the return value is only the call's status.
    return m_pXLServer->ReadVersion(strVersion);
}

int CXLEzAutomation::SetDefaultSaveFormat(int nFormat)
{
    return m_pXLServer->PutDefaultSaveFormat(nFormat);
}

int CXLEzAutomation::GetDefaultSaveFormat()
{
    return m_pXLServer->ReadDefaultSaveFormat();
}

int CXLEzAutomation::SaveAs(const std::wstring& strFileName, bool bOmitFormat, int nFileFormat)
{
    // SaveWorkbookAs takes seven arguments; only the first three are open to callers, and the last
    // four are fixed here for every save.
    return m_pXLServer->SaveWorkbookAs(strFileName, bOmitFormat, nFileFormat, L"", L"", false, false);
}

int CXLEzAutomation::Save()
{
    // Saves under the workbook's current name, so it follows a SaveAs or an opened file.
    return m_pXLServer->SaveWorkbook();
}

std::wstring CXLEzAutomation::GetLastFailure() const
{
    // Unlike the other forwarders, this one checks the pointer and answers empty text when there
    // is no server.
    return m_pXLServer != nullptr ? m_pXLServer->GetLastFailure() : std::wstring();
}

uint64_t CXLEzAutomation::CountCells() const
{
    // Likewise answers 0 instead of calling through a null server.
    return m_pXLServer != nullptr ? m_pXLServer->CountCells() : 0;
}

int CXLEzAutomation::ReleaseExcel()
{
    // The server object stays allocated after quitting and is freed only by the destructor.
    return m_pXLServer->QuitExcel();
}
