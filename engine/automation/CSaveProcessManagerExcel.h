// The saver of an .xls repair: writes the recovered workbook model into a new workbook of
// the spreadsheet server through the automation facade, saves it under a temporary name,
// and puts the finished file in place of the destination.
//
// It runs on the save thread. Per sheet it writes, each only when its save option is set:
// column information, row information, numbers, formulas, Boolean and error values, text,
// the formats of blank cells and merged ranges, in that order. It advances g_nSaveProgress
// and the data's save progress bar and keeps a short log in g_ProcessStatus.
//
// Every cell coordinate handed to the facade is 1-based (record row r, column c become
// r + 1, c + 1).
#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/automation/CSaveProcessManager.h"

class CDataContainer;
class CExcelData;
class CExcelWorkBook;
class CExcelWorkSheet;
class CExcelRecordCOLINFO;
class CExcelRecordFormula;
class CExcelRecordWBFONT;
class CExcelRecordWBXF;
class CXLEzAutomation;

class CSaveProcessManagerExcel : public CSaveProcessManager {
public:
    CSaveProcessManagerExcel();
    // Deletes a facade still held (Excel is then released without saving).
    ~CSaveProcessManagerExcel() override;

    // 0 saved, 1 not saved (cancelled, no server, or the result could not be put in
    // place), 2 when the container is not a CExcelData. A saved result's note goes into the
    // data's m_strSaveNote.
    std::int32_t Save(CDataContainer* pContainer) override;

    // What a saved result says of itself when it could not hold all of its source: the text
    // cells whose strings were lost, the cells beyond column IV, the text cells whose lost CRs
    // could not be placed with certainty, the cells at a run of bytes the file gained or lost,
    // the other cells whose records lost CRs that could not be placed with certainty, the cells
    // no sheet can be vouched for as theirs, and the sheets it renamed; empty when none happened.
    // The status line of the repair tool, the saved page and the multi-file result list show
    // this one text.
    // Texts longer than the 32,767 characters a cell holds (an .xls can hold up to 65,535)
    // are cut there, and counted last.
    static std::wstring LeftOutNote(std::uint64_t nCellsLeftOut, std::uint64_t nSheetsRenamed,
                                    std::uint64_t nTextsLost = 0, std::uint64_t nTextsUnsure = 0,
                                    std::uint64_t nCellsMoved = 0, std::uint64_t nCellsUnsure = 0,
                                    std::uint64_t nCellsSheetUnsure = 0, std::uint64_t nTextsCut = 0);

    // A new temporary workbook name: the temporary folder and a fresh upper-case GUID
    // followed by ".xls".
    static std::filesystem::path GetTempFileName();

    // BIFF colour index to the server's colour index, with the default palette: palette
    // indexes 8 to 63 become 1 to 56; the built-in colours 0 to 7 (black, white, red, green,
    // blue, yellow, magenta, cyan) the entries 1 to 8 that hold them; the system colours
    // (64, 65, 0x7FFF and the like) and anything else -4105, automatic. Pattern colours
    // are read on 8 bits, border and font colours on 16.
    static int ConvertColor8(std::uint32_t nIndex);
    static int ConvertColor16(std::uint32_t nIndex);
    // The same with the palette of the workbook being written: a built-in colour goes to
    // the first entry that holds its colour (its default entry when none does).
    int ServerColor(std::uint32_t nIndex) const;

    // The number format text a cell of that XF gets in the saved workbook: a FORMAT record
    // of the workbook for the index, else the built-in format (which the writer stores by
    // its index), else "General".
    static std::wstring NumberFormatOfXF(const CExcelWorkBook* pWorkBook, unsigned nXFIndex);

    // Why a formula cannot be written as formula text: it refers to another sheet or
    // workbook, names a defined name (the model keeps no names, so the name decodes as a
    // number), calls an add-in or unnamed function (the call decodes without its name), is
    // a table formula, or its tokens decode to no text at all. Such a cell is saved as its
    // cached result in its number format.
    enum FormulaFidelity { FormulaWritable = 0, FormulaExternal, FormulaDefinedName, FormulaAddIn, FormulaTable, FormulaEmpty };
    static FormulaFidelity CheckFormula(const CExcelRecordFormula& formula, const std::wstring& strText);

