// The in-process spreadsheet automation server: what the engine drives in place of a
// spreadsheet program reached through COM.
//
// Four things live behind this header:
//  1. A small dispatch layer: result codes, a variant, an object interface with
//     "names to ids" and "invoke", OLE start-up stand-ins and creation by ProgID
//     ("Excel.Application", ".10", ".11", ".12", ".14" all reach this server).
//  2. The workbook model the server keeps in memory (workbooks, sheets, sparse cells,
//     formats, merges, widths, heights). File writers walk it; file readers build it.
//  3. The formula parser: formula text to BIFF8 parsed-expression tokens with the
//     token classes a spreadsheet program gives them, the text of stored tokens, and the
//     shifting of relative references (AutoFill, Formula over a range).
//  4. The writer / reader interfaces that SaveAs, Save and Workbooks.Open call.
//
// The object model answers these members (case-insensitive names; property gets may
// also be called as methods and methods with the property-get kind):
//   Application: Visible, Workbooks, ActiveCell, ActiveWorkbook, ActiveSheet, Version
//                ("14.0"), DefaultSaveFormat, DisplayAlerts, Quit
//   Workbooks:   Add (Template -4167: one worksheet "Sheet1"), Open, Close, Count, Item
//   Workbook:    Worksheets, Sheets, ActiveSheet, SaveAs, Save, Close, Name, FullName,
//                Colors (Index 1-56: the palette entry as a colour value R + G*256 + B*65536),
//                Date1904 (True: the workbook counts dates from 1904-01-01)
//   Worksheets / Sheets: Count, Item, Add (before the active sheet unless told)
//   Worksheet:   Name, Index, Select, Activate, Move (Before / After), Cells, Rows,
//                Columns, Range, ReserveCells
//     ReserveCells(RowIndex, Count) is this server's own method: room for Count cells in
//     that row, so that a row written cell by cell in any column order is stored once and
//     never moved (a hint: what the sheet holds does not change).
//   Range:       Value, Value2, NumberFormat, Formula, FormulaArray, Select, Activate,
//                Address, AutoFill, Font, Interior, Borders, MergeCells, ColumnWidth,
//                RowHeight, Row, Column, Count, ClearContents, FormatId
//     FormatId is this server's own member: the id of the format the range's first cell
//     shows (read), or a format of the workbook's pool by its id given to every cell of
//     the range (write), so that a format built once on one cell can be applied by id.
//   Font: Name, Bold, Italic, Underline, ColorIndex, Size
//   Interior: ColorIndex, Pattern, PatternColorIndex
//   Borders: Item, Count, LineStyle, ColorIndex     Border: LineStyle, ColorIndex
//     Borders(i): 1-4 the left, right, top, bottom edge of every cell of the range, 5 and
//     6 the diagonals, 7-10 the range's outer left, top, bottom and right edges, 11 and
//     12 the inside vertical and horizontal edges.
//
// Cells:
//  - Value puts store what they are given: a text stays text (no conversion to a
//    number, date or formula), so a value put before a Formula is kept exactly as the
//    formula's cached result. Formula puts of text not beginning with "=" type it as a
//    constant (number, TRUE/FALSE, error text, else text).
//  - Cells(index) takes a column of row 1 (1-256); every coordinate outside the grid of
//    65,536 rows and 256 columns is refused, never carried onto another cell. (The object
//    model addresses that grid in every workbook; the model and the file readers and
//    writers take an opened package's larger one, see "Workbook model" below.)
//  - A range from row 1 to row 65,535 or 65,536 is taken as whole columns, one from
//    column 1 to 255 or 256 as whole rows: their formats go to the column and row layers.
//
// Values as the workbook saver sends them:
//  - Interior.Pattern and Border.LineStyle are BIFF codes (fill patterns 0-18, line
//    styles 0-13; 0 = no fill / no line). The named constants xlNone (-4142) and the
//    negative pattern and line-style constants are taken as their BIFF equivalents.
//  - Interior.ColorIndex is the fill's foreground (the cell colour of a solid fill),
//    Interior.PatternColorIndex its background, as in a BIFF XF record.
//  - Colour indexes are 1-56; -4105 (automatic) resets a colour (and Interior.ColorIndex
//    -4142 removes the fill); any other value is refused. A colour alone never turns a
//    fill or an edge on.
//
// A failed call returns an error code (VX_DISP_E_EXCEPTION with VX_XL_E_1004 in the
// exception info for what the spreadsheet program refuses); nothing is thrown past the
// layer, nothing is shown, and nothing in the layer ends the process. One server object
// tree is used by one thread at a time; separate applications are independent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// ------------------------------------------------------------------------------------
// Result codes
// ------------------------------------------------------------------------------------

using VxHResult = int32_t;

