// The BOF scan: which offsets are candidates, which BOFs make entries, where substreams
// end, the workbooks made from the list and the sheets handed out by position.
#include <gtest/gtest.h>

#include <memory>

#include "engine/biff/CExcelBOFRecordList.h"
#include "engine/biff/CExcelProcessData.h"
#include "engine/biff/CExcelScanFile.h"
#include "engine/biff/CExcelWorkBook.h"
#include "engine/biff/CExcelWorkSheet.h"
#include "engine/biff/CTList.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/ProcessStatus.h"
#include "platform/ui/UiBridge.h"
#include "tests/biff/BiffBuilder.h"

using biff::BiffBuilder;

namespace {

struct Entry {
    std::wstring type;
    uint32_t start;
    uint32_t end;
    bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Entry& e)
{
    return os << (e.type == kBOFTypeWorksheet ? "Worksheet" : "Globals") << "[" << e.start << "," << e.end << ")";
}

const std::wstring G = kBOFTypeWorkbookGlobals;
const std::wstring W = kBOFTypeWorksheet;

// A BIFF8 BOF record (20 bytes) of the given substream type and length field.
std::vector<uint8_t> BofBytes(uint16_t type, uint16_t length = 16, uint16_t version = 0x0600)
{
    BiffBuilder b;
    b.RecordWithLength(0x0809, length, biff::Body().U16(version).U16(type).Fill(12));
    return b.Bytes();
}

// A file of n zero bytes with BOF records placed at the given offsets.
std::vector<uint8_t> FileWith(size_t n, const std::vector<std::pair<size_t, std::vector<uint8_t>>>& at)
{
    std::vector<uint8_t> f(n, 0);
    for (const auto& [off, bytes] : at)
        for (size_t i = 0; i < bytes.size() && off + i < n; ++i) f[off + i] = bytes[i];
    return f;
}

class MessageRecorder : public IVxMessageSink {
public:
    VxAnswer Show(const std::wstring& text, const std::wstring&, VxButtons) override
    {
        texts.push_back(text);
        return VxAnswer::Ok;
    }
    std::vector<std::wstring> texts;
};

class ScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_bParseCancelRequested = false;
        g_ProcessStatus.ResetCounters();
        VxSetMessageSink(&messages);
    }
    void TearDown() override
    {
        VxSetMessageSink(nullptr);
        g_bParseCancelRequested = false;
    }

    // Scans the bytes as a file; returns ScanFile's result.
    bool Scan(const std::vector<uint8_t>& bytes)
    {
        std::filesystem::path p = dir / "scan.bin";
        BiffBuilder b;
        b.Raw(bytes);
        b.WriteTo(p);
        data = std::make_unique<CExcelData>();
        data->SetSourcePath(p);
        return CExcelScanFile(p).ScanFile(data.get());
    }

    std::vector<Entry> Entries() const
    {
        std::vector<Entry> out;
        for (const CExcelBOFRecord* p = data->m_pBOFList->GetHead(); p; p = p->next)
            out.push_back({p->m_strType, p->m_nStart, p->m_nEnd});
        return out;
    }

    biff::TempDir dir;
    MessageRecorder messages;
    std::unique_ptr<CExcelData> data;
};

}  // namespace

TEST_F(ScanTest, EveryOffsetWhereAHeaderFitsIsACandidate)
{
    // Small files and the file's last bytes are scanned too.
    struct Case {
        const char* what;
        size_t size;
        size_t at;
        bool found;
    };
    const Case cases[] = {
        {"513-byte file", 513, 100, true},
        {"in the last 513 bytes", 4000, 3700, true},
        {"header ends at the last byte", 4000, 3992, true},
        {"header cut by the end of the file", 4000, 3993, false},
        {"8-byte file that is one BOF header", 8, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Scan(FileWith(c.size, {{c.at, BofBytes(0x0010)}})));
        const uint32_t L = static_cast<uint32_t>(c.size), at = static_cast<uint32_t>(c.at);
        if (c.found) {
            std::vector<Entry> want = {{G, 0, at}, {W, at, L}};
            if (at == 0) want = {{G, 0, 0}, {W, 0, L}};
            EXPECT_EQ(Entries(), want);
        } else {
            EXPECT_EQ(Entries(), (std::vector<Entry>{{G, 0, L}}));
        }
    }
}

