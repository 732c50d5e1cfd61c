// The compound-file reader: finds and copies the workbook stream of well-formed files of
// every layout, and reports a parse error (so that the raw file is scanned instead) for
// every structure it cannot trust.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>

#include "platform/ole/InterfaceOle.h"
#include "tests/biff/BiffBuilder.h"
#include "tests/xls_road/CfbBuilder.h"

namespace {

std::vector<uint8_t> Pattern(size_t n, uint32_t seed)
{
    std::vector<uint8_t> v(n);
    std::mt19937 rng(seed);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Random bytes that begin with a BOF record header, as a workbook stream does.
std::vector<uint8_t> WorkbookLike(size_t n, uint32_t seed)
{
    std::vector<uint8_t> v = Pattern(n, seed);
    const uint8_t bof[] = {0x09, 0x08, 0x10, 0x00, 0x00, 0x06, 0x05, 0x00};
    std::copy(bof, bof + std::min(n, sizeof bof), v.begin());
    return v;
}

void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

struct OleRun {
    uint32_t parseError = 0;
    int32_t hasWorkbook = 0;
    std::vector<uint8_t> stream;
    std::wstring name;
    int32_t copyResult = -1;
    bool copyExists = false;
    std::vector<uint8_t> copy;
};

// The call order of the parse road: source, parse, error, analysis, copy.
OleRun RunOle(const std::vector<uint8_t>& file)
{
    biff::TempDir dir;
    WriteFile(dir / "src.xls", file);
    OleRun r;
    CInterfaceOle ole;
    ole.SetFileNameSrc(dir / "src.xls");
    ole.ParseFile();
    r.parseError = ole.GetParseError();
    r.hasWorkbook = ole.AnalizeFileStructureOle();
    r.name = ole.GetWorkbookStreamName();
    ole.ReadWorkbookStream(r.stream);
    r.copyResult = ole.CopyWorkbook(dir / "copy.tmp");
    r.copyExists = std::filesystem::exists(dir / "copy.tmp");
    if (r.copyExists) r.copy = ReadFile(dir / "copy.tmp");
    return r;
}

}  // namespace

TEST(OleReader, ReadsWorkbookStreamOfEveryLayout)
{
    struct Case {
        const char* what;
        size_t size;
        cfb::Options opt;
    };
    const Case cases[] = {
        {"regular stream, 512-byte sectors", 10000, {}},
        {"stream ending on a sector boundary", 8192, {}},
        {"exactly the mini-stream cutoff", 4096, {}},
        {"mini stream", 1000, {}},
        {"one byte in the mini stream", 1, {}},
        {"sectors chained backwards", 20000, {9, true}},
        {"4096-byte sectors", 50000, {12, false}},
        {"4096-byte sectors, mini stream", 3000, {12, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> data = Pattern(c.size, static_cast<uint32_t>(c.size));
        cfb::Builder b;
        b.AddStream(u"\x05SummaryInformation", Pattern(300, 1));
        b.AddStream(u"Workbook", data);
        OleRun r = RunOle(b.Build(c.opt));
        EXPECT_EQ(r.parseError, 0u);
        EXPECT_NE(r.hasWorkbook, 0);
        EXPECT_EQ(r.name, L"Workbook");
        EXPECT_EQ(r.stream, data);
        EXPECT_EQ(r.copyResult, 0);
        EXPECT_EQ(r.copy, data);
    }
}

TEST(OleReader, FollowsDifatSectorsPastTheHeader)
{
    // More than 109 allocation-table sectors: the rest are listed in DIFAT sectors.
    std::vector<uint8_t> data = Pattern(7u * 1024 * 1024 + 123, 7);
    cfb::Builder b;
    b.AddStream(u"Workbook", data);
    cfb::Layout lay;
    std::vector<uint8_t> file = b.Build({}, &lay);
    ASSERT_GT(lay.fatSectors.size(), 109u);
    ASSERT_FALSE(lay.difatSectors.empty());
    OleRun r = RunOle(file);
    EXPECT_EQ(r.parseError, 0u);
    EXPECT_TRUE(r.stream == data);
}

TEST(OleReader, ChoosesTheWorkbookStreamByName)
{
    const std::vector<uint8_t> wb = Pattern(5000, 1), book = Pattern(5000, 2), nested = Pattern(5000, 3);
    {
        SCOPED_TRACE("Book when there is no Workbook");
        cfb::Builder b;
        b.AddStream(u"Book", book);
        OleRun r = RunOle(b.Build());
        EXPECT_EQ(r.name, L"Book");
        EXPECT_EQ(r.stream, book);
    }
    {
        SCOPED_TRACE("Workbook before Book");
        cfb::Builder b;
        b.AddStream(u"Book", book);
        b.AddStream(u"Workbook", wb);
        EXPECT_EQ(RunOle(b.Build()).stream, wb);
    }
    {
        SCOPED_TRACE("names compare without case");
        cfb::Builder b;
        b.AddStream(u"WORKBOOK", wb);
        OleRun r = RunOle(b.Build());
        EXPECT_EQ(r.name, L"WORKBOOK");
        EXPECT_EQ(r.stream, wb);
    }
    {
        SCOPED_TRACE("an embedded object's workbook is not the file's");
        cfb::Builder b;
        int storage = b.AddStorage(u"MBD0001");
        b.AddStream(u"Workbook", nested, storage);
        b.AddStream(u"Workbook", wb);
        EXPECT_EQ(RunOle(b.Build()).stream, wb);
    }
    {
        SCOPED_TRACE("only an embedded workbook: none");
        cfb::Builder b;
        int storage = b.AddStorage(u"MBD0001");
        b.AddStream(u"Workbook", nested, storage);
        OleRun r = RunOle(b.Build());
        EXPECT_EQ(r.parseError, 0u);
        EXPECT_EQ(r.hasWorkbook, 0);
        EXPECT_NE(r.copyResult, 0);
        EXPECT_FALSE(r.copyExists);
    }
    {
        SCOPED_TRACE("an empty Workbook stream is no workbook");
        cfb::Builder b;
        b.AddStream(u"Workbook", {});
        b.AddStream(u"Data", Pattern(5000, 4));
        OleRun r = RunOle(b.Build());
        EXPECT_EQ(r.parseError, 0u);
        EXPECT_EQ(r.hasWorkbook, 0);
    }
}

TEST(OleReader, FindsTheWorkbookWhenTheDirectoryTreeIsBroken)
{
    // The root's child link is lost: the entry is found by its name among the entries
    // that no storage claims.
    std::vector<uint8_t> data = Pattern(6000, 9);
    cfb::Builder b;
    b.AddStream(u"Workbook", data);
    cfb::Layout lay;
    std::vector<uint8_t> file = b.Build({}, &lay);
    cfb::Put32(file, lay.SectorOffset(lay.firstDirSector) + 76, 0x12345);
    OleRun r = RunOle(file);
    EXPECT_EQ(r.parseError, 0u);
    EXPECT_EQ(r.stream, data);
}

TEST(OleReader, KeepsWhatChecksOutOfDamagedStructures)
{
    const std::vector<uint8_t> big = WorkbookLike(40000, 11), small = WorkbookLike(2000, 12);
    auto build = [&](const std::vector<uint8_t>& data, cfb::Layout& lay) {
        cfb::Builder b;
        b.AddStream(u"Workbook", data);
        return b.Build({}, &lay);
    };
    struct Case {
        const char* what;
        bool smallStream;
        std::function<void(std::vector<uint8_t>&, const cfb::Layout&)> damage;
        // 0: refused (nothing beginning as a workbook is left); else the stream must begin
        // with this many bytes of the original (the part before the damage).
        size_t keep;
    };
    const Case cases[] = {
        {"shorter than a header", false, [](auto& f, auto&) { f.resize(300); }, 0},
        {"header lost and the stream does not begin as a workbook does", false,
         [](auto& f, auto& lay) {
             std::fill(f.begin(), f.begin() + 512, 0);
             f[lay.SectorOffset(0)] = 0x00;  // the builder puts the stream first
         },
         0},
        {"truncated inside the stream", false, [](auto& f, auto&) { f.resize(f.size() / 2); }, 9000},
        {"allocation table zeroed (every chain loops on sector 0)", false,
         [](auto& f, auto& lay) { std::fill_n(f.begin() + lay.SectorOffset(lay.fatSectors[0]), 512, 0); }, 512},
        {"chain points outside the file", false,
         [](auto& f, auto& lay) { cfb::Put32(f, lay.SectorOffset(lay.fatSectors[0]) + 4 * 3, 0x00FFFFFF); }, 4 * 512},
        {"chain loops back", false,
         [](auto& f, auto& lay) { cfb::Put32(f, lay.SectorOffset(lay.fatSectors[0]) + 4 * 10, 2); }, 11 * 512},
        {"chain ends early", false,
         [](auto& f, auto& lay) { cfb::Put32(f, lay.SectorOffset(lay.fatSectors[0]) + 4 * 10, cfb::kEndOfChain); },
         11 * 512},
        {"root entry is not a root", false,
         [](auto& f, auto& lay) { f[lay.SectorOffset(lay.firstDirSector) + 66] = 2; }, 8},
        {"stream size larger than its chain", false,
         [](auto& f, auto& lay) { cfb::Put32(f, lay.SectorOffset(lay.firstDirSector) + 128 + 120, 900000); }, 40000},
        {"header lost and the directory gone", false,
         [](auto& f, auto& lay) {
             std::fill(f.begin(), f.begin() + 512, 0);
             std::fill_n(f.begin() + lay.SectorOffset(lay.firstDirSector), 512, 0);
         },
         8},
        {"header lost and the allocation table gone", false,
         [](auto& f, auto& lay) {
             std::fill(f.begin(), f.begin() + 512, 0);
             std::fill_n(f.begin() + lay.SectorOffset(lay.fatSectors[0]), 512, 0);
         },
         512},
        // A stream in the mini stream whose mini chain is lost is read from the mini stream
        // itself, from its BOF on.
        {"mini chain loops", true,
         [](auto& f, auto& lay) { cfb::Put32(f, lay.SectorOffset(lay.firstMiniFatSector) + 4 * 5, 0); }, 8},
        {"mini chain leaves the mini stream", true,
         [](auto& f, auto& lay) { cfb::Put32(f, lay.SectorOffset(lay.firstMiniFatSector) + 4 * 5, 5000); }, 8},
        {"mini allocation table outside the file", true, [](auto& f, auto&) { cfb::Put32(f, 60, 0x00FFFFFF); }, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cfb::Layout lay;
        const std::vector<uint8_t>& data = c.smallStream ? small : big;
        std::vector<uint8_t> file = build(data, lay);
        c.damage(file, lay);
        OleRun r = RunOle(file);
        if (c.keep == 0) {
            EXPECT_NE(r.parseError, 0u);
            EXPECT_EQ(r.hasWorkbook, 0);
            EXPECT_TRUE(r.stream.empty());
            EXPECT_NE(r.copyResult, 0);
            EXPECT_FALSE(r.copyExists);
            continue;
        }
        EXPECT_EQ(r.parseError, 0u);
        EXPECT_NE(r.hasWorkbook, 0);
        ASSERT_GE(r.stream.size(), c.keep);
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(c.keep), r.stream.begin()));
        EXPECT_EQ(r.copyResult, 0);
        EXPECT_EQ(r.copy, r.stream);
    }
}

TEST(OleReader, RebuildsALostHeaderFromTheDirectoryAndTable)
{
    // Without a usable header, the directory is found by its root entry and the table by
    // its pages; the stream then reads as before.
    struct Case {
        const char* what;
        size_t size;
        cfb::Options opt;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"header zeroed", 30000, {}, [](auto& f) { std::fill(f.begin(), f.begin() + 512, 0); }},
        {"header zeroed, several table pages, sectors out of order", 300000, {9, true},
         [](auto& f) { std::fill(f.begin(), f.begin() + 512, 0); }},
        {"header zeroed, 4096-byte sectors", 60000, {12, false}, [](auto& f) { std::fill(f.begin(), f.begin() + 512, 0); }},
        {"signature damaged", 30000, {}, [](auto& f) { f[3] = 0; }},
        {"unknown sector size and version", 30000, {}, [](auto& f) { f[30] = 7; f[26] = 9; }},
        {"table sectors listed outside the file", 30000, {},
         [](auto& f) { for (int k = 0; k < 109; ++k) cfb::Put32(f, 76 + 4 * k, 0x7FFFFFF0); }},
        {"directory start outside the file", 30000, {}, [](auto& f) { cfb::Put32(f, 48, 0x00FFFFFF); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> data = WorkbookLike(c.size, 31);
        cfb::Builder b;
        b.AddStream(u"Workbook", data);
        std::vector<uint8_t> file = b.Build(c.opt);
        c.damage(file);
        biff::TempDir dir;
        WriteFile(dir / "src.xls", file);
        CInterfaceOle ole;
        ole.SetFileNameSrc(dir / "src.xls");
        ole.ParseFile();
        EXPECT_EQ(ole.GetParseError(), 0u);
        // A header whose table or directory start is lost still gives its sector size; one
        // that cannot be read at all is rebuilt.
        const std::string what = c.what;
        if (what.find("outside the file") == std::string::npos) {
            EXPECT_TRUE(ole.IsHeaderRebuilt());
        }
        std::vector<uint8_t> got;
        EXPECT_TRUE(ole.ReadWorkbookStream(got));
        EXPECT_TRUE(got == data);
    }
}

// Zeroed stretches are common damage, and a file system may keep a stretch of zeros as a
// hole that is never written. Neither changes what is recovered: a lost header is rebuilt
// past megabytes of zeros, written or not, and a file that is one large hole ends as a file of
// zeros of any size does (a hole reads as zeros; the reader passes it without reading it).
TEST(OleReader, ZerosAndHolesReadAsZeros)
{
    constexpr uint64_t kMiB = uint64_t(1) << 20;
    struct Case {
        const char* what;
        unsigned shift;
        uint64_t writtenZeros;  // zeros written after the compound file
        uint64_t holeAfter;     // then a hole this long (the file's size grows, nothing is written)
        bool punchPad;          // the zero stream inside the file made a hole
    };
    const Case cases[] = {
        {"written zeros after the file", 9, 4 * kMiB, 0, false},
        {"a hole after the file", 9, 0, 4 * kMiB, false},
        {"zeros, then a hole", 9, 3 * kMiB, 5 * kMiB, false},
        {"a hole inside the file", 9, 0, 0, true},
        {"a hole inside and after the file", 9, kMiB, 6 * kMiB, true},
        {"4096-byte sectors, zeros and a hole after", 12, 2 * kMiB, 4 * kMiB, false},
        {"4096-byte sectors, a hole inside", 12, 0, kMiB, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> data = WorkbookLike(70000, 77);
        cfb::Builder b;
        b.AddStream(u"Pad", std::vector<uint8_t>(3 * kMiB, 0));
        b.AddStream(u"Workbook", data);
        cfb::Layout lay;
        std::vector<uint8_t> file = b.Build({c.shift, false}, &lay);
        std::fill(file.begin(), file.begin() + 512, 0);  // the header is lost
        file.resize(file.size() + c.writtenZeros, 0);
        biff::TempDir dir;
        const auto path = dir / "src.xls";
        WriteFile(path, file);
        const int fd = ::open(path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        if (c.punchPad) {
            // The pad stream's sectors hold zeros only: most of them become a hole.
            const uint64_t from = (lay.SectorOffset(lay.entryStart[0]) + 65535) / 65536 * 65536;
            ASSERT_EQ(::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from), 2 * kMiB), 0);
        }
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(file.size() + c.holeAfter)), 0);
        ::close(fd);
        CInterfaceOle ole;
        ole.SetFileNameSrc(path);
        ole.ParseFile();
        EXPECT_EQ(ole.GetParseError(), 0u);
        EXPECT_TRUE(ole.IsHeaderRebuilt());
        std::vector<uint8_t> got;
        EXPECT_TRUE(ole.ReadWorkbookStream(got));
        EXPECT_TRUE(got == data);
    }

    // Files of nothing but zeros end alike, whatever their size and whether written or not.
    struct Empty {
        const char* what;
        uint64_t written;
        uint64_t size;
    };
    const Empty empties[] = {
        {"8 MiB of written zeros", 8 * kMiB, 8 * kMiB},
        {"an 8 MiB hole", 0, 8 * kMiB},
        {"a 100 GiB hole", 0, uint64_t(100) << 30},
        {"a short written head, then a 100 GiB hole", 512 * 1024 + 100, uint64_t(100) << 30},
    };
    for (const Empty& e : empties) {
        SCOPED_TRACE(e.what);
        biff::TempDir dir;
        const auto path = dir / "zeros.xls";
        WriteFile(path, std::vector<uint8_t>(e.written, 0));
        if (::truncate(path.c_str(), static_cast<off_t>(e.size)) != 0) GTEST_SKIP() << "no file of that size here";
        CInterfaceOle ole;
        ole.SetFileNameSrc(path);
        EXPECT_NE(ole.ParseFile(), 0);
        EXPECT_EQ(ole.GetParseError(), static_cast<uint32_t>(eOleNotCompoundFile));
        EXPECT_EQ(ole.AnalizeFileStructureOle(), 0);
    }
}

TEST(OleReader, RebuiltTableIsTheRealOneNotTheMiniTable)
{
    // Two small streams fill the mini allocation table with long in-order chains, so that it
    // looks more like the first table page than the real page does.
    const std::vector<uint8_t> data = WorkbookLike(5000, 41);
    cfb::Builder b;
    b.AddStream(u"Workbook", data);
    b.AddStream(u"A", Pattern(4000, 42));
    b.AddStream(u"B", Pattern(4000, 43));
    std::vector<uint8_t> file = b.Build();
    std::fill(file.begin(), file.begin() + 512, 0);
    OleRun r = RunOle(file);
    EXPECT_EQ(r.parseError, 0u);
    EXPECT_EQ(r.stream, data);
}

TEST(OleReader, ToleratesDamageItDoesNotNeed)
{
    const std::vector<uint8_t> data = Pattern(30000, 21);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&, const cfb::Layout&)> damage;
    };
    const Case cases[] = {
        {"wrong sector-shift field of a version 3 file", [](auto& f, auto&) { f[30] = 0; }},
        {"wrong byte-order mark, mini shift and cutoff",
         [](auto& f, auto&) { f[28] = 0; f[32] = 9; cfb::Put32(f, 56, 123); }},
        {"allocation-table count too large", [](auto& f, auto&) { cfb::Put32(f, 44, 0x7FFFFFFF); }},
        {"allocation-table count 0", [](auto& f, auto&) { cfb::Put32(f, 44, 0); }},
        {"a DIFAT chain start that points at a data sector", [](auto& f, auto&) { cfb::Put32(f, 68, 3); }},
        {"garbage in the high half of a version 3 stream size",
         [](auto& f, auto& lay) { cfb::Put32(f, lay.SectorOffset(lay.firstDirSector) + 128 + 124, 0xDEADBEEF); }},
        {"an unused sector of the table damaged",
         [](auto& f, auto& lay) { cfb::Put32(f, lay.SectorOffset(lay.fatSectors[0]) + 4 * 120, 0x11111111); }},
        // The builder writes the table last: the cut reaches only its unused tail.
        {"the file's last bytes cut off", [](auto& f, auto&) { f.resize(f.size() - 100); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cfb::Builder b;
        b.AddStream(u"Workbook", data);
        cfb::Layout lay;
        std::vector<uint8_t> file = b.Build({}, &lay);
        c.damage(file, lay);
        OleRun r = RunOle(file);
        EXPECT_EQ(r.parseError, 0u);
        EXPECT_EQ(r.stream, data);
    }
}

TEST(OleReader, CallsOutsideTheUsualOrder)
{
    biff::TempDir dir;
    {
        CInterfaceOle ole;  // never given a source
        ole.ParseFile();
        EXPECT_NE(ole.GetParseError(), 0u);
        EXPECT_EQ(ole.AnalizeFileStructureOle(), 0);
    }
    {
        CInterfaceOle ole;  // copy before parse
        ole.SetFileNameSrc(dir / "missing.xls");
        EXPECT_NE(ole.CopyWorkbook(dir / "x.tmp"), 0);
        ole.ParseFile();
        EXPECT_NE(ole.GetParseError(), 0u);
        EXPECT_FALSE(std::filesystem::exists(dir / "x.tmp"));
    }
    {
        CInterfaceOle ole;  // a folder is not a file
        ole.SetFileNameSrc(dir.Path());
        ole.ParseFile();
        EXPECT_NE(ole.GetParseError(), 0u);
    }
    {
        // The copy never replaces an existing file.
        cfb::Builder b;
        b.AddStream(u"Workbook", Pattern(5000, 5));
        WriteFile(dir / "src.xls", b.Build());
        WriteFile(dir / "taken.tmp", {1, 2, 3});
        CInterfaceOle ole;
        ole.SetFileNameSrc(dir / "src.xls");
        ole.ParseFile();
        EXPECT_NE(ole.CopyWorkbook(dir / "taken.tmp"), 0);
        EXPECT_EQ(ReadFile(dir / "taken.tmp"), (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_NE(ole.CopyWorkbook(dir / "no_such_folder" / "x.tmp"), 0);
    }
}
