// The .xls road end to end on workbooks of known content: every cell and counter comes
// back, in a compound file or as a plain stream; damaged copies give back every cell that
// lies before the damage; the corpus, the hostile set and damaged copies of the corpus never
// crash the road.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "engine/pipeline/ProcessStatus.h"
#include "platform/ui/UiBridge.h"
#include "tests/xls_road/XlsRoadTestUtil.h"

using namespace xlsroad;

namespace {

class XlsRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_bParseCancelRequested = false;
        VxSetMessageSink(&silent);
    }
    void TearDown() override { VxSetMessageSink(nullptr); }

    static xlsgen::Book ThreeSheets()
    {
        xlsgen::Book book;
        book.sheets.push_back(xlsgen::MakeSheet(L"Numbers", 60, 20, 11));
        book.sheets.push_back(xlsgen::MakeSheet(L"Texte \u00e4\u00f6\u00fc", 60, 20, 12));
        book.sheets.push_back(xlsgen::MakeSheet(L"\u8868\u4e09", 60, 20, 13));
        return book;
    }

    biff::TempDir dir;
    SilentSink silent;
};

uint32_t Count(const xlsgen::Book& book, const std::function<bool(const xlsgen::Cell&)>& pred)
{
    uint32_t n = 0;
    for (const auto& s : book.sheets)
        for (const auto& c : s.cells) n += pred(c) ? 1 : 0;
    return n;
}

}  // namespace

TEST_F(XlsRoad, EveryCellAndCounterComesBack)
{
    xlsgen::Book book = ThreeSheets();
    const std::vector<uint8_t> stream = xlsgen::Build(book);
    ASSERT_GT(stream.size(), 3u * 8224) << "the string table must need CONTINUE records";
    const std::multiset<std::string> want = ExpectedLines(book);

    struct Variant {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Variant variants[] = {
        {"compound file", xlsgen::WrapInCompoundFile(stream)},
        {"compound file, sectors out of order", xlsgen::WrapInCompoundFile(stream, {9, true})},
        {"compound file, 4096-byte sectors", xlsgen::WrapInCompoundFile(stream, {12, false})},
        {"plain stream", stream},
        {"compound file, BOF records of 8 bytes", [] {
             xlsgen::Book shortBofs = ThreeSheets();
             shortBofs.shortBofs = true;
             return xlsgen::WrapInCompoundFile(xlsgen::Build(shortBofs), {9, true});
         }()},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.what);
        XlsDumpResult r = DumpBytes(dir, v.bytes);
        EXPECT_TRUE(r.parsed);
        ASSERT_EQ(r.sheetNames.size(), 3u);
        EXPECT_EQ(r.sheetNames[0], L"Numbers");
        EXPECT_EQ(r.sheetNames[1], L"Texte \u00e4\u00f6\u00fc");
        EXPECT_EQ(r.sheetNames[2], L"\u8868\u4e09");
        EXPECT_EQ(Difference(Lines(r), want), "");
        EXPECT_EQ(r.counters[0], book.sstTotal);
        EXPECT_EQ(r.counters[1], Count(book, [](const xlsgen::Cell& c) { return c.formula; }));
        EXPECT_EQ(r.counters[2], Count(book, [](const xlsgen::Cell& c) { return c.kind == 'N' && !c.formula; }));
        EXPECT_EQ(r.counters[3], 0u);
        EXPECT_EQ(r.counters[4], 3u);
        EXPECT_EQ(r.counters[5], 0u);
        EXPECT_EQ(r.counters[6], 0u);
    }
}

