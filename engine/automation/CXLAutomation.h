// The layer that talks to the spreadsheet program: starts it by its ProgID, keeps the
// application, the workbook it created and two of its worksheets, and performs each
// write as a chain of late-bound calls by member name ("names to ids", then "invoke").
// The .xls saver reaches it only through CXLEzAutomation.
//
// Every cell, range, row and column operation addresses the current sheet. Excel calls
// fail silently: an operation returns 0 (or -1 where said) and shows nothing; only the
// start-up failures show message boxes.
#pragma once

#include <cstdint>
#include <string>
#include <typeinfo>
#include <unordered_map>

#include "platform/automation/ExcelServer.h"

class CXLAutomation {
public:
    // Call kinds of InvokeMember.
    static constexpr uint16_t kMethod = 1;
    static constexpr uint16_t kPropertyGet = 2;
    static constexpr uint16_t kPropertyPut = 4;
    // Options of InvokeMember: clear the arguments after the call.
    static constexpr int kClearArguments = 2;
    // Per-argument flag: the argument's value is not freed when the arguments are cleared.
    static constexpr uint16_t kArgumentNoFree = 1;

    static constexpr int kMaxArguments = 10;

    explicit CXLAutomation(bool bVisible);
    CXLAutomation(const CXLAutomation&) = delete;
    CXLAutomation& operator=(const CXLAutomation&) = delete;
    virtual ~CXLAutomation();

    // ---- basic operations ----
    int InitializeOle();
    int CreateExcelApplication();
    int SetVisible(bool bVisible);
    int Start();
    // One late-bound call of pszMember on pObject; pResult may be null. 1 or 0.
    int InvokeMember(const VxDispatchPtr& pObject, const wchar_t* pszMember, VxVariant* pResult, uint16_t wKind,
                     int nOptions);

    bool PushShort(int16_t nValue, const wchar_t* pszName = nullptr, uint16_t wFlags = 0);
    bool PushBool(bool bValue, const wchar_t* pszName = nullptr, uint16_t wFlags = 0);
    bool PushDouble(double dValue, const wchar_t* pszName = nullptr, uint16_t wFlags = 0);
    bool PushWideText(const wchar_t* pszValue, const wchar_t* pszName = nullptr, uint16_t wFlags = 0);
    bool PushText(const std::wstring& strValue, const wchar_t* pszName = nullptr, uint16_t wFlags = 0);
    bool PushDispatch(const VxDispatchPtr& pValue, const wchar_t* pszName = nullptr, uint16_t wFlags = 0);

    void ClearArguments();
    static void FreeVariant(VxVariant& variant) { variant.Clear(); }
    void ReleaseObjects();

