// Shared helpers of the save-road tests: hand-built repair data (a workbook model made
// record by record), a file writer double that keeps a snapshot of the server's workbook
// at every save, a message sink that collects messages, and a save run through the real
// save thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/biff/CExcelRecordBLANK.h"
#include "engine/biff/CExcelRecordBOOLERR.h"
#include "engine/biff/CExcelRecordCOLINFO.h"
#include "engine/biff/CExcelRecordFormula.h"
#include "engine/biff/CExcelRecordLABELSST.h"
#include "engine/biff/CExcelRecordMERGEDCELLS.h"
#include "engine/biff/CExcelRecordMULBLANK.h"
#include "engine/biff/CExcelRecordMulOpTable.h"
#include "engine/biff/CExcelRecordNUMBER.h"
#include "engine/biff/CExcelRecordNUMBERList.h"
#include "engine/biff/CExcelRecordPALETTE.h"
#include "engine/biff/CExcelRecordROW.h"
#include "engine/biff/CExcelRecordRKVALUE.h"
#include "engine/biff/CExcelRecordRKVALUEList.h"
#include "engine/biff/CExcelRecordWBFONT.h"
#include "engine/biff/CExcelRecordWBFORMAT.h"
#include "engine/biff/CExcelRecordWBXF.h"
#include "engine/biff/CExcelSSTData.h"
#include "engine/biff/CExcelSSTDataList.h"
#include "engine/biff/CExcelWorkBook.h"
#include "engine/biff/CExcelWorkSheet.h"
#include "engine/biff/CExcelWorkSheetList.h"
#include "engine/biff/CTList.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/CThreadManager.h"
#include "engine/pipeline/ProcessStatus.h"
#include "platform/automation/ExcelServer.h"
#include "platform/ui/UiBridge.h"
#include "tests/biff/BiffBuilder.h"