    // Puts the file at strTemporary in place as strDestination, or when a file of that name
    // exists, as the first free name with "_0", "_1", ... before the extension: an existing
    // file is never replaced. A rename when both lie on one file system, else a copy into a
    // partial file in the destination's folder that is then renamed. strPlaced gets the name
    // written. False with the system's description in strError when the file could not be put
    // in place; the temporary file then stays.
    static bool MoveIntoPlace(const std::filesystem::path& strTemporary, const std::filesystem::path& strDestination,
                              std::filesystem::path& strPlaced, std::wstring& strError);

    // ---- the steps of a save (1 when they stopped for a cancel, 0 otherwise, unless said) ----
    void SetProgressRange();
    int AddWorksheets();
    // true only for a cancel.
    bool SaveTemporary(std::filesystem::path& strPath);
    int WriteSheets();
    // The position in the result of the sheet the source opens on (0, the first, when it does
    // not say).
    uint32_t ActiveSheetPosition() const;
    // 1 when not saved, 0 when saved.
    int FinishSave(const std::filesystem::path& strTemporary);

    int CountMulBlank();
    // Tells the server how many cells each row is about to get (the value and blank cells
    // the save options let through), so that every row is stored once, whatever order
    // its cells come in.
    int ReserveRowCells();
    // The value cells of the sheet being written (as the save options select them) that lie
    // beyond the grid of the result (column IV): each position once. They are left out.
    std::uint64_t CountCellsBeyondGrid() const;
    int WriteColumnInfo();
    int WriteRowInfo();
    int WriteNumbers();
    int WriteRkNumbers();
    int WriteFormulas();
    int WriteBoolErr();
    int WriteText();
    // The text as a cell holds it: cut to 32,767 characters (16-bit units), counted in
    // m_nTextsCut when cut.
    std::wstring FitCellText(std::wstring text);
    int WriteBlankCells();
    int WriteMergedCells();

    // The cell's whole look as readers show it for its XF: number format, font, fill and
    // every edge, whatever the XF's "attribute used" flags say, so that nothing of a row or
    // column format stays on the cell. The first cell of an XF gets the look call by call;
    // the others get the format built for it by its id. 1 when the XF index names no XF
    // record of the workbook, else 0.
    int ApplyCellFormat(unsigned nRow, unsigned nColumn, unsigned nXFIndex, bool bForceFont);
    // 1 when the font has no name (nothing written), else 0.
    int ApplyFont(unsigned nRow, unsigned nColumn, const CExcelRecordWBFONT& font);
    // 1-based first and last column.
    int ApplyColumnInfo(unsigned nFirst, unsigned nLast, unsigned nXFIndex, const CExcelRecordCOLINFO& record);
    int ApplyRowFormat(unsigned nRow, unsigned nXFIndex);

    // Clears the attributes of a file of that name and deletes it; true when none is left.
    static bool DeleteIfExists(const std::filesystem::path& path);
    // A result that holds no cell: its reason goes to the save error, the log and the file's row.
    void FailEmptyResult();