inline constexpr VxHResult VX_S_OK = 0;
inline constexpr VxHResult VX_S_FALSE = 1;
inline constexpr VxHResult VX_E_NOTIMPL = static_cast<VxHResult>(0x80004001u);
inline constexpr VxHResult VX_E_POINTER = static_cast<VxHResult>(0x80004003u);
inline constexpr VxHResult VX_E_FAIL = static_cast<VxHResult>(0x80004005u);
inline constexpr VxHResult VX_E_OUTOFMEMORY = static_cast<VxHResult>(0x8007000Eu);
inline constexpr VxHResult VX_E_INVALIDARG = static_cast<VxHResult>(0x80070057u);
inline constexpr VxHResult VX_DISP_E_MEMBERNOTFOUND = static_cast<VxHResult>(0x80020003u);
inline constexpr VxHResult VX_DISP_E_PARAMNOTFOUND = static_cast<VxHResult>(0x80020004u);
inline constexpr VxHResult VX_DISP_E_TYPEMISMATCH = static_cast<VxHResult>(0x80020005u);
inline constexpr VxHResult VX_DISP_E_UNKNOWNNAME = static_cast<VxHResult>(0x80020006u);
inline constexpr VxHResult VX_DISP_E_NONAMEDARGS = static_cast<VxHResult>(0x80020007u);
inline constexpr VxHResult VX_DISP_E_EXCEPTION = static_cast<VxHResult>(0x80020009u);
inline constexpr VxHResult VX_DISP_E_BADINDEX = static_cast<VxHResult>(0x8002000Bu);
inline constexpr VxHResult VX_DISP_E_BADPARAMCOUNT = static_cast<VxHResult>(0x8002000Eu);
inline constexpr VxHResult VX_DISP_E_PARAMNOTOPTIONAL = static_cast<VxHResult>(0x8002000Fu);
inline constexpr VxHResult VX_CO_E_CLASSSTRING = static_cast<VxHResult>(0x800401F3u);
inline constexpr VxHResult VX_REGDB_E_CLASSNOTREG = static_cast<VxHResult>(0x80040154u);
inline constexpr VxHResult VX_RPC_E_DISCONNECTED = static_cast<VxHResult>(0x80010108u);
// The code a spreadsheet program reports for a refused operation (its run-time error
// 1004); found in VxExcepInfo::scode when Invoke returns VX_DISP_E_EXCEPTION.
inline constexpr VxHResult VX_XL_E_1004 = static_cast<VxHResult>(0x800A03ECu);

inline constexpr bool VxSucceeded(VxHResult hr) { return hr >= 0; }
inline constexpr bool VxFailed(VxHResult hr) { return hr < 0; }

// ------------------------------------------------------------------------------------
// Variant
// ------------------------------------------------------------------------------------

class IVxDispatch;
using VxDispatchPtr = std::shared_ptr<IVxDispatch>;

enum class VxVarType : uint16_t {
    Empty = 0,
    Null = 1,
    I2 = 2,        // 16-bit integer
    I4 = 3,        // 32-bit integer
    R8 = 5,        // double
    Bstr = 8,      // text
    Dispatch = 9,  // object
    Error = 10,    // error code; VX_DISP_E_PARAMNOTFOUND marks an omitted argument
    Bool = 11,     // Boolean (true is -1 when read as a number)
};

class VxVariant {
public:
    VxVariant() = default;

    static VxVariant Short(int16_t value);
    static VxVariant Long(int32_t value);
    static VxVariant Double(double value);
    static VxVariant Bool(bool value);
    static VxVariant Text(std::wstring value);
    // A text the variant refers to instead of holding a copy, for an argument handed to a
    // call: the caller keeps the text unchanged while the variant (or the one it is moved
    // into) lives. A copy of the variant holds its own copy of the text.
    static VxVariant TextRef(const std::wstring& value);
    static VxVariant Dispatch(VxDispatchPtr value);
    static VxVariant Error(int32_t scode);
    // An omitted argument: the error kind holding VX_DISP_E_PARAMNOTFOUND.
    static VxVariant Missing();
    static VxVariant Null();

    VxVarType Type() const { return m_type; }
    bool IsEmpty() const { return m_type == VxVarType::Empty; }
    bool IsMissing() const;

    // Raw contents (meaningful for the matching type only).
    int16_t ShortValue() const { return static_cast<int16_t>(m_i4); }
    int32_t LongValue() const { return m_i4; }
    double DoubleValue() const { return m_r8; }
    bool BoolValue() const { return m_i4 != 0; }
    int32_t ErrorValue() const { return m_i4; }
    const std::wstring& TextValue() const { return m_text != nullptr ? *m_text : EmptyText(); }
    const VxDispatchPtr& DispatchValue() const { return m_dispatch; }

    // Coercions as the automation libraries make them: numbers and Booleans convert
    // into each other (doubles to integers by rounding to even, with range checks), a
    // text converts to a number when it reads as one ("TRUE"/"FALSE" to a Boolean).
    // False when the value cannot be converted.
    bool ToLong(int32_t& value) const;
    bool ToDouble(double& value) const;
    bool ToBool(bool& value) const;
    bool ToText(std::wstring& value) const;