namespace saveroad {

using biff::Body;

// ---- record bodies ----

inline std::vector<uint8_t> NumResult(double v)
{
    // An eight-byte cached result that holds the double itself.
    return Body().F64(v).Get();
}
// A typed cached result: type (0 string, 1 Boolean, 2 error, 3 empty) and value byte.
inline std::vector<uint8_t> TypedResult(uint8_t type, uint8_t value = 0)
{
    // Same eight-byte size as a number result. The final two bytes 0xFFFF mark a non-number result
    // in BIFF8.
    return {type, 0, value, 0, 0, 0, 0xFF, 0xFF};
}
// cce followed by the tokens.
inline std::vector<uint8_t> Tokens(const std::vector<uint8_t>& tokens)
{
    // cce counts the bytes of the tokens, not the tokens themselves.
    return Body().U16(static_cast<unsigned>(tokens.size())).Bytes(tokens).Get();
}
// Token helpers.
inline std::vector<uint8_t> TRef(unsigned row, unsigned col, bool value = false)  // ptgRef, relative flags set
{
    // 0x24 is the reference-class ptgRef and 0x44 the value-class one. 0xC000 sets the
    // row-relative and column-relative bits above the column number.
    return Body().U8(value ? 0x44 : 0x24).U16(row).U16(0xC000 | col).Get();
}
inline std::vector<uint8_t> TRefN(int rowOff, int colOff)  // ptgRefN, both offsets relative
{
    // Negative offsets are stored in two's complement, so -1 becomes row 0xFFFF and column 0xFF,
    // with the column joined to the relative bits.
    return Body().U8(0x2C).U16(static_cast<uint16_t>(rowOff)).U16(0xC000 | static_cast<uint8_t>(colOff)).Get();
}
// ptgInt (0x1E) followed by a 16-bit integer constant.
inline std::vector<uint8_t> TInt(unsigned v) { return Body().U8(0x1E).U16(v).Get(); }
// ptgExp (0x01) pointing at the cell whose shared or array formula this cell uses.
inline std::vector<uint8_t> TExp(unsigned row, unsigned col) { return Body().U8(0x01).U16(row).U16(col).Get(); }
// Joins token byte strings in order, for building one expression out of several tokens.
inline std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// XF used-attribute bits.
inline constexpr uint8_t kUsesFormat = 0x04;
// These bits go in the used-attribute byte of the XF body.
inline constexpr uint8_t kUsesFont = 0x08;
inline constexpr uint8_t kUsesBorder = 0x20;
inline constexpr uint8_t kUsesPattern = 0x40;

// The fields of one XF record. The defaults give no borders and no pattern, with fore and back
// colour indexes 64 and 65.
struct XfSpec {
    unsigned font = 0;
    unsigned format = 0;
    uint8_t used = 0;
    // Line styles (0 none) and colours of the edges.
    unsigned left = 0, right = 0, top = 0, bottom = 0;
    unsigned leftColor = 0, rightColor = 0, topColor = 0, bottomColor = 0;
    bool diagDown = false, diagUp = false;
    unsigned diagStyle = 0, diagColor = 0;
    unsigned pattern = 0, fore = 64, back = 65;
};

inline std::vector<uint8_t> XfBody(const XfSpec& x)
{
    // Each line style takes 4 bits and each colour 7 bits, and values beyond that are masked off.
    // For example, left 1 and right 2 give a low byte of 0x21. The two diagonal flags take bits 30
    // and 31.
    uint32_t border = (x.left & 0xF) | (x.right & 0xF) << 4 | (x.top & 0xF) << 8 | (x.bottom & 0xF) << 12 |
                      (x.leftColor & 0x7F) << 16 | (x.rightColor & 0x7F) << 23 | (x.diagDown ? 1u << 30 : 0) |
                      (x.diagUp ? 1u << 31 : 0);
    // The second 32-bit word holds the top, bottom and diagonal colours in bits 0 to 20, the
    // diagonal style at bit 21 and the pattern at bit 26.
    uint32_t fill = (x.topColor & 0x7F) | (x.bottomColor & 0x7F) << 7 | (x.diagColor & 0x7F) << 14 |
                    (x.diagStyle & 0xF) << 21 | (x.pattern & 0x3F) << 26;
    // The body is 2+2+2+1+1+1+1+4+4+2 = 20 bytes, which matches the size Xf passes. The fore
    // colour fills the low 7 bits of the last 16-bit value and the back colour the next 7.
    return Body().U16(x.font).U16(x.format).U16(0x0001).U8(0x20).U8(0).U8(0).U8(x.used).U32(border).U32(fill)
        .U16((x.fore & 0x7F) | (x.back & 0x7F) << 7).Get();
}

// ---- a hand-built repair data ----

class Model {
public:
    // Builds one workbook with font 0 and XF 0, so that records using index 0 find both.
    explicit Model(const std::filesystem::path& source = "book.xls")
    {
        data.SetSourcePath(source);
        book = data.m_pWorkBooks->Add(new CExcelWorkBook());
        // Font 0 (Arial 10) and the default cell format 0.
        Font(L"Arial", 200);
        Xf({});
    }

    // Adds the sheet to the given book, or to the first book when none is given. The list takes
    // the sheet and returns it.
    CExcelWorkSheet* Sheet(const std::wstring& name, CExcelWorkBook* pBook = nullptr)
    {
        auto* s = new CExcelWorkSheet();
        s->SetName(name);
        return (pBook ? pBook : book)->GetWorkSheetList().Add(s);
    }
    CExcelWorkBook* AddBook() { return data.m_pWorkBooks->Add(new CExcelWorkBook()); }

