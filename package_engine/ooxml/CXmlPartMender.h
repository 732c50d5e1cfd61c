// Reads one XML part of a salvaged package as a stream and decides whether it stands as it is, can
// be mended, or is lost. A part whose text ends early or turns into garbage is cut back to the last
// complete element at a shallow depth, and the elements still open there are closed; in a
// worksheet's rows and in the string table, reading goes on after the damage at the next cell, row
// or string instead (a damaged string keeps its place). Worksheet cells are checked as they pass. What damage leaves in a single value is mended where it lies: an
// attribute that a reader takes as a number, a flag or a reference and that is none is dropped, an
// element that cannot stand without such a value is left out (a cell with an impossible value or
// type, a formula with a broken range, a run property), and a root namespace that is no longer the
// spreadsheet one is set back. Elements that refer to relationships the part no longer has can be
// left out.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A string of the table whose text was lost keeps its place as
// <si xmlns:vx="kXmlLostStringNamespace" vx:lost="1"><t></t></si>: the package reader leaves out
// the cells that name it (to readers that do not know the mark it is empty).
inline constexpr char kXmlLostStringNamespace[] = "urn:vexmora:lost-string";
// Elements nested deeper end a part's parse there (the mender cuts the part back to its last
// whole element), as the package's readers end it: nothing is kept per level past this depth.
inline constexpr std::size_t kXmlPartMaxDepth = 256;
// Attributes of one start tag handed to a part's parse; past them only those that are read.
inline constexpr std::size_t kXmlPartMaxAttributes = 512;
// The attributes the mender's checks and the yield count read, wherever they stand in a tag.
inline constexpr std::string_view kXmlPartReadAttributes[] = {
    "r", "s", "t", "ref", "si", "id", "val", "rgb", "theme", "indexed", "tint", "auto", "min", "max",
    "width", "style", "ht", "spans", "dxfId", "count", "uniqueCount", "fontId", "sb", "eb"};

enum class EXmlPartKind {
    Generic,       // any XML part: checked for well-formed text only
    Worksheet,     // a worksheet: cells, rows, columns and references are checked too
    SharedStrings, // the shared-string table: its strings are counted
    Styles,        // the style sheet: its cell formats and differential formats are counted
};

class CXmlPartMender {
public:
    struct CLimits {
        uint64_t m_nStyles = UINT64_MAX;        // cell formats that style indexes may name
        uint64_t m_nDifferential = UINT64_MAX;  // differential formats that dxfId may name
        uint64_t m_nSharedStrings = UINT64_MAX; // shared strings that string cells may name
        const std::set<std::string>* m_pRelationshipIds = nullptr; // ids the part's relationships hold
        bool m_bCellsOnly = false; // a worksheet whose data failed its check: only its cells are kept
    };

    CXmlPartMender(EXmlPartKind kind, const CLimits& limits);
    CXmlPartMender(EXmlPartKind kind) : CXmlPartMender(kind, CLimits{}) {}

    // Reads the part. Returns false when the file cannot be read.
    bool Read(const std::filesystem::path& path);

    // The text was whole and nothing was left out or cut.
    bool IsIntact() const { return m_bWellFormed && !m_bCut && m_omitted.empty(); }
    // Something of the root element survives (whole, or cut back and closed).
    bool IsUsable() const { return m_bWellFormed || m_nCutOffset > 0; }
    bool WasCut() const { return m_bCut; }
    // The part needed more repairs than its size allows: it was cut at the bound.
    bool ReachedEditBound() const { return m_bEditBoundReached; }
    // Elements were nested deeper than the mender follows: the part was cut there.
    bool ReachedDepthBound() const { return m_bDepthBoundReached; }
    // Writes the mended text to target. When target is the part itself, the part is mended in its
    // own file, so that the folder does not hold a second copy; it may grow by at most nRoom bytes
    // (and when the mended text would run too far ahead of the original, a copy beside it is made,
    // which must fit in nRoom). False with the system's error number in *pError when it could not
    // be written, or with 0 there when the mended text does not fit in nRoom.
    bool WriteMended(const std::filesystem::path& source, const std::filesystem::path& target, int* pError = nullptr,
                     uint64_t nRoom = UINT64_MAX) const;
    // The size of the mended text of a part of nSize bytes.
    uint64_t MendedSize(uint64_t nSize) const;
    // The mended text in memory (for small parts and for tests).
    std::string MendedText(const std::string& original) const;
    // The mended text as a reader at offsets (as CPartYield reads), taking the original bytes from
    // source, which stays open while the reader is used; *pSize is set to the mended text's size.
    std::function<std::size_t(uint64_t, char*, std::size_t)> MendedReader(const class CFileHandle& source,
                                                                           uint64_t* pSize) const;