    // Frees what the variant owns (text, object reference) and makes it empty.
    void Clear()
    {
        m_type = VxVarType::Empty;
        m_i4 = 0;
        m_r8 = 0;
        ReleaseText();
        if (m_dispatch) m_dispatch.reset();
    }

    ~VxVariant() { ReleaseText(); }
    VxVariant(const VxVariant& other) { *this = other; }
    VxVariant& operator=(const VxVariant& other);
    VxVariant(VxVariant&& other) noexcept
        : m_type(other.m_type), m_ownsText(other.m_ownsText), m_i4(other.m_i4), m_r8(other.m_r8),
          m_text(other.m_text), m_dispatch(std::move(other.m_dispatch))
    {
        other.m_text = nullptr;
        other.m_ownsText = false;
    }
    VxVariant& operator=(VxVariant&& other) noexcept
    {
        if (this != &other) {
            ReleaseText();
            m_type = other.m_type;
            m_ownsText = other.m_ownsText;
            m_i4 = other.m_i4;
            m_r8 = other.m_r8;
            m_text = other.m_text;
            m_dispatch = std::move(other.m_dispatch);
            other.m_text = nullptr;
            other.m_ownsText = false;
        }
        return *this;
    }

    bool operator==(const VxVariant& other) const;

private:
    static const std::wstring& EmptyText();
    void ReleaseText()
    {
        if (m_ownsText) delete m_text;
        m_text = nullptr;
        m_ownsText = false;
    }

    VxVarType m_type = VxVarType::Empty;
    bool m_ownsText = false;  // m_text is the variant's own (else borrowed, or none)
    int32_t m_i4 = 0;
    double m_r8 = 0;
    const std::wstring* m_text = nullptr;
    VxDispatchPtr m_dispatch;
};

// ------------------------------------------------------------------------------------
// Dispatch interface
// ------------------------------------------------------------------------------------

using VxDispId = int32_t;

inline constexpr VxDispId VX_DISPID_UNKNOWN = -1;
inline constexpr VxDispId VX_DISPID_VALUE = 0;
inline constexpr VxDispId VX_DISPID_PROPERTYPUT = -3;

inline constexpr uint16_t VX_DISPATCH_METHOD = 1;
inline constexpr uint16_t VX_DISPATCH_PROPERTYGET = 2;
inline constexpr uint16_t VX_DISPATCH_PROPERTYPUT = 4;
inline constexpr uint16_t VX_DISPATCH_PROPERTYPUTREF = 8;

// Arguments of one call, laid out as COM lays them out: rgvarg[0 .. cNamedArgs-1] are
// the named arguments (rgdispidNamedArgs[i] names rgvarg[i]); the positional ones follow
// in reverse order (the last positional argument first). A property put passes its new
// value as the one named argument VX_DISPID_PROPERTYPUT.
struct VxDispParams {
    const VxVariant* rgvarg = nullptr;
    const VxDispId* rgdispidNamedArgs = nullptr;
    unsigned cArgs = 0;
    unsigned cNamedArgs = 0;
};

// What a failed call reports besides its code.
struct VxExcepInfo {
    VxHResult scode = 0;
    std::wstring source;
    std::wstring description;
};

class IVxDispatch {
public:
    virtual ~IVxDispatch() = default;

    // names[0] is a member, names[1..count-1] names of its parameters. Unknown names
    // get VX_DISPID_UNKNOWN and the call returns VX_DISP_E_UNKNOWNNAME.
    virtual VxHResult GetIDsOfNames(const std::wstring* names, unsigned count, VxDispId* ids) = 0;

    // flags: VX_DISPATCH_METHOD, _PROPERTYGET, _PROPERTYPUT (may be combined as in COM).
    // result may be null; excepInfo may be null.
    virtual VxHResult Invoke(VxDispId member, uint16_t flags, const VxDispParams& params,
                             VxVariant* result, VxExcepInfo* excepInfo = nullptr) = 0;
};

// The dispatch ids of the members this server answers. The first seven are the fixed
// ids callers may use without asking for names.
struct VxXlDispIds {
    static constexpr VxDispId Workbooks = 0x23C;
    static constexpr VxDispId DisplayAlerts = 0x157;
    static constexpr VxDispId Version = 0x188;
    static constexpr VxDispId Quit = 0x12E;
    static constexpr VxDispId Open = 0x783;
    static constexpr VxDispId Close = 0x115;
    static constexpr VxDispId SaveAs = 0x785;