    // Returns the BIFF font index (4 is skipped).
    unsigned Font(const std::wstring& name, unsigned heightTwips, bool bold = false, bool italic = false,
                  unsigned underline = 0, unsigned color = 0x7FFF)
    {
        // The body holds height, options (2 for italic), colour, weight (700 for bold, 400
        // otherwise), escapement, underline, and three more bytes.
        Body b;
        b.U16(heightTwips).U16(italic ? 2 : 0).U16(color).U16(bold ? 700 : 400).U16(0).U8(underline).U8(0).U8(0).U8(0);
        // After the body come the length of the name and the flag 1, which says the characters
        // that follow are 16-bit.
        b.U8(static_cast<unsigned>(name.size())).U8(1);
        for (wchar_t c : name) b.U16(c);
        book->GetFontList().Add(new CExcelRecordWBFONT(b.Get().data(), static_cast<uint32_t>(b.Size())));
        unsigned n = book->GetFontList().GetCount() - 1;
        // BIFF skips font index 4. So the fifth font added (n = 4) is index 5, and the first four
        // keep 0 to 3.
        return n >= 4 ? n + 1 : n;
    }
    void Format(unsigned index, const std::string& text)
    {
        Body b;
        b.U16(index).Str16Count8Bit(text);
        book->GetFormatList().Add(new CExcelRecordWBFORMAT(b.Get().data(), static_cast<uint32_t>(b.Size())));
    }
    unsigned Xf(const XfSpec& x)
    {
        std::vector<uint8_t> body = XfBody(x);
        // The XF list is indexed from 0, so the first call, made from the constructor, returns 0.
        book->GetXFList().Add(new CExcelRecordWBXF(body.data(), 20));
        return book->GetXFList().GetCount() - 1;
    }
    uint32_t Sst(const std::wstring& text)
    {
        // Stores each character as two little-endian bytes, and only its low 16 bits.
        std::vector<uint8_t> chars;
        for (wchar_t c : text) {
            chars.push_back(static_cast<uint8_t>(c));
            chars.push_back(static_cast<uint8_t>(c >> 8));
        }
        CExcelSSTData s(0, static_cast<uint32_t>(chars.size()), chars.data(), 1, 0, 0, nullptr);
        book->GetSSTList().Add(s);
        // Returns the index that Label expects. This matches the table's order only while every
        // string is added through Sst.
        return nSst++;
    }