    const std::string& RootName() const { return m_strRoot; }
    uint64_t CountedItems() const { return m_nItems; }          // <si>, or <xf> of <cellXfs>
    uint64_t CountedDifferential() const { return m_nDxfs; }    // <dxf> of <dxfs>
    uint64_t DeclaredUniqueCount() const { return m_nUniqueCount; }
    // The highest indexes the surviving text uses (or -1 when none).
    int64_t MaxStyle() const { return m_nMaxStyle; }
    int64_t MaxSharedString() const { return m_nMaxSharedString; }
    int64_t MaxDifferential() const { return m_nMaxDxf; }
    uint64_t SurvivingCells() const { return m_nCellsAtCut; }
    // How often reading skipped damage between rows and went on.
    int Resyncs() const { return m_nResyncs; }
    // The bytes of text handed to the XML parser in all (the part, the start tags replayed when
    // reading goes on after damage, and the mended text read once more).
    uint64_t ParsedBytes() const { return m_nParsed; }
    // True when an attribute in the relationships namespace occurs (the part names relationships).
    bool UsesRelationships() const { return m_bUsesRelationships; }

    // Parser callbacks (public for the C callbacks only).
    void OnStart(const char* qualifiedName, const char** attributes);
    void OnEnd(const char* name);
    void OnText(const char* text, int length);
    void OnDoctype();

    // A start tag's attribute as it stands in the text: from the blank before its name to after its
    // closing quote (offsets in tag). False when the tag does not hold it.
    static bool FindAttributeText(std::string_view tag, std::string_view qualifiedName, std::size_t& nFrom,
                                  std::size_t& nTo);

private:
    // A piece of the original text that the mended text leaves out, or replaces by m_strText.
    struct CEdit {
        uint64_t m_nFrom = 0, m_nTo = 0;
        std::string m_strText;
    };

    // The mended text as the ranges of the original it keeps and the texts put in, in order.
    struct CPiece {
        uint64_t m_nFrom = 0, m_nTo = 0; // a range of the original, when m_strText is empty
        std::string m_strText;
    };
    std::vector<CPiece> MendedPieces(uint64_t nSize) const;
    bool WriteMendedInPlace(const std::filesystem::path& path, int* pError, uint64_t nRoom) const;

