/*
 * Fills a worksheet's preview grid in passes of 100 probe rows, run on a background thread. Run()
 * starts each pass and repeats while rows past the current pass have been seen. RunPass() goes
 * through column formats, row heights and formats, then the five record lists, each in its own
 * step. Each record goes through EnsureCell, then WriteCell and ApplyXF, which queue GridOps in
 * m_batch; Flush hands the batch to the sink after each step. Pass number, grid size, highest row,
 * the per-list indexes and the format and font caches persist across passes.
 */
#include "shell/CSheetViewDataFiller.h"

#include <algorithm>
#include <utility>

#include "controls/grid/core/GridText.h"
#include "engine/biff/CConstData.h"
#include "engine/biff/CTList.h"
#include "engine/biff/CExcelRecordBOOLERR.h"
#include "engine/biff/CExcelRecordCOLINFO.h"
#include "engine/biff/CExcelRecordFormula.h"
#include "engine/biff/CExcelRecordLABELSST.h"
#include "engine/biff/CExcelRecordNUMBER.h"
#include "engine/biff/CExcelRecordNUMBERList.h"
#include "engine/biff/CExcelRecordRKVALUE.h"
#include "engine/biff/CExcelRecordRKVALUEList.h"
#include "engine/biff/CExcelRecordROW.h"
#include "engine/biff/CExcelSSTData.h"
#include "engine/biff/CExcelSSTDataList.h"
#include "engine/biff/CExcelRecordWBFONT.h"
#include "engine/biff/CExcelRecordWBXF.h"
#include "engine/biff/CExcelWorkBook.h"
#include "engine/biff/CExcelWorkSheet.h"
#include "engine/format/CFormatNumberApiFormating.h"
#include "engine/pipeline/ProcessStatus.h"

// Stores the pointers only; pass number, grid size and caches keep whatever values they already
// hold.
void CSheetViewDataFiller::Bind(const CExcelWorkSheet* sheet, const CExcelWorkBook* workbook, ISheetFillSink* sink) {
    m_pSheet = sheet;
    m_pWorkBook = workbook;
    m_pSink = sink;
}

// The global stop request or a sink that has refused a batch ends every loop that checks this.
bool CSheetViewDataFiller::Stop() const { return g_bPreviewStopRequested || m_bSinkGone; }

// Pass n covers probes from (n-1)*100 to n*100, both ends included, so a probe of 200 belongs to
// both pass 2 and pass 3. Pass 0 always returns false. Probes above the row limit are rejected
// before they can raise the highest row.
bool CSheetViewDataFiller::IsInPass(unsigned probeRow) {
    if (probeRow > kRowLimit) return false;
    m_nHighestRow = std::max(m_nHighestRow, probeRow);
    const unsigned low = (m_nPass == 0 ? 0 : m_nPass - 1) * kPageSize;
    return (m_nPass >= 1) && low <= probeRow && probeRow <= m_nPass * kPageSize;
}

// Grows only when the probe lies more than one row past the count, and then to 100 rows beyond the
// probe, capped at 65001. Example: 100 rows and probe 150 give 101 < 150, so the result is
// min(250, 65001) = 250.
int CSheetViewDataFiller::GrownRows(int rowCount, unsigned probeRow) {
    if (rowCount + 1 < int(probeRow)) return std::min<int>(int(probeRow) + 100, int(kRowLimit) + 1);
    return rowCount;
}

// Grows in steps of 26 until the count reaches one less than the probe, capped at 250. Example: 27
// columns and probe 60 grow to 53, then to 79, and 79 is returned.
int CSheetViewDataFiller::GrownColumns(int columnCount, unsigned probeCol) {
    if (columnCount + 1 >= int(probeCol)) return columnCount;
    while (columnCount + 1 < int(probeCol)) columnCount += 26;
    return std::min<int>(columnCount, int(kColumnLimit));
}