    // ---- Excel operations (rows and columns 1-based) ----
    int QuitExcel();
    int NewWorkbook();
    int AppendSheet();
    int CountSheets();
    int ActivateSheet(int nSheet);
    int RenameSheet(const std::wstring& strName);
    int PutCellText(int nColumn, int nRow, const std::wstring& strText);
    int PutCellNumber(int nColumn, int nRow, double dValue, const std::wstring& strFormat);
    int PutCellFormula(int nColumn, int nRow, const std::wstring& strFormula, const std::wstring& strFormat);
    int PutCellNumberFormat(int nColumn, int nRow, const std::wstring& strFormat);
    int PutSharedFormula(int nColumn, int nRow, const std::wstring& strFormula, int nFirstColumn, int nFirstRow,
                         int nLastColumn, int nLastRow);
    int PutArrayFormula(int nColumn, int nRow, const std::wstring& strFormula);
    // One array formula over the block: the block's range FormulaArray.
    int PutArrayFormula(int nColumn, int nRow, const std::wstring& strFormula, int nFirstColumn, int nFirstRow,
                        int nLastColumn, int nLastRow);
    // Cell (row, column) FormatId: the id of the format it shows (-1 on failure), or a
    // format of the workbook's pool by its id.
    int ReadCellFormatId(int nColumn, int nRow);
    int PutCellFormatId(int nColumn, int nRow, int nFormatId);
    // Worksheet ReserveCells(row, count) of the current sheet: room for the cells a row is
    // about to get.
    int ReserveRowCells(int nRow, int nCount);
    // Workbook Colors(index) = the colour value of 0xRRGGBB.
    int PutWorkbookColor(int nIndex, unsigned nRgb);
    // The workbook's date system (Workbook.Date1904).
    int PutWorkbookDate1904(bool bDate1904);
    int GoToCell(int nColumn, int nRow);
    int SelectRange(int nFirstColumn, int nFirstRow, int nLastColumn, int nLastRow, VxDispatchPtr& pRange);
    int PutRangeFontSize(int nFirstColumn, int nFirstRow, int nLastColumn, int nLastRow, double dSize);
    // nUnderline: a BIFF underline code (0 none, 1 single, 2 double, 0x21 / 0x22 accounting);
    // none and single go as a Boolean, the others as the matching underline constant.
    int PutRangeFont(int nFirstColumn, int nFirstRow, int nLastColumn, int nLastRow, const std::wstring& strName,
                     bool bBold, bool bItalic, int nUnderline, int nColorIndex);
    int MergeRange(int nFirstColumn, int nFirstRow, int nLastColumn, int nLastRow);
    int PutRangeBorders(int nFirstColumn, int nFirstRow, int nLastColumn, int nLastRow, int nBorderIndex,
                        int nLineStyle, int nColorIndex);
    int PutBorder(const VxDispatchPtr& pObject, int nBorderIndex, int nLineStyle, int nColorIndex);
    int PutCellFill(int nRow, int nColumn, int nColorIndex, int nPattern, int nPatternColorIndex = -4105);
    int PutColumnFill(int nColumn, int nColorIndex, int nPattern);
    int PutRowFill(int nRow, int nColorIndex, int nPattern);
    int PutColumnWidth(int nColumn, double dWidth);
    int PutRowHeight(int nRow, double dHeight);
    int SaveWorkbookAs(const std::wstring& strFileName, bool bOmitFormat, int nFileFormat,
                       const std::wstring& strPassword, const std::wstring& strWritePassword,
                       bool bReadOnlyRecommended, bool bCreateBackup);
    int SaveWorkbook();
    int ReadVersion(std::wstring& strVersion);
    int PutDefaultSaveFormat(int nFormat);
    int ReadDefaultSaveFormat();
    // What the server said of the last call it refused (why a save failed), or empty.
    const std::wstring& GetLastFailure() const { return m_strLastFailure; }
    // The cells of the workbook over every sheet (a value, a formula, or a blank cell's format
    // of its own): what a save of it writes as cells.
    uint64_t CountCells() const;

private:
    bool PushArgument(VxVariant&& value, const wchar_t* pszName, uint16_t wFlags);
    // Cells(row, column) of the current sheet.
    bool GetCell(int nColumn, int nRow, VxDispatchPtr& pCell);
    // The same cell object without a reference of the caller's own (the layer keeps it
    // until another cell is asked for); null when it cannot be had.
    const VxDispatchPtr* CellObject(int nColumn, int nRow);
    // Rows(n), Columns(n) or Cells(n) of the current sheet: a member with one index.
    bool GetSheetItem(const wchar_t* pszMember, int nIndex, VxDispatchPtr& pResult);
    // Workbooks.Add with the worksheet template: the new workbook becomes m_pWorkbook and
    // its first sheet comes back in pFirstSheet.
    bool AddWorkbook(const VxDispatchPtr& pBooks, VxDispatchPtr& pFirstSheet);
    // Reads an object-valued member (arguments cleared after the call).
    bool GetObject(const VxDispatchPtr& pObject, const wchar_t* pszMember, VxDispatchPtr& pResult);
    // Writes one value to a member of pObject.
    bool PutProperty(const VxDispatchPtr& pObject, const wchar_t* pszMember, VxVariant value);
    // The Interior writes of the fills.
    int PutFill(const VxDispatchPtr& pTarget, int nColorIndex, int nPattern, int nPatternColorIndex = -4105);

    // Member ids by class and member name, as automation clients keep them: a class answers
    // a name with the same id for every object. Asked for once per class and name (calls
    // with named arguments always ask).
    struct MemberKey {
        const std::type_info* type;
        const wchar_t* name;
        bool operator==(const MemberKey&) const = default;
    };
    struct MemberKeyHash {
        size_t operator()(const MemberKey& k) const
        {
            return std::hash<const void*>()(k.type) * 0x9E3779B97F4A7C15ull ^ std::hash<const void*>()(k.name);
        }
    };
    std::unordered_map<MemberKey, VxDispId, MemberKeyHash> m_memberIds;
    struct RecentMember {
        MemberKey key{nullptr, nullptr};
        VxDispId id = 0;
    };
    static constexpr size_t kRecentMembers = 64;  // 32 pairs
    RecentMember m_recentMembers[kRecentMembers];
    VxExcepInfo m_excepInfo;
    std::wstring m_strLastFailure;
    // The cell object last asked for on the current sheet: a cell written with several
    // calls is asked for once.
    VxDispatchPtr m_pLastCell;
    const IVxDispatch* m_pLastCellSheet = nullptr;
    int m_nLastCellColumn = 0;
    int m_nLastCellRow = 0;

    int m_nArguments = 0;
    int m_nNamedArguments = 0;
    VxVariant m_aArguments[kMaxArguments];
    // The arguments as one call lays them out (kept between calls so that a call
    // builds no argument array of its own).
    VxVariant m_aCallArguments[kMaxArguments];
    VxDispId m_aDispIds[kMaxArguments + 1] = {};
    std::wstring m_apszNames[kMaxArguments + 1];
    uint16_t m_awArgumentFlags[kMaxArguments] = {};
    // Which of the collected arguments are named (the name is kept in m_apszNames).
    bool m_abNamed[kMaxArguments] = {};
    VxDispatchPtr m_pApplication;
    VxDispatchPtr m_pWorkbook;
    VxDispatchPtr m_pCurrentSheet;
    VxDispatchPtr m_pFirstSheet;
    bool m_bVisible = false;
    bool m_bOleInitialized = false;
};