    void Violation();
    void Edit(uint64_t nFrom, uint64_t nTo, std::string text = {});
    void BeginOmit(std::size_t nDepth, uint64_t nStart);
    bool DropAttribute(const char* qualifiedName);
    bool CheckAttributes(const char* local, const char* parent, const char** attributes, std::size_t nDepth,
                         uint64_t nStart);
    void MendRootNamespace(const char* name, const char** attributes);
    std::size_t MaxCutDepth() const;
    void MarkSafePoint(uint64_t nOffset);
    uint64_t CurrentStartOffset() const;
    uint64_t CurrentEndOffset() const;
    bool CheckCellValue();
    bool CheckFormula();
    bool CheckPrefixes(const char* name, const char** attributes, std::vector<const char*>& unbound);
    void CheckPrefixesOf(const char** attributes, std::vector<const char*>& unbound) const;
    bool ParseFrom(class CReadWindow& part, uint64_t nFrom, const std::string& prefix);
    void ResetForResync();
    // The next start tag of the element name from nFrom on (beginning before nLimit), or UINT64_MAX.
    static uint64_t FindStartTag(class CReadWindow& part, uint64_t nFrom, const std::string& name,
                                 uint64_t nLimit = UINT64_MAX);
    // The next start tag of any of the element names: where it begins and which name it has.
    static std::pair<uint64_t, std::size_t> FindStartTag(class CReadWindow& part, uint64_t nFrom,
                                                         const std::vector<std::string>& names,
                                                         uint64_t nLimit = UINT64_MAX);
    // Start and end tags of the element name between nFrom and nTo.
    static std::pair<uint64_t, uint64_t> CountTags(class CReadWindow& part, uint64_t nFrom, uint64_t nTo,
                                                   const std::string& name);
    // Reads on after damage inside a worksheet's rows, or inside the string table; false when it cannot.
    bool ResyncWorksheet(class CReadWindow& part, bool& bOk);
    bool ResyncStrings(class CReadWindow& part, bool& bOk);
    // When damage cut the open cell after its whole value: keeps it (its formula left out) and
    // returns the end tag that closes it; else empty text.
    std::string KeepCutCell();
    // The root's start tag, and a worksheet's sheet data start tag after it, as reading on replays
    // them; empty when they were not read.
    std::string RootAndSheetDataTags() const;
    // Reading on may replay start tags of nTags bytes more within its bound.
    bool MayReplay(std::size_t nTags) const;
    // Reads the mended text of a part read on after damage; when it is not whole XML the part is
    // made unusable. True (the file was read).
    bool CheckMendedText(const class CFileHandle& file);

    EXmlPartKind m_kind;
    CLimits m_limits;
    void* m_parser = nullptr;

    bool m_bWellFormed = false;
    bool m_bCut = false;
    bool m_bStopped = false;
    uint64_t m_nCutOffset = 0;
    std::vector<std::string> m_cutStack; // the elements open at the cut, outermost first
    std::vector<CEdit> m_omitted;        // byte ranges left out or replaced, in order once read
    uint64_t m_nMaxEdits = UINT64_MAX;   // the bound on m_omitted for this part
    bool m_bEditBoundReached = false;
    bool m_bDepthBoundReached = false;

    std::vector<std::string> m_stack;       // qualified names of the open elements (as mended)
    std::vector<std::size_t> m_renamed;     // per open element: the length of its damaged name, or 0
    std::vector<uint64_t> m_startTagEnds;   // where each open element's start tag ends
    bool m_bAncestorsChanged = true;
    std::vector<std::string> m_safeStack;
    uint64_t m_nSafeOffset = 0;
    uint64_t m_nSafeCells = 0;
    int64_t m_nSafeMaxStyle = -1, m_nSafeMaxString = -1, m_nSafeMaxDxf = -1;
    uint64_t m_nSafeItems = 0, m_nSafeDxfs = 0;
    int m_nOmitDepth = -1;                  // depth of an element being left out
    uint64_t m_nOmitStart = 0;
    std::string m_strOmitText;              // what stands in its place (an empty cell), or nothing

    std::string m_strRoot;
    std::set<std::string> m_relationshipPrefixes;
    bool m_bUsesRelationships = false;
    uint64_t m_nItems = 0, m_nDxfs = 0, m_nUniqueCount = 0;
    int64_t m_nMaxStyle = -1, m_nMaxSharedString = -1, m_nMaxDxf = -1;
    uint64_t m_nCells = 0, m_nCellsAtCut = 0;

    // Namespace prefixes in scope: prefix -> number of open declarations; per open element the
    // prefixes it declared.
    std::map<std::string, int> m_prefixes;
    std::vector<std::vector<std::string>> m_declared;