    static constexpr VxDispId Item = 0xAA;
    static constexpr VxDispId Count = 0x76;
    static constexpr VxDispId Add = 0xB5;
    static constexpr VxDispId Name = 0x6E;
    static constexpr VxDispId Value = 0x06;
    static constexpr VxDispId Value2 = 0x56C;
    static constexpr VxDispId Visible = 0x22E;
    static constexpr VxDispId ActiveCell = 0x131;
    static constexpr VxDispId ActiveWorkbook = 0x134;
    static constexpr VxDispId ActiveSheet = 0x133;
    static constexpr VxDispId DefaultSaveFormat = 0x4B9;
    static constexpr VxDispId Worksheets = 0x1EE;
    static constexpr VxDispId Sheets = 0x1E5;
    static constexpr VxDispId Save = 0x11B;
    static constexpr VxDispId FullName = 0x121;
    static constexpr VxDispId Index = 0x1E6;
    static constexpr VxDispId Select = 0xEB;
    static constexpr VxDispId Activate = 0x130;
    static constexpr VxDispId Move = 0x27D;
    static constexpr VxDispId Cells = 0xEE;
    static constexpr VxDispId Rows = 0x102;
    static constexpr VxDispId Columns = 0xF1;
    static constexpr VxDispId Range = 0xC5;
    static constexpr VxDispId NumberFormat = 0xC1;
    static constexpr VxDispId Formula = 0x105;
    static constexpr VxDispId FormulaArray = 0x24A;
    static constexpr VxDispId Address = 0xEC;
    static constexpr VxDispId AutoFill = 0x1C1;
    static constexpr VxDispId Font = 0x92;
    static constexpr VxDispId Interior = 0x81;
    static constexpr VxDispId Borders = 0x1B3;
    static constexpr VxDispId MergeCells = 0xD0;
    static constexpr VxDispId ColumnWidth = 0xF2;
    static constexpr VxDispId RowHeight = 0x110;
    static constexpr VxDispId Row = 0x101;
    static constexpr VxDispId Column = 0xF0;
    static constexpr VxDispId ClearContents = 0x71;
    static constexpr VxDispId Bold = 0x60;
    static constexpr VxDispId Italic = 0x65;
    static constexpr VxDispId Underline = 0x6A;
    static constexpr VxDispId ColorIndex = 0x61;
    static constexpr VxDispId Size = 0x68;
    static constexpr VxDispId Pattern = 0x5F;
    static constexpr VxDispId PatternColorIndex = 0x64;
    static constexpr VxDispId LineStyle = 0x77;
    static constexpr VxDispId Colors = 0x11E;
    static constexpr VxDispId Date1904 = 0x193;
    static constexpr VxDispId FormatId = 0x7F01;
    static constexpr VxDispId ReserveCells = 0x7F02;
};

// ------------------------------------------------------------------------------------
// OLE start-up and creation by ProgID
// ------------------------------------------------------------------------------------

// The libraries' build version: the major number (23) in the high 16 bits.
uint32_t VxCoBuildVersion();
// Per-thread initialisation count; creation does not require it.
VxHResult VxOleInitialize();
void VxOleUninitialize();

struct VxClsid {
    uint32_t value = 0;
    bool operator==(const VxClsid&) const = default;
};

// Looks a ProgID up (case-insensitive). Registered: "Excel.Application" and
// "Excel.Application.10", ".11", ".12", ".14". Unknown: VX_CO_E_CLASSSTRING.
VxHResult VxClsidFromProgId(std::wstring_view progId, VxClsid* clsid);
// Creates a new Application object of this server for a class id.
VxHResult VxCoCreateInstance(const VxClsid& clsid, VxDispatchPtr* object);
// Both steps at once.
VxHResult VxCreateObject(std::wstring_view progId, VxDispatchPtr* object);

// Test hooks for the environment the engine meets: which ProgIDs are registered, a
// creation that fails, an old OLE build, an initialisation that fails.
// VxResetAutomationEnvironment restores the defaults (every ProgID above, nothing fails).
void VxSetProgIdRegistered(std::wstring_view progId, bool registered);
void VxSetCreateInstanceResult(VxHResult hr);  // VX_S_OK: creation works
void VxSetCoBuildVersion(uint32_t version);
void VxSetOleInitializeResult(VxHResult hr);
void VxResetAutomationEnvironment();

// ------------------------------------------------------------------------------------
// Workbook model
// ------------------------------------------------------------------------------------
//
// Coordinates are 0-based. A workbook has the grid of the file kind it stands for: 65,536
// rows and 256 columns for an Excel 97-2003 workbook (a new workbook, the default), 1,048,576
// rows and 16,384 columns for an Office Open XML workbook (one opened from a package). Cells
// are stored sparsely, row by row, each row's cells sorted by column; rows come in blocks of
// 256 that exist only once a row of theirs is used. Every cell, row and column refers to a format of
// the workbook's format pool by id; id 0 is the default format. A position without a cell
// of its own shows the format of its row when the row has one (hasFormat), else that of
// its column. Formats given to whole rows and columns live in the row and column layers,
// never cell by cell.