TEST_F(ScanTest, HeadersAcrossReadBlocksAreFound)
{
    // The scan reads in 1 MiB blocks: headers that straddle a block edge are seen whole.
    const size_t block = 1u << 20;
    std::vector<std::pair<size_t, std::vector<uint8_t>>> at;
    std::vector<Entry> want = {{G, 0, 0}};
    const size_t offsets[] = {block - 20, block - 7, block + 3, 2 * block - 1, 2 * block + 40};
    for (size_t off : offsets) at.push_back({off, {0x09, 0x08, 0x10, 0x00, 0x00, 0x06, 0x10, 0x00}});
    ASSERT_TRUE(Scan(FileWith(3 * block, at)));
    std::vector<Entry> got = Entries();
    ASSERT_EQ(got.size(), 6u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(got[i + 1].start, offsets[i]);
        EXPECT_EQ(got[i + 1].end, i + 1 < 5 ? offsets[i + 1] : 3 * block);
    }
    EXPECT_EQ(g_ProcessStatus.m_nSheets.load(), 5u);
}

TEST_F(ScanTest, WhichBofsMakeEntries)
{
    // A 16-byte BOF makes an entry whatever its version word; an 8-byte one only with the
    // BIFF8 version (a BIFF5 BOF makes none). A chart, a macro sheet and a module make no
    // entry.
    std::vector<uint8_t> f = FileWith(5000, {{100, BofBytes(0x0005, 16, 0x1234)},
                                             {250, BofBytes(0x0010, 8, 0x0600)},
                                             {400, BofBytes(0x0010, 8, 0x0500)},
                                             {700, BofBytes(0x0020)},
                                             {1000, BofBytes(0x0040)},
                                             {1300, BofBytes(0x0006)},
                                             {1600, BofBytes(0x0010, 16, 0)}});
    ASSERT_TRUE(Scan(f));
    EXPECT_EQ(Entries(), (std::vector<Entry>{{G, 100, 250}, {W, 250, 1600}, {W, 1600, 5000}}));
    EXPECT_EQ(g_ProcessStatus.m_nSheets.load(), 2u);
}

TEST_F(ScanTest, WorksheetBeforeAnyGlobalsGetsAGlobalsEntryAtZero)
{
    ASSERT_TRUE(Scan(FileWith(3000, {{1000, BofBytes(0x0010)}, {2000, BofBytes(0x0005)}})));
    EXPECT_EQ(Entries(), (std::vector<Entry>{{G, 0, 1000}, {W, 1000, 2000}, {G, 2000, 3000}}));
}

TEST_F(ScanTest, NoBofOrEmptyFileIsOneGlobalsSubstream)
{
    ASSERT_TRUE(Scan(FileWith(2000, {})));
    EXPECT_EQ(Entries(), (std::vector<Entry>{{G, 0, 2000}}));
    ASSERT_TRUE(Scan({}));
    EXPECT_EQ(Entries(), (std::vector<Entry>{{G, 0, 0}}));
}

TEST_F(ScanTest, WorkbooksAndSheetsByPosition)
{
    // Two workbooks with two worksheets each.
    std::vector<uint8_t> f = FileWith(6000, {{0, BofBytes(5)},
                                             {1000, BofBytes(0x10)},
                                             {2000, BofBytes(0x10)},
                                             {3000, BofBytes(5)},
                                             {4000, BofBytes(0x10)},
                                             {5000, BofBytes(0x10)}});
    ASSERT_TRUE(Scan(f));
    EXPECT_EQ(g_ProcessStatus.m_nSheets.load(), 4u);

    CExcelProcessData().CreateWorkBooks(data.get());
    ASSERT_EQ(data->m_pWorkBooks->GetCount(), 2u);
    EXPECT_EQ(data->m_pWorkBooks->GetAt(0)->GetStreamStart(), 0u);
    EXPECT_EQ(data->m_pWorkBooks->GetAt(0)->GetStreamEnd(), 1000u);
    EXPECT_EQ(data->m_pWorkBooks->GetAt(1)->GetStreamStart(), 3000u);
    EXPECT_EQ(data->m_pWorkBooks->GetAt(1)->GetStreamEnd(), 4000u);

    const CExcelBOFRecordList& list = *data->m_pBOFList;
    std::unique_ptr<CExcelWorkSheet> s(list.GetWorkSheet(1, 1));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->GetName(), L"unknown3");
    EXPECT_EQ(s->GetStreamStart(), 5000u);
    EXPECT_EQ(s->GetStreamEnd(), 6000u);
    s.reset(list.GetWorkSheet(0, 0));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->GetName(), L"unknown0");
    EXPECT_EQ(s->GetStreamStart(), 1000u);
    EXPECT_EQ(std::unique_ptr<CExcelWorkSheet>(list.GetWorkSheet(2, 1)), nullptr);
    EXPECT_EQ(std::unique_ptr<CExcelWorkSheet>(list.GetWorkSheet(0, 2)), nullptr);
}

