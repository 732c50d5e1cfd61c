// What a tolerant reader takes from a worksheet or a shared-string table: the cells with a value,
// or the strings and how many of them hold text. The text is read as such a reader reads it: a
// fault ends the parse there, and it goes on at the next start tag of a row or a cell (of a string
// in the table); a cell cut by the fault counts when its value was read whole, a string cut by the
// fault keeps its place and the text read.
//
// The rebuild mends a damaged part only where the mended text yields at least this much of what
// the part as found yields; otherwise the part is carried as found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "package_engine/ooxml/CReadWindow.h"
#include "platform/xmlbound/VxCellPlaceAfterFault.h"

enum class EXmlPartKind;

class CPartYield {
public:
    // Reads nCount bytes of the text from nOffset on into pBuffer; the bytes got (fewer only at the end).
    using CReader = std::function<std::size_t(uint64_t nOffset, char* pBuffer, std::size_t nCount)>;

    // Counts what a text of nSize bytes yields. kind: EXmlPartKind::Worksheet or SharedStrings.
    // nStrings: the strings of the table that a worksheet's string cells name.
    CPartYield(EXmlPartKind kind, const CReader& read, uint64_t nSize, uint64_t nStrings = UINT64_MAX);
    virtual ~CPartYield() = default;

    uint64_t Cells() const { return m_nCells; }         // worksheet cells with a value
    uint64_t Strings() const { return m_nStrings; }     // strings of the table, in their places
    uint64_t TextStrings() const { return m_nTexts; }   // of those, the strings that hold text
    int Breaks() const { return m_nBreaks; }            // faults read past

    // What a reader makes of the part: the cells with a value, or the strings holding text.
    uint64_t Yield() const;
    // This yield holds at least what other does.
    bool HoldsAtLeast(const CPartYield& other) const { return Yield() >= other.Yield(); }

    // Parser callbacks (public for the C callbacks only).
    void OnStart(const char* name, const char** attributes);
    void OnEnd(const char* name);
    void OnText(const char* text, int length);
    void OnDoctype();

private:
    void Break();
    // The cell read holds a value that a reader takes (of its type, or a string the table holds).
    bool HasValue() const;
    // The cell read holds a formula that a reader takes (a shared one only after its first cell).
    bool HasFormula();
    void CountCell();
    uint64_t FindResyncPoint(uint64_t nFrom) const;
    bool Parse(uint64_t nFrom, bool bResumed, uint64_t& nFault);

    EXmlPartKind m_kind;
    mutable CReadWindow m_read; // the text, read through a window of it
    uint64_t m_nSize = 0;
    uint64_t m_nTableStrings = UINT64_MAX;
    void* m_parser = nullptr;
    bool m_bStopped = false;
    unsigned m_nDepth = 0;

    uint64_t m_nCells = 0, m_nStrings = 0, m_nTexts = 0;
    int m_nBreaks = 0;

    // The cell or string being read.
    bool m_bInItem = false;
    bool m_bHasText = false;     // text read: of a string, or of a cell's value or inline string
    bool m_bFormula = false;     // a cell: it holds a formula
    bool m_bValueDone = false;   // a cell: its value (or inline string) read whole
    bool m_bCapture = false;     // inside the value, formula or text element of the item
    bool m_bTextWhole = false;   // the string's own text element (not a run's) was read to its end
    unsigned m_nPhonetic = 0;
    unsigned m_nExt = 0;
    uint64_t m_nRow = 0, m_nColumn = 0;         // the place of the cell read (from 1)
    bool m_bRowsBegun = false;
    VxCellPlaceAfterFault m_places;             // after a fault, rows and cells that name no place
    bool m_bPlaceKnown = true;                  // the cell read stands where the workbook had it
    std::vector<uint64_t> m_inOrder;            // places of the cells counted in order, ascending
    std::set<uint64_t> m_outOfOrder;            // places of the cells counted out of order
    std::string m_strType;       // a cell's type
    std::string m_strValue;      // a cell's value (its first bytes)
    bool m_bInFormula = false;
    bool m_bFormulaText = false; // the cell's formula holds text
    std::string m_strFormulaType, m_strFormulaSi;
    std::set<std::string> m_masters; // the indexes of the shared formulas whose first cell was read
};