// The grid of an Excel 97-2003 workbook.
inline constexpr unsigned VX_XL_MAX_ROWS = 65536;
inline constexpr unsigned VX_XL_MAX_COLUMNS = 256;
// The grid of an Office Open XML workbook.
inline constexpr unsigned VX_XLSX_MAX_ROWS = 1048576;
inline constexpr unsigned VX_XLSX_MAX_COLUMNS = 16384;

struct VxXlRange {
    uint32_t firstRow = 0;
    uint32_t lastRow = 0;
    uint16_t firstCol = 0;
    uint16_t lastCol = 0;

    bool Contains(unsigned row, unsigned col) const
    {
        return row >= firstRow && row <= lastRow && col >= firstCol && col <= lastCol;
    }
    bool Intersects(const VxXlRange& o) const
    {
        return firstRow <= o.lastRow && o.firstRow <= lastRow && firstCol <= o.lastCol && o.firstCol <= lastCol;
    }
    bool IsSingleCell() const { return firstRow == lastRow && firstCol == lastCol; }
    uint64_t CellCount() const
    {
        return uint64_t(lastRow - firstRow + 1) * uint64_t(lastCol - firstCol + 1);
    }
    bool operator==(const VxXlRange&) const = default;
};

struct VxXlFont {
    std::wstring name = L"Arial";
    uint16_t heightTwips = 200;  // 1/20 point
    bool bold = false;
    bool italic = false;
    uint8_t underline = 0;  // BIFF: 0 none, 1 single, 2 double, 0x21 / 0x22 accounting
    uint8_t color = 0;      // 0 automatic, else colour index 1-56
    bool operator==(const VxXlFont&) const = default;
};
// Colour indexes 1-56 are the workbook palette's entries; BIFF palette index = index + 7.

struct VxXlFill {
    uint8_t pattern = 0;    // BIFF fill pattern 0-18; 0 = no fill, 1 = solid
    uint8_t foreColor = 0;  // 0 automatic, else 1-56 (the cell colour of a solid fill)
    uint8_t backColor = 0;  // 0 automatic, else 1-56
    bool operator==(const VxXlFill&) const = default;
};

struct VxXlBorderLine {
    uint8_t style = 0;  // BIFF line style 0-13; 0 = no line
    uint8_t color = 0;  // 0 automatic, else 1-56
    bool operator==(const VxXlBorderLine&) const = default;
};

enum VxXlEdge : unsigned {
    VxXlEdgeLeft = 0,
    VxXlEdgeRight = 1,
    VxXlEdgeTop = 2,
    VxXlEdgeBottom = 3,
    VxXlEdgeDiagonalDown = 4,
    VxXlEdgeDiagonalUp = 5,
    VxXlEdgeCount = 6,
};

struct VxXlFormat {
    std::wstring numberFormat = L"General";
    VxXlFont font;
    VxXlFill fill;
    VxXlBorderLine borders[VxXlEdgeCount];
    bool operator==(const VxXlFormat& o) const;
};

enum class VxXlCellKind : uint8_t { Blank, Number, Text, Boolean, Error, Formula };
enum class VxXlValueKind : uint8_t { None, Number, Text, Boolean, Error };

// A BIFF error code: 0x00 #NULL!, 0x07 #DIV/0!, 0x0F #VALUE!, 0x17 #REF!, 0x1D #NAME?,
// 0x24 #NUM!, 0x2A #N/A.
struct VxXlCell {
    uint16_t col = 0;
    VxXlCellKind kind = VxXlCellKind::Blank;
    uint8_t small = 0;  // Boolean: 0/1; Error: the BIFF error code
    uint32_t format = 0;
    union {
        double number = 0;  // Number
        uint32_t text;      // Text: id in the workbook's text pool
        uint32_t formula;   // Formula: id of the sheet's formula
    };

    bool Boolean() const { return small != 0; }
    uint8_t ErrorCode() const { return small; }
};

// A formula's parsed expression as a FORMULA record stores it: the token stream (rgce)
// and the extra data that follows it (array constants).
struct VxXlFormulaCode {
    std::vector<uint8_t> tokens;
    std::vector<uint8_t> extra;
    bool operator==(const VxXlFormulaCode&) const = default;
};

struct VxXlFormula {
    VxXlFormulaCode code;
    // The result to store with the formula (this server does not calculate): the value
    // the cell held when the formula was put on it, or None.
    VxXlValueKind cachedKind = VxXlValueKind::None;
    uint8_t cachedSmall = 0;   // Boolean 0/1 or BIFF error code
    double cachedNumber = 0;   // Number
    uint32_t cachedText = 0;   // Text: id in the workbook's text pool
    // An array formula: every cell of arrayRange holds a formula with the same code and
    // isArray set; the anchor is (arrayRange.firstRow, arrayRange.firstCol).
    bool isArray = false;
    VxXlRange arrayRange;
};

struct VxXlRow {
    std::vector<VxXlCell> cells;  // sorted by column
    float height = -1;            // points; negative = default height
    uint32_t format = 0;
    bool hasFormat = false;  // the row's format applies to its positions without a cell

