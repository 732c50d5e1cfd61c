// The one-call-per-operation interface through which the .xls saver drives the
// spreadsheet program: plain numbers and texts in, a plain integer out. It owns one
// CXLAutomation and forwards every call to it; it shows no message of its own (only
// StartExcel can, through the layer's start-up failures).
//
// Rows and columns are 1-based; a block is first column, first row, last column, last
// row. SelectSheet(n) counts worksheets from the last one: 1 is the last.
#pragma once

#include <cstdint>
#include <string>

class CXLAutomation;

class CXLEzAutomation {
public:
    explicit CXLEzAutomation(bool bVisible = false);
    CXLEzAutomation(const CXLEzAutomation&) = delete;
    CXLEzAutomation& operator=(const CXLEzAutomation&) = delete;
    // Deletes the layer, which releases what it holds; does not quit the program
    // (that is ReleaseExcel).
    virtual ~CXLEzAutomation();

    int StartExcel();

    int CreateWorkbook();
    int AddWorksheet();
    int GetSheetCount();
    int SelectSheet(int nSheet);
    int SetSheetName(const std::wstring& strName);
    int SelectCell(int nColumn, int nRow);

    int SetCellValue(int nColumn, int nRow, double dValue, const std::wstring& strNumberFormat);
    int SetCellText(int nColumn, int nRow, const std::wstring& strText);
    int SetCellFormula(int nColumn, int nRow, const std::wstring& strFormula, const std::wstring& strNumberFormat);
    int SetSharedFormula(int nColumn, int nRow, const std::wstring& strFormula, int nFirstColumn, int nFirstRow,
                         int nLastColumn, int nLastRow);
    int SetArrayFormula(int nColumn, int nRow, const std::wstring& strFormula);
    // One array formula over the whole block (the cell is its upper-left cell).
    int SetArrayFormula(int nColumn, int nRow, const std::wstring& strFormula, int nFirstColumn, int nFirstRow,
                        int nLastColumn, int nLastRow);
    int SetCellNumberFormat(int nColumn, int nRow, const std::wstring& strNumberFormat);
    // The id of the format a cell shows (-1 on failure), and a format given by its id: a
    // format built once on one cell is then applied to others with one call.
    int GetCellFormatId(int nColumn, int nRow);
    int SetCellFormatId(int nColumn, int nRow, int nFormatId);
    // Room for nCount cells in row nRow of the current sheet, asked before the row's cells
    // are written in any column order (a hint: nothing the sheet shows changes).
    int ReserveRowCells(int nRow, int nCount);
    // Palette entry nIndex (1-56) of the workbook as 0xRRGGBB.
    int SetPaletteColor(int nIndex, unsigned nRgb);
    // The workbook's date system: true when its date serials count from 1904-01-01.
    int SetDate1904(bool bDate1904);

    // nPatternColorIndex: the pattern's second colour (-4105 automatic).
    int SetCellBackground(int nRow, int nColumn, int nColorIndex, int nPattern, int nPatternColorIndex = -4105);
    int SetColumnBackground(int nColumn, int nColorIndex, int nPattern);
    int SetRowBackground(int nRow, int nColorIndex, int nPattern);
    // nUnderline: 0 none, 1 single, 2 double, 0x21 / 0x22 single / double accounting.
    int SetFont(int nFirstColumn, int nFirstRow, int nLastColumn, int nLastRow, const std::wstring& strFontName,
                bool bBold, bool bItalic, int nUnderline, int nColorIndex);
    // Points; half points and other fractions are kept.
    int SetFontSize(int nFirstColumn, int nFirstRow, int nLastColumn, int nLastRow, double dSize);
    // nBorderIndex 13 sets all four edges of the block.
    int SetBorder(int nFirstColumn, int nFirstRow, int nLastColumn, int nLastRow, int nBorderIndex, int nLineStyle,
                  int nColorIndex);
    int MergeCells(int nFirstColumn, int nFirstRow, int nLastColumn, int nLastRow);
    int SetColumnWidth(int nColumn, double dWidth);
    int SetRowHeight(int nRow, double dHeight);

    int GetExcelVersion(std::wstring& strVersion);
    int SetDefaultSaveFormat(int nFormat);
    int GetDefaultSaveFormat();
    // No passwords, not read-only recommended, no backup. With bOmitFormat no file
    // format is sent and the program's default format is used.
    int SaveAs(const std::wstring& strFileName, bool bOmitFormat, int nFileFormat);
    int Save();
    int ReleaseExcel();
    // Why the last refused call failed, as the server said it (a save's reason), or empty.
    std::wstring GetLastFailure() const;
    // The cells of the workbook over every sheet: values, formulas and formatted blank cells.
    uint64_t CountCells() const;

private:
    CXLAutomation* m_pXLServer;
};
