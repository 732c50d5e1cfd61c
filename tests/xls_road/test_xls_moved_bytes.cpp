// Bytes moved rather than changed: a CR put before an LF or taken out of a CR LF pair by a
// text-mode transfer, a run of bytes inserted before the allocation table. Every record is
// still in the file, only shifted; the reader puts the sectors back where they were, and the
// cells come back. A repair that brings back no cell from a source that holds cell records
// fails with that reason instead of saving an empty workbook.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <tuple>

#include "engine/pipeline/ProcessStatus.h"
#include "platform/ole/CrRestorer.h"
#include "platform/ole/InterfaceOle.h"
#include "platform/ui/UiBridge.h"
#include "tests/xls_road/XlsRoadTestUtil.h"
#include "tools/xlsdamage/XlsDamage.h"
#include "tools/xlsrepair/XlsRepair.h"

using namespace xlsroad;

namespace {

class XlsMovedBytes : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_bParseCancelRequested = false;
        VxSetMessageSink(&silent);
    }
    void TearDown() override { VxSetMessageSink(nullptr); }

    biff::TempDir dir;
    SilentSink silent;
};

// The count the note gives for cells left out for the reason what ("left out: N<what>"); -1
// when the note says nothing of them.
int64_t LeftOutCount(const std::wstring& note, const wchar_t* what)
{
    const size_t say = note.find(what);
    const size_t number = say == std::wstring::npos ? std::wstring::npos : note.rfind(L"left out: ", say);
    if (number == std::wstring::npos) return -1;
    return static_cast<int64_t>(std::stoull(note.substr(number + 10, say - number - 10)));
}

// A workbook whose strings hold LF bytes and CR LF pairs (texts of one-byte characters keep
// them as they are in the stream), with cells of every kind on two sheets.
xlsgen::Book BookWithLineBreaks()
{
    xlsgen::Book book;
    book.sheets.push_back(xlsgen::MakeSheet(L"One", 60, 10, 31));
    book.sheets.push_back(xlsgen::MakeSheet(L"Two", 60, 10, 32));
    for (uint16_t r = 0; r < 20; ++r) {
        xlsgen::Cell cell;
        cell.row = static_cast<uint16_t>(60 + r);
        cell.col = 0;
        cell.kind = 'S';
        cell.text = L"first line\r\nsecond line " + std::to_wstring(r);
        book.sheets[1].cells.push_back(cell);
    }
    return book;
}

// The offset of the middle one of the file's bytes in [from, to) that equal b and, when
// before is not negative, come right after that byte.
size_t MiddleByte(const std::vector<uint8_t>& f, size_t from, size_t to, uint8_t b, int before = -1)
{
    std::vector<size_t> at;
    for (size_t i = std::max<size_t>(from, 1); i < std::min(to, f.size()); ++i)
        if (f[i] == b && (before < 0 || f[i - 1] == static_cast<uint8_t>(before))) at.push_back(i);
    return at.empty() ? f.size() : at[at.size() / 2];
}

// The bytes with the CR taken out of every CR LF pair, as a text-mode transfer does.
std::vector<uint8_t> CrOutOfEveryCrLf(const std::vector<uint8_t>& f)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < f.size(); ++i)
        if (!(f[i] == 0x0D && i + 1 < f.size() && f[i + 1] == 0x0A)) out.push_back(f[i]);
    return out;
}

// Both copies through the whole repair (written into folder), each result read back, and the
// damaged one's cells scored by sheet, row and column against the intact one's: those that
// differ, the first few of them in differing. want and got stay empty where a repair saved no
// single workbook.
struct RepairedPair {
    XlsRepairResult intactRepair, damagedRepair;
    XlsDumpResult want, got;
    size_t differ = 0;
    std::string differing;
};
RepairedPair RepairBoth(const std::filesystem::path& folder, const std::vector<uint8_t>& intact, const std::vector<uint8_t>& damaged)
{
    RepairedPair r;
    std::filesystem::create_directories(folder);
    WriteBytes(folder / "intact.xls", intact);
    WriteBytes(folder / "damaged.xls", damaged);
    r.intactRepair = XlsRepairFile(folder / "intact.xls", folder / "out");
    r.damagedRepair = XlsRepairFile(folder / "damaged.xls", folder / "out");
    if (!r.intactRepair.saved || !r.damagedRepair.saved || r.intactRepair.outputs.size() != 1 || r.damagedRepair.outputs.size() != 1)
        return r;
    r.want = XlsDumpFile(r.intactRepair.outputs[0]);
    r.got = XlsDumpFile(r.damagedRepair.outputs[0]);
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::string> wanted;
    for (const XlsDumpCell& cell : r.want.cells)
        wanted[{cell.sheet, cell.row, cell.col}] = Line(cell.sheet, cell.row, cell.col, cell.kind, cell.value);
    for (const XlsDumpCell& cell : r.got.cells) {
        const auto it = wanted.find({cell.sheet, cell.row, cell.col});
        const std::string line = Line(cell.sheet, cell.row, cell.col, cell.kind, cell.value);
        if ((it == wanted.end() || it->second != line) && r.differ++ < 3) r.differing += "\n  " + line;
    }
    return r;
}

size_t CountCrLf(const std::vector<uint8_t>& f, size_t from = 0, size_t to = SIZE_MAX)
{
    size_t n = 0;
    for (size_t i = from; i + 1 < std::min(to, f.size()); ++i) n += f[i] == 0x0D && f[i + 1] == 0x0A;
    return n;
}