    void Number(CExcelWorkSheet* s, unsigned row, unsigned col, unsigned xf, double v)
    {
        std::vector<uint8_t> b = Body().U16(row).U16(col).U16(xf).F64(v).Get();
        CExcelRecordNUMBER n(b.data());
        // The record is built on the stack and the list stores a copy of it.
        s->GetNumberList().AddCopy(n);
    }
    void Rk(CExcelWorkSheet* s, unsigned row, unsigned col, unsigned xf, uint32_t rk)
    {
        s->GetRKValueList().Add(new CExcelRecordRKVALUE(row, col, xf, rk));
    }
    void Label(CExcelWorkSheet* s, unsigned row, unsigned col, unsigned xf, uint32_t sst)
    {
        std::vector<uint8_t> b = Body().U16(row).U16(col).U16(xf).U32(sst).Get();
        s->GetLabelSSTList().Add(new CExcelRecordLABELSST(b.data()));
    }
    void BoolErr(CExcelWorkSheet* s, unsigned row, unsigned col, unsigned xf, unsigned value, bool error)
    {
        // The value byte comes first and then the flag: 1 marks an error code, 0 a Boolean.
        std::vector<uint8_t> b = Body().U16(row).U16(col).U16(xf).U8(value).U8(error ? 1 : 0).Get();
        s->GetBoolErrList().Add(new CExcelRecordBOOLERR(b.data()));
    }
    void Blank(CExcelWorkSheet* s, unsigned row, unsigned col, unsigned xf)
    {
        std::vector<uint8_t> b = Body().U16(row).U16(col).U16(xf).Get();
        s->GetBlankList().Add(new CExcelRecordBLANK(b.data()));
    }
    void MulBlank(CExcelWorkSheet* s, unsigned row, unsigned firstCol, const std::vector<unsigned>& xfs)
    {
        Body b;
        b.U16(row).U16(firstCol);
        for (unsigned x : xfs) b.U16(x);
        // The last column closes the record. For example, firstCol 2 with three XFs gives a last
        // column of 4.
        b.U16(firstCol + static_cast<unsigned>(xfs.size()) - 1);
        s->GetMulBlankList().Add(new CExcelRecordMULBLANK(b.Get().data(), static_cast<uint32_t>(b.Size())));
    }
    void ColInfo(CExcelWorkSheet* s, unsigned first, unsigned last, unsigned width, unsigned xf)
    {
        // The width is in 1/256 of a character, so 10 characters is 2560.
        std::vector<uint8_t> b = Body().U16(first).U16(last).U16(width).U16(xf).U16(0).U16(0).Get();
        s->GetColInfoList().Add(new CExcelRecordCOLINFO(b.data()));
    }
    void Row(CExcelWorkSheet* s, unsigned row, unsigned heightWord, bool hasFormat = false, unsigned xf = 15)
    {
        // 0x100 is always set, 0x80 marks the row as formatted, and the XF index is held in bits
        // 16 to 27.
        uint32_t flags = 0x100 | (hasFormat ? 0x80u : 0u) | (static_cast<uint32_t>(xf & 0xFFF) << 16);
        // The row's column range is given as 0 to 256.
        std::vector<uint8_t> b = Body().U16(row).U16(0).U16(256).U16(heightWord).U16(0).U16(0).U32(flags).Get();
        s->GetRowList().Add(new CExcelRecordROW(b.data()));
    }
    // A PALETTE record: the colours (0xRRGGBB) of indexes 8 on.
    void Palette(const std::vector<uint32_t>& rgb)
    {
        Body b;
        b.U16(static_cast<unsigned>(rgb.size()));
        // Each colour is stored as red, green and blue bytes followed by a zero byte.
        for (uint32_t c : rgb) b.U8(c >> 16 & 0xFF).U8(c >> 8 & 0xFF).U8(c & 0xFF).U8(0);
        book->GetPaletteList().Add(new CExcelRecordPALETTE(b.Get().data(), static_cast<uint32_t>(b.Size())));
    }
    // Ranges as (first row, last row, first column, last column).
    void Merged(CExcelWorkSheet* s, const std::vector<std::array<unsigned, 4>>& ranges)
    {
        Body b;
        b.U16(static_cast<unsigned>(ranges.size()));
        // Each range is stored as four 16-bit values in the order first row, last row, first
        // column, last column.
        for (const auto& r : ranges) b.U16(r[0]).U16(r[1]).U16(r[2]).U16(r[3]);
        s->GetMergedCellsList().Add(new CExcelRecordMERGEDCELLS(b.Get().data(), static_cast<uint32_t>(b.Size())));
    }
    // A FORMULA record with its cached result bytes and its expression (cce + tokens).
    CExcelRecordFormula* Formula(CExcelWorkSheet* s, unsigned row, unsigned col, unsigned xf,
                                 const std::vector<uint8_t>& result, const std::vector<uint8_t>& expression)
    {
        Body b;
        // The cached result is followed by 16-bit options set to 0 and a 32-bit field set to 0,
        // then the expression.
        b.U16(row).U16(col).U16(xf).Bytes(result).U16(0).U32(0).Bytes(expression);
        return s->GetFormulaList().Add(new CExcelRecordFormula(b.Get().data(), static_cast<uint32_t>(b.Size())));
    }
    // A SHRFMLA body over rows fr..lr and columns fc..lc with the given tokens.
    static std::vector<uint8_t> SharedBody(unsigned fr, unsigned lr, unsigned fc, unsigned lc,
                                           const std::vector<uint8_t>& tokens)
    {
        // The rows are 16-bit and the columns 8-bit, followed by two zero bytes and then cce and
        // the tokens.
        return Body().U16(fr).U16(lr).U8(fc).U8(lc).U8(0).U8(0).Bytes(Tokens(tokens)).Get();
    }