// A Resize is queued only when a count changed, and it is queued before the operations that need
// the new cell. m_nRows and m_nColumns track what the grid is told.
bool CSheetViewDataFiller::EnsureCell(unsigned probeRow, unsigned probeCol) {
    if (!IsInPass(probeRow)) return false;
    if (probeRow > kRowLimit || probeCol > kColumnLimit) return false;
    const int rows = GrownRows(m_nRows, probeRow);
    const int cols = GrownColumns(m_nColumns, probeCol);
    if (rows != m_nRows || cols != m_nColumns) {
        m_nRows = rows;
        m_nColumns = cols;
        GridOp op(GridOp::Resize, 0, 0, unsigned(rows));
        op.value2 = unsigned(cols);
        m_batch.push_back(std::move(op));
    }
    return true;
}

LOGFONT CSheetViewDataFiller::FontFromRecord(unsigned heightPoints, unsigned weight, unsigned escapement,
                                             unsigned rotation, unsigned options, unsigned underline,
                                             unsigned charSet, const std::wstring& name) {
    LOGFONT lf;
    // Integer arithmetic: the division runs first, so 200 gives 100 * 3 = 300 and 201 gives the
    // same.
    lf.lfHeight = int(heightPoints / 2 * 3);
    lf.lfWidth = 0;
    lf.lfEscapement = int(escapement);
    // The grid draws no rotated text; the rotation is kept in the font but not drawn.
    lf.lfOrientation = int(rotation);
    lf.lfWeight = int(weight);
    lf.lfItalic = (options & 0x02) ? 1 : 0;
    lf.lfUnderline = underline ? 1 : 0;
    lf.lfStrikeOut = (options & 0x08) ? 1 : 0;
    lf.lfCharSet = std::uint8_t(charSet);
    lf.lfOutPrecision = lf.lfClipPrecision = lf.lfQuality = lf.lfPitchAndFamily = 0;
    // At most 31 characters are kept.
    lf.lfFaceName = name.substr(0, 31);
    return lf;
}

const std::vector<CSheetViewDataFiller::Indexed>& CSheetViewDataFiller::Index(IndexedList which) {
    // Each list is indexed when its first sub-pass needs it, so the first pass's earlier
    // sub-passes reach the grid before the later lists have been walked.
    std::vector<Indexed>& index = m_index[which];
    if (m_bIndexed[which]) return index;
    // The list is marked as indexed before it is walked, so a list that adds nothing is still
    // indexed only once.
    m_bIndexed[which] = true;
    auto add = [&index](const auto& list, unsigned k) {
        for (const auto* r : list)
            if (r) index.push_back({unsigned(r->GetRow()) + k, std::uint32_t(index.size()), r});
    };
    switch (which) {
    case kLabels: add(m_pSheet->GetLabelSSTList(), 3); break;
    case kFormulas: add(m_pSheet->GetFormulaList(), 4); break;
    case kBoolErrs: add(m_pSheet->GetBoolErrList(), 3); break;
    case kNumbers: add(m_pSheet->GetNumberList(), 3); break;
    case kRKs: add(m_pSheet->GetRKValueList(), 4); break;
    default: break;
    }
    // The lists usually come in row order already.
    auto byProbe = [](const Indexed& a, const Indexed& b) { return a.probe < b.probe; };
    if (!std::is_sorted(index.begin(), index.end(), byProbe))
        std::stable_sort(index.begin(), index.end(), byProbe);
    // Every pass probes every record: the highest row is known once every list has been
    // indexed, which the first pass does before the test for a next pass.
    for (const Indexed& e : index)
        if (e.probe <= kRowLimit) m_nHighestRow = std::max(m_nHighestRow, e.probe);
    return index;
}

template <class Fn>
void CSheetViewDataFiller::ForPass(const std::vector<Indexed>& index, Fn fn) {
    // Needs m_nPass of at least 1, which Run ensures by incrementing before RunPass. The bounds
    // are inclusive on both ends, matching IsInPass.
    const unsigned low = (m_nPass - 1) * kPageSize, high = m_nPass * kPageSize;
    auto first = std::lower_bound(index.begin(), index.end(), low,
                                  [](const Indexed& e, unsigned v) { return e.probe < v; });
    auto last = std::upper_bound(first, index.end(), high,
                                 [](unsigned v, const Indexed& e) { return v < e.probe; });
    std::vector<const Indexed*> pass;
    for (auto it = first; it != last; ++it) pass.push_back(&*it);
    // The records of the pass in list order.
    auto byOrder = [](const Indexed* a, const Indexed* b) { return a->order < b->order; };
    // The binary searches give probe order; re-sorting restores list order so the grid receives
    // cells as the lists hold them.
    if (!std::is_sorted(pass.begin(), pass.end(), byOrder)) std::sort(pass.begin(), pass.end(), byOrder);
    for (const Indexed* e : pass) {
        if (Stop()) return;
        fn(e->record);
    }
}