// The compound file with the first page of its allocation table moved to sector at, and the
// sectors from there up to where the page was one place on (their chains, the header's fields
// and the directory's start sectors follow them): a stream that held sector at goes on in the
// sector after the page, as writers leave it where the table grew while the stream was written.
std::vector<uint8_t> TablePageMovedTo(const std::vector<uint8_t>& f, const cfb::Layout& lay, uint32_t at)
{
    const uint32_t ss = lay.sectorSize, per = ss / 4, page = lay.fatSectors.at(0);
    const uint32_t sectors = static_cast<uint32_t>(f.size() / ss) - 1;
    auto get = [](const std::vector<uint8_t>& b, size_t p) {
        return static_cast<uint32_t>(b[p] | (b[p + 1] << 8) | (b[p + 2] << 16)) | (static_cast<uint32_t>(b[p + 3]) << 24);
    };
    auto set = [](std::vector<uint8_t>& b, size_t p, uint32_t v) {
        for (int k = 0; k < 4; ++k) b[p + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    auto moved = [&](uint32_t v) -> uint32_t {
        if (v >= 0xFFFFFFFAu) return v;
        return v == page ? at : (v >= at && v < page ? v + 1 : v);
    };
    std::vector<uint32_t> fat(lay.fatSectors.size() * per);
    for (size_t k = 0; k < lay.fatSectors.size(); ++k)
        for (uint32_t j = 0; j < per; ++j) fat[k * per + j] = get(f, lay.SectorOffset(lay.fatSectors[k]) + 4 * j);
    std::vector<uint8_t> out(f.size(), 0);
    std::copy(f.begin(), f.begin() + ss, out.begin());
    for (uint32_t sct = 0; sct < sectors; ++sct)
        std::copy_n(f.begin() + static_cast<std::ptrdiff_t>(lay.SectorOffset(sct)), ss, out.begin() + static_cast<std::ptrdiff_t>(lay.SectorOffset(moved(sct))));
    std::vector<uint32_t> table(fat.size(), cfb::kFreeSect);
    for (uint32_t sct = 0; sct < sectors && sct < fat.size(); ++sct) table[moved(sct)] = moved(fat[sct]);
    for (size_t k = 0; k < lay.fatSectors.size(); ++k)
        for (uint32_t j = 0; j < per; ++j) set(out, lay.SectorOffset(moved(lay.fatSectors[k])) + 4 * j, table[k * per + j]);
    for (size_t p : {48, 60}) set(out, p, moved(get(out, p)));
    for (size_t k = 0; k < lay.fatSectors.size(); ++k) set(out, 76 + 4 * k, moved(lay.fatSectors[k]));
    // The directory's entries: the root's mini stream and each stream kept in sectors.
    for (uint32_t d = get(out, 48), hops = 0; d < sectors && hops < sectors; d = table[d], ++hops)
        for (uint32_t e = 0; e < ss / 128; ++e) {
            const size_t entry = lay.SectorOffset(d) + 128 * e;
            const uint8_t type = out[entry + 66];
            if (type == 5 || (type == 2 && get(out, entry + 120) >= 4096)) set(out, entry + 116, moved(get(out, entry + 116)));
        }
    return out;
}

}  // namespace

// The smallest moves: each costs at most the cells whose records hold the moved byte.
TEST_F(XlsMovedBytes, SmallestMovesKeepTheCells)
{
    xlsgen::Book book = BookWithLineBreaks();
    const std::vector<uint8_t> stream = xlsgen::Build(book);
    cfb::Layout lay;
    const std::vector<uint8_t> intact = xlsgen::WrapInCompoundFile(stream, {}, &lay);
    ASSERT_GE(stream.size(), 4096u);  // the stream lies in regular sectors
    ASSERT_FALSE(lay.fatSectors.empty());
    const size_t streamFrom = lay.SectorOffset(lay.entryStart[0]);
    const size_t streamTo = streamFrom + stream.size();
    const std::multiset<std::string> want = ExpectedLines(book);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t mayLose;  // cells whose records the move may cost
    };
    std::vector<Case> cases;
    {
        // One CR put before one LF in a sector of the workbook stream.
        std::vector<uint8_t> f = intact;
        const size_t lf = MiddleByte(f, streamFrom, streamTo, 0x0A);
        ASSERT_LT(lf, f.size());
        f.insert(f.begin() + static_cast<std::ptrdiff_t>(lf), 0x0D);
        cases.push_back({"one CR before one LF", f, 1});
    }
    {
        // One CR taken out of a CR LF pair of the workbook stream.
        std::vector<uint8_t> f = intact;
        const size_t lf = MiddleByte(f, streamFrom, streamTo, 0x0A, 0x0D);
        ASSERT_LT(lf, f.size());
        f.erase(f.begin() + static_cast<std::ptrdiff_t>(lf - 1));
        cases.push_back({"one CR taken out of a CR LF", f, 1});
    }
    {
        // 8 bytes inserted just before the allocation table.
        std::vector<uint8_t> f = intact;
        const size_t at = lay.SectorOffset(lay.fatSectors[0]);
        f.insert(f.begin() + static_cast<std::ptrdiff_t>(at), {0x41, 0x42, 0x43, 0x0A, 0x00, 0xFF, 0x09, 0x08});
        cases.push_back({"8 bytes before the allocation table", f, 0});
    }
    {
        // A CR before every LF of the file: undone exactly.
        std::vector<uint8_t> f;
        for (uint8_t b : intact) {
            if (b == 0x0A) f.push_back(0x0D);
            f.push_back(b);
        }
        cases.push_back({"a CR before every LF", f, 0});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const XlsDumpResult got = DumpBytes(dir, c.bytes);
        EXPECT_TRUE(got.parsed);
        const std::vector<std::string> missing = Minus(want, Lines(got));
        EXPECT_LE(missing.size(), c.mayLose) << Difference(Lines(got), want);
    }
}

// A run moved where the records around it say nothing (inside a shared-string table that
// runs over many sectors), or in a file that had a byte after its last sector (so that its
// size no longer tells how many bytes moved): the reader still finds the place of the run.
// Nothing but the run's own place is read wrong (inserted bytes that read like the ones
// before them may stand in for those), and every cell whose record or string the run did
// not touch comes back.
TEST_F(XlsMovedBytes, RunsArePlacedWhereTheyLie)
{
    xlsgen::Book book;
    book.sheets.push_back(xlsgen::MakeSheet(L"Numbers", 40, 8, 51));
    xlsgen::Sheet texts;
    texts.name = L"Texts";
    for (uint16_t r = 0; r < 400; ++r) {
        xlsgen::Cell cell;
        cell.row = r;
        cell.kind = 'S';
        cell.text = L"shared string number " + std::to_wstring(r) + L" of the table";
        texts.cells.push_back(cell);
    }
    book.sheets.push_back(texts);
    const std::vector<uint8_t> stream = xlsgen::Build(book);
    cfb::Layout lay;
    const std::vector<uint8_t> intact = xlsgen::WrapInCompoundFile(stream, {}, &lay);
    const size_t streamFrom = lay.SectorOffset(lay.entryStart[0]);
    // The shared-string table and its CONTINUE records, as stream offsets.
    size_t sstFrom = 0, sstTo = 0;
    for (size_t at = 0; at + 4 <= stream.size();) {
        const uint16_t id = static_cast<uint16_t>(stream[at] | (stream[at + 1] << 8));
        const size_t next = at + 4 + static_cast<size_t>(stream[at + 2] | (stream[at + 3] << 8));
        if (id == 0x00FC) sstFrom = at;
        if (sstFrom != 0 && id != 0x00FC && id != 0x003C) {
            sstTo = at;
            break;
        }
        at = next;
    }
    ASSERT_GT(sstTo, sstFrom + 8 * 512u);  // the table runs over many sectors
    const size_t inStrings = streamFrom + (sstFrom + sstTo) / 2 + 7;  // inside a string's characters
    const size_t inCells = streamFrom + book.sheets[0].cells[150].recordStart + 3;
    const std::vector<uint8_t> run = {0x07, 0x41, 0x0A, 0x00, 0xFC, 0x00, 0x33, 0x09, 0x08, 0x10, 0x00, 0x5A};

    struct Case {
        const char* name;
        size_t at;        // where in the intact file the run goes in or comes out
        bool inserted;
        bool extraByte;   // the intact file had a byte after its last sector
        size_t mayLose;   // the string the run lies in is used by one cell
    } cases[] = {{"12 bytes inserted inside the shared strings", inStrings, true, false, 1},
                 {"12 bytes removed inside the shared strings", inStrings, false, false, 1},
                 {"12 bytes inserted among the cells, a byte after the last sector", inCells, true, true, 0},
                 {"12 bytes removed among the cells, a byte after the last sector", inCells, false, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> f = intact;
        if (c.extraByte) f.push_back(0x0A);
        const auto at = f.begin() + static_cast<std::ptrdiff_t>(c.at);
        if (c.inserted) f.insert(at, run.begin(), run.end());
        else f.erase(at, at + static_cast<std::ptrdiff_t>(run.size()));
        WriteBytes(dir / "moved.xls", f);
        CInterfaceOle ole;
        ole.SetFileNameSrc(dir / "moved.xls");
        ASSERT_EQ(ole.ParseFile(), eOleOk);
        EXPECT_TRUE(ole.IsBytesMoved());
        std::vector<uint8_t> got;
        ASSERT_TRUE(ole.ReadWorkbookStream(got));
        ASSERT_EQ(got.size(), stream.size());
        // The stream bytes read wrong lie in the run's own place.
        const size_t lostFrom = c.at - streamFrom - (c.inserted ? run.size() : 0), lostTo = lostFrom + run.size();
        size_t wrong = 0;
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i] != stream[i] && (i < lostFrom || i >= lostTo)) ++wrong;
        EXPECT_EQ(wrong, 0u);
        // The cells whose records that place touches may be lost, and no other.
        size_t mayLose = c.mayLose;
        for (const xlsgen::Sheet& sheet : book.sheets)
            for (const xlsgen::Cell& cell : sheet.cells)
                if (cell.recordStart < lostTo && cell.recordEnd > lostFrom) ++mayLose;
        const std::vector<std::string> missing = Minus(ExpectedLines(book), Lines(DumpBytes(dir, f)));
        EXPECT_LE(missing.size(), mayLose) << ::testing::PrintToString(missing);
    }

    // Real workbooks with a run lost where, at a place tried that is not the run's, the bytes
    // read twice happen to run on as records of any length to the stream's end, or a sheet
    // more is found where the workbook lists it, while far fewer records of fixed length read
    // there than at the run's place. (Those from the shared corpus are passed over where it
    // is missing.)
    const std::filesystem::path fixtures = std::filesystem::path(VX_TEST_DATA) / "xls";
    const std::filesystem::path corpus = std::filesystem::path(VX_CORPUS) / "xls";
    struct Lost {
        const char* name;
        std::filesystem::path file;
        size_t at, count;  // the bytes taken out of the intact file
        size_t mayLose;    // cells the copy may lose
    } lost[] = {
        {"27 bytes lost in the first sheet's cells, where records run on by chance before them", fixtures / "50756.xls",
         4488, 27, 0},
        {"51 bytes lost in a sheet's cells, where records run on by chance before them", corpus / "51670.xls", 11616, 51,
         3},
        // (The run is placed at a sector boundary, and the places inside the sector before it
        // that read as well reach over two rows' records: their cells are left out.)
        {"51 bytes lost in the first sheet's cells, where a sheet more is found before them", corpus / "profiles.xls", 5608,
         51, 26}};
    for (const Lost& c : lost) {
        SCOPED_TRACE(c.name);
        if (!std::filesystem::is_regular_file(c.file)) continue;
        const std::vector<uint8_t> whole = ReadBytes(c.file);
        ASSERT_GE(whole.size(), c.at + c.count);
        std::vector<uint8_t> f = whole;
        f.erase(f.begin() + static_cast<std::ptrdiff_t>(c.at), f.begin() + static_cast<std::ptrdiff_t>(c.at + c.count));
        WriteBytes(dir / "lost.xls", f);
        CInterfaceOle ole;
        ole.SetFileNameSrc(dir / "lost.xls");
        ASSERT_EQ(ole.ParseFile(), eOleOk);
        EXPECT_TRUE(ole.IsBytesMoved());
        const std::multiset<std::string> want = Lines(DumpBytes(dir, whole, "whole.xls"));
        const std::vector<std::string> missing = Minus(want, Lines(DumpBytes(dir, f)));
        EXPECT_LE(missing.size(), c.mayLose) << ::testing::PrintToString(missing);
    }
}