TEST_F(ScanTest, WorksheetsBeforeTheFirstWorkbookBelongToNone)
{
    // A list built by hand: the scan itself never makes one like it.
    CExcelBOFRecordList list;
    list.Add(CExcelBOFRecord(W, 10, 20));
    list.Add(CExcelBOFRecord(G, 20, 30));
    list.Add(CExcelBOFRecord(W, 30, 40));
    std::unique_ptr<CExcelWorkSheet> s(list.GetWorkSheet(0, 0));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->GetStreamStart(), 30u);
    EXPECT_EQ(s->GetName(), L"unknown1");  // the earlier worksheet entry is counted
    EXPECT_EQ(std::unique_ptr<CExcelWorkSheet>(list.GetWorkSheet(1, 0)), nullptr);
    // Entries added after a lookup are seen by the next one.
    list.Add(CExcelBOFRecord(W, 40, 50));
    s.reset(list.GetWorkSheet(1, 0));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->GetStreamStart(), 40u);
}

TEST_F(ScanTest, FileThatCannotBeOpenedIsReportedThroughTheMessageInterface)
{
    data = std::make_unique<CExcelData>();
    CExcelScanFile missing(dir / "missing.xls");
    EXPECT_FALSE(missing.ScanFile(data.get()));
    EXPECT_FALSE(missing.SetSubstreamEnds(data.get()));
    EXPECT_FALSE(CExcelScanFile(dir.Path()).ScanFile(data.get()));  // a folder
    EXPECT_EQ(data->m_pBOFList->GetCount(), 0u);
    EXPECT_EQ(messages.texts, (std::vector<std::wstring>{L"error code 0x01 : Fail to open source file",
                                                         L"error code 0x02 : Fail to open source file",
                                                         L"error code 0x01 : Fail to open source file"}));
}

TEST_F(ScanTest, CancelledScanReturnsFalse)
{
    g_bParseCancelRequested = true;
    EXPECT_FALSE(Scan(FileWith(3000, {{1000, BofBytes(0x10)}})));
    EXPECT_EQ(data->m_pBOFList->GetCount(), 0u);
}

TEST_F(ScanTest, ProgressBarGetsHalfTheFileLength)
{
    struct Bar : IVxProgressBar {
        void SetRange32(int lo, int hi) override { ranges.push_back({lo, hi}); }
        void SetPos(int p) override { positions.push_back(p); }
        std::vector<std::pair<int, int>> ranges;
        std::vector<int> positions;
    } bar;
    std::filesystem::path p = dir / "p.bin";
    BiffBuilder b;
    b.Raw(FileWith(3000, {{1000, BofBytes(0x10)}}));
    b.WriteTo(p);
    data = std::make_unique<CExcelData>();
    data->m_pParseProgress = &bar;
    ASSERT_TRUE(CExcelScanFile(p).ScanFile(data.get()));
    ASSERT_GE(bar.ranges.size(), 1u);
    EXPECT_EQ(bar.ranges[0], (std::pair<int, int>{0, 1500}));
    EXPECT_EQ(bar.positions.back(), 3000);  // the end pass: length minus the first start
    EXPECT_EQ(g_nParseProgress.load(), 3000u);
}
