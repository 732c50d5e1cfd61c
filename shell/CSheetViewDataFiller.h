// The preview fill of one worksheet, apart from any window: it decides, pass by pass of 100
// rows, what the preview grid shows (texts, alignment, colours, fonts, borders, widths,
// heights and the growth of the grid) and hands each sub-pass's operations over as one batch.
// It runs on the preview fill thread; the batch's receiver carries the operations out on the
// GUI thread. The model it reads is not changed while it runs.
//
// The recovered records are indexed once by the row they probe, so a pass looks only at the
// records of its own rows; the order within a pass is the order of the record lists.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "controls/grid/core/GridDefs.h"

class CExcelWorkBook;
class CExcelWorkSheet;

struct GridOp {
    enum Kind : std::uint8_t {
        Resize,       // value = rows, value2 = columns; the headers are written anew
        Text,         // text into (row, col); value = kNumber when the text shows a number
        Format,       // value = DrawText format
        BkColour,     // value = COLORREF
        FgColour,
        Font,
        Border,       // value = colour; all four edges, solid, width 2
        ColumnWidth,  // col, value = pixels
        RowHeight,    // row, value = pixels
        Repaint,
    };
    GridOp() = default;
    explicit GridOp(Kind k, int r = 0, int c = 0, std::uint32_t v = 0) : kind(k), row(r), col(c), value(v) {}
    // A Text operation's value for the text of a number: the grid shows it as '#' marks when
    // it does not fit its cell.
    static constexpr std::uint32_t kNumber = 1;

    Kind kind = Repaint;
    int row = 0, col = 0;
    std::uint32_t value = 0, value2 = 0;
    // The cell text as the grid stores it (UTF-8), moved into the cell when applied.
    std::string text;
    // Shared by every cell of the same font record.
    std::shared_ptr<const LOGFONT> font;
};

// Receives one batch of grid operations; false when it could not (the application is going),
// which ends the fill.
class ISheetFillSink {
public:
    virtual ~ISheetFillSink() = default;
    virtual bool ApplyBatch(std::vector<GridOp>& batch) = 0;
};

class CSheetViewDataFiller {
public:
    static constexpr unsigned kPageSize = 100;
    static constexpr unsigned kRowLimit = 65000;
    static constexpr unsigned kColumnLimit = 250;
    static constexpr int kStartRows = 100;
    static constexpr int kStartColumns = 27;

    CSheetViewDataFiller() = default;
    virtual ~CSheetViewDataFiller() = default;

    void Bind(const CExcelWorkSheet* sheet, const CExcelWorkBook* workbook, ISheetFillSink* sink);
    // 1 when the sheet, workbook or sink is missing; 2 when a stop was asked for before the
    // first pass; else 0.
    int Run();

    // Growth and pass decisions (public for tests).
    // True when the probe row belongs to the current pass (both ends inclusive); records the
    // highest probe row up to the row limit.
    bool IsInPass(unsigned probeRow);
    // The gate of every write: in the pass and within the limits; grows the counts (and queues
    // a resize) when the grid lacks the cell.
    bool EnsureCell(unsigned probeRow, unsigned probeCol);
    static int GrownRows(int rowCount, unsigned probeRow);
    static int GrownColumns(int columnCount, unsigned probeCol);
    // The format of a cell's text in the grid: right (numbers) or left, on one line at the
    // vertical alignment of the XF's alignment byte: top, centre, or bottom (as spreadsheet
    // programs show a cell whose format says nothing else). kTextFormat is the grid cells'
    // own format, which a text at the bottom keeps.
    static unsigned TextFormat(bool right, std::uint8_t xfAlignment);
    static constexpr unsigned kTextFormat = DT_LEFT | DT_BOTTOM | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
    // The font of a FONT record as the grid takes it.
    static LOGFONT FontFromRecord(unsigned heightPoints, unsigned weight, unsigned escapement, unsigned rotation,
                                  unsigned options, unsigned underline, unsigned charSet, const std::wstring& name);

    int RowCount() const { return m_nRows; }
    int ColumnCount() const { return m_nColumns; }
    unsigned PassNumber() const { return m_nPass; }
    unsigned HighestRow() const { return m_nHighestRow; }
    void SetPassNumber(unsigned pass) { m_nPass = pass; }

private:
    struct Indexed {
        std::uint32_t probe;
        std::uint32_t order;
        const void* record;
    };
    enum IndexedList { kLabels, kFormulas, kBoolErrs, kNumbers, kRKs, kIndexedLists };
    const std::vector<Indexed>& Index(IndexedList which);
    bool RunPass();
    bool Flush();
    bool Stop() const;
    template <class Fn>
    void ForPass(const std::vector<Indexed>& index, Fn fn);
    void ColumnInfo();
    void RowInfo();
    void ApplyXF(int row, int col, unsigned xf, bool takeFont);
    // A number's text (number true) is marked as such; right aligns the cell's text right; the
    // cell's format (xf) gives its vertical alignment.
    void WriteCell(int row, int col, std::string text, bool right, bool number, unsigned xf);
    struct NumberFormat {
        std::wstring format;
        bool general = false;  // shown as General numbers are
    };
    const NumberFormat& NumberFormatOfXF(unsigned xf);
    // The text of a number in its cell's format, as the grid stores it.
    std::string NumberText(unsigned xf, double value);
    std::shared_ptr<const LOGFONT> FontOf(unsigned fontIndex, unsigned rotation);

    const CExcelWorkSheet* m_pSheet = nullptr;
    const CExcelWorkBook* m_pWorkBook = nullptr;
    ISheetFillSink* m_pSink = nullptr;
    unsigned m_nPass = 0;
    unsigned m_nHighestRow = 0;
    int m_nRows = kStartRows;
    int m_nColumns = kStartColumns;
    bool m_bResizeQueued = false;
    bool m_bSinkGone = false;
    std::vector<GridOp> m_batch;
    std::vector<Indexed> m_index[kIndexedLists];
    bool m_bIndexed[kIndexedLists] = {};
    std::unordered_map<unsigned, NumberFormat> m_numberFormats; // by XF index
    std::unordered_map<std::uint64_t, std::shared_ptr<const LOGFONT>> m_fonts; // by font and rotation
};

// Starts the preview fill thread on a filler: g_bPreviewRunning = 1 and the stop request
// cleared before the thread exists; the thread clears g_bPreviewRunning when the filler
// returns. The owner joins the thread (Join) before the filler goes.
class CSFSPreviewThreadManager {
public:
    CSFSPreviewThreadManager() = default;
    ~CSFSPreviewThreadManager();
    void SetFiller(CSheetViewDataFiller* filler) { m_pFiller = filler; }
    int Start();
    // Waits for a thread that has ended or is ending (call after g_bPreviewRunning dropped
    // or with a stop requested).
    void Join();
    bool Joinable() const { return m_thread.joinable(); }

private:
    CSheetViewDataFiller* m_pFiller = nullptr;
    std::thread m_thread;
};