// A run lost inside the shared strings, where the bytes read twice read as text, and one lost
// over cell records: the strings whose places the table's index does not hold, and the cell
// records that reach into the bytes read twice, are left out and counted in the note; no cell
// kept differs from the intact workbook's result. So too where the run was put in and its
// place is not known to the byte: the reader finds no place for it and reads the stream as it
// lies, or places it at a wrong byte, or leaves it at a sector boundary inside the stream (a
// record whose length reads right but whose bytes hold the run is followed by no record that
// can stand there, and a record that runs over that boundary is not known); and where the
// run lies inside the directory's workbook entry and the stream is pieced together from its
// records, beside a copy of the globals left in free sectors before it (read as a workbook
// of its own, it named the sheet a second time).
// So also where the lost run's place found
// lies off the true one: at a sector boundary (the records break off at the true place, where
// the record before it led them, or after a few short records read by chance), or a few bytes after
// it (a record or a string that ends just before the place found may hold the true one), or
// where places inside the sector before the boundary read as well (a record whose
// length reads right either way holds the true place), or inside the shared strings' text
// where the strings read as well a whole string's length before the true place (the strings
// between are left out up to the table's next index entry). (Those from the shared corpus
// are passed over where it is missing.)
TEST_F(XlsMovedBytes, CellsAtAMovedRunAreLeftOutNotGuessed)
{
    const std::filesystem::path fixtures = std::filesystem::path(VX_TEST_DATA) / "xls";
    const std::filesystem::path corpus = std::filesystem::path(VX_CORPUS) / "xls";
    struct Case {
        std::string name;
        std::vector<uint8_t> whole, moved;
        size_t minKept;     // cells the result keeps at least
        bool everyCounted;  // every cell the result lacks is counted in the note
    };
    std::vector<Case> cases;
    auto seeded = [&](const char* name, const std::filesystem::path& file, XlsDamageKind kind, uint32_t seed, size_t minKept,
                      bool everyCounted = true) {
        if (!std::filesystem::is_regular_file(file)) return;  // the shared corpus is missing
        const std::vector<uint8_t> whole = ReadBytes(file);
        cases.push_back({name, whole, XlsDamageApply(whole, kind, seed), minKept, everyCounted});
    };
    auto cut = [&](const char* name, const std::filesystem::path& file, size_t at, size_t count, size_t minKept,
                   bool everyCounted) {
        std::vector<uint8_t> whole = ReadBytes(file);
        ASSERT_LE(at + count, whole.size());
        std::vector<uint8_t> f = whole;
        f.erase(f.begin() + static_cast<std::ptrdiff_t>(at), f.begin() + static_cast<std::ptrdiff_t>(at + count));
        cases.push_back({name, std::move(whole), std::move(f), minKept, everyCounted});
    };
    seeded("a run lost placed at the boundary before it, the records breaking off at it", fixtures / "45365.xls",
           XlsDamageKind::Removed, 2, 3700, false);
    seeded("a run lost placed at a boundary, the records breaking off after it", fixtures / "61045_govdocs1_626534.xls",
           XlsDamageKind::Removed, 3, 220, false);
    seeded("a run lost placed at a boundary after it, chance records read after its place", corpus / "44891.xls",
           XlsDamageKind::Removed, 1, 3000, false);
    seeded("a run lost placed at a boundary after it inside a text cell", corpus / "51670.xls", XlsDamageKind::Removed, 2, 75,
           false);
    seeded("a run lost placed a few bytes after it, inside the record after the one it lies in", corpus / "60460.xls",
           XlsDamageKind::Removed, 1, 900, false);
    seeded("a run lost placed at a boundary, places inside a record before it reading as well", corpus / "profiles.xls",
           XlsDamageKind::Removed, 2, 900, true);
    seeded("a run lost inside the shared strings' text, placed a string's length before it where the strings read as well",
           corpus / "WORKBOOK_in_capitals.xls", XlsDamageKind::Removed, 1, 1900, true);
    cut("a run lost placed at a boundary, a short record of a known kind read by chance after its place",
        fixtures / "61045_govdocs1_626534.xls", 2193, 27, 220, false);
    cut("a run lost inside the shared strings placed a few bytes after it, a string ending just before the place",
        fixtures / "duprich1.xls", 2685, 27, 400, true);
    seeded("a run lost inside the shared strings", fixtures / "duprich1.xls", XlsDamageKind::Removed, 2, 100);
    seeded("a run put in inside a cell record", fixtures / "57003-FixedFunctionTestCaseData.xls", XlsDamageKind::Inserted, 1, 60);
    seeded("a run put in inside a cell record, found nowhere: the stream read as it lies", fixtures / "45365.xls",
           XlsDamageKind::Inserted, 3, 3850);
    seeded("a run put in inside the stream's last sector, placed at a wrong byte", fixtures / "61045_govdocs1_626534.xls",
           XlsDamageKind::Inserted, 3, 225);
    seeded("a run put in 70 bytes after a sector boundary inside the stream, left at the boundary",
           corpus / "42464-ExpPtg-ok.xls", XlsDamageKind::Inserted, 3, 6000);
    seeded("a run put in inside the workbook's directory entry, a copy of the globals in free sectors before the stream",
           corpus / "51670.xls", XlsDamageKind::Inserted, 2, 82);
    {
        // 40 bytes put in 90 bytes after a sector boundary of a stream whose sectors follow
        // one another in the file (from offset 1536 on): the reader leaves the run at the
        // boundary, and the records there read the bytes it moved.
        const std::vector<uint8_t> whole = ReadBytes(fixtures / "45365.xls");
        std::vector<uint8_t> f = whole;
        std::mt19937 rng(34304 + 90);
        std::vector<uint8_t> run(40);
        for (uint8_t& b : run) b = static_cast<uint8_t>(rng());
        f.insert(f.begin() + 34304 + 90, run.begin(), run.end());
        cases.push_back({"a run put in 90 bytes after a sector boundary inside the stream", whole, f, 3850, true});
    }
    {
        // A workbook saved anew, whose earlier globals still lie in free sectors before its
        // stream, with a run put in inside its directory entry: the stream is pieced together
        // from its records, and begins at the globals the table chains, not at the old copy.
        CInterfaceOle ole;
        ole.SetFileNameSrc(fixtures / "duprich1.xls");
        ASSERT_EQ(ole.ParseFile(), eOleOk);
        std::vector<uint8_t> stream;
        ASSERT_TRUE(ole.ReadWorkbookStream(stream));
        size_t globalsEnd = 0;  // after the globals' EOF
        for (size_t at = 0; at + 4 <= stream.size() && globalsEnd == 0;) {
            const size_t next = at + 4 + static_cast<size_t>(stream[at + 2] | (stream[at + 3] << 8));
            if (stream[at] == 0x0A && stream[at + 1] == 0x00) globalsEnd = next;
            at = next;
        }
        ASSERT_GT(globalsEnd, 0u);
        std::vector<uint8_t> old(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(globalsEnd));
        old.resize(std::max<size_t>(4096, (old.size() + 511) / 512 * 512), 0);
        cfb::Builder b;
        b.AddStream(u"Old", old);
        b.AddStream(u"Workbook", stream);
        cfb::Layout lay;
        std::vector<uint8_t> whole = b.Build({}, &lay);
        // The old copy's sectors are free, and its entry names an empty stream.
        const size_t oldSectors = old.size() / 512;
        for (size_t k = 0; k < oldSectors; ++k) {
            const size_t sector = lay.entryStart[0] + k;
            const size_t at = lay.SectorOffset(lay.fatSectors[sector / 128]) + 4 * (sector % 128);
            std::fill_n(whole.begin() + static_cast<std::ptrdiff_t>(at), 4, 0xFF);
        }
        const size_t oldEntry = lay.SectorOffset(lay.firstDirSector) + 128 * lay.entryDirIndex[0];
        for (size_t k = 0; k < 8; ++k) whole[oldEntry + 116 + k] = k < 4 ? (k == 0 ? 0xFE : 0xFF) : 0;
        ASSERT_EQ(lay.fatSectors.size(), 1u);
        ASSERT_EQ(lay.entryStart[0], 0u);
        ASSERT_LT(globalsEnd + 512, old.size());  // the old copy's last sector holds none of it
        ASSERT_GT(lay.fatSectors[0], lay.firstDirSector);
        // The table's page moves into that last free sector, before the stream, so that a run
        // in the directory moves no sector of the table.
        const uint32_t page = static_cast<uint32_t>(oldSectors - 1), was = lay.fatSectors[0];
        std::copy_n(whole.begin() + static_cast<std::ptrdiff_t>(lay.SectorOffset(was)), 512,
                    whole.begin() + static_cast<std::ptrdiff_t>(lay.SectorOffset(page)));
        auto put32 = [&whole](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) whole[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        put32(76, page);
        put32(lay.SectorOffset(page) + 4 * page, 0xFFFFFFFDu);
        put32(lay.SectorOffset(page) + 4 * was, 0xFFFFFFFFu);
        std::fill_n(whole.begin() + static_cast<std::ptrdiff_t>(lay.SectorOffset(was)), 512, 0);
        std::vector<uint8_t> f = whole;
        const size_t inEntry = lay.SectorOffset(lay.firstDirSector) + 128 * lay.entryDirIndex[1] + 101;
        std::mt19937 rng(49);
        std::vector<uint8_t> run(49);
        for (uint8_t& r : run) r = static_cast<uint8_t>(rng());
        f.insert(f.begin() + static_cast<std::ptrdiff_t>(inEntry), run.begin(), run.end());
        cases.push_back({"a run put in inside the workbook's directory entry, the old globals in free sectors before the stream",
                         whole, f, 505, true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t>& whole = c.whole;
        const std::vector<uint8_t>& f = c.moved;
        ASSERT_NE(f.size(), whole.size());
        WriteBytes(dir / "whole.xls", whole);
        WriteBytes(dir / "moved.xls", f);
        bool saved = false;
        double seconds = 0;
        std::vector<XlsDamagePlacedCell> intactCells, cells;
        const std::vector<std::string> intactKeys = XlsDamageRepairedKeys(dir / "whole.xls", dir / "out", saved, seconds, &intactCells);
        ASSERT_TRUE(saved);
        const std::vector<std::string> keys = XlsDamageRepairedKeys(dir / "moved.xls", dir / "out", saved, seconds, &cells);
        ASSERT_TRUE(saved);
        EXPECT_EQ(XlsDamageDiffering(intactCells, cells), 0u);
        EXPECT_GE(keys.size(), c.minKept);
        // What the result lacks is counted in the note.
        const XlsRepairResult repair = XlsRepairFile(dir / "moved.xls", dir / "out2");
        ASSERT_TRUE(repair.saved);
        int64_t leftOut =
            LeftOutCount(repair.note, L" cells whose record or shared string lies where the file gained or lost bytes");
        if (keys.size() == intactKeys.size()) leftOut = std::max<int64_t>(leftOut, 0);  // nothing to say
        else EXPECT_GT(leftOut, 0) << WStringToUtf8(repair.note);
        // Every cell of the intact result is either kept at its place or counted (or, where the
        // records around the run were lost in whole, at least no cell more is counted).
        if (c.everyCounted) EXPECT_EQ(static_cast<int64_t>(keys.size()) + leftOut, static_cast<int64_t>(intactKeys.size()));
        else EXPECT_LE(static_cast<int64_t>(keys.size()) + leftOut, static_cast<int64_t>(intactKeys.size()));
    }
}

// The reader says which move it undid, from the bytes, whatever the file is called.
TEST_F(XlsMovedBytes, ReaderTellsTheMoveFromTheBytes)
{
    xlsgen::Book book = BookWithLineBreaks();
    cfb::Layout lay;
    const std::vector<uint8_t> intact = xlsgen::WrapInCompoundFile(xlsgen::Build(book), {}, &lay);
    std::vector<uint8_t> crlf;
    for (uint8_t b : intact) {
        if (b == 0x0A) crlf.push_back(0x0D);
        crlf.push_back(b);
    }
    std::vector<uint8_t> inserted = intact;
    inserted.insert(inserted.begin() + static_cast<std::ptrdiff_t>(lay.SectorOffset(lay.fatSectors[0])), 8, 0x20);

    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;
        bool undone, moved;
    } cases[] = {{"intact", &intact, false, false}, {"CR before every LF", &crlf, true, false},
                 {"8 bytes inserted", &inserted, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir / "data.bin", *c.bytes);
        CInterfaceOle ole;
        ole.SetFileNameSrc(dir / "data.bin");
        EXPECT_EQ(ole.ParseFile(), eOleOk);
        EXPECT_EQ(ole.IsTextModeUndone(), c.undone);
        EXPECT_EQ(ole.IsBytesMoved(), c.moved);
        EXPECT_FALSE(ole.IsStreamRebuilt());
        std::vector<uint8_t> got;
        ASSERT_TRUE(ole.ReadWorkbookStream(got));
        EXPECT_EQ(got, xlsgen::Build(book));
    }
}

// A source whose cell records the repair cannot place (every worksheet BOF's id garbled, so
// the cells fall into the globals) is not "Saved" as an empty workbook: it fails, saying no cell could
// be recovered, in single-file mode and on its multi-file row alike.
TEST_F(XlsMovedBytes, NoCellRecoveredIsNoSavedResult)
{
    xlsgen::Book book;
    book.sheets.push_back(xlsgen::MakeSheet(L"One", 20, 6, 41));
    std::vector<uint8_t> stream = xlsgen::Build(book);
    for (size_t i = 0; i + 8 <= stream.size(); ++i)
        if (stream[i] == 0x09 && stream[i + 1] == 0x08 && stream[i + 6] == 0x10 && stream[i + 7] == 0x00) stream[i] = 0x0B;
    const std::filesystem::path source = dir / "lost sheets.xls";
    WriteBytes(source, xlsgen::WrapInCompoundFile(stream));
    ASSERT_TRUE(DumpBytes(dir, xlsgen::WrapInCompoundFile(stream), "copy.xls").cells.empty());

    const XlsRepairResult one = XlsRepairFile(source, dir / "out1");
    EXPECT_FALSE(one.saved);
    EXPECT_TRUE(one.outputs.empty());
    EXPECT_NE(one.reason.find(L"no cell could be recovered"), std::wstring::npos) << WStringToUtf8(one.reason);

    const std::vector<XlsRepairFileStatus> rows = XlsRepairFiles({source}, dir / "out2");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, L"Failed");
    EXPECT_TRUE(rows[0].outputs.empty());
    EXPECT_NE(rows[0].reason.find(L"no cell could be recovered"), std::wstring::npos) << WStringToUtf8(rows[0].reason);
    EXPECT_FALSE(std::filesystem::exists(dir / "out2" / "lost sheets(Vexmora).xls"));

    // The intact workbook is still saved.
    WriteBytes(dir / "intact.xls", xlsgen::WrapInCompoundFile(xlsgen::Build(book)));
    EXPECT_TRUE(XlsRepairFile(dir / "intact.xls", dir / "out3").saved);
}

// A CR taken out of CR LF pairs, one at a time in each structure of the file and all at once:
// the reader puts each back where the file's structures show it missing, and every cell comes
// back with its value.
TEST_F(XlsMovedBytes, CrTakenOutIsPutBack)
{
    xlsgen::Book book = BookWithLineBreaks();
    // A cell in row 2573 (0x0A0D): its record holds a CR LF pair right after its header.
    xlsgen::Cell low;
    low.row = 2573;
    low.col = 2;
    low.number = 12.5;
    book.sheets[0].cells.push_back(low);
    const std::vector<uint8_t> stream = xlsgen::Build(book);
    cfb::Layout lay;
    const std::vector<uint8_t> intact = xlsgen::WrapInCompoundFile(stream, {}, &lay);
    ASSERT_GE(stream.size(), 4096u);
    const size_t streamFrom = lay.SectorOffset(lay.entryStart[0]);
    const size_t streamTo = streamFrom + stream.size();

    struct Case {
        std::string name;
        std::vector<uint8_t> intact;  // the file before the transfer
        std::vector<uint8_t> damaged;
    };
    std::vector<Case> cases;
    auto takeOutOne = [](std::vector<uint8_t> f, size_t cr) {
        f.erase(f.begin() + static_cast<std::ptrdiff_t>(cr));
        return f;
    };
    {
        // In the header: its class id (which readers pass over) holds a CR LF pair; every
        // field after it is read a byte early.
        std::vector<uint8_t> f = intact;
        f[12] = 0x0D;
        f[13] = 0x0A;
        cases.push_back({"one CR out in the header", f, takeOutOne(f, 12)});
    }
    {
        // In a directory sector: the root entry's creation time holds a CR LF pair.
        std::vector<uint8_t> f = intact;
        const size_t at = lay.SectorOffset(lay.firstDirSector) + 100;
        f[at] = 0x0D;
        f[at + 1] = 0x0A;
        cases.push_back({"one CR out in a directory sector", f, takeOutOne(f, at)});
    }
    {
        // In the workbook stream, inside a record: a string's line end.
        const size_t lf = MiddleByte(intact, streamFrom, streamTo, 0x0A, 0x0D);
        ASSERT_LT(lf, intact.size());
        cases.push_back({"one CR out inside a record", intact, takeOutOne(intact, lf - 1)});
    }
    {
        // In the workbook stream, right after a record header: the row of the cell in row 2573.
        const std::vector<uint8_t> cell = {0x0D, 0x0A, 0x02, 0x00};  // row 2573, column 2
        const auto it = std::search(intact.begin() + static_cast<std::ptrdiff_t>(streamFrom), intact.end(), cell.begin(), cell.end());
        ASSERT_NE(it, intact.end());
        cases.push_back({"one CR out at a record's start", intact, takeOutOne(intact, static_cast<size_t>(it - intact.begin()))});
    }
    {
        // Every CR LF pair of the file loses its CR: the strings' line ends across several
        // sectors, the cell in row 2573 and the header's and directory's pairs.
        std::vector<uint8_t> f = intact;
        f[12] = 0x0D;
        f[13] = 0x0A;
        const size_t at = lay.SectorOffset(lay.firstDirSector) + 100;
        f[at] = 0x0D;
        f[at + 1] = 0x0A;
        ASSERT_GE(CountCrLf(f, streamFrom, streamTo), 10u);
        cases.push_back({"every CR out", f, CrOutOfEveryCrLf(f)});
    }
    {
        // Every CR out of a file of 4,096-byte sectors.
        cfb::Options big;
        big.sectorShift = 12;
        const std::vector<uint8_t> f = xlsgen::WrapInCompoundFile(stream, big);
        cases.push_back({"every CR out, 4,096-byte sectors", f, CrOutOfEveryCrLf(f)});
    }
    {
        // In a page of the allocation table: the link from sector 2572 to 2573 (0x0A0D) of a
        // stream that fills them.
        xlsgen::Book plain;
        plain.sheets.push_back(xlsgen::MakeSheet(L"Plain", 40, 8, 51));
        const std::vector<uint8_t> plainStream = xlsgen::Build(plain);
        cfb::Builder b;
        b.AddStream(u"Filler", std::vector<uint8_t>(2600 * 512, 0x20));
        b.AddStream(u"Workbook", plainStream);
        const std::vector<uint8_t> f = b.Build();
        ASSERT_EQ(CountCrLf(f), 1u);
        cases.push_back({"one CR out in a page of the allocation table", f, CrOutOfEveryCrLf(f)});
    }
    {
        // A real workbook, every CR LF pair of it (in the mini stream) losing its CR.
        const std::vector<uint8_t> f = ReadBytes(std::filesystem::path(VX_TEST_DATA) / "xls" / "44010-SingleChart.xls");
        ASSERT_GT(CountCrLf(f), 0u);
        cases.push_back({"a fixture, every CR out", f, CrOutOfEveryCrLf(f)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.damaged.size(), c.intact.size());
        const XlsDumpResult want = DumpBytes(dir, c.intact, "intact.xls");
        ASSERT_FALSE(want.cells.empty());
        const XlsDumpResult got = DumpBytes(dir, c.damaged);
        EXPECT_TRUE(got.parsed);
        // The cell in row 2573 is the sheet's last: the LF of its row and the one that begins
        // the EOF record after it could each have lost the CR, and either reads as a record of
        // its length. Its number is not known then, and is left out rather than guessed.
        const std::string differ = Difference(Lines(got), Lines(want));
        EXPECT_TRUE(differ.empty() || differ == "1 missing, 0 extra\n  missing: 0\t2573\t2\tN\t12.5") << differ;

        WriteBytes(dir / "damaged.bin", c.damaged);
        WriteBytes(dir / "intact.bin", c.intact);
        CInterfaceOle ole, reference;
        ole.SetFileNameSrc(dir / "damaged.bin");
        reference.SetFileNameSrc(dir / "intact.bin");
        EXPECT_EQ(ole.ParseFile(), eOleOk);
        ASSERT_EQ(reference.ParseFile(), eOleOk);
        // One CR out is also a byte lost at one place: either reading may be taken.
        EXPECT_TRUE(ole.IsCrPutBack() || ole.IsBytesMoved());
        EXPECT_FALSE(reference.IsCrPutBack());
        std::vector<uint8_t> gotStream, wantStream;
        ASSERT_TRUE(ole.ReadWorkbookStream(gotStream));
        ASSERT_TRUE(reference.ReadWorkbookStream(wantStream));
        EXPECT_TRUE(gotStream == wantStream);

        // The bytes put back are the file's own.
        CCrRestorer restorer;
        std::vector<uint8_t> restored;
        ASSERT_TRUE(restorer.Restore(c.damaged, restored));
        EXPECT_EQ(restorer.GetRestoredCount(), c.intact.size() - c.damaged.size());
        EXPECT_EQ(restored.size(), c.intact.size());
    }
}

// A file with many LF bytes and no CR lost is read as it is: nothing is put back.
TEST_F(XlsMovedBytes, LfBytesWithoutLostCrAreLeftAlone)
{
    xlsgen::Book book;
    book.sheets.push_back(xlsgen::MakeSheet(L"One", 40, 6, 61));
    for (uint16_t r = 0; r < 200; ++r) {
        xlsgen::Cell cell;
        cell.row = static_cast<uint16_t>(40 + r);
        cell.kind = 'S';
        cell.text = L"line\none\ntwo\n" + std::to_wstring(r);
        book.sheets[0].cells.push_back(cell);
    }
    const std::vector<uint8_t> stream = xlsgen::Build(book);
    const std::vector<uint8_t> intact = xlsgen::WrapInCompoundFile(stream);
    ASSERT_EQ(CountCrLf(intact), 0u);
    ASSERT_GT(std::count(intact.begin(), intact.end(), uint8_t{0x0A}), 600);

    CCrRestorer restorer;
    std::vector<uint8_t> restored;
    EXPECT_FALSE(restorer.Restore(intact, restored));
    EXPECT_EQ(restorer.GetRestoredCount(), 0u);

    WriteBytes(dir / "data.bin", intact);
    CInterfaceOle ole;
    ole.SetFileNameSrc(dir / "data.bin");
    EXPECT_EQ(ole.ParseFile(), eOleOk);
    EXPECT_FALSE(ole.IsCrPutBack());
    EXPECT_FALSE(ole.IsTextModeUndone());
    std::vector<uint8_t> got;
    ASSERT_TRUE(ole.ReadWorkbookStream(got));
    EXPECT_TRUE(got == stream);
}

// The put-back's work grows with the file, not faster: random bytes, and random bytes full of
// LFs behind a compound-file header whose table pages lie all over them.
TEST_F(XlsMovedBytes, CrPutBackWorkIsLinear)
{
    xlsgen::Book book;
    book.sheets.push_back(xlsgen::MakeSheet(L"One", 20, 4, 71));
    const std::vector<uint8_t> real = xlsgen::WrapInCompoundFile(xlsgen::Build(book));
    auto make = [&](size_t size, bool withHeader) {
        std::mt19937 rng(static_cast<uint32_t>(size));
        std::vector<uint8_t> f(size);
        for (uint8_t& b : f) b = rng() % 10 == 0 ? 0x0A : static_cast<uint8_t>(rng());  // an LF in ten bytes
        if (withHeader) {
            std::copy(real.begin(), real.begin() + 512, f.begin());
            // Table pages listed all over the file.
            const uint32_t sectors = static_cast<uint32_t>(size / 512) - 1;
            const uint32_t pages = std::min<uint32_t>(109, sectors / 128 + 1);
            f[44] = static_cast<uint8_t>(pages);
            f[45] = f[46] = f[47] = 0;
            for (uint32_t i = 0; i < 109; ++i) {
                const uint32_t v = i < pages ? (i * 977u) % sectors : 0xFFFFFFFFu;
                for (int k = 0; k < 4; ++k) f[76 + 4 * i + k] = static_cast<uint8_t>(v >> (8 * k));
            }
        }
        return f;
    };
    for (bool withHeader : {false, true}) {
        SCOPED_TRACE(withHeader ? "behind a header" : "random bytes");
        for (size_t size : {size_t{256} * 1024 + 7, size_t{4} * 1024 * 1024 + 7}) {
            const std::vector<uint8_t> f = make(size, withHeader);
            CCrRestorer restorer;
            std::vector<uint8_t> restored;
            restorer.Restore(f, restored);
            // A hundred looks at each byte at most, the big file's as the small one's.
            EXPECT_LE(restorer.GetWork(), 100 * f.size()) << size;
        }
    }
}

// Where a run of bytes was inserted into a big workbook or lost from it, the search for the
// place reads the file a bounded number of times, however many sectors it has: each place
// tried reads the whole stream, so the places tried are few and chosen (around where the
// records first break, and spread over the file), not every sector boundary.
TEST_F(XlsMovedBytes, TheSearchForAMovedRunReadsABigFileABoundedNumberOfTimes)
{
    xlsgen::Book book;
    book.sheets.push_back(xlsgen::MakeSheet(L"Big", 12000, 20, 91));
    const std::vector<uint8_t> stream = xlsgen::Build(book);
    const std::vector<uint8_t> intact = xlsgen::WrapInCompoundFile(stream);
    ASSERT_GT(intact.size(), 2u << 20);
    struct Case {
        const char* name;
        std::ptrdiff_t by;  // bytes inserted (> 0) or removed (< 0)
        double at;          // where, as a share of the file
    } cases[] = {{"8 inserted mid-way", 8, 0.5}, {"8 removed mid-way", -8, 0.5}, {"40 inserted late", 40, 0.9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> damaged = intact;
        const auto at = static_cast<std::ptrdiff_t>(static_cast<double>(intact.size()) * c.at) + 13;
        if (c.by > 0) damaged.insert(damaged.begin() + at, static_cast<size_t>(c.by), 0x5A);
        else damaged.erase(damaged.begin() + at, damaged.begin() + at - c.by);
        WriteBytes(dir / "big.xls", damaged);
        CInterfaceOle ole;
        ole.SetFileNameSrc(dir / "big.xls");
        ASSERT_EQ(ole.ParseFile(), eOleOk);
        EXPECT_TRUE(ole.IsBytesMoved());
        // Each of at most two moves tries the stream at places that read 16 MiB and 32 times
        // the file at most, then reads the stretch around the best again.
        EXPECT_LE(ole.GetBytesRead(), 2 * ((16u << 20) + 40 * damaged.size())) << ole.GetBytesRead();
        // An inserted run goes: the stream comes back as it was but for a few bytes beside
        // its place. (Where a run of a workbook of rows this alike was lost, the places it
        // could be read at are many.)
        if (c.by < 0) continue;
        std::vector<uint8_t> got;
        ASSERT_TRUE(ole.ReadWorkbookStream(got));
        ASSERT_EQ(got.size(), stream.size());
        size_t differ = 0;
        for (size_t i = 0; i < got.size(); ++i) differ += got[i] != stream[i];
        EXPECT_LE(differ, 64u);
    }
}

// CRs taken out of texts that hold bare LFs beside their CR LF pairs: a record's length tells
// how many CRs its text lost, but not before which of its LFs. A text whose CRs could go
// before more than one set of its LFs is not known: its cell is left out and counted in the
// note, and every cell kept holds its source's value, in LABEL records and in the shared
// strings alike.
TEST_F(XlsMovedBytes, CrsTakenOutOfTextsWithBareLfs)
{
    // Texts of 0 to 3 line breaks, each a CR LF pair or a bare LF; some wholly one or the
    // other, whose CRs have only one place.
    auto text = [](std::mt19937& rng, uint32_t r, uint32_t c, bool longer) {
        std::wstring t = L"cell " + std::to_wstring(r) + L"," + std::to_wstring(c) + (longer ? L" of a longer text line" : L"");
        const uint32_t breaks = rng() % 4;
        for (uint32_t k = 0; k < breaks; ++k) t += (rng() % 2 ? L"\r\n" : L"\n") + std::wstring(L"part ") + std::to_wstring(k);
        return t;
    };
    auto make = [&](bool labels, uint16_t rows, uint32_t seed, bool longer) {
        xlsgen::Book book;
        book.labels = labels;
        book.sheets.push_back(xlsgen::MakeSheet(L"Numbers", 10, 6, seed));
        xlsgen::Sheet texts;
        texts.name = L"Texts";
        std::mt19937 rng(seed);
        for (uint16_t r = 0; r < rows; ++r)
            for (uint16_t c = 0; c < 5; ++c) {
                xlsgen::Cell cell;
                cell.row = r;
                cell.col = c;
                cell.kind = c == 4 ? 'N' : 'S';
                cell.number = r * 10.0 + c;
                if (cell.kind == 'S') cell.text = text(rng, r, c, longer);
                // In the big cases, every tenth row's number is stored as the bytes 0A 0D 0A 00.
                if (cell.kind == 'N' && rows > 2000 && r % 10 == 5) cell.number = 164674;
                texts.cells.push_back(cell);
            }
        book.sheets.push_back(texts);
        return book;
    };
    // pageInStrings: a page of the allocation table lies between two sectors of the workbook
    // stream, inside a record of the shared-string table (the stream goes on after it).
    // The big cases lose more than 4,096 CRs before the allocation table's pages, which lie
    // after the workbook stream. In the biggest, the LABEL records of rows 2,573 and 2,574
    // (0x0A0D, 0x0A0E) hold LFs in their row fields, the first a CR LF pair that lost its CR:
    // their records still check out by their texts' lengths, and the stream is walked to the
    // count of CRs the table pages were placed with. In the 170,000-cell case, the first walk
    // (which knows no sector of the stream, and guesses which LFs lost CRs before the table's
    // pages) reads a page of the table amiss; the second reads it right and learns sectors of
    // the stream it had passed unknown, and the stream is walked again up to its end: every
    // cell is kept or counted.
    struct Case {
        const char* name;
        bool labels;
        uint16_t rows;
        size_t keptPercent;  // the fewest cells kept, in percent of all
        bool pageInStrings;
        bool longer = false;  // texts of some 40 characters
    } cases[] = {{"LABEL records, 500 cells", true, 100, 75, false},
                 {"LABEL records, 6,000 cells", true, 1200, 75, false},
                 {"LABEL records, 12,500 cells", true, 2500, 70, false},
                 {"LABEL records, 20,000 cells", true, 4000, 70, false},
                 {"LABEL records, 170,000 cells of longer texts", true, 34000, 70, false, true},
                 {"shared strings, 500 cells", false, 100, 75, false},
                 {"shared strings, 6,000 cells", false, 1200, 75, false},
                 {"shared strings, 12,500 cells", false, 2500, 70, false},
                 {"shared strings, 500 cells, a table page inside the strings", false, 100, 75, true},
                 {"shared strings, 6,000 cells, a table page inside the strings", false, 1200, 75, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xlsgen::Book book = make(c.labels, c.rows, 7, c.longer);
        const std::vector<uint8_t> stream = xlsgen::Build(book);
        cfb::Layout lay;
        std::vector<uint8_t> intact = xlsgen::WrapInCompoundFile(stream, {}, &lay);
        if (c.pageInStrings) {
            // The sector a third of the way into the table's first CONTINUE record's body.
            size_t sst = 0;
            while (sst + 4 <= stream.size() && (stream[sst] | (stream[sst + 1] << 8)) != 0x00FC)
                sst += 4 + (stream[sst + 2] | (stream[sst + 3] << 8));
            ASSERT_LT(sst + 4, stream.size());
            const size_t second = sst + 4 + (stream[sst + 2] | (stream[sst + 3] << 8));
            ASSERT_EQ(stream[second] | (stream[second + 1] << 8), 0x003C);
            const size_t inside = second + 4 + (stream[second + 2] | (stream[second + 3] << 8)) / 3;
            const uint32_t at = static_cast<uint32_t>(inside / lay.sectorSize);
            ASSERT_LT(at, lay.fatSectors[0]);
            intact = TablePageMovedTo(intact, lay, at);
            // The intact file reads the stream as it was.
            WriteBytes(dir / "paged.xls", intact);
            CInterfaceOle ole;
            ole.SetFileNameSrc(dir / "paged.xls");
            ASSERT_EQ(ole.ParseFile(), eOleOk);
            std::vector<uint8_t> got;
            ASSERT_TRUE(ole.ReadWorkbookStream(got));
            ASSERT_TRUE(got == stream);
        }
        const std::vector<uint8_t> damaged = CrOutOfEveryCrLf(intact);
        ASSERT_LT(damaged.size(), intact.size());
        if (c.rows >= 2500) {
            ASSERT_GT(CountCrLf(intact, 0, lay.SectorOffset(lay.fatSectors.front())), 4096u);
        }
        // Both through the whole repair, each result read back.
        const std::filesystem::path folder =
            dir / (std::string(c.labels ? "labels" : "strings") + std::to_string(c.rows) + (c.pageInStrings ? "paged" : ""));
        const RepairedPair pair = RepairBoth(folder, intact, damaged);
        const XlsRepairResult& intactRepair = pair.intactRepair;
        const XlsRepairResult& damagedRepair = pair.damagedRepair;
        ASSERT_TRUE(intactRepair.saved) << WStringToUtf8(intactRepair.reason);
        ASSERT_TRUE(damagedRepair.saved) << WStringToUtf8(damagedRepair.reason);
        ASSERT_EQ(intactRepair.outputs.size(), 1u);
        ASSERT_EQ(damagedRepair.outputs.size(), 1u);
        const XlsDumpResult& want = pair.want;
        const XlsDumpResult& got = pair.got;
        ASSERT_EQ(want.cells.size(), ExpectedLines(book).size());
        const size_t kept = got.cells.size();
        EXPECT_EQ(pair.differ, 0u) << pair.differing;
        // Every cell left out is a text cell counted in the note, and the texts whose breaks
        // are all of one kind come back.
        const std::wstring& note = damagedRepair.note;
        const int64_t leftOut = LeftOutCount(note, L" text cells whose line breaks lost CRs");
        ASSERT_GE(leftOut, 0) << WStringToUtf8(note);
        // A number whose bytes hold a CR LF pair beside another LF lost a byte that cannot be
        // placed either: it is counted as a cell whose record lost CRs (the file lost no run
        // of bytes, and the note does not say it did).
        const int64_t numbersOut = std::max<int64_t>(0, LeftOutCount(note, L" cells whose records lost CRs that cannot be put back"));
        EXPECT_EQ(LeftOutCount(note, L" cells whose record or shared string lies where"), -1) << WStringToUtf8(note);
        EXPECT_EQ(static_cast<int64_t>(kept) + leftOut + numbersOut, static_cast<int64_t>(want.cells.size())) << WStringToUtf8(note);
        // The numbers all come back but those whose bytes lost a CR beside another LF; so do
        // most texts (those whose breaks are all CR LF pairs, or all bare LFs), in LABEL
        // records and in shared strings alike, also where the table pages lie after more than
        // 4,096 lost CRs.
        auto numbers = [](const XlsDumpResult& r) {
            return std::count_if(r.cells.begin(), r.cells.end(), [](const XlsDumpCell& cell) { return cell.kind == 'N'; });
        };
        EXPECT_EQ(numbers(got) + numbersOut, numbers(want));
        // So do most shared strings: the table's strings are followed string by string over
        // its CONTINUE records (the 6,000-cell table spans several), so that only the strings
        // whose own CRs could go before more than one set of their LFs are left out, as many
        // as the LABEL records lose, not every string of a CONTINUE record one of them lies in.
        EXPECT_GE(kept * 100, want.cells.size() * c.keptPercent) << kept;
        EXPECT_TRUE(intactRepair.note.empty()) << WStringToUtf8(intactRepair.note);
    }
}

// Texts whose line breaks are all CR LF pairs, after a transfer that took out every CR: each
// lost CR has one place, and every one goes back, also where a LABEL's row number holds an LF
// (row 10: its text's LFs alone lost CRs), where a record read a few bytes off reads as two
// records of any length as well as the right reading reads as one (a text beginning with a
// line break after one that ends in three), and where the allocation table's pages past the
// header's 109 are listed in a page of the DIFAT that lies after them (a workbook of 10 MB):
// the bytes come back as they were, nothing is unsure, and every cell comes back with its
// value, none left out.
TEST_F(XlsMovedBytes, EveryCrOfCrLfTextsIsPutBack)
{
    struct Case {
        const char* name;
        bool labels;
        uint32_t cells;
        xlsgen::Texts texts;
        unsigned sectorShift;
        bool throughRepair;  // the whole repair too, its result read back
    } cases[] = {
        {"LABEL records, 180,000 cells: 41 pages of the table listed in a DIFAT page", true, 180000, xlsgen::Texts::CrLfOnly, 9, false},
        {"LABEL records, 6,000 cells", true, 6000, xlsgen::Texts::CrLfOnly, 9, true},
        {"LABEL records, 6,000 cells, 4,096-byte sectors", true, 6000, xlsgen::Texts::CrLfOnly, 12, true},
        {"LABEL records of mixed texts, 2,000 cells", true, 2000, xlsgen::Texts::Mixed, 9, true},
        {"LABEL records of mixed texts, 20,000 cells", true, 20000, xlsgen::Texts::Mixed, 9, true},
        {"shared strings, 6,000 cells", false, 6000, xlsgen::Texts::CrLfOnly, 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xlsgen::Book book = xlsgen::BookOfTexts(c.labels, c.cells, c.texts, 10);
        cfb::Options options;
        options.sectorShift = c.sectorShift;
        cfb::Layout lay;
        const std::vector<uint8_t> intact = xlsgen::WrapInCompoundFile(xlsgen::Build(book), options, &lay);
        const std::vector<uint8_t> damaged = CrOutOfEveryCrLf(intact);
        ASSERT_LT(damaged.size(), intact.size());
        if (c.cells > 100000) {
            ASSERT_EQ(lay.fatSectors.size(), 150u);
            ASSERT_EQ(lay.difatSectors.size(), 1u);
        }
        CCrRestorer restorer;
        std::vector<uint8_t> restored;
        ASSERT_TRUE(restorer.Restore(damaged, restored));
        EXPECT_EQ(restorer.GetRestoredCount(), intact.size() - damaged.size());
        EXPECT_TRUE(restored == intact);
        EXPECT_TRUE(restorer.GetUnsure().empty()) << restorer.GetUnsure().size() << " stretches, the first at " << restorer.GetUnsure()[0].first;
        if (!c.throughRepair) continue;
        const RepairedPair pair = RepairBoth(dir / ("case " + std::to_string(&c - cases)), intact, damaged);
        ASSERT_EQ(pair.want.cells.size(), ExpectedLines(book).size());
        EXPECT_EQ(pair.differ, 0u) << pair.differing;
        EXPECT_EQ(pair.got.cells.size(), pair.want.cells.size());
        EXPECT_EQ(pair.damagedRepair.note.find(L"left out"), std::wstring::npos) << WStringToUtf8(pair.damagedRepair.note);
    }
}

// Shared strings of mixed texts (of one- and two-byte characters, some beginning or ending
// with line breaks) after every CR of their CR LF pairs was taken out: the put-back cannot
// check every string, and leaves stretches of the stream unsure. A cell there is kept where its
// own record proves it (a number's record without an LF in its body, of the length its kind
// fixes, followed by a record that can stand there), and left out where not, counted in a note
// that says the records lost CRs: the file gained or lost no run of bytes. No kept cell differs.
TEST_F(XlsMovedBytes, CellsWhereCrsWentBackUncheckedAreKeptWhereTheirRecordsProveThem)
{
    for (uint32_t cells : {6000u, 20000u}) {
        SCOPED_TRACE(cells);
        xlsgen::Book book = xlsgen::BookOfTexts(false, cells, xlsgen::Texts::Mixed, 10);
        const std::vector<uint8_t> intact = xlsgen::WrapInCompoundFile(xlsgen::Build(book));
        const RepairedPair pair = RepairBoth(dir / std::to_string(cells), intact, CrOutOfEveryCrLf(intact));
        ASSERT_EQ(pair.want.cells.size(), ExpectedLines(book).size());
        EXPECT_EQ(pair.differ, 0u) << pair.differing;
        // A number in every tenth cell: most come back.
        const auto numbers = std::count_if(pair.got.cells.begin(), pair.got.cells.end(), [](const XlsDumpCell& cell) { return cell.kind == 'N'; });
        EXPECT_GE(static_cast<size_t>(numbers) * 4, cells / 10 * 3) << numbers;
        const std::wstring& note = pair.damagedRepair.note;
        EXPECT_EQ(LeftOutCount(note, L" cells whose record or shared string lies where the file gained or lost bytes"), -1)
            << WStringToUtf8(note);
        EXPECT_GE(LeftOutCount(note, L" cells whose records lost CRs that cannot be put back with certainty"), 0) << WStringToUtf8(note);
    }
}

// Eight bytes put in or taken out inside a page of the allocation table or a sector of the
// directory of each workbook kept with the tests. The table and directory that check out win:
// every cell the result holds is the one the intact workbook's result holds at its place, and
// none is lost.
TEST_F(XlsMovedBytes, RunsMovedInsideTheTableAndTheDirectoryCostNoCell)
{
    auto le32 = [](const std::vector<uint8_t>& f, size_t at) {
        return at + 4 <= f.size() ? static_cast<uint32_t>(f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (uint32_t{f[at + 3]} << 24))
                                  : 0xFFFFFFFFu;
    };
    const std::filesystem::path fixtures = std::filesystem::path(VX_TEST_DATA) / "xls";
    for (const char* name : {"duprich1.xls", "namesdemo.xls", "50756.xls", "45365.xls", "44010-SingleChart.xls",
                             "57003-FixedFunctionTestCaseData.xls", "61045_govdocs1_626534.xls"}) {
        const std::vector<uint8_t> whole = ReadBytes(fixtures / name);
        ASSERT_GE(whole.size(), 1024u) << name;
        ASSERT_EQ(le32(whole, 28) >> 16, 9u) << name;  // 512-byte sectors
        // The table's pages the header lists, and the directory's chain through them.
        std::vector<uint32_t> fat, tableSectors, dirSectors;
        for (uint32_t i = 0; i < std::min<uint32_t>(le32(whole, 44), 109); ++i) {
            const uint32_t page = le32(whole, 76 + 4 * i);
            tableSectors.push_back(page);
            for (uint32_t k = 0; k < 128; ++k) fat.push_back(le32(whole, 512 + 512 * size_t{page} + 4 * k));
        }
        for (uint32_t d = le32(whole, 48); d < fat.size() && dirSectors.size() < 8; d = fat[d]) dirSectors.push_back(d);
        ASSERT_FALSE(tableSectors.empty()) << name;
        ASSERT_FALSE(dirSectors.empty()) << name;

        WriteBytes(dir / "whole.xls", whole);
        bool saved = false;
        double seconds = 0;
        std::vector<XlsDamagePlacedCell> intactCells;
        const std::vector<std::string> intactKeys =
            XlsDamageRepairedKeys(dir / "whole.xls", dir / "out", saved, seconds, &intactCells);
        ASSERT_TRUE(saved) << name;
        ASSERT_FALSE(intactKeys.empty()) << name;

        std::mt19937 rng(7);
        for (const std::vector<uint32_t>* sectors : {&tableSectors, &dirSectors}) {
            for (uint32_t sector : *sectors) {
                for (size_t inside : {0, 8, 130, 260, 384}) {
                    for (bool insert : {true, false}) {
                        const size_t at = 512 + 512 * size_t{sector} + inside;
                        std::vector<uint8_t> f = whole;
                        if (insert) {
                            std::vector<uint8_t> run(8);
                            for (uint8_t& b : run) b = static_cast<uint8_t>(rng());
                            f.insert(f.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
                        } else {
                            f.erase(f.begin() + static_cast<std::ptrdiff_t>(at), f.begin() + static_cast<std::ptrdiff_t>(at + 8));
                        }
                        SCOPED_TRACE(std::string(name) + (insert ? ": 8 bytes put in at " : ": 8 bytes taken out at ") +
                                     std::to_string(at) + (sectors == &tableSectors ? " (table)" : " (directory)"));
                        WriteBytes(dir / "moved.xls", f);
                        std::vector<XlsDamagePlacedCell> cells;
                        const std::vector<std::string> keys =
                            XlsDamageRepairedKeys(dir / "moved.xls", dir / "out", saved, seconds, &cells);
                        EXPECT_TRUE(saved);
                        EXPECT_EQ(XlsDamageDiffering(intactCells, cells), 0u);
                        EXPECT_EQ(keys.size(), intactKeys.size());
                        EXPECT_EQ(XlsDamageKept(intactKeys, keys), 1.0);
                    }
                }
            }
        }
    }
}
