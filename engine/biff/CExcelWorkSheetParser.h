// The worksheet record loop: reads the cell records of every sheet of every
// recovered workbook through a 16 KB read window and appends one record per accepted
// record to the sheet's lists (the cell records are kept there by value).
//
// A sheet's records run from its stream start to its own EOF. They never run into
// the next substream: the walk also ends at a workbook-globals or worksheet BOF, and
// at the start of the next substream the BOF scan found (or the end of the file),
// whichever comes first. Substreams nested in a sheet (embedded charts and the like,
// BOF ... EOF) are walked over without taking their records as cells.
//
// Text cells stored in the cell itself (LABEL and RSTRING records, written by many
// programs other than Excel) are kept as LABELSST cells: their text is appended to the
// workbook's shared strings, after the strings of its SST.
//
// Damaged lengths never stop the loop: a record whose length does not fit its kind
// is passed over; a length above 8,224 counts as 0. When a record cannot be right (an
// unknown kind with an impossible length, zeros) and the record its length leads to
// cannot be either, the walk has lost its place: it goes on at the next offset where three
// known records follow one another. The sheet's own EOF, or a BOF of no substream type,
// followed by row or cell records is damage, not the end of the sheet or a nested
// substream. A record is only ever built
// from its own bytes.
#pragma once

#include <bitset>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <unordered_map>
#include <vector>

class CExcelData;
class CExcelWorkBook;
class CExcelWorkSheet;
class CExcelRecordFormula;
class CExcelRecordLABELSST;
class ContinuedString;

class CExcelWorkSheetParser {
public:
    // The largest body a BIFF8 record can have; longer lengths are damage.
    static constexpr uint32_t kMaxRecordLength = 8224;
    // The read window.
    static constexpr uint32_t kWindowSize = 16384;
    // The loop looks at the cancel and hold flags once per this many records (a power of 2).
    static constexpr uint32_t kCheckPointRecords = 256;

    CExcelWorkSheetParser(const std::filesystem::path& path, CExcelData* pData);
    CExcelWorkSheetParser(const CExcelWorkSheetParser&) = delete;
    CExcelWorkSheetParser& operator=(const CExcelWorkSheetParser&) = delete;
    virtual ~CExcelWorkSheetParser();

    // Parses every sheet of every workbook of the data. False when the file is empty
    // or cannot be read, or the parse is cancelled; else true.
    bool ParseAll();

    // The record loop over one sheet of pWorkBook: from its stream start up to
    // nRangeEnd (clamped to the file). False when cancelled. ParseAll computes the
    // range end; this entry is open so that one sheet can be read on its own. Without
    // a workbook, LABEL and RSTRING cells are passed over.
    bool ParseSheet(CExcelWorkSheet* pSheet, uint32_t nRangeEnd, CExcelWorkBook* pWorkBook = nullptr);

private:
    bool OpenFile();
    // The record loop of ParseSheet.
    bool ReadSheet(CExcelWorkSheet* pSheet, uint32_t nRangeEnd);
    // Where the records of a sheet starting at nStart must end: the first substream
    // start of the BOF scan after nStart, or the file length.
    uint32_t RangeEndFor(uint32_t nStart) const;

    // Reads the record header at nOffset. False (the EOF form) when no whole header
    // lies before the range end or it cannot be read.
    bool ReadHeaderAt(uint32_t nOffset, uint16_t& nId, uint16_t& nLength);
    // The nLength body bytes at nOffset, inside the window; null when they do not lie
    // wholly before the range end or cannot be read. Valid until the next read.
    const uint8_t* ReadBodyAt(uint32_t nOffset, uint32_t nLength);
    // Makes [nOffset, nOffset + nLength) lie in the window.
    bool Fill(uint32_t nOffset, uint32_t nLength);

