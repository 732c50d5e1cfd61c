// A string table whose entry lost bytes, stored or deflated: past the place of the loss the index
// of a string is not known. Both results the .xlsx road makes (the First package as salvaged, the
// Second rebuilt, each converted as the road converts it) hold no cell with another value than the
// intact workbook's result at its place, and every cell they leave out is counted in the note.
#include <gtest/gtest.h>

#include <random>
#include <regex>

#include "PackageFixture.h"
#include "engine/automation/CFileFormatConverter.h"
#include "engine/automation/WorkbookFileSetup.h"
#include "package_engine/salvage/CZipSalvager.h"
#include "platform/xlsxreader/PackageWorkbookReader.h"
#include "tests/package_engine/PackageTestSupport.h"

namespace fs = std::filesystem;
using namespace vxconv;
using namespace vxtest;

namespace {

constexpr int kStrings = 600;
const std::string kTableName = "xl/sharedStrings.xml";

// The fixture workbook with a table of kStrings strings of mixed lengths: its first sheet names
// each once (column A) beside a number (column B).
std::map<std::string, std::string> ManyStringsParts()
{
    std::map<std::string, std::string> parts = WorkbookParts();
    std::mt19937 rng(11);
    std::string table = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"") +
                        kMainNs + "\" count=\"" + std::to_string(kStrings) + "\" uniqueCount=\"" +
                        std::to_string(kStrings) + "\">";
    std::string rows;
    for (int k = 0; k < kStrings; ++k) {
        std::string text = "string " + std::to_string(k) + " ";
        for (unsigned n = 3 + rng() % 40; n > 0; --n)
            text += static_cast<char>('a' + rng() % 12);
        table += "<si><t>" + text + "</t></si>";
        const std::string r = std::to_string(k + 1);
        rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"s\"><v>" + std::to_string(k) + "</v></c><c r=\"B" + r +
                "\"><v>" + std::to_string(k * 7 + 1) + "</v></c></row>";
    }
    parts[kTableName] = table + "</sst>";
    parts["xl/worksheets/sheet1.xml"] = SheetXml("<sheetData>" + rows + "</sheetData>");
    return parts;
}

// The package with every entry deflated or stored; the string table comes last.
struct Package {
    std::string bytes;
    std::size_t tableData = 0; // where the table's data begins
    std::size_t tableEnd = 0;  // and ends
};

Package Zip(const std::map<std::string, std::string>& parts, bool bDeflate)
{
    ZipBuilder zip;
    for (const auto& [name, data] : parts)
        if (name != kTableName)
            zip.Add(name, data, bDeflate);
    Package p;
    p.tableData = zip.bytes.size() + 30 + kTableName.size();
    zip.Add(kTableName, parts.at(kTableName), bDeflate);
    p.tableEnd = zip.bytes.size();
    p.bytes = zip.Finish();
    return p;
}

// place (sheet, row, column) -> value, for every cell with a value of a converted result.
using Cells = std::map<std::tuple<std::wstring, unsigned, unsigned>, std::wstring>;

Cells ReadCells(const fs::path& result)
{
    Cells cells;
    VxXlWorkbook book;
    std::wstring error;
    EXPECT_TRUE(VxReadWorkbookPackage(result, 0, DefaultPaletteRgb(), book, error)) << result;
    for (size_t s = 0; s < book.SheetCount(); ++s) {
        const VxXlSheet& sheet = book.Sheet(s);
        sheet.ForEachRow([&](unsigned row, const VxXlRow& r) {
            for (const VxXlCell& c : r.cells) {
                std::wstring value;
                switch (c.kind) {
                case VxXlCellKind::Number: value = L"n:" + std::to_wstring(c.number); break;
                case VxXlCellKind::Text: value = L"t:" + book.Text(c.text); break;
                case VxXlCellKind::Boolean: value = c.Boolean() ? L"b:1" : L"b:0"; break;
                case VxXlCellKind::Error: value = L"e:" + std::to_wstring(c.ErrorCode()); break;
                case VxXlCellKind::Formula: value = L"f:" + std::to_wstring(c.formula); break;
                default: continue;
                }
                cells[{sheet.Name(), row, c.col}] = value;
            }
        });
    }
    return cells;
}