bool CSheetViewDataFiller::Flush() {
    // An empty batch skips the sink. After one refusal the sink is never called again, and the
    // function keeps returning false.
    if (m_batch.empty() || m_bSinkGone) return !m_bSinkGone;
    if (!m_pSink->ApplyBatch(m_batch)) m_bSinkGone = true;
    m_batch.clear();
    return !m_bSinkGone;
}

const CSheetViewDataFiller::NumberFormat& CSheetViewDataFiller::NumberFormatOfXF(unsigned xf) {
    // The workbook does not change during the fill: each XF's format is looked up once.
    auto it = m_numberFormats.find(xf);
    if (it == m_numberFormats.end()) {
        NumberFormat f;
        f.format = CExcelRecordNUMBER::GetNumberFormatStringOfXF(m_pWorkBook, xf);
        // Any format string that contains "General" anywhere takes the general formatter instead
        // of the format string.
        f.general = f.format.find(L"General") != std::wstring::npos;
        it = m_numberFormats.emplace(xf, std::move(f)).first;
    }
    return it->second;
}

std::string CSheetViewDataFiller::NumberText(unsigned xf, double value) {
    const NumberFormat& f = NumberFormatOfXF(xf);
    std::string text;
    if (f.general)
        CFormatNumberApiFormating::FormatGeneral(value, text);
    else
        text = GridToUtf8(CFormatNumberApiFormating::Format(f.format, value, m_pWorkBook->GetDate1904()));
    return text;
}

namespace {

// A shared string as the grid stores it; "Lost string" when the table has no such entry.
std::string SharedStringText(const CExcelWorkBook* wb, unsigned index) {
    const CExcelSSTData* data = wb->GetSSTList().GetAt(index);
    if (!data) return "Lost string";
    // Most strings are ASCII: those are narrowed unit by unit, into a string of their size
    // (which the grid keeps as it is).
    const std::vector<std::uint16_t>& units = data->GetUnits();
    size_t length = 0;
    // Stops at the first zero unit. The first unit of 0x80 or more gives up the narrowing and
    // converts the whole text instead. Example: units 'A','b',0,'x' give "Ab".
    for (; length < units.size() && units[length] != 0; ++length)
        if (units[length] >= 0x80) return GridToUtf8(data->GetText());
    std::string text(length, '\0');
    for (size_t i = 0; i < length; ++i) text[i] = char(units[i]);
    return text;
}

}  // namespace

unsigned CSheetViewDataFiller::TextFormat(bool right, std::uint8_t xfAlignment) {
    unsigned vertical = DT_BOTTOM;
    // Bits 4 to 6 of the alignment byte pick the vertical placement. Any other value keeps the
    // bottom.
    switch ((xfAlignment >> 4) & 0x07) {
    case 0:  // top
    case 3:  // justified: one line sits at the top
        vertical = DT_TOP;
        break;
    case 1:  // centred
    case 4:  // distributed: one line sits in the middle
        vertical = DT_VCENTER;
        break;
    default:
        break;
    }
    // Example: alignment 0x20 selects case 2, which keeps DT_BOTTOM, and left alignment then gives
    // exactly kTextFormat.
    return (kTextFormat & ~unsigned(DT_LEFT | DT_BOTTOM)) | (right ? DT_RIGHT : DT_LEFT) | vertical;
}

void CSheetViewDataFiller::WriteCell(int row, int col, std::string text, bool right, bool number, unsigned xf) {
    GridOp op(GridOp::Text, row, col, number ? GridOp::kNumber : 0);
    op.text = std::move(text);
    m_batch.push_back(std::move(op));
    const CExcelRecordWBXF* record = m_pWorkBook->GetXFList().GetAt(xf);
    // A missing XF is treated as alignment 0x20, the bottom default. A cell whose format equals
    // kTextFormat gets no Format operation.
    const unsigned format = TextFormat(right, record ? record->GetAlignment() : 0x20);
    if (format != kTextFormat) m_batch.push_back(GridOp(GridOp::Format, row, col, format));
}

