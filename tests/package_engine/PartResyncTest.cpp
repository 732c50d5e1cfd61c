// Reading on after damage, in the mender and in the yield count: each byte of a part is read a
// bounded number of times however many faults the part holds, and what is kept after the faults is
// what reading on finds.
#include <fstream>
#include <random>

#include "PackageTestSupport.h"
#include "package_engine/ooxml/CPartYield.h"
#include "package_engine/ooxml/CReadWindow.h"
#include "package_engine/ooxml/CXmlPartMender.h"

using namespace vxtest;

namespace {

const std::string kNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

std::string Sheet(const std::string& body)
{
    return "<?xml version=\"1.0\"?><worksheet xmlns=\"" + kNs + "\"><sheetData>" + body + "</sheetData></worksheet>";
}

std::string Row(int r, const std::string& cells) { return "<row r=\"" + std::to_string(r) + "\">" + cells + "</row>"; }

std::string Cell(const std::string& ref, const std::string& value)
{
    return "<c r=\"" + ref + "\"><v>" + value + "</v></c>";
}

std::string Repeat(const std::string& text, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += text;
    return out;
}

// The bytes this process has read through the system so far.
uint64_t BytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

struct Shape {
    const char* what;
    EXmlPartKind kind;
    std::string text;
    std::string mended; // the mended text expected
    uint64_t nYield;    // what a tolerant reader takes from the part as found
};

// Damage of every kind that reading on meets, close together and far apart.
std::vector<Shape> Shapes()
{
    std::vector<Shape> shapes;
    const std::string row1 = Row(1, Cell("A1", "1"));
    const std::string row3 = Row(3, Cell("A3", "3"));
    shapes.push_back({"a broken row start tag, 8,000 times between two rows", EXmlPartKind::Worksheet,
                      Sheet(row1 + Repeat("<row <", 8000) + row3), Sheet(row1 + row3), 2});
    std::string cells, kept;
    for (int r = 1; r <= 3000; ++r) {
        cells += Row(r, Cell("A" + std::to_string(r), "1\x01") + Cell("B" + std::to_string(r), "2"));
        kept += Row(r, Cell("B" + std::to_string(r), "2"));
    }
    shapes.push_back({"garbage in the first cell of each of 3,000 rows", EXmlPartKind::Worksheet, Sheet(cells),
                      Sheet(kept), 3000});
    std::string wide, wideKept;
    for (int r = 1; r <= 40; ++r) {
        std::string row, rowKept;
        for (int c = 0; c < 1000; ++c) {
            std::string ref = std::to_string(r);
            for (int n = c + 1; n > 0; n = (n - 1) / 26)
                ref.insert(ref.begin(), static_cast<char>('A' + (n - 1) % 26));
            row += c == 500 ? "<c r=\"X\x01\"><v>9</v></c>" : Cell(ref, std::to_string(c));
            rowKept += c == 500 ? "" : Cell(ref, std::to_string(c));
        }
        wide += Row(r, row);
        wideKept += Row(r, rowKept);
    }
    shapes.push_back({"one broken cell in each of 40 rows of 1,000 cells", EXmlPartKind::Worksheet, Sheet(wide),
                      Sheet(wideKept), 40 * 999});
    const std::string sst = "<?xml version=\"1.0\"?><sst xmlns=\"" + kNs + "\">";
    // Each damaged string keeps its place, marked lost: the text read before the garbage is not
    // the string's.
    shapes.push_back({"garbage in each of 3,000 strings", EXmlPartKind::SharedStrings,
                      sst + "<si><t>a</t></si>" + Repeat("<si><t>b\x01</t></si>", 3000) + "<si><t>c</t></si></sst>",
                      sst + "<si><t>a</t></si>" +
                          Repeat("<si xmlns:vx=\"urn:vexmora:lost-string\" vx:lost=\"1\"><t></t></si>", 3000) +
                          "<si><t>c</t></si></sst>",
                      2});
    return shapes;
}

} // namespace

// The mender reads a part a few times over in all (reading it, reading on after each fault, and
// reading the mended text once more), not once more for each fault.
TEST(PartResync, TheMenderReadsEachByteABoundedNumberOfTimes)
{
    for (const Shape& s : Shapes()) {
        TempDir dir;
        WriteFile(dir / "part.xml", s.text);
        const uint64_t nBefore = BytesRead();
        CXmlPartMender mender(s.kind);
        ASSERT_TRUE(mender.Read(dir / "part.xml")) << s.what;
        const uint64_t nRead = BytesRead() - nBefore;
        EXPECT_LE(nRead, 8 * s.text.size()) << s.what;
        EXPECT_GT(mender.Resyncs(), 0) << s.what;
        EXPECT_TRUE(mender.IsUsable()) << s.what;
        EXPECT_EQ(mender.MendedText(s.text), s.mended) << s.what;
    }
}