struct Result {
    Cells cells;
    uint64_t noted = 0; // cells the note says were left out for a lost string
    std::wstring note;
};

// The two results of a package: salvaged, then each package converted as the .xlsx road does.
std::vector<Result> Results(const std::string& bytes, const TempDir& dir, const std::string& stem)
{
    const fs::path source = dir / (stem + ".xlsx");
    WriteFile(source, bytes);
    CZipSalvager salvager(dir.path);
    fs::path first, second;
    EXPECT_TRUE(salvager.Salvage(source, first, second)) << stem;
    std::vector<Result> results;
    int n = 0;
    for (const fs::path& package : {first, second}) {
        const fs::path out = dir / (stem + (n++ == 0 ? "_01.xlsx" : "_02.xlsx"));
        CFileFormatConverter converter;
        Result r;
        EXPECT_EQ(converter.ConvertToXlsx(package, out), 1) << out;
        r.note = converter.GetLimitNotice();
        const std::wregex counted(L"([0-9]+) cells? (?:are|is) left out: the shared strings? (?:they|it) names? (?:were|was) lost");
        for (std::wsregex_iterator it(r.note.begin(), r.note.end(), counted), end; it != end; ++it)
            r.noted += std::stoull((*it)[1].str());
        r.cells = ReadCells(out);
        results.push_back(std::move(r));
    }
    return results;
}

// The cells of got that hold the value want holds at their place, and the others.
std::pair<std::size_t, std::size_t> KeptAndOther(const Cells& got, const Cells& want)
{
    std::size_t nKept = 0, nOther = 0;
    for (const auto& [place, value] : got) {
        const auto w = want.find(place);
        if (w != want.end() && w->second == value)
            ++nKept;
        else
            ++nOther;
    }
    return {nKept, nOther};
}

}  // namespace

TEST(MovedStringBytes, NoKeptCellShowsAnotherStringAndWhatIsLeftOutIsCounted)
{
    VxSetWorkbookReader(nullptr);
    VxSetWorkbookWriter(nullptr);
    const std::map<std::string, std::string> parts = ManyStringsParts();
    const std::string& table = parts.at(kTableName);
    // The text of the table with the string in its middle taken out.
    const std::size_t nItem = table.find("<si>", table.size() / 2);
    const std::string withoutItem = table.substr(0, nItem) + table.substr(table.find("<si>", nItem + 1));
    for (const bool bDeflate : {false, true}) {
        TempDir dir;
        const Package intact = Zip(parts, bDeflate);
        const std::vector<Result> want = Results(intact.bytes, dir, "intact");
        ASSERT_EQ(want.size(), 2u);
        // The fixture's cells and the generated ones, all with a value, in both results.
        for (const Result& r : want) {
            ASSERT_GE(r.cells.size(), 2u * kStrings);
            ASSERT_TRUE(r.note.empty());
        }
        struct Case {
            std::string what;
            std::string bytes;
        };
        std::vector<Case> cases;
        // The whole string, in the data as written (the entry's records keep their sizes).
        const std::string item = bDeflate ? RawDeflate(withoutItem) : withoutItem;
        cases.push_back({"a whole string removed", intact.bytes.substr(0, intact.tableData) + item +
                                                     intact.bytes.substr(intact.tableEnd)});
        for (const std::size_t nRun : {65, 150, 277, 400}) {
            const std::size_t nAt = intact.tableData + (intact.tableEnd - intact.tableData) * (nRun % 3 + 1) / 4;
            cases.push_back({std::to_string(nRun) + " bytes removed", intact.bytes.substr(0, nAt) +
                                                                     intact.bytes.substr(nAt + nRun)});
        }
        for (const Case& c : cases) {
            const std::string what = std::string(bDeflate ? "deflated" : "stored") + ", " + c.what;
            SCOPED_TRACE(what);
            const std::vector<Result> got = Results(c.bytes, dir, "case");
            ASSERT_EQ(got.size(), 2u);
            for (size_t i = 0; i < 2; ++i) {
                const auto [nKept, nOther] = KeptAndOther(got[i].cells, want[i].cells);
                EXPECT_EQ(nOther, 0u) << "result " << i + 1;
                // Nothing but strings went: the numbers and the fixture's cells are kept, and every
                // cell left out is counted.
                EXPECT_GE(nKept, want[i].cells.size() - kStrings) << "result " << i + 1;
                EXPECT_EQ(got[i].noted, want[i].cells.size() - nKept) << "result " << i + 1;
                EXPECT_GT(got[i].noted, 0u) << "result " << i + 1;
            }
            // Both results keep the same strings (the rebuilt workbook names its sheets anew).
            EXPECT_EQ(got[0].cells.size(), got[1].cells.size());
            // A deflated table keeps its strings up to a little before where its text stops.
            if (bDeflate && c.what != "a whole string removed") {
                EXPECT_LT(got[1].noted, static_cast<uint64_t>(kStrings)) << "result 2";
            }
        }
    }
}