    // Shared formulas of a damaged worksheet: si -> the range (first row, first column, last row,
    // last column) their master covers.
    // Only masters whose cells were kept are there.
    std::map<std::string, std::array<uint64_t, 4>> m_sharedRanges;
    bool m_bPendingMaster = false;          // the cell being read holds a master not yet kept
    std::array<uint64_t, 4> m_pendingRange{};
    bool m_bInFormula = false;
    std::string m_strFormula, m_strFormulaType, m_strFormulaRef, m_strFormulaSi;
    std::string m_strCellRef;

    // Resynchronisation of a worksheet after damage inside its sheet data: the text from the
    // last whole row to the next row start is left out and reading goes on there.
    int64_t m_nBias = 0;                    // file offset minus parser offset
    uint64_t m_nRootTag[2] = {0, 0};        // the root's start tag (from, to)
    uint64_t m_nSheetDataTag[2] = {0, 0};   // the sheetData start tag (from, to)
    uint64_t m_nPartSize = 0;
    std::string m_strRootTag;               // the root's start tag as reading on replays it
    std::string m_strSheetDataTag;          // the sheetData start tag likewise
    uint64_t m_nReplayed = 0;               // bytes of start tags replayed so far
    std::string m_strSheetData;             // sheetData's qualified name
    std::string m_strRowName;               // the rows' qualified name
    uint64_t m_nRowSafeOffset = 0;          // after the last whole row (or the sheetData start tag)
    uint64_t m_nCellSafeOffset = 0;         // after the last whole cell of the open row (or its start tag)
    bool m_bRowHasCells = false;            // the open row holds a whole cell
    bool m_bRowInsideRow = false;           // reading stopped at a row that began inside a row
    uint64_t m_nRowInsideRowAt = 0;         // where that row begins
    uint64_t m_nLastResyncAt = 0;           // where reading last went on after damage
    bool m_bHaveRowSafe = false;
    bool m_bPlaceUnknown = false;           // read on after damage, and no row since named its place
    std::string m_strRowTag;                // the open row's start tag as reading on replays it
    bool m_bCellPlaceUnknown = false;       // read on after damage inside the open row, and no cell
                                            // since named its place

    // Resynchronisation of the string table: a damaged string keeps its place, with the text read.
    std::string m_strItemName;              // the strings' qualified name
    std::string m_strItemText;              // the text read of the open string
    bool m_bItemTextWhole = false;          // its text element (not a run's) was read to its end tag
    // The edits that stand for damaged stretches of the table, each with the strings kept before it.
    std::vector<std::pair<std::size_t, uint64_t>> m_stringStretches;
    std::string m_strLostItem;              // a string marked lost, as the table names its elements
    int m_nResyncs = 0;
    uint64_t m_nFailure = 0;                // where the last reading stopped
    uint64_t m_nParsed = 0;                 // bytes handed to the parser

    // The cell being read.
    bool m_bInCell = false;
    bool m_bInValue = false;
    bool m_bCellRefDropped = false;         // the cell's reference was garbage and is left out
    bool m_bCellInline = false;             // the cell holds an inline string
    uint64_t m_nRowNumber = 0;              // the row being read, or 0 when it names none
    uint64_t m_nLastCell[2] = {0, 0};       // row and column of the last cell kept
    uint64_t m_nCellStart = 0, m_nFormulaStart = 0;
    uint64_t m_nCellValueEnd = 0, m_nFormulaEnd = 0; // where the open cell's value and formula end, or 0
    std::size_t m_nCellDepth = 0, m_nFormulaDepth = 0; // so that a nested element of the same name
                                                       // does not end them
    uint64_t m_nParseFrom = 0;              // where the text of the current reading starts
    std::string_view m_tag;                 // the raw text of the start tag being handled (valid
                                            // inside the start handler only)
    uint64_t m_nTagStart = 0;
    std::string m_strCellType;
    std::string m_strValue;
};

// The local part of a qualified name (after the prefix and colon).
const char* XmlLocalName(const char* qualifiedName);