// Texts longer than one record holds go on in CONTINUE records, each part 8-bit or 16-bit on
// its own: a formula's text result (STRING), a LABEL and a shared string come back whole.
TEST_F(XlsRoad, LongTextsComeBackWhole)
{
    std::wstring digits;
    for (size_t i = 0; i < 24732; ++i) digits += static_cast<wchar_t>(L'0' + i % 10);
    // 8-bit, then 16-bit characters from the second record on, then 8-bit again.
    std::wstring mixed = std::wstring(9000, L'a') + std::wstring(5000, L'\u0416') + std::wstring(12000, L'z') + L"end";
    const std::wstring medium(10298, L'm');
    for (const bool labels : {false, true}) {
        SCOPED_TRACE(labels ? "LABEL records" : "shared strings");
        xlsgen::Book book;
        book.labels = labels;
        xlsgen::Sheet sheet;
        sheet.name = L"Long";
        sheet.cells.push_back(xlsgen::TextCell(0, 0, digits, true));
        sheet.cells.push_back(xlsgen::TextCell(0, 1, mixed, true));
        sheet.cells.push_back(xlsgen::TextCell(1, 0, medium));
        sheet.cells.push_back(xlsgen::TextCell(1, 1, mixed));
        sheet.cells.push_back(xlsgen::TextCell(2, 0, L"after"));
        book.sheets.push_back(sheet);
        const std::vector<uint8_t> stream = xlsgen::Build(book);
        const XlsDumpResult r = DumpBytes(dir, xlsgen::WrapInCompoundFile(stream));
        EXPECT_TRUE(r.parsed);
        EXPECT_EQ(Difference(Lines(r), ExpectedLines(book)), "");
    }
}

// An intact workbook whose text holds the bytes of a worksheet BOF and of a NUMBER record (in
// a LABEL record, or in a shared string): the raw BOF scan finds them, but they lie inside a
// record the stream's own record chain walks over, so they start no sheet, and the text and
// every cell after it stay as they are. (The text is one of 16-bit characters, none of them
// zero, which the shared strings' reader would take for damage.)
TEST_F(XlsRoad, BofBytesInsideATextStartNoSheet)
{
    std::wstring inner = L"before";
    for (uint16_t u : {0x0809, 0x0010, 0x0600, 0x0010, 0x0DBB, 0x07CC, 0x00C1, 0x0001, 0x0406, 0x0101,  // a worksheet BOF
                       0x0203, 0x000E, 0x0005, 0x0001, 0x000F, 0xFAAD, 0x6D5C, 0x4A45, 0x4093})  // NUMBER 1234.5678 at B6
        inner += static_cast<wchar_t>(u);
    inner += L"after";
    for (const bool labels : {true, false}) {
        SCOPED_TRACE(labels ? "in a LABEL" : "in a shared string");
        xlsgen::Book book;
        book.labels = labels;
        xlsgen::Sheet sheet = xlsgen::MakeSheet(L"Data", 6, 4, 21);
        sheet.cells.push_back(xlsgen::TextCell(7, 0, inner));
        xlsgen::Cell c;
        c.row = 8;
        c.number = 7;
        sheet.cells.push_back(c);
        book.sheets.push_back(sheet);
        book.sheets.push_back(xlsgen::MakeSheet(L"Next", 4, 3, 22));
        const std::vector<uint8_t> stream = xlsgen::Build(book);
        for (const auto& bytes : {xlsgen::WrapInCompoundFile(stream), stream}) {
            const XlsDumpResult r = DumpBytes(dir, bytes);
            EXPECT_TRUE(r.parsed);
            EXPECT_EQ(r.sheetNames, (std::vector<std::wstring>{L"Data", L"Next"}));
            EXPECT_EQ(Difference(Lines(r), ExpectedLines(book)), "");
        }
    }
}

TEST_F(XlsRoad, SmallWorkbookInTheMiniStream)
{
    xlsgen::Book book;
    book.sheets.push_back(xlsgen::MakeSheet(L"Tiny", 5, 4, 3));
    const std::vector<uint8_t> stream = xlsgen::Build(book);
    ASSERT_LT(stream.size(), 4096u);
    XlsDumpResult r = DumpBytes(dir, xlsgen::WrapInCompoundFile(stream));
    EXPECT_EQ(Difference(Lines(r), ExpectedLines(book)), "");
}

