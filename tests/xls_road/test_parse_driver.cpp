// The parse driver and the parse thread: the road chosen by the extension, the working copy
// of the workbook stream, the fallback to the source file, the messages, and the flags and
// event of the parse thread.
#include <gtest/gtest.h>

#include <cwctype>
#include <memory>

#include "engine/biff/CExcelWorkBook.h"
#include "engine/biff/CExcelWorkSheet.h"
#include "engine/biff/CExcelWorkSheetList.h"
#include "engine/biff/CTList.h"
#include "engine/biff/Utf16Text.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/CFileAttributeInfo.h"
#include "engine/pipeline/CFileParseOpManager.h"
#include "engine/pipeline/CFileParsingManager.h"
#include "engine/pipeline/ProcessStatus.h"
#include "engine/pipeline/SourceFileCheck.h"
#include "platform/system/VxSystem.h"
#include "platform/ui/UiBridge.h"
#include "tests/biff/BiffBuilder.h"
#include "tests/xls_road/XlsGenerator.h"

namespace {

// Records each message text and answers Ok, so a prompt raised during a parse never waits on a
// user; the tests compare these texts with exact sentences.
class MessageRecorder : public IVxMessageSink {
public:
    VxAnswer Show(const std::wstring& text, const std::wstring&, VxButtons) override
    {
        texts.push_back(text);
        return VxAnswer::Ok;
    }
    std::vector<std::wstring> texts;
};

// Passes the bytes through unchanged as one raw block, so the file on disk holds exactly these
// bytes with no records added around them.
void WriteBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes)
{
    biff::BiffBuilder b;
    b.Raw(bytes);
    b.WriteTo(p);
}

// Two sheets named First and Second; every test that parses this book expects a sheet count of 2.
xlsgen::Book SmallBook()
{
    xlsgen::Book book;
    book.sheets.push_back(xlsgen::MakeSheet(L"First", 20, 10, 1));
    book.sheets.push_back(xlsgen::MakeSheet(L"Second", 20, 10, 2));
    return book;
}

uint32_t SheetCount(const CExcelData& data)
{
    uint32_t n = 0;
    // Sums over every workbook in the list, so a source that yields more than one workbook counts
    // all their sheets.
    for (const CExcelWorkBook* b : *data.m_pWorkBooks) n += b->GetWorkSheetList().GetCount();
    return n;
}

class DriverTest : public ::testing::Test {
protected:
    // The cancel flag and the status counters are process-wide and outlive a test, so each test
    // starts with them cleared and with messages routed to its own recorder.
    void SetUp() override
    {
        g_bParseCancelRequested = false;
        g_ProcessStatus.ResetCounters();
        VxSetMessageSink(&messages);
    }
    void TearDown() override
    {
        // The sink is detached before the fixture's recorder is destroyed, so no later message
        // reaches a dead object.
        VxSetMessageSink(nullptr);
        g_bParseCancelRequested = false;
    }
    biff::TempDir dir;
    MessageRecorder messages;
};

}  // namespace