std::shared_ptr<const LOGFONT> CSheetViewDataFiller::FontOf(unsigned fontIndex, unsigned rotation) {
    // Every cell of one font record (and rotation) shares one font.
    const std::uint64_t key = (std::uint64_t(fontIndex) << 32) | rotation;
    auto it = m_fonts.find(key);
    if (it != m_fonts.end()) return it->second;
    std::shared_ptr<const LOGFONT> font;
    if (const CExcelRecordWBFONT* r = m_pWorkBook->GetFontList().GetAt(fontIndex))
        font = std::make_shared<const LOGFONT>(FontFromRecord(r->GetHeightPoints(), r->GetWeight(),
                                                              r->GetEscapement(), rotation, r->GetOptions(),
                                                              r->GetUnderline(), r->GetCharSet(), r->GetName()));
    // A missing font record is cached as a null pointer as well, so later lookups for it skip the
    // font list.
    return m_fonts.emplace(key, std::move(font)).first->second;
}

void CSheetViewDataFiller::ApplyXF(int row, int col, unsigned xfIndex, bool takeFont) {
    if (Stop()) return;
    // The probe adds 3 to the grid row and column, which are already 1-based. This matches the +3
    // used for labels, bool/error cells and numbers.
    if (!EnsureCell(unsigned(row) + 3, unsigned(col) + 3)) return;
    const CExcelRecordWBXF* xf = m_pWorkBook->GetXFList().GetAt(xfIndex);
    if (!xf) return;
    bool found = false;
    // Each colour goes out only when the palette lookup reports that it found the index.
    std::uint32_t colour = CConstData::GetPaletteColor(xf->GetForegroundColor(), found);
    if (found) m_batch.push_back(GridOp(GridOp::BkColour, row, col, colour));
    // The font is applied when used-attribute bit 0x08 is set, or always when takeFont is set
    // (formulas).
    if ((xf->GetUsedAttributes() & 0x08) || takeFont) {
        unsigned fontIndex = xf->GetFontIndex();
        // Indexes of 4 and above are stored one lower in the font list.
        if (fontIndex >= 4) --fontIndex;
        if (const CExcelRecordWBFONT* font = m_pWorkBook->GetFontList().GetAt(fontIndex)) {
            GridOp op(GridOp::Font, row, col);
            op.font = FontOf(fontIndex, xf->GetRotation());
            m_batch.push_back(std::move(op));
            colour = CConstData::GetPaletteColor(font->GetColorIndex(), found);
            if (found) m_batch.push_back(GridOp(GridOp::FgColour, row, col, colour));
        }
    }
    if (xf->GetUsedAttributes() & 0x20) {
        colour = CConstData::GetPaletteColor(xf->GetRightBorderColor(), found);
        // The right border's colour is sent as the colour of the whole Border operation.
        if (found) m_batch.push_back(GridOp(GridOp::Border, row, col, colour));
    }
}