    bool IsUsed() const { return !cells.empty() || height >= 0 || hasFormat; }
};

struct VxXlColumn {
    double width = -1;  // characters; negative = default width
    uint32_t format = 0;
};

class VxXlWorkbook;

// The formulas of a sheet in slots that never move. Slots come in blocks (a small first
// one, then large ones), so that a growing sheet never copies its formulas.
class VxXlFormulaSlots {
public:
    VxXlFormulaSlots() = default;
    ~VxXlFormulaSlots();
    VxXlFormulaSlots(const VxXlFormulaSlots&) = delete;
    VxXlFormulaSlots& operator=(const VxXlFormulaSlots&) = delete;

    size_t size() const { return m_size; }
    VxXlFormula& operator[](size_t i) { return *Slot(i); }
    const VxXlFormula& operator[](size_t i) const { return *Slot(i); }
    void push_back(VxXlFormula formula);

private:
    static constexpr size_t kFirstBlock = 64;
    static constexpr size_t kBlock = 2048;
    VxXlFormula* Slot(size_t i) const
    {
        if (i < kFirstBlock) return m_blocks[0].slots + i;
        i -= kFirstBlock;
        return m_blocks[1 + i / kBlock].slots + i % kBlock;
    }
    struct Block {
        VxXlFormula* slots = nullptr;
        size_t bytes = 0;
    };
    std::vector<Block> m_blocks;
    size_t m_size = 0;
};

class VxXlSheet {
public:
    explicit VxXlSheet(VxXlWorkbook& book, std::wstring name);
    ~VxXlSheet();
    VxXlSheet(const VxXlSheet&) = delete;
    VxXlSheet& operator=(const VxXlSheet&) = delete;

    VxXlWorkbook& Book() const { return *m_pBook; }
    const std::wstring& Name() const { return m_name; }
    void SetName(std::wstring name);

    // ---- reading ----
    // Calls f(row, rowData) for every used row in ascending order.
    void ForEachRow(const std::function<void(unsigned, const VxXlRow&)>& f) const;
    const VxXlRow* FindRow(unsigned row) const;
    const VxXlCell* FindCell(unsigned row, unsigned col) const;
    const VxXlColumn& Column(unsigned col) const;
    const std::vector<VxXlRange>& Merges() const { return m_merges; }
    const VxXlFormula& Formula(uint32_t id) const { return m_formulas[id]; }
    uint64_t CellCount() const { return m_nCells; }
    // The format a position shows: its cell's, else its row's (when set), else its column's.
    uint32_t EffectiveFormat(unsigned row, unsigned col) const;
    // The format a new cell at (row, col) takes: its row's when set, else its column's.
    uint32_t InheritedFormat(unsigned row, unsigned col) const;
    // The smallest range holding every cell; false when the sheet has no cell.
    bool CellBounds(VxXlRange& bounds) const;

    // ---- writing ----
    VxXlRow* FindRow(unsigned row);
    VxXlRow& GetRow(unsigned row);
    VxXlCell* FindCell(unsigned row, unsigned col);
    // The cell at (row, col), created blank with the inherited format when missing.
    VxXlCell& GetCell(unsigned row, unsigned col);
    // Room for count cells in the row (at most the grid's columns), so that the cells written
    // next are stored without moving; the row's contents do not change.
    void ReserveCells(unsigned row, size_t count);
    // Removes a cell (freeing its formula); false when there was none.
    bool RemoveCell(unsigned row, unsigned col);
    // Contents; each keeps the cell's format and frees a formula it replaces.
    void SetNumber(unsigned row, unsigned col, double value);
    void SetText(unsigned row, unsigned col, std::wstring_view text);
    // A text already in the workbook's pool, by its id (not hashed again: one long text in
    // many cells costs its length once).
    void SetTextId(unsigned row, unsigned col, uint32_t id);
    void SetBoolean(unsigned row, unsigned col, bool value);
    void SetError(unsigned row, unsigned col, uint8_t code);
    void SetFormula(unsigned row, unsigned col, VxXlFormula formula);
    // Clears the contents; the cell goes when its format is the one it would inherit.
    void ClearContents(unsigned row, unsigned col);
    void SetCellFormat(unsigned row, unsigned col, uint32_t format);
    VxXlFormula& MutableFormula(uint32_t id) { return m_formulas[id]; }

    // Columns outside the workbook's grid are left alone.
    void SetColumnWidth(unsigned col, double width);
    void SetColumnFormat(unsigned col, uint32_t format);
    // Columns that have a width or a format of their own lie below this one.
    unsigned ColumnCount() const { return static_cast<unsigned>(m_columns.size()); }
    void SetRowHeight(unsigned row, float height) { GetRow(row).height = height; }
    void SetRowFormat(unsigned row, uint32_t format);
    std::vector<VxXlRange>& MutableMerges() { return m_merges; }