// Bytes zeroed inside one string's text, in a stored table (in place) and in a deflated one (its
// data the damaged text deflated, under the entry's records as written): the string cut by the
// damage is not kept with the text read before it in either result, every other string kept
// holds its text at its index, and the cells left out are counted in the note.
TEST(MovedStringBytes, AStringWhoseTextWasZeroedIsNotKeptCutShort)
{
    VxSetWorkbookReader(nullptr);
    VxSetWorkbookWriter(nullptr);
    const std::map<std::string, std::string> parts = ManyStringsParts();
    const std::string& table = parts.at(kTableName);
    // Inside the text of a string in the table's middle.
    const std::size_t nText = table.find("<t>", table.size() / 2) + 3 + 10;
    ASSERT_LT(nText + 8, table.find("</t>", nText));
    const std::size_t nSecond = table.find("<t>", nText + 2000) + 3 + 10;
    struct Case {
        std::string what;
        std::string text; // the table's text as the damage left it
    } cases[] = {
        {"8 bytes zeroed inside a string's text", table.substr(0, nText) + std::string(8, '\0') + table.substr(nText + 8)},
        {"40 bytes zeroed from inside a string's text on (over the end of the string and the start of the next)",
         table.substr(0, nText) + std::string(40, '\0') + table.substr(nText + 40)},
        {"40 bytes zeroed at two places, each over the end of a string and the start of the next",
         table.substr(0, nText) + std::string(40, '\0') + table.substr(nText + 40, nSecond - nText - 40) + std::string(40, '\0') +
             table.substr(nSecond + 40)},
        {"its text's last bytes zeroed", table.substr(0, nText) + std::string(table.find("</t>", nText) - nText, '\0') +
                                             table.substr(table.find("</t>", nText))},
    };
    for (const bool bDeflate : {false, true}) {
        TempDir dir;
        const Package intact = Zip(parts, bDeflate);
        const std::vector<Result> want = Results(intact.bytes, dir, "intact");
        ASSERT_EQ(want.size(), 2u);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(bDeflate ? "deflated" : "stored") + ", " + c.what);
            const std::string data = bDeflate ? RawDeflate(c.text) : c.text;
            const std::string bytes = intact.bytes.substr(0, intact.tableData) + data + intact.bytes.substr(intact.tableEnd);
            const std::vector<Result> got = Results(bytes, dir, "case");
            ASSERT_EQ(got.size(), 2u);
            for (size_t i = 0; i < 2; ++i) {
                const auto [nKept, nOther] = KeptAndOther(got[i].cells, want[i].cells);
                EXPECT_EQ(nOther, 0u) << "result " << i + 1;
                EXPECT_EQ(got[i].noted, want[i].cells.size() - nKept) << "result " << i + 1 << ": " << std::string(got[i].note.begin(), got[i].note.end());
                EXPECT_GT(got[i].noted, 0u) << "result " << i + 1;
            }
        }
    }
}