    // data owns the workbooks. book is the first one, which the font, format, XF and SST helpers
    // always write to.
    CExcelData data;
    CExcelWorkBook* book = nullptr;
    // Counts the strings added through Sst and is the next index Sst returns.
    uint32_t nSst = 0;
};

// ---- what the server held when it saved ----

struct SnapCell {
    VxXlCellKind kind = VxXlCellKind::Blank;
    double number = 0;
    std::wstring text;
    uint8_t small = 0;
    std::wstring formula;  // "=..." for a formula cell
    bool isArray = false;
    VxXlValueKind cachedKind = VxXlValueKind::None;
    double cachedNumber = 0;
    std::wstring cachedText;
    uint8_t cachedSmall = 0;
    VxXlFormat format;
};

struct SnapSheet {
    std::wstring name;
    std::map<std::pair<unsigned, unsigned>, SnapCell> cells;  // (row, col), 0-based
    // Holds one entry per column, including columns the workbook never set.
    double widths[VX_XL_MAX_COLUMNS] = {};
    VxXlFormat columnFormats[VX_XL_MAX_COLUMNS];
    // Only rows whose height is not negative get an entry.
    std::map<unsigned, float> heights;
    std::map<unsigned, VxXlFormat> rowFormats;
    std::vector<VxXlRange> merges;

    const SnapCell* At(unsigned row, unsigned col) const
    {
        auto it = cells.find({row, col});
        return it == cells.end() ? nullptr : &it->second;
    }
};

// A copy of the server workbook made of plain values, so a test can check it after the saver has
// moved on.
struct Snapshot {
    std::vector<SnapSheet> sheets;
    std::vector<uint32_t> palette;
    size_t formatCount = 0;
    bool date1904 = false;
    size_t activeSheet = 0;
};

// Resolves format indexes through book.Format and text indexes through book.Text, so the snapshot
// does not depend on the book's tables.
inline Snapshot TakeSnapshot(const VxXlWorkbook& book)
{
    Snapshot snap;
    snap.palette = book.palette;
    snap.formatCount = book.FormatCount();
    snap.date1904 = book.date1904;
    snap.activeSheet = book.activeSheet;
    for (size_t i = 0; i < book.SheetCount(); ++i) {
        const VxXlSheet& sheet = book.Sheet(i);
        SnapSheet s;
        s.name = sheet.Name();
        for (unsigned c = 0; c < VX_XL_MAX_COLUMNS; ++c) {
            s.widths[c] = sheet.Column(c).width;
            s.columnFormats[c] = book.Format(sheet.Column(c).format);
        }
        sheet.ForEachRow([&](unsigned row, const VxXlRow& r) {
            // A negative height means the row has no height set, so it is left out of heights.
            if (r.height >= 0) s.heights[row] = r.height;
            if (r.hasFormat) s.rowFormats[row] = book.Format(r.format);
            for (const VxXlCell& cell : r.cells) {
                SnapCell out;
                out.kind = cell.kind;
                out.format = book.Format(cell.format);
                switch (cell.kind) {
                case VxXlCellKind::Number: out.number = cell.number; break;
                case VxXlCellKind::Text: out.text = book.Text(cell.text); break;
                case VxXlCellKind::Boolean:
                case VxXlCellKind::Error: out.small = cell.small; break;
                case VxXlCellKind::Formula: {
                    const VxXlFormula& f = sheet.Formula(cell.formula);
                    // Formula code is stored as text here, which is easier to compare than tokens.
                    out.formula = VxXlFormulaText(f.code);
                    out.isArray = f.isArray;
                    out.cachedKind = f.cachedKind;
                    out.cachedNumber = f.cachedNumber;
                    out.cachedSmall = f.cachedSmall;
                    if (f.cachedKind == VxXlValueKind::Text) out.cachedText = book.Text(f.cachedText);
                    break;
                }
                default: break;
                }
                // Cells are keyed by row and column, so a later cell at the same place replaces an
                // earlier one.
                s.cells[{row, cell.col}] = out;
            }
        });
        s.merges = sheet.Merges();
        snap.sheets.push_back(std::move(s));
    }
    return snap;
}

// The file writer double: keeps a snapshot of the workbook at every save and writes a
// small file in its place (so that the saver has a file to move).
class CaptureWriter : public IVxWorkbookWriter {
public:
    // Write may be called from the save thread, and the lock covers every field. call is the
    // 0-based number of this save. last always holds the snapshot of the latest call, including a
    // failing one.
    bool Write(const VxXlWorkbook& book, const std::filesystem::path& path, int fileFormat, std::wstring& error) override
    {
        std::lock_guard<std::mutex> guard(lock);
        const int call = static_cast<int>(paths.size());
        paths.push_back(path);
        formats.push_back(fileFormat);
        last = TakeSnapshot(book);
        // onWrite runs before the failure check, so a test can act during any call, including the
        // one set to fail.
        if (onWrite) onWrite(call);
        // failCall starts at -1, which matches no call, so nothing fails until a test sets it.
        if (call == failCall) {
            error = L"cannot write " + path.wstring() + L": disk full";
            return false;
        }
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << "saved workbook " << call;
        // The result is whether the placeholder file was written.
        return static_cast<bool>(f);
    }