    // The view state the server keeps: the selection and its active cell.
    VxXlRange selection;
    uint32_t activeRow = 0;
    uint16_t activeCol = 0;

private:
    struct Block;
    struct BlockGroup;
    VxXlCell& FindOrAddCell(VxXlRow& row, unsigned col);
    VxXlColumn* MutableColumn(unsigned col);
    uint32_t NewFormula(VxXlFormula formula);
    void FreeFormula(uint32_t id);
    void ReleaseContents(VxXlCell& cell);

    VxXlWorkbook* m_pBook;
    std::wstring m_name;
    // Blocks of 256 rows, created on demand, in groups of 64 blocks (16,384 rows) that are
    // created on demand too: the list reaches the last group in use, so that a sheet whose one
    // row lies far down costs about what a sheet of one row at the top does.
    std::vector<std::unique_ptr<BlockGroup>> m_groups;
    // Columns up to the last one with a width or format of its own.
    std::vector<VxXlColumn> m_columns;
    std::vector<VxXlRange> m_merges;
    VxXlFormulaSlots m_formulas;
    std::vector<uint32_t> m_freeFormulas;
    uint64_t m_nCells = 0;
    // Where the cell last asked for by GetCell sits (row, index in the row): checked
    // before use, since cells move when others are added or removed.
    uint32_t m_hintRow = UINT32_MAX;
    uint32_t m_hintIndex = 0;
};

class VxXlWorkbook {
public:
    VxXlWorkbook();
    ~VxXlWorkbook();
    VxXlWorkbook(const VxXlWorkbook&) = delete;
    VxXlWorkbook& operator=(const VxXlWorkbook&) = delete;

    // The grid: rows and columns a sheet of this workbook holds (see above).
    unsigned MaxRows() const { return m_maxRows; }
    unsigned MaxColumns() const { return m_maxColumns; }
    bool InGrid(uint64_t row, uint64_t col) const { return row < m_maxRows && col < m_maxColumns; }
    // The Office Open XML grid (a workbook opened from a package).
    void UseXlsxGrid()
    {
        m_maxRows = VX_XLSX_MAX_ROWS;
        m_maxColumns = VX_XLSX_MAX_COLUMNS;
    }

    // Sheets in tab order.
    size_t SheetCount() const { return m_sheets.size(); }
    VxXlSheet& Sheet(size_t index) { return *m_sheets[index]; }
    const VxXlSheet& Sheet(size_t index) const { return *m_sheets[index]; }
    // Position of a sheet in tab order, or -1.
    int IndexOf(const VxXlSheet* sheet) const;
    // Inserts a new sheet at position (clamped to the count) and returns it.
    VxXlSheet& InsertSheet(size_t position, std::wstring name);
    // Moves the sheet at position from to position to (both valid).
    void MoveSheet(size_t from, size_t to);
    // The sheet with that name, compared without regard to case, or null.
    VxXlSheet* FindSheet(std::wstring_view name);
    // The sheet shown (selected) in the window.
    size_t activeSheet = 0;

    // Format pool: formats are shared by id; InternFormat returns the id of an equal
    // format, adding it when new. Id 0 is the default format.
    uint32_t InternFormat(const VxXlFormat& format);
    const VxXlFormat& Format(uint32_t id) const { return m_formats[id]; }
    size_t FormatCount() const { return m_formats.size(); }

    // Text pool (texts of cells and cached formula results). It may hold texts no cell
    // uses any more; a writer builds its own string table from the cells.
    uint32_t InternText(std::wstring_view text);
    const std::wstring& Text(uint32_t id) const { return m_texts[id]; }
    size_t TextCount() const { return m_texts.size(); }

    // The workbook's own colours of indexes 1 to 56 as 0xRRGGBB (Workbook.Colors); empty, or
    // an entry above 0xFFFFFF, where the default palette's colour stands.
    std::vector<uint32_t> palette;

    // The date system: true when date serials count days from 1904-01-01 (day 0), false
    // for the 1900 system. The value cells hold the serials as they are in either system.
    bool date1904 = false;

    // Name ("Book1"), the file it was saved to or opened from (empty when none) and that
    // file's format (0 when none).
    std::wstring name;
    std::filesystem::path path;
    int fileFormat = 0;

    // Set by the reader of a package: at most how many bytes a writer makes of this workbook
    // (0: no bound), so that a small hostile file cannot make a huge one.
    uint64_t outputBound = 0;
    // What reading and writing this workbook left out at a bound, in order, for the caller.
    std::vector<std::wstring> notices;

private:
    friend class VxXlSheet;
    // Keeps the index of sheet names in step with a sheet's new name.
    void SheetRenamed(VxXlSheet& sheet, const std::wstring& oldName);

    struct Pools;
    unsigned m_maxRows = VX_XL_MAX_ROWS;
    unsigned m_maxColumns = VX_XL_MAX_COLUMNS;
    std::vector<std::unique_ptr<VxXlSheet>> m_sheets;
    std::vector<VxXlFormat> m_formats;
    std::vector<std::wstring> m_texts;
    std::unique_ptr<Pools> m_pools;
};