// The parse signals its end just before its running flag drops.
static bool RunningFlagDrops()
{
    // The finish event fires before the running flag drops, so callers wait on the event first and
    // then poll here: up to 5000 checks at 1 ms, about five seconds.
    for (int i = 0; i < 5000 && g_bParseRunning.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !g_bParseRunning.load();
}

TEST_F(DriverTest, RoadIsChosenByTheExtension)
{
    const struct {
        const char* name;
        int kind;
    } cases[] = {{"BOOK.XLS", 1}, {"book.xls", 1}, {"book.Xls", 1}, {"book.xlsx", 0}, {"book.xlsb", 0},
                 {"book", 0},     {"a.xls/book", 0}, {"book.xls.xlsx", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CExcelData data;
        data.SetSourcePath(dir / c.name);
        CFileAttributeInfo info;
        // The check returns 1 for every case here, so the kind, not the return value, tells the
        // roads apart.
        EXPECT_EQ(CFileParseOpManager(&data).CheckFileType(info), 1);
        EXPECT_EQ(info.m_nFileKind, c.kind);
    }
}

TEST_F(DriverTest, CompoundFileIsReadThroughAWorkingCopy)
{
    xlsgen::Book book = SmallBook();
    // Wrapping the BIFF stream in a compound file is what makes the road take a working copy; the
    // plain stream in the next test gets none.
    WriteBytes(dir / "book.xls", xlsgen::WrapInCompoundFile(xlsgen::Build(book), {9, true}));
    std::filesystem::path copy;
    {
        CExcelData data;
        data.SetSourcePath(dir / "book.xls");
        ASSERT_TRUE(RunParse(&data));
        copy = data.GetWorkingCopyPath();
        ASSERT_FALSE(copy.empty());
        EXPECT_TRUE(std::filesystem::exists(copy));
        EXPECT_EQ(copy.parent_path(), VxPrivateTempFolder());
        const std::wstring name = copy.filename().wstring();
        // 8+1+4+1+4+1+16+4 = 39 characters in all, the last four being ".tmp".
        EXPECT_EQ(name.size(), 8 + 1 + 4 + 1 + 4 + 1 + 16 + 4u) << copy;
        EXPECT_TRUE(name.ends_with(L".tmp"));
        // The name must hold no uppercase letter anywhere.
        for (wchar_t c : name) EXPECT_FALSE(std::iswupper(static_cast<wint_t>(c))) << copy;
        // The parse opens the copy, not the source.
        EXPECT_EQ(data.GetPathToOpen(), copy);
        EXPECT_EQ(SheetCount(data), 2u);
        EXPECT_EQ(g_ProcessStatus.m_nSheets.load(), 2u);
    }
    EXPECT_FALSE(std::filesystem::exists(copy)) << "the working copy goes with the repair data";
}

TEST_F(DriverTest, PlainBiffFileIsScannedDirectly)
{
    xlsgen::Book book = SmallBook();
    WriteBytes(dir / "plain.xls", xlsgen::Build(book));
    CExcelData data;
    data.SetSourcePath(dir / "plain.xls");
    ASSERT_TRUE(RunParse(&data));
    EXPECT_TRUE(data.GetWorkingCopyPath().empty());
    EXPECT_EQ(SheetCount(data), 2u);
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(DriverTest, FailuresAndTheirMessages)
{
    {
        SCOPED_TRACE("empty source path");
        CExcelData data;
        // Calling ParseXls directly with no source path set returns 0 and shows exactly one
        // message.
        EXPECT_EQ(CFileParseOpManager(&data).ParseXls(), 0);
        EXPECT_EQ(messages.texts, std::vector<std::wstring>{L"Invalid source file path"});
    }
    messages.texts.clear();
    {
        SCOPED_TRACE("missing file: named before anything reads it");
        CExcelData data;
        data.SetSourcePath(dir / "missing.xls");
        EXPECT_FALSE(RunParse(&data));
        const std::wstring text = L"The file '" + (dir / "missing.xls").wstring() + L"' does not exist.";
        // The missing file is named by its full path, and the same text is kept in
        // m_strParseFailure.
        EXPECT_EQ(messages.texts, std::vector<std::wstring>{text});
        EXPECT_EQ(data.m_strParseFailure, text);
    }
    {
        SCOPED_TRACE("no data");
        // A null data pointer fails without any message check.
        EXPECT_FALSE(RunParse(nullptr));
    }
    // Sources without any BIFF8 substream fail with a message that says so (and names an
    // older BIFF version it recognises, or what else the file is) instead of passing for an
    // empty workbook.
    const std::wstring notBiff8 = L"is not an Excel 97-2003 workbook (BIFF8); it cannot be repaired here.";
    // Builds a stream whose first record carries the given id, declared length and version, padded
    // with zeros past its first four body bytes (length 8 gives 4 zero bytes, length 4 gives
    // none), then two fixed records.
    auto olderBof = [](uint16_t id, uint16_t length, uint16_t version) {
        biff::BiffBuilder b;
        b.RecordWithLength(id, length, biff::Body().U16(version).U16(0x0010).Fill(length > 4 ? length - 4 : 0));
        b.Record(0x0203, biff::Body().U16(0).U16(0).U16(15).Fill(8));
        b.Record(0x000A, biff::Body());
        return b.Bytes();
    };
    cfb::Builder biff5;
    biff5.AddStream(u"Book", [&] {
        biff::BiffBuilder b;
        // A first BOF with version 0x0500, a second older BOF after it, and 5000 zero bytes of
        // tail, all in a stream named "Book".
        b.RecordWithLength(0x0809, 8, biff::Body().U16(0x0500).U16(0x0005).U16(0x0DBB).U16(0x07CC));
        b.Record(0x000A, biff::Body());
        b.Raw(olderBof(0x0809, 8, 0x0500));
        b.Raw(std::vector<uint8_t>(5000, 0));
        return b.Bytes();
    }());
    // A document of another program, and an .xlsx package (its parts' names in its entry
    // headers) under an .xls name.
    cfb::Builder document;
    document.AddStream(u"WordDocument", std::vector<uint8_t>(5000, 0x20));
    // A ZIP entry header followed by the "[Content_Types].xml" part name, padded to 600 bytes, so
    // the content names an .xlsx package.
    std::vector<uint8_t> package = {'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0};
    for (char c : std::string("[Content_Types].xml")) package.push_back(static_cast<uint8_t>(c));
    package.resize(600, 0);
    std::vector<uint8_t> noise(20000);
    // Deterministic bytes with neither ZIP entries nor record structure.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const wchar_t* what;
    } notBiff8Cases[] = {
        {"biff5.xls", biff5.Build(), L"(BIFF5)"},
        {"biff4.xls", olderBof(0x0409, 6, 0), L"(BIFF4)"},
        {"biff2.xls", olderBof(0x0009, 4, 2), L"(BIFF2)"},
        // A file of no workbook, or of the other kind, gets the one sentence every road gives it.
        {"zip.xls", {'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0}, L"is a ZIP archive but not an .xlsx package; it cannot be repaired."},
        {"package.xls", package,
         L"is an .xlsx package (Excel 2007 or later): repair it under a name ending in .xlsx."},
        {"document.xls", document.Build(),
         L"is a compound document that holds no Excel 97-2003 workbook; it cannot be repaired."},
        {"noise.xls", noise,
         L"is not a workbook at all: it holds neither Excel records nor ZIP entries; it cannot be repaired."},
    };
    for (const auto& c : notBiff8Cases) {
        SCOPED_TRACE(c.name);
        messages.texts.clear();
        WriteBytes(dir / c.name, c.bytes);
        CExcelData data;
        data.SetSourcePath(dir / c.name);
        EXPECT_FALSE(RunParse(&data));
        ASSERT_EQ(messages.texts.size(), 1u);
        const std::wstring& text = messages.texts[0];
        const std::wstring named = L"The file '" + (dir / c.name).wstring() + L"' ";
        // A what that starts with '(' is a version tag: the message must begin with the name and
        // the fixed BIFF8 sentence (rfind at 0 is a prefix test) and hold the tag somewhere; any
        // other what must complete the message exactly.
        if (c.what[0] == L'(') {
            EXPECT_EQ(text.rfind(named + notBiff8, 0), 0u) << WStringToUtf8(text);
            EXPECT_NE(text.find(c.what), std::wstring::npos) << WStringToUtf8(text);
        } else {
            EXPECT_EQ(text, named + c.what);
        }
        // Each failure keeps the shown text as its parse failure too.
        EXPECT_EQ(data.m_strParseFailure, text);
    }
    {
        SCOPED_TRACE("an .xlsx source takes the package road, which is not built yet");
        WriteBytes(dir / "book.xlsx", {'P', 'K', 3, 4});
        CExcelData data;
        data.SetSourcePath(dir / "book.xlsx");
        // The four bytes are only a ZIP signature; this case checks just that the parse fails.
        EXPECT_FALSE(RunParse(&data));
    }
}

// A workbook stream named "Book" (as Excel 5.0/95 names it) that holds BIFF8 records is an
// Excel 97-2003 workbook: under an .xlsx name it is told to be one, and under .xls it is read.
TEST_F(DriverTest, ABiff8WorkbookInABookStreamIsAnXls)
{
    xlsgen::Book book = SmallBook();
    const std::vector<uint8_t> biff8 = xlsgen::Build(book);
    std::vector<uint8_t> biff5 = biff8;
    // Bytes 4 and 5 follow the record's 2-byte id and 2-byte length, so they are the first BOF's
    // version word; little-endian 0x00, 0x05 reads as 0x0500.
    biff5[4] = 0x00;
    biff5[5] = 0x05;  // the first BOF says BIFF5
    const struct {
        const char* name;
        const char16_t* stream;
        const std::vector<uint8_t>* bytes;
        const wchar_t* what;
    } cases[] = {
        {"workbook.xlsx", u"Workbook", &biff8, L"It is an Excel 97-2003 workbook (.xls): repair it under a name ending in .xls."},
        {"book.xlsx", u"Book", &biff8, L"It is an Excel 97-2003 workbook (.xls): repair it under a name ending in .xls."},
        {"biff5.xlsx", u"Book", &biff5, L"It is a compound document that holds no Excel 97-2003 workbook."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cfb::Builder b;
        b.AddStream(c.stream, *c.bytes);
        WriteBytes(dir / c.name, b.Build());
        // The description goes by content, not by stream name: BIFF8 in either "Workbook" or
        // "Book" is called an .xls workbook, while BIFF5 in "Book" is not.
        EXPECT_EQ(VxDescribeNonWorkbook(dir / c.name), c.what);
    }
    cfb::Builder b;
    b.AddStream(u"Book", biff8);
    WriteBytes(dir / "book.xls", b.Build());
    CExcelData data;
    data.SetSourcePath(dir / "book.xls");
    // The same "Book" stream under an .xls name parses with both sheets.
    EXPECT_TRUE(RunParse(&data));
    EXPECT_EQ(SheetCount(data), 2u);
}

TEST_F(DriverTest, ParseThreadReportsThroughFlagsAndEvent)
{
    xlsgen::Book book = SmallBook();
    WriteBytes(dir / "book.xls", xlsgen::WrapInCompoundFile(xlsgen::Build(book)));
    CFileParsingManager manager;
    // A zero wait succeeds because the manager's constructor already signals the event, so a wait
    // before any Start returns at once.
    EXPECT_TRUE(g_eventParseFinished.WaitFor(std::chrono::milliseconds(0))) << "the constructor signals the event";
    EXPECT_FALSE(g_bParseRunning.load());

    // A cancel left over from before does not stop the next parse.
    g_bParseCancelRequested = true;
    auto data = std::make_unique<CExcelData>();
    data->SetSourcePath(dir / "book.xls");
    EXPECT_EQ(manager.Start(data.get()), 0);
    ASSERT_TRUE(g_eventParseFinished.WaitFor(std::chrono::seconds(60)));
    EXPECT_TRUE(g_bParseSucceeded.load());
    // Checked after the event, since the flag drops only after the event fires.
    EXPECT_TRUE(RunningFlagDrops());
    EXPECT_EQ(SheetCount(*data), 2u);

    // Suspend without a running parse holds nothing.
    manager.Suspend();
    EXPECT_FALSE(g_holdParse.IsHeld());
    manager.Resume();
}

TEST_F(DriverTest, CancelWhileHeldEndsTheParseAsFailed)
{
    xlsgen::Book book = SmallBook();
    WriteBytes(dir / "book.xls", xlsgen::WrapInCompoundFile(xlsgen::Build(book)));
    CFileParsingManager manager;
    auto data = std::make_unique<CExcelData>();
    data->SetSourcePath(dir / "book.xls");
    // Hold the thread at its first check point, then stop it there, as the Stop button does.
    g_holdParse.Hold();
    manager.Start(data.get());
    while (!g_holdParse.IsWorkerWaiting()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_bParseCancelRequested = true;
    // Releasing the worker lets it see the cancel; it ends as failed, clears the cancel flag and
    // leaves no workbook behind.
    manager.Resume();
    ASSERT_TRUE(g_eventParseFinished.WaitFor(std::chrono::seconds(60)));
    EXPECT_FALSE(g_bParseSucceeded.load());
    EXPECT_FALSE(g_bParseCancelRequested.load());
    EXPECT_TRUE(RunningFlagDrops());
    EXPECT_EQ(data->m_pWorkBooks->GetCount(), 0u);
}