TEST_F(XlsRoad, DamagedCopiesGiveBackTheCellsBeforeTheDamage)
{
    xlsgen::Book book = ThreeSheets();
    cfb::Layout lay;
    const std::vector<uint8_t> file = xlsgen::WrapInCompoundFile(xlsgen::Build(book), {}, &lay);
    // The stream's first sector is sector 0: stream offset o lies at file offset o + 512.
    const uint32_t base = lay.sectorSize;
    const xlsgen::Sheet& second = book.sheets[1];
    const uint32_t middleOfSecond = base + (second.bofOffset + second.eofEnd) / 2;
    const uint32_t blockInSecond = (middleOfSecond / 512) * 512;

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        uint32_t firstDamagedByte;  // file offset; cells ending before it must come back
    };
    const uint32_t all = UINT32_MAX;
    const Case cases[] = {
        {"truncated in the second sheet", [&](auto& f) { f.resize(middleOfSecond); }, middleOfSecond},
        {"header zeroed", [](auto& f) { std::fill_n(f.begin(), 512, 0); }, all},
        {"a block zeroed in the second sheet", [&](auto& f) { std::fill_n(f.begin() + blockInSecond, 512, 0); },
         blockInSecond},
        {"bytes flipped in the second sheet",
         [&](auto& f) { for (int k = 0; k < 64; ++k) f[middleOfSecond + k] ^= 0xA5; }, middleOfSecond},
        {"allocation table smashed",
         [&](auto& f) {
             std::mt19937 rng(5);
             for (uint32_t s : lay.fatSectors)
                 for (uint32_t k = 0; k < 512; ++k) f[lay.SectorOffset(s) + k] = static_cast<uint8_t>(rng());
         },
         all},
        {"directory zeroed",
         [&](auto& f) { std::fill_n(f.begin() + lay.SectorOffset(lay.firstDirSector), 512, 0); }, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> damaged = file;
        c.damage(damaged);
        XlsDumpResult r = DumpBytes(dir, damaged);
        const std::multiset<std::string> got = Lines(r);
        size_t expected = 0, missing = 0;
        for (uint32_t s = 0; s < book.sheets.size(); ++s)
            for (const xlsgen::Cell& cell : book.sheets[s].cells) {
                if (c.firstDamagedByte != all && base + cell.recordEnd > c.firstDamagedByte) continue;
                ++expected;
                if (!got.count(ExpectedLine(s, cell))) {
                    if (++missing <= 5) ADD_FAILURE() << "missing " << ExpectedLine(s, cell);
                }
            }
        EXPECT_GT(expected, 1000u);
        EXPECT_EQ(missing, 0u) << "of " << expected;
    }
}

// A sheet name may hold any character; the dump shows every control character in it escaped,
// so that a hostile name cannot drive the terminal it is printed on.
TEST_F(XlsRoad, TheDumpShowsControlCharactersOfSheetNamesEscaped)
{
    xlsgen::Book book;
    book.sheets.push_back(xlsgen::MakeSheet(L"\x1b[2J", 3, 2, 1));
    book.sheets.push_back(xlsgen::MakeSheet(L"a\tb\x07\x7f\u009b\\c", 3, 2, 2));
    const XlsDumpResult r = DumpBytes(dir, xlsgen::WrapInCompoundFile(xlsgen::Build(book)));
    ASSERT_EQ(r.sheetNames.size(), 2u);
    const std::string text = XlsDumpFormat(r);
    EXPECT_NE(text.find("# Sheet\t0\t\\x1B[2J\n"), std::string::npos) << text;
    EXPECT_NE(text.find("# Sheet\t1\ta\\tb\\x07\\x7F\\u009B\\\\c\n"), std::string::npos) << text;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        EXPECT_TRUE(u >= 0x20 || c == '\t' || c == '\n') << "a raw control character " << int(u);
    }
    EXPECT_EQ(text.find("\xC2\x9B"), std::string::npos) << "no raw C1 control character";
}