// The text of a BIFF error code ("#DIV/0!"), or empty text for an unknown code.
std::wstring VxXlErrorText(uint8_t code);
// The BIFF code of an error text (case-insensitive), or -1.
int VxXlErrorCode(std::wstring_view text);
// A1 text of a cell ("B3", "$B$3").
std::wstring VxXlCellName(unsigned row, unsigned col, bool absoluteRow = false, bool absoluteCol = false);
// Column letters "A" to "XFD".
std::wstring VxXlColumnName(unsigned col);

// ------------------------------------------------------------------------------------
// Formulas
// ------------------------------------------------------------------------------------

enum class VxXlFormulaType {
    Cell,   // a cell's formula: the root expects a value
    Array,  // an array formula: operands take the array class where a value is expected
};

// Parses formula text beginning with "=" into BIFF8 tokens: A1 references with and
// without "$" (also whole columns "A:C" and rows "1:3"), ranges, intersections (a blank)
// and unions (inside parentheses), the built-in functions with their argument counts,
// operators with the spreadsheet precedence, numbers, strings, Booleans, errors, array
// constants and missing arguments. Single-argument SUM becomes tAttrSum, IF and CHOOSE
// carry their jump attributes, volatile functions mark the formula volatile.
// Refused (false, error set): anything else, among them references to other sheets,
// defined names, unknown functions, wrong argument counts, strings over 255 characters.
bool VxXlParseFormula(std::wstring_view text, VxXlFormulaType type, VxXlFormulaCode& code,
                      std::wstring* error = nullptr);

// The formula text of stored tokens in the spreadsheet's own form ("=SUM(A1:$B$2)"):
// "$" where a reference is absolute, doubled quotes inside strings. A damaged stream
// gives partial text; nothing outside the code is ever read.
std::wstring VxXlFormulaText(const VxXlFormulaCode& code);

// Moves every relative reference by (rowOffset, colOffset); a reference moved off the
// grid becomes #REF!, as a fill does.
void VxXlShiftFormula(VxXlFormulaCode& code, int rowOffset, int colOffset);

// The stored form of a FORMULA record from offset 20: cce, tokens, extra data.
std::vector<uint8_t> VxXlFormulaBytes(const VxXlFormulaCode& code);

// ------------------------------------------------------------------------------------
// Files: the writer and the reader behind SaveAs, Save and Workbooks.Open
// ------------------------------------------------------------------------------------

// File formats: 56 and -4143 an Excel 97-2003 workbook, 51 an Office Open XML
// workbook; others (45 web archive, ...) as the writer supports them.
inline constexpr int VX_XL_FORMAT_XLS = 56;
inline constexpr int VX_XL_FORMAT_NORMAL = -4143;
inline constexpr int VX_XL_FORMAT_XLSX = 51;
inline constexpr int VX_XL_FORMAT_WEBARCHIVE = 45;

class IVxWorkbookWriter {
public:
    virtual ~IVxWorkbookWriter() = default;
    // Writes book as path in fileFormat. True when the file is complete, or cut short at a
    // bound (error then says what was left out); false (with a description in error) when
    // nothing usable was written.
    virtual bool Write(const VxXlWorkbook& book, const std::filesystem::path& path, int fileFormat,
                       std::wstring& error) = 0;
};

class IVxWorkbookReader {
public:
    virtual ~IVxWorkbookReader() = default;
    // Reads path into book (which comes with no sheet). corruptLoad: 0 normal, 1 repair,
    // 2 extract data. True when the workbook could be loaded.
    virtual bool Read(const std::filesystem::path& path, int corruptLoad, VxXlWorkbook& book,
                      std::wstring& error) = 0;
};

// Process-wide; null removes (SaveAs, Save and Open then fail). Thread-safe.
void VxSetWorkbookWriter(std::shared_ptr<IVxWorkbookWriter> writer);
std::shared_ptr<IVxWorkbookWriter> VxGetWorkbookWriter();
void VxSetWorkbookReader(std::shared_ptr<IVxWorkbookReader> reader);
std::shared_ptr<IVxWorkbookReader> VxGetWorkbookReader();

// ------------------------------------------------------------------------------------
// Looking into a running server (tests and tools)
// ------------------------------------------------------------------------------------

// The model behind an Application, Workbook, Worksheet or Range object of this server;
// null for other objects or after Quit / Close.
VxXlWorkbook* VxXlWorkbookOf(const VxDispatchPtr& object);
VxXlSheet* VxXlSheetOf(const VxDispatchPtr& object);  // Worksheet or Range
// For an Application: its open workbooks in order, and whether it has quit.
std::vector<VxXlWorkbook*> VxXlWorkbooksOf(const VxDispatchPtr& application);
bool VxXlHasQuit(const VxDispatchPtr& application);