    std::mutex lock;
    std::vector<std::filesystem::path> paths;
    std::vector<int> formats;
    Snapshot last;
    std::function<void(int)> onWrite;
    int failCall = -1;
};

// Collects every message shown, with the thread that showed it.
class CaptureSink : public IVxMessageSink {
public:
    // Always answers Ok and never blocks, so a save that asks a question goes on.
    VxAnswer Show(const std::wstring& text, const std::wstring& caption, VxButtons) override
    {
        std::lock_guard<std::mutex> guard(lock);
        texts.push_back(text);
        captions.push_back(caption);
        // Records the calling thread so a test can tell which thread showed each message.
        threads.push_back(std::this_thread::get_id());
        return VxAnswer::Ok;
    }
    std::mutex lock;
    std::vector<std::wstring> texts;
    std::vector<std::wstring> captions;
    std::vector<std::thread::id> threads;
};

// Runs the save of pData on the save thread and waits for it. Returns the result.
inline int32_t RunSave(CDataContainer* pData)
{
    // The manager lives in this function's frame. It is destroyed only after the global finish
    // event has fired.
    CThreadManager manager;
    manager.SetContext(pData);
    manager.Start();
    g_eventSaveFinished.Wait();
    int32_t result = -1;
    // The result stays -1 if GetResult does not set it.
    manager.GetResult(result);
    return result;
}

inline std::string ReadFile(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void WriteFile(const std::filesystem::path& p, const std::string& bytes)
{
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// Installs a CaptureWriter and a CaptureSink for the length of a test.
class SaverTest : public ::testing::Test {
protected:
    // Each test gets a new writer and the capturing sink. The previous sink is kept so TearDown
    // can restore it.
    void SetUp() override
    {
        writer = std::make_shared<CaptureWriter>();
        VxSetWorkbookWriter(writer);
        previousSink = VxSetMessageSink(&sink);
        // The cancel flag is global. It is cleared on both ends so a test that cancels leaves
        // nothing behind for the next one.
        g_bSaveCancelRequested = false;
    }
    void TearDown() override
    {
        // The writer is removed before the sink is restored, so no later save can reach this
        // test's writer.
        VxSetWorkbookWriter(nullptr);
        VxSetMessageSink(previousSink);
        g_bSaveCancelRequested = false;
    }
    // A destination in the test's folder.
    std::filesystem::path Destination(const std::string& name = "out.xls") { return dir / name; }

    // writer is shared with the save code through VxSetWorkbookWriter. dir is the temporary folder
    // that Destination paths use.
    std::shared_ptr<CaptureWriter> writer;
    CaptureSink sink;
    IVxMessageSink* previousSink = nullptr;
    biff::TempDir dir;
};

}  // namespace saveroad