// A long start tag that stays open over the damage (the root's, or a row's) is read once: reading
// on after each fault starts from what its first reading gave, not from its text again, so the
// text handed to the parser stays a few times the part however long the tag and however many
// the faults. What is kept is the part without the damage, its long tag as it was.
TEST(PartResync, ALongStartTagOpenOverTheDamageIsReadOnce)
{
    std::string manyAttributes;
    for (int i = 0; i < 20000; ++i)
        manyAttributes += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    const std::string longValue = " long=\"" + std::string(512 * 1024, 'x') + "\"";
    struct LongTag {
        const char* what;
        std::string root;   // the root start tag's name and attributes
        std::string prefix; // of the sheet data, row and cell names
        std::string row;    // the attributes of the row start tag
        bool bInRow;        // the damage lies between cells of the one row, else between rows
    };
    const LongTag shapes[] = {
        {"a root start tag of 20,000 attributes", "worksheet xmlns=\"" + kNs + "\"" + manyAttributes, "", "", false},
        {"a root start tag of one attribute of 512 KB, its namespace by a prefix",
         "x:worksheet xmlns:x=\"" + kNs + "\"" + longValue, "x:", "", false},
        {"a row start tag of 20,000 attributes", "worksheet xmlns=\"" + kNs + "\"", "", manyAttributes, true},
    };
    const std::string damage = "<row#&<\"2\">";
    for (const LongTag& shape : shapes) {
        const std::string& p = shape.prefix;
        const auto cell = [&](int r, int c) {
            const std::string ref = std::string(1, static_cast<char>('A' + c % 26)) + std::to_string(r);
            return "<" + p + "c r=\"" + ref + "\"><" + p + "v>" + std::to_string(r * 100 + c) + "</" + p + "v></" + p + "c>";
        };
        std::string body, kept;
        int nFaults = 0;
        if (shape.bInRow) {
            body = kept = "<" + p + "row r=\"1\"" + shape.row + ">";
            for (int c = 0; c < 26 * 20; ++c) {
                body += cell(1, c);
                kept += cell(1, c);
                if (c % 2 == 1 && c + 1 < 26 * 20) {
                    body += "<" + p + "c#&<\"2\">";
                    ++nFaults;
                }
            }
            body += "</" + p + "row>";
            kept += "</" + p + "row>";
        } else {
            for (int r = 1; r <= 600; ++r) {
                const std::string row = "<" + p + "row r=\"" + std::to_string(r) + "\">" + cell(r, 0) + "</" + p + "row>";
                body += row;
                kept += row;
                if (r % 2 == 0 && r < 600) {
                    body += damage;
                    ++nFaults;
                }
            }
        }
        const auto part = [&](const std::string& rows) {
            const std::size_t nName = shape.root.find(' ');
            return "<?xml version=\"1.0\"?><" + shape.root + "><" + p + "sheetData>" + rows + "</" + p + "sheetData></" +
                   shape.root.substr(0, nName) + ">";
        };
        const std::string text = part(body);
        TempDir dir;
        WriteFile(dir / "part.xml", text);
        const uint64_t nBefore = BytesRead();
        CXmlPartMender mender(EXmlPartKind::Worksheet);
        ASSERT_TRUE(mender.Read(dir / "part.xml")) << shape.what;
        const uint64_t nRead = BytesRead() - nBefore;
        EXPECT_LE(nRead, 8 * text.size()) << shape.what;
        EXPECT_LE(mender.ParsedBytes(), 6 * text.size()) << shape.what;
        EXPECT_EQ(mender.Resyncs(), nFaults) << shape.what;
        EXPECT_TRUE(mender.IsUsable()) << shape.what;
        EXPECT_EQ(mender.MendedText(text), part(kept)) << shape.what;
    }
}

// The start tags reading on replays cost at most the part and a few MiB together: a root that
// declares hundreds of long prefixes, faults after each row, is cut after the rows read within
// that bound, each kept whole.
TEST(PartResync, StartTagsReplayedCostAtMostThePartAndAFewMiB)
{
    std::string root = "worksheet xmlns=\"" + kNs + "\"";
    for (int i = 0; i < 512; ++i)
        root += " xmlns:p" + std::to_string(i) + std::string(1024, 'q') + "=\"urn:" + std::to_string(i) + "\"";
    std::vector<std::string> rows;
    std::string body;
    for (int r = 1; r <= 1000; ++r) {
        rows.push_back(Row(r, Cell("A" + std::to_string(r), std::to_string(r))));
        body += rows.back() + "<row#&<\"2\">";
    }
    const auto part = [&](const std::string& text) {
        return "<?xml version=\"1.0\"?><" + root + "><sheetData>" + text + "</sheetData></worksheet>";
    };
    const std::string text = part(body);
    TempDir dir;
    WriteFile(dir / "part.xml", text);
    CXmlPartMender mender(EXmlPartKind::Worksheet);
    ASSERT_TRUE(mender.Read(dir / "part.xml"));
    EXPECT_LE(mender.ParsedBytes(), 6 * text.size() + (4u << 20));
    EXPECT_GT(mender.Resyncs(), 0);
    EXPECT_LT(mender.Resyncs(), 1000);
    ASSERT_TRUE(mender.IsUsable());
    std::string kept;
    for (int r = 0; r <= mender.Resyncs(); ++r)
        kept += rows[static_cast<std::size_t>(r)];
    EXPECT_EQ(mender.MendedText(text), part(kept));
}

