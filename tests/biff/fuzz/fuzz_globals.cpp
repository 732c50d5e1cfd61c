// libFuzzer target: the workbook-globals record loop, the shared-string table and the
// tying of sheets to their substreams, on any bytes. The input is scanned as a file
// (BOF scan, workbooks, globals, sheets) and its whole length is also read as one
// globals substream; then every getter a reader of the globals uses is called.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

#include "engine/biff/CExcelProcessData.h"
#include "engine/biff/CExcelRecordGWBEXTERNSHEET.h"
#include "engine/biff/CExcelRecordGWBSUPBOOK.h"
#include "engine/biff/CExcelRecordPALETTE.h"
#include "engine/biff/CExcelRecordSTYLE.h"
#include "engine/biff/CExcelRecordWBFONT.h"
#include "engine/biff/CExcelRecordWBFORMAT.h"
#include "engine/biff/CExcelRecordWBXF.h"
#include "engine/biff/CExcelSSTData.h"
#include "engine/biff/CExcelSSTDataList.h"
#include "engine/biff/CExcelScanFile.h"
#include "engine/biff/CExcelScanWorkBook.h"
#include "engine/biff/CExcelWorkBook.h"
#include "engine/biff/CExcelWorkSheet.h"
#include "engine/biff/CExcelWorkSheetList.h"
#include "engine/biff/CTList.h"
#include "engine/pipeline/CExcelData.h"

// Every value read is added here, and the sink has external linkage, so the compiler cannot drop
// the getter calls as unused.
size_t g_sink = 0;

namespace {

// The file name carries the process id, so fuzzing workers that share one temporary folder each
// write their own file. The path is built once and reused for every input.
const std::filesystem::path& InputPath()
{
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vx_fuzz_globals_" + std::to_string(::getpid()) + ".bin");
    return path;
}

// Only the length is summed, which is enough to make the whole string be produced.
void Touch(const std::wstring& s) { g_sink += s.size(); }

// Walks every list the globals loop fills and calls the getters on each entry. An entry built from
// bad bytes is then read back through the same paths a reader of the globals takes.
void ReadBack(const CExcelWorkBook& book)
{
    for (const CExcelRecordWBFONT* p : book.GetFontList()) {
        Touch(p->GetName());
        g_sink += p->GetHeightPoints() + p->IsBold() + p->IsItalic() + p->IsUnderline() + p->GetColorIndex();
    }
    for (const CExcelRecordWBXF* p : book.GetXFList())
        g_sink += p->GetFontIndex() + p->GetFormatIndex() + p->GetFillPattern() + p->GetForegroundColor() +
                  p->GetLeftBorderStyle() + p->GetDiagonalBorderColor() + p->HasDiagonalUp();
    for (const CExcelRecordWBFORMAT* p : book.GetFormatList()) {
        Touch(p->GetFormatString());
        g_sink += p->GetFormatIndex();
    }
    for (const CExcelRecordSTYLE* p : book.GetStyleList())
        g_sink += p->GetBody().GetU8(0);
    for (const CExcelRecordPALETTE* p : book.GetPaletteList())
        g_sink += p->GetBody().GetU16(0);
    // Shared strings are fetched two ways, through the workbook's lookup by index and straight
    // from the list, together with each string's formatting runs.
    for (uint32_t i = 0; i < book.GetSSTList().GetCount(); ++i) {
        Touch(book.GetSharedString(i));
        const CExcelSSTData* s = book.GetSSTList().GetAt(i);
        for (const CFormatingRuns* r : s->GetRuns())
            g_sink += r->GetFontIndex();
    }
    // Indices 0 to 7 are asked for whether or not the workbook holds that many EXTERNSHEET or
    // SUPBOOK entries, so lookups past the end are reached as well.
    for (uint32_t i = 0; i < 8; ++i)
        Touch(CExcelRecordGWBEXTERNSHEET::GetSheetNameOf(&book, i));
    for (uint32_t i = 0; i < 8; ++i)
        for (const CExcelRecordGWBSUPBOOK* p : book.GetSupBookList())
            Touch(p->GetSheetName(i, &book));
    // Sheets are walked through their next links rather than by index.
    for (const CExcelWorkSheet* s = book.GetWorkSheetList().GetHead(); s != nullptr; s = s->next) {
        Touch(s->GetName());
        g_sink += s->GetStreamStart() + s->GetStreamEnd();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The input file goes when this input is done (declared first, so it outlives the readers).
    struct RemoveInput {
        ~RemoveInput()
        {
            std::error_code ec;
            // The error_code overload keeps a failed removal from throwing out of the destructor.
            std::filesystem::remove(InputPath(), ec);
        }
    } removeInput;
    {
        // The stream closes at the end of this block, so every byte is on disk before the scanner
        // opens the file.
        std::ofstream f(InputPath(), std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    {
        CExcelData repair;
        repair.SetSourcePath(InputPath());
        CExcelScanFile scan(repair.GetPathToOpen());
        // The workbooks are built and scanned only when the BOF scan reports success. A rejected
        // input leaves this pass with nothing to read back.
        if (scan.ScanFile(&repair)) {
            CExcelProcessData().CreateWorkBooks(&repair);
            scan.ScanWorkbooks(&repair);
            for (const CExcelWorkBook* book : *repair.m_pWorkBooks)
                ReadBack(*book);
        }
    }
    {
        // A second, fresh CExcelData reads the whole input as one globals substream from offset 0.
        // The record loop therefore sees the bytes even when the BOF scan rejects them. The size
        // is cut to 32 bits for the end offset.
        CExcelData repair;
        repair.SetSourcePath(InputPath());
        CExcelWorkBook book;
        CExcelScanWorkBook scanner;
        scanner.ReadGlobals(&repair, &book, 0, static_cast<uint32_t>(size));
        ReadBack(book);
    }
    return 0;
}
