// libFuzzer target: the worksheet record loop and the cell records it builds, on any
// bytes. Every worksheet BOF in the input starts a sheet (and offset 0 does too); then
// every getter a reader of the model uses is called on every record.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

#include "engine/biff/CExcelBOFRecordList.h"
#include "engine/biff/CExcelCelRange6.h"
#include "engine/biff/CExcelCelRange8.h"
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
#include "engine/biff/CExcelRecordRKVALUE.h"
#include "engine/biff/CExcelRecordRKVALUEList.h"
#include "engine/biff/CExcelRecordROW.h"
#include "engine/biff/CExcelWorkBook.h"
#include "engine/biff/CExcelWorkSheet.h"
#include "engine/biff/CExcelWorkSheetList.h"
#include "engine/biff/CExcelWorkSheetParser.h"
#include "engine/biff/CTList.h"
#include "engine/pipeline/CExcelData.h"

namespace {

// The file name carries the process id, so fuzzing workers that share one temporary folder each
// write their own file. The path is built once and reused for every input.
const std::filesystem::path& InputPath()
{
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vx_fuzz_sheet_loop_" + std::to_string(::getpid()) + ".bin");
    return path;
}

}  // namespace

// Everything read is summed here, so that no read can be left out.
size_t g_sink = 0;

namespace {

// Only the length is summed, which is enough to make the whole string be produced.
void Touch(const std::wstring& s) { g_sink += s.size(); }

// Calls each getter a reader of the sheet model uses, on every record of every list the worksheet
// loop fills. Formula text and number formats are looked up through the workbook as well as the
// sheet.
void ReadBack(CExcelWorkBook& book, CExcelWorkSheet& sheet)
{
    for (CExcelRecordFormula* p : sheet.GetFormulaList()) {
        Touch(p->GetFormulaText(&book, &sheet));
        Touch(p->GetResultText());
        Touch(p->GetNumberFormatString(&book));
        // The double is turned into a 0 or 1 before it joins the sum, because converting a NaN or
        // out-of-range double to size_t is undefined behaviour.
        g_sink += static_cast<size_t>(p->GetNumberValue() != 0) + p->GetSharedLastColumn() + p->GetArrayLastRow();
    }
    for (const CExcelRecordNUMBER* p : sheet.GetNumberList())
        Touch(p->GetNumberFormatString(&book));
    for (const CExcelRecordRKVALUE* p : sheet.GetRKValueList())
        g_sink += static_cast<size_t>(p->GetValue() != 0);
    for (const CExcelRecordLABELSST* p : sheet.GetLabelSSTList())
        Touch(book.GetSharedString(p->GetSSTIndex()));
    for (const CExcelRecordBOOLERR* p : sheet.GetBoolErrList())
        Touch(p->GetValueText());
    // The index runs up to the count itself, one past the last cell, so the out-of-range lookup is
    // reached too.
    for (const CExcelRecordMULBLANK* p : sheet.GetMulBlankList())
        for (uint32_t i = 0; i <= p->GetCount(); ++i)
            g_sink += p->GetXFIndex(i);
    for (const CExcelRecordMERGEDCELLS* p : sheet.GetMergedCellsList()) {
        CExcelCelRange8 range;
        // As above, the index goes one past the count. GetRange reports whether a range was there,
        // and only then is its text read.
        for (uint32_t i = 0; i <= p->GetCount(); ++i)
            if (p->GetRange(i, range))
                Touch(range.GetText());
    }
    for (const CExcelRecordMulOpTable* p : sheet.GetMulOpTableList()) {
        CExcelCelRange6 range;
        p->GetRange(range);
        Touch(range.GetText());
        Touch(p->GetFirstInputText());
        Touch(p->GetSecondInputText());
    }
    for (const CExcelRecordCOLINFO* p : sheet.GetColInfoList())
        g_sink += static_cast<size_t>(p->GetWidthPixels());
    for (const CExcelRecordROW* p : sheet.GetRowList())
        g_sink += p->GetHeightPoints() + p->GetXFIndex();
    // The blank and quick-tip lists are only counted; none of their getters is called.
    g_sink += sheet.GetBlankList().GetCount() + sheet.GetQuickTipList().GetCount();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The input file goes when this input is done (declared first, so it outlives the readers).
    struct RemoveInput {
        ~RemoveInput()
        {
            std::error_code ec;
            std::filesystem::remove(InputPath(), ec);
        }
    } removeInput;
    {
        std::ofstream f(InputPath(), std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // The substream layout is built by hand instead of by the BOF scan, so the sheet loop runs
    // even on inputs the scan would reject.
    CExcelData excel;
    excel.SetSourcePath(InputPath());
    // Offset 0 is entered as the globals BOF.
    excel.m_pBOFList->Add(CExcelBOFRecord(kBOFTypeWorkbookGlobals, 0));
    auto* book = new CExcelWorkBook();
    excel.m_pWorkBooks->Add(book);
    // This first sheet gets no SetStreamStart call, unlike the sheets found by the search below.
    auto* first = new CExcelWorkSheet();
    book->GetWorkSheetList().Add(first);
    // The search starts at 1 because offset 0 already has a sheet, and i + 8 <= size keeps data[i
    // + 7] inside the input. Bytes i to i+1 and i+6 to i+7 are matched as the worksheet BOF's
    // record id and substream type. The four bytes between them are not checked, so a match can
    // sit anywhere, even inside another record's body.
    for (size_t i = 1; i + 8 <= size; ++i) {
        if (data[i] == 0x09 && data[i + 1] == 0x08 && data[i + 6] == 0x10 && data[i + 7] == 0x00) {
            // Each match goes both into the BOF list and into a new sheet that starts at the match
            // offset. Sheets are therefore added in increasing offset order.
            excel.m_pBOFList->Add(CExcelBOFRecord(kBOFTypeWorksheet, static_cast<uint32_t>(i)));
            auto* sheet = new CExcelWorkSheet();
            sheet->SetStreamStart(static_cast<uint32_t>(i));
            book->GetWorkSheetList().Add(sheet);
        }
    }
    // The parser is given the path CExcelData reports should be opened, together with the
    // hand-built model.
    CExcelWorkSheetParser parser(excel.GetPathToOpen(), &excel);
    parser.ParseAll();
    // Read-back runs after the whole parse, so every sheet is seen as the parser left it.
    for (CExcelWorkSheet* sheet = book->GetWorkSheetList().GetHead(); sheet != nullptr; sheet = sheet->next)
        ReadBack(*book, *sheet);
    return 0;
}