void CSheetViewDataFiller::ColumnInfo() {
    for (const CExcelRecordCOLINFO* r = m_pSheet->GetColInfoList().GetHead(); r; r = r->next) {
        if (Stop()) return;
        // COLINFO columns are 0-based; the grid's columns start at 1.
        const int first = r->GetFirstColumn() + 1, last = r->GetLastColumn() + 1;
        for (int c = first; c <= last; ++c) {
            // Column ranges are cut at the grid's current width rather than growing it.
            if (c + 3 > m_nColumns) break;
            // Probe row 0 lies only in pass 1, so widths and column formats are sent only in the
            // first pass.
            if (!EnsureCell(0, unsigned(c) + 3)) continue;
            m_batch.push_back(GridOp(GridOp::ColumnWidth, 0, c, std::uint32_t(r->GetWidthPixels())));
            // Only the rows whose probe falls into this pass can take the format.
            const int lowProbe = int((m_nPass - 1) * kPageSize), highProbe = int(m_nPass * kPageSize);
            const int from = std::max(1, lowProbe - 3);
            for (int i = from; i - 1 < int(kRowLimit) && i + 2 < m_nRows; ++i) {
                if (Stop()) return;
                // Example for pass 1 with 250 rows: rows 1 to 97 are formatted. At row 98 the
                // probe 101 exceeds 100, and the highest row becomes 250, which causes two more
                // passes.
                if (i + 3 > highProbe) {
                    // The rows after this pass count as probed: they raise the highest row.
                    const int lastProbe = std::min(m_nRows, int(kRowLimit));
                    m_nHighestRow = std::max<unsigned>(m_nHighestRow, unsigned(lastProbe));
                    break;
                }
                if (EnsureCell(unsigned(i) + 3, unsigned(c) + 3)) ApplyXF(i, c, r->GetXFIndex(), false);
            }
        }
    }
}

void CSheetViewDataFiller::RowInfo() {
    // The width is taken once, so a resize queued while the rows are formatted does not widen the
    // row formats.
    const int n = m_nColumns;
    for (const CExcelRecordROW* r = m_pSheet->GetRowList().GetHead(); r; r = r->next) {
        if (Stop()) return;
        const int row = r->GetRow();
        // The first row record at or past the grid's row count ends the whole walk, not just that
        // record.
        if (row + 3 >= m_nRows) return;
        if (r->HasCustomHeight()) {
            if (!EnsureCell(unsigned(row) + 3, 1)) continue;
            // Integer arithmetic: 240 gives 20 * 17 = 340 pixels. Values under 12 give 0, which is
            // not sent.
            const unsigned height = r->GetHeightPoints() / 12 * 17;
            if (height > 0) m_batch.push_back(GridOp(GridOp::RowHeight, row + 1, 0, height));
        }
        if (r->HasRowFormat() && EnsureCell(unsigned(row) + 3, unsigned(n) + 3)) {
            // Covers grid columns 1 to n-1 of the width taken at the start.
            for (int c = 1; c <= n - 1; ++c) {
                if (Stop()) return;
                ApplyXF(row + 1, c, r->GetXFIndex(), false);
            }
        }
    }
}