    std::unique_ptr<CXLEzAutomation> m_pExcel;
    // Why the first write of the temporary workbook failed (empty when it did not): the reason
    // of the save, which then writes nothing more.
    std::wstring m_strSaveAsFailure;
    // Text cells of the model whose string was lost with the damage: left out of the result.
    std::uint64_t m_nTextsLost = 0;
    // Texts cut to the 32,767 characters a cell holds.
    std::uint64_t m_nTextsCut = 0;
    CExcelWorkBook* m_pWorkBook = nullptr;
    CExcelWorkSheet* m_pWorkSheet = nullptr;
    CExcelData* m_pData = nullptr;

private:
    // Cancel check point of every step: waits while a page holds the save, then true when
    // the save must stop.
    static bool Cancelled();
    void StepProgress();
    void AppendLog(const std::wstring& text);
    const CExcelRecordWBXF* FindXF(unsigned nXFIndex) const;
    // The XF's font; where the XF names none, that of its parent style.
    const CExcelRecordWBFONT* FindFontOfXF(const CExcelRecordWBXF& xf) const;
    // Builds the whole look of an XF on one cell; false when some part of it could not be
    // given (the cell then shows what it had for that part).
    bool BuildCellFormat(unsigned nRow, unsigned nColumn, unsigned nXFIndex, const CExcelRecordWBXF& xf);
    // NumberFormatOfXF of m_pWorkBook, kept per XF index.
    const std::wstring& FormatTextOf(unsigned nXFIndex);
    // Starts the formats and colours of another workbook of the model: forgets the format
    // ids built for the previous one and takes this one's palette.
    void BeginWorkBook(CExcelWorkBook* pBook);
    // The source's PALETTE, given to the server's workbook once.
    void WritePalette(const CExcelWorkBook& book);
    // Font and borders of an XF over a block (1-based, inclusive).
    void ApplyFontToBlock(unsigned nFirstCol, unsigned nFirstRow, unsigned nLastCol, unsigned nLastRow,
                          const CExcelRecordWBFONT& font);
    void ApplyBordersToBlock(unsigned nFirstCol, unsigned nFirstRow, unsigned nLastCol, unsigned nLastRow,
                             const CExcelRecordWBXF& xf);
    // The cached result of a formula handed to the server as the cell's value: the server
    // keeps it as the result of the formula put next, and it stays the cell's value when
    // no formula can be written. False when the formula has no result to hand over.
    bool PutCachedResult(const CExcelRecordFormula& formula, const std::wstring& strFormat);
    // The fills of a shared formula over the cells of its range that use it: runs of
    // neighbouring cells, each filled from its own first cell.
    void FillSharedFormula(CExcelRecordFormula& anchor, const std::wstring& strText, const std::wstring& strFormat);
    // The positions (row << 8 | column) of the sheet's value cells that the save options
    // let the saver write, sorted; with pRows, only those in the rows it marks.
    std::vector<std::uint32_t> CollectValueCells(const std::vector<bool>* pRows = nullptr) const;
    // Calls f(row, column) for every value cell that CollectValueCells takes, in record
    // order (duplicates included).
    template <class F>
    void ForEachValueCell(F&& f) const;
    // The cells of a NUMBER or RKVALUE list: each value with its number format, then the
    // cell's format.
    template <class TList>
    int WriteNumberList(const TList& list);

    // The formula text of a record, decoded here unless the record already holds it: the
    // save reads each text once, and a text kept in the record would stay in memory for
    // the rest of the save.
    std::wstring FormulaTextOf(CExcelRecordFormula& formula) const;
    static std::wstring FormulaTextIn(CExcelRecordFormula& formula, const CExcelWorkBook* pBook,
                                      const CExcelWorkSheet* pSheet);
    // The texts of the current sheet's formulas in list order, decoded on a thread of their
    // own while the sheet's numbers are written (decoding only reads the parsed workbook);
    // WriteFormulas takes them.
    void StartDecodingFormulas();
    std::future<std::vector<std::wstring>> m_decodedFormulas;
    const CExcelWorkSheet* m_pDecodedSheet = nullptr;
    // The sheet's FORMULA records by position (row << 16 | column), and for each record
    // with an attached shared formula the cells of its range that use it (row << 8 |
    // column, sorted); built by WriteFormulas for the fills.
    std::unordered_map<std::uint32_t, CExcelRecordFormula*> m_formulaIndex;
    // Per XF index of m_pWorkBook: the id of the server format built for it, -1 not yet,
    // -2 when it cannot be reused.
    std::vector<int> m_formatIds;
    // The 56 colours (0xRRGGBB) of palette indexes 8 to 63 of the workbook being written.
    std::vector<std::uint32_t> m_paletteRgb;
    bool m_bPaletteWritten = false;
    std::vector<std::wstring> m_formatTexts;
    std::vector<bool> m_formatTextKnown;
    std::unordered_map<const CExcelRecordFormula*, std::vector<std::uint32_t>> m_sharedMembers;
    // The number of value cells per row of the sheet being written (ReserveRowCells counts
    // them) and the sheet they were counted for.
    std::vector<std::uint16_t> m_valueCellsPerRow;
    const CExcelWorkSheet* m_pCountedSheet = nullptr;
};