// The yield count reads the part through a window, a few times over in all.
TEST(PartResync, TheYieldCountReadsEachByteABoundedNumberOfTimes)
{
    for (const Shape& s : Shapes()) {
        uint64_t nRead = 0;
        const CPartYield yield(
            s.kind,
            [&](uint64_t nAt, char* p, std::size_t n) -> std::size_t {
                nRead += n;
                const std::size_t nGot = nAt < s.text.size() ? std::min<std::size_t>(n, s.text.size() - nAt) : 0;
                std::memcpy(p, s.text.data() + nAt, nGot);
                return nGot;
            },
            s.text.size());
        EXPECT_LE(nRead, 8 * s.text.size()) << s.what;
        EXPECT_GT(yield.Breaks(), 0) << s.what;
        EXPECT_EQ(yield.Yield(), s.nYield) << s.what;
        // The mended text holds what the part as found yields.
        EXPECT_EQ(YieldOf(s.kind, s.mended), s.nYield) << s.what;
    }
}

// A damaged stretch of the string table keeps the place of every string it held, however long it
// is: its end tags are counted whole wherever they fall among the reads.
TEST(PartResync, ALongDamagedStretchOfStringsKeepsEveryPlace)
{
    const std::string sst = "<?xml version=\"1.0\"?><sst xmlns=\"" + kNs + "\">";
    for (const int nText : {1, 2, 3, 4, 5, 6, 7, 8}) {
        const std::string item = "<sI><t>" + std::string(static_cast<std::size_t>(nText), 'b') + "</t></si>";
        const int nItems = 20000;
        const std::string text = sst + "<si><t>a</t></si>" + Repeat(item, nItems) + "<si><t>c</t></si></sst>";
        TempDir dir;
        WriteFile(dir / "sst.xml", text);
        CXmlPartMender mender(EXmlPartKind::SharedStrings);
        ASSERT_TRUE(mender.Read(dir / "sst.xml"));
        EXPECT_EQ(mender.CountedItems(), static_cast<uint64_t>(nItems) + 2) << nText;
        const std::string mended = mender.MendedText(text);
        EXPECT_NE(mended.find("<si><t>c</t></si></sst>"), std::string::npos) << nText;
    }
}

// What the window hands back is what the reader would: at any place, across the window's end, at
// and past the text's end, and for reads larger than the window.
TEST(PartResync, TheReadWindowHandsBackWhatTheReaderWould)
{
    std::string text(50000, '\0');
    std::mt19937 rng(5);
    for (char& c : text)
        c = static_cast<char>('a' + rng() % 26);
    int nReads = 0;
    const auto direct = [&](uint64_t nAt, char* p, std::size_t n) -> std::size_t {
        ++nReads;
        const std::size_t nGot = nAt < text.size() ? std::min<std::size_t>(n, text.size() - nAt) : 0;
        std::memcpy(p, text.data() + nAt, nGot);
        return nGot;
    };
    CReadWindow window(direct, 1024);
    std::string got(5000, '\0');
    const std::pair<uint64_t, std::size_t> reads[] = {
        {0, 10},     {5, 100},    {1000, 24},  {1000, 25},    {2000, 1023}, {2000, 1024}, {49990, 5},
        {49990, 10}, {49990, 20}, {50000, 10}, {60000, 10},   {49000, 999}, {100, 5000},  {49999, 1},
        {48980, 30}, {48990, 20}, {10, 0},     {30000, 4000}, {30100, 10},  {30001, 1023}};
    for (const auto& [nAt, n] : reads) {
        const std::size_t nGot = window.ReadAt(nAt, got.data(), n);
        const std::string expected = nAt < text.size() ? text.substr(static_cast<std::size_t>(nAt), n) : std::string();
        EXPECT_EQ(std::string(got.data(), nGot), expected) << nAt << "+" << n;
    }
    // Small reads close together cost one read of the text.
    nReads = 0;
    for (uint64_t nAt = 20000; nAt < 20900; nAt += 9)
        window.ReadAt(nAt, got.data(), 64);
    EXPECT_EQ(nReads, 1);
}