    // Handlers; nLength as stored in the record header.
    void OnFormula(CExcelWorkSheet* pSheet, uint32_t nLength);
    void OnMulRK(CExcelWorkSheet* pSheet, uint32_t nLength);
    void OnLabel(CExcelWorkSheet* pSheet, uint32_t nLength);
    void OnLabelSST(CExcelWorkSheet* pSheet, uint32_t nLength);
    // True (and counted in the data's m_nTextsUnsure) when the text of the cell record at the
    // current position is not known: the record, or the shared string nIndex (bShared), lies
    // where CRs went back that nothing could check.
    bool TextUnsure(uint32_t nLength, bool bShared, uint32_t nIndex);
    // True (and counted in the data's m_nCellsMoved) when the cell record nId at the current
    // position reaches into the stretch of a moved run, or runs over the run's place: its
    // bytes there are not known, however well it reads. In a file that gained or lost a run
    // anywhere, also when no record that can stand there follows it. True too (and counted in
    // m_nCellsUnsure) when it holds a value other than a text and meets a stretch whose CRs
    // went back unchecked.
    bool AtMovedRun(uint16_t nId, uint32_t nLength);
    // True when the record nId at the current position proves itself where CRs went back
    // unchecked: none of its bytes is an LF (none lost a CR, none had one put back), its
    // length is the one its kind fixes (or its text fills it), and a record that can stand
    // there follows it.
    bool OwnBytesProveIt(uint16_t nId, uint32_t nLength);
    // True when the record at the current position, of nLength bytes of body, meets one of
    // the stretches of the stream (in order, [begin, end)).
    bool MeetsStretch(const std::vector<std::pair<uint32_t, uint32_t>>& ranges, uint32_t nLength) const;
    // The same for the bytes [nAt, nEnd).
    static bool MeetsStretch(const std::vector<std::pair<uint32_t, uint32_t>>& ranges, uint32_t nAt, uint64_t nEnd);
    // Adds to text the CONTINUE records from nAt on while it wants characters; where they end.
    uint32_t ReadContinues(uint32_t nAt, ContinuedString& text);
    // True (and counted where AtMovedRun or TextUnsure count) when the records [nAt, nEnd)
    // that belong to a cell record read before meet a moved run's stretch, are not followed by
    // a record that can stand there in a file that gained or lost a run, or meet a stretch
    // whose CRs went back unchecked.
    bool SpanUnsure(uint32_t nAt, uint32_t nEnd);
    // Notes that the record just read names the cell: a blank record (BLANK, MULBLANK) or
    // a value record. Cells past column 255, which no workbook holds, are not noted.
    void NoteCell(uint32_t nRow, uint32_t nColumn, bool bBlank);
    // Before and after the sheets of a workbook: a LABELSST of the file whose index lies
    // past the strings its SST gave must not name a text appended for a LABEL cell.
    // Drops the sheets of the workbook that the BOF scan alone found (no BOUNDSHEET names
    // them) where their cells repeat a sheet read before, or their text does not read as
    // text: another copy of a sheet's records, or records read out of step.
    void DropUnreadableScanSheets(CExcelWorkBook* pWorkBook);
    void BeginWorkBook(CExcelWorkBook* pWorkBook);
    void EndWorkBook();
    // True when the BOF at the position, of nLength bytes, names a substream type (globals,
    // module, worksheet, chart, macro sheet, workspace).
    bool IsKnownBof(uint32_t nLength);
    // True when the record at the position, of nLength bytes, is followed by a row or cell
    // record.
    bool FollowedByCells(uint32_t nLength);
    // VxMayBeBiffRecord of the header, remembered per kind and length.
    bool MayBeRecord(uint16_t nId, uint16_t nLength);
    // True when the record after the one at the position (of nLength bytes; a length above
    // the largest counts as 0) is one that can stand there, or nothing follows.
    bool NextLooksRight(uint32_t nLength);
    // The same for the record at nAt.
    bool LooksRightAt(uint64_t nAt);
    // The first offset from nFrom on where known records parse again; the range end when
    // there is none.
    uint32_t Resynchronise(uint32_t nFrom);
    // Reads the BOF's substream type; false when the record is not a readable BOF.
    bool ReadBofType(uint32_t nLength, uint16_t& nType);

    struct Verdict {
        uint32_t m_nKey = 0;
        bool m_bKnown = false;
        bool m_bMayBe = false;
    };
    static constexpr uint32_t kVerdictBits = 8;
    Verdict m_verdicts[1u << kVerdictBits];

    uint32_t m_nRangeEnd = 0;
    uint32_t m_nPosition = 0;
    uint32_t m_nWindowStart = 0;
    uint32_t m_nWindowLength = 0;
    std::vector<uint8_t> m_window;
    CExcelData* m_pData = nullptr;
    std::filesystem::path m_path;

    std::ifstream m_file;
    uint64_t m_nFileLength = 0;
    // Every substream start the BOF scan found, sorted.
    std::vector<uint32_t> m_substreamStarts;
    // Formulas of the current sheet that carry a SHRFMLA or ARRAY body, by the cells
    // they are found from (their own cell and the first cell of their range).
    std::unordered_map<uint32_t, CExcelRecordFormula*> m_sharedMasters;
    // The workbook whose sheets are read, the number of shared strings its SST gave,
    // and the LABELSST cells of the file that name a string past them.
    CExcelWorkBook* m_pWorkBook = nullptr;
    uint32_t m_nTableStrings = 0;
    std::vector<CExcelRecordLABELSST*> m_labelsPastTable;
    // By row, the columns (0-255) of the current sheet that a BLANK or MULBLANK record named
    // last, and those a value record named after such a record. The second set goes to the
    // sheet (CExcelWorkSheet::m_blanksUnderValues) when the sheet is read. At most two bits a
    // cell, whatever the records repeat.
    struct BlankColumns {
        std::bitset<256> blankLast;
        std::bitset<256> underValue;
    };
    std::unordered_map<uint32_t, BlankColumns> m_blankRows;
};