bool CSheetViewDataFiller::RunPass() {
    const CExcelWorkBook* wb = m_pWorkBook;
    // Each step is skipped when a stop is pending, and it ends the pass when the sink refuses its
    // batch.
    auto step = [this](auto&& body) {
        if (Stop()) return false;
        body();
        return Flush();
    };
    // A sub-pass followed by a repaint hands both over at once: the repaint comes after the
    // sub-pass's operations as before, with one trip to the GUI thread instead of two.
    auto stepThenRepaint = [this](auto&& body) {
        if (Stop()) return false;
        body();
        if (!Stop()) m_batch.push_back(GridOp(GridOp::Repaint));
        return Flush() && !Stop();
    };
    // The steps run in a fixed order: column info, row info, labels, formulas, then bool/error
    // cells, plain numbers and RK numbers, and each of the last three repaints. A failing step
    // skips all later ones.
    if (!step([&] { ColumnInfo(); })) return false;
    if (!step([&] { RowInfo(); })) return false;
    if (!step([&] {
            ForPass(Index(kLabels), [&](const void* p) {
                auto* r = static_cast<const CExcelRecordLABELSST*>(p);
                if (!EnsureCell(r->GetRow() + 3u, r->GetColumn() + 3u)) return;
                WriteCell(r->GetRow() + 1, r->GetColumn() + 1, SharedStringText(wb, r->GetSSTIndex()), false, false,
                          r->GetXFIndex());
                ApplyXF(r->GetRow() + 1, r->GetColumn() + 1, r->GetXFIndex(), false);
            });
        }))
        return false;
    if (!step([&] {
            ForPass(Index(kFormulas), [&](const void* p) {
                auto* r = static_cast<const CExcelRecordFormula*>(p);
                // A number result is a number like any other, though it stays left-aligned.
                const bool number = r->GetResultType() == CExcelRecordFormula::ResultNumber;
                std::string text = number ? NumberText(r->GetXFIndex(), r->GetNumberValue())
                                          : GridToUtf8(r->GetResultText());
                // Empty results are skipped. The probe uses offset 4, the same as the formula
                // index.
                if (text.empty() || !EnsureCell(r->GetRow() + 4u, r->GetColumn() + 4u)) return;
                WriteCell(r->GetRow() + 1, r->GetColumn() + 1, std::move(text), false, number, r->GetXFIndex());
                // Formulas always take their XF's font, even when attribute bit 0x08 is clear.
                ApplyXF(r->GetRow() + 1, r->GetColumn() + 1, r->GetXFIndex(), true);
            });
        }))
        return false;
    if (!stepThenRepaint([&] {
            ForPass(Index(kBoolErrs), [&](const void* p) {
                auto* r = static_cast<const CExcelRecordBOOLERR*>(p);
                std::string text = GridToUtf8(r->GetValueText());
                if (text.empty() || !EnsureCell(r->GetRow() + 3u, r->GetColumn() + 3u)) return;
                WriteCell(r->GetRow() + 1, r->GetColumn() + 1, std::move(text), false, false, r->GetXFIndex());
                ApplyXF(r->GetRow() + 1, r->GetColumn() + 1, r->GetXFIndex(), false);
            });
        }))
        return false;
    if (!stepThenRepaint([&] {
            ForPass(Index(kNumbers), [&](const void* p) {
                auto* r = static_cast<const CExcelRecordNUMBER*>(p);
                std::string text = NumberText(r->GetXFIndex(), r->GetValue());
                if (text.empty() || !EnsureCell(r->GetRow() + 3u, r->GetColumn() + 3u)) return;
                // Plain numbers are right-aligned and marked as numbers, unlike formula results.
                WriteCell(r->GetRow() + 1, r->GetColumn() + 1, std::move(text), true, true, r->GetXFIndex());
                ApplyXF(r->GetRow() + 1, r->GetColumn() + 1, r->GetXFIndex(), false);
            });
        }))
        return false;
    return stepThenRepaint([&] {
            ForPass(Index(kRKs), [&](const void* p) {
                auto* r = static_cast<const CExcelRecordRKVALUE*>(p);
                std::string text = NumberText(r->GetXFIndex(), r->GetValue());
                // RK records use probe offset 4, the same as the index built with offset 4.
                if (text.empty() || !EnsureCell(r->GetRow() + 4u, r->GetColumn() + 4u)) return;
                WriteCell(r->GetRow() + 1, r->GetColumn() + 1, std::move(text), true, true, r->GetXFIndex());
                ApplyXF(r->GetRow() + 1, r->GetColumn() + 1, r->GetXFIndex(), false);
            });
        });
}

int CSheetViewDataFiller::Run() {
    if (!m_pSheet || !m_pWorkBook || !m_pSink) return 1;
    if (g_bPreviewStopRequested) return 2;
    do {
        // A stop or a refused batch ends the loop early, yet Run still returns 0.
        if (Stop()) break;
        ++m_nPass;
        if (!RunPass()) break;
        // A pass ends with every list indexed (the test below needs the highest row of all).
        for (int which = 0; which < kIndexedLists; ++which) Index(IndexedList(which));
    } while (kPageSize * m_nPass < m_nHighestRow);
    return 0;
}

// Joins so the thread never outlives its std::thread object.
CSFSPreviewThreadManager::~CSFSPreviewThreadManager() { Join(); }

int CSFSPreviewThreadManager::Start() {
    // A previous thread must end before m_thread is reassigned, because assigning to a joinable
    // std::thread terminates the program.
    Join();
    g_bPreviewRunning = true;
    g_bPreviewStopRequested = false;
    // The filler pointer is copied now, so a later SetFiller does not affect the running thread. A
    // null filler only sets and clears the running flag. Start always returns 0.
    CSheetViewDataFiller* filler = m_pFiller;
    m_thread = std::thread([filler] {
        g_bPreviewRunning = true;
        if (filler) filler->Run();
        g_bPreviewRunning = false;
    });
    return 0;
}

void CSFSPreviewThreadManager::Join() {
    if (m_thread.joinable()) m_thread.join();
}
