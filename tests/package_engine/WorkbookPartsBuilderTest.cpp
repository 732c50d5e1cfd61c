#include <expat.h>
#include <sys/stat.h>

#include <iterator>

#include "PackageTestSupport.h"
#include "package_engine/ooxml/CPackagePartsMender.h"
#include "package_engine/ooxml/CPartYield.h"
#include "package_engine/ooxml/CWorkbookPartsBuilder.h"
#include "package_engine/ooxml/CXmlPartMender.h"
#include "platform/ui/UiBridge.h"

using namespace vxtest;

namespace {

const std::string kNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

std::string Sheet(const std::string& body)
{
    return "<?xml version=\"1.0\"?><worksheet xmlns=\"" + kNs + "\" xmlns:r=\"" + kRelNs + "\">" + body + "</worksheet>";
}

bool WellFormed(const std::string& text)
{
    XML_Parser p = XML_ParserCreate(nullptr);
    const bool ok = XML_Parse(p, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    return ok;
}

struct Rebuilt {
    bool ok = false;
    std::vector<std::string> sheets;
    CPackagePartsMender::CStats stats;
};

Rebuilt RebuildFolder(const std::filesystem::path& folder, const std::set<std::string>& damaged = {})
{
    CWorkbookPartsBuilder builder;
    Rebuilt r;
    r.ok = builder.Rebuild(folder, &damaged);
    r.sheets = builder.GetSheetParts();
    r.stats = builder.GetMenderStats();
    return r;
}

// The text the worksheet mender makes of a sheet, whether or not the package keeps it (it keeps
// the part as found where the mended text would lose a cell that readers show).
std::string MendedSheetText(const std::filesystem::path& file, const CXmlPartMender::CLimits& limits)
{
    CXmlPartMender mender(EXmlPartKind::Worksheet, limits);
    EXPECT_TRUE(mender.Read(file));
    return mender.MendedText(ReadFile(file));
}

class CaptureSink : public IVxMessageSink {
public:
    VxAnswer Show(const std::wstring& text, const std::wstring& caption, VxButtons) override
    {
        messages.push_back(caption + L": " + text);
        return VxAnswer::Ok;
    }
    std::vector<std::wstring> messages;
};

} // namespace

TEST(WorkbookPartsBuilder, WritesTheFourPartsWithNumberedSheets)
{
    TempDir dir;
    WriteFile(dir / "xl/worksheets/sheet1.xml", Sheet("<sheetData/>"));
    WriteFile(dir / "xl/worksheets/sheet3.xml", Sheet("<sheetData/>"));
    const Rebuilt r = RebuildFolder(dir.path);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.sheets, (std::vector<std::string>{"sheet1.xml", "sheet3.xml"}));
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
    EXPECT_EQ(ReadFile(dir / "xl/workbook.xml"),
              decl + "<workbook xmlns=\"" + kNs + "\" xmlns:r=\"" + kRelNs +
                  "\"><fileVersion appName=\"xl\" lastEdited=\"4\" lowestEdited=\"4\" rupBuild=\"4506\"/><workbookPr/>"
                  "<bookViews><workbookView xWindow=\"0\" yWindow=\"0\" windowWidth=\"16380\" windowHeight=\"8190\" "
                  "tabRatio=\"517\" activeTab=\"9\"/></bookViews><sheets>"
                  "<sheet name=\"Recovered_Sheet1\" sheetId=\"256\" r:id=\"rId2\"/>"
                  "<sheet name=\"Recovered_Sheet2\" sheetId=\"257\" r:id=\"rId3\"/>"
                  "</sheets><calcPr calcId=\"125725\"/><fileRecoveryPr repairLoad=\"1\"/></workbook>");
    const std::string t = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    EXPECT_EQ(ReadFile(dir / "xl/_rels/workbook.xml.rels"),
              decl + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"rId0\" Type=\"" + t + "styles\" Target=\"styles.xml\" /> "
                     "<Relationship Id=\"rId1\" Type=\"" + t + "sharedStrings\" Target=\"sharedStrings.xml\" /> "
                     "<Relationship Id=\"rId2\" Type=\"" + t + "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                     "<Relationship Id=\"rId3\" Type=\"" + t + "worksheet\" Target=\"worksheets/sheet3.xml\"/>"
                     "</Relationships>");
    EXPECT_EQ(ReadFile(dir / "_rels/.rels"),
              decl + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"rId1\" Type=\"" + t + "officeDocument\" Target=\"xl/workbook.xml\"/>"
                     "</Relationships>");
    const std::string types = ReadFile(dir / "[Content_Types].xml");
    EXPECT_EQ(types.rfind(decl + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                                 "<Default Extension=\"rels\"", 0), 0u);
    EXPECT_NE(types.find("<Override PartName=\"/xl/styles.xml\""), std::string::npos);
    for (const char* part : {"xl/workbook.xml", "xl/_rels/workbook.xml.rels", "_rels/.rels", "[Content_Types].xml",
                             "xl/styles.xml", "xl/sharedStrings.xml"})
        EXPECT_TRUE(WellFormed(ReadFile(dir / part))) << part;
}

TEST(WorkbookPartsBuilder, KeepsTheSalvagedDateSystem)
{
    const std::string head = "<?xml version=\"1.0\"?><workbook xmlns=\"" + kNs + "\">";
    const std::string filler(70000, ' ');  // puts what follows past the first piece read
    struct Case {
        const char* what;
        std::string part;  // the salvaged workbook part, or empty for none
        bool date1904;
    };
    const Case cases[] = {
        {"1904", head + "<workbookPr date1904=\"1\" defaultThemeVersion=\"124226\"/><sheets/></workbook>", true},
        {"true", head + "<workbookPr date1904=' true '/></workbook>", true},
        {"prefixed", "<x:workbook xmlns:x=\"" + kNs + "\"><x:workbookPr x:date1904=\"1\"/></x:workbook>", true},
        {"false", head + "<workbookPr backupFile=\"false\" date1904=\"false\"/></workbook>", false},
        {"zero", head + "<workbookPr date1904=\"0\"/></workbook>", false},
        {"bare", head + "<workbookPr/><sheets/></workbook>", false},
        {"no part", "", false},
        {"no workbookPr, the name in a comment", head + "<!-- date1904=\"1\" --><sheets/></workbook>", false},
        {"damaged before it", head + "<fileVersion \x01\x02\xff<<workbookPr date1904=\"1\"/><sheets>", true},
        {"cut inside its tag", head + "<workbookPr showInkAnnotation=\"0\" date1904 = \"1\" autoCompr", true},
        {"damaged, far in", head + "<fileVersion \x01/>" + filler + "<workbookPr date1904=\"1\"/>", true},
        {"damaged, a 0", head + "<fileVersion \x01/><workbookPr date1904=\"0\"/>", false},
        {"damaged, a value cut", head + "<fileVersion \x01/><workbookPr date1904=\"1", false},
        {"1904 after a long head", head + "<fileVersion a=\"" + filler + "\"/><workbookPr date1904=\"1\"/></workbook>",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / "xl/worksheets/sheet1.xml", Sheet("<sheetData/>"));
        if (!c.part.empty())
            WriteFile(dir / "xl/workbook.xml", c.part);
        const std::set<std::string> damaged = {"xl/workbook.xml"};
        ASSERT_TRUE(RebuildFolder(dir.path, damaged).ok);
        const std::string rebuilt = ReadFile(dir / "xl/workbook.xml");
        EXPECT_TRUE(WellFormed(rebuilt));
        EXPECT_NE(rebuilt.find(c.date1904 ? "<workbookPr date1904=\"1\"/>" : "<workbookPr/>"), std::string::npos)
            << rebuilt;
    }
}

TEST(WorkbookPartsBuilder, SheetOrderNumberedFirstThenByName)
{
    TempDir dir;
    for (const char* name : {"sheet10.xml", "sheet2.xml", "chart.xml", "sheet1000.xml", "Sheet1.XML", "sheet1.xml"})
        WriteFile(dir / "xl/worksheets" / name, Sheet("<sheetData/>"));
    WriteFile(dir / "xl/worksheets/notes.txt", "not xml at all");
    std::filesystem::create_directories(dir / "xl/worksheets/_rels");
    const Rebuilt r = RebuildFolder(dir.path);
    // Names that differ only in case are listed once; a file that is not XML is not listed.
    EXPECT_EQ(r.sheets, (std::vector<std::string>{"Sheet1.XML", "sheet2.xml", "sheet10.xml", "chart.xml", "sheet1000.xml"}));
}

TEST(WorkbookPartsBuilder, NoWorksheetsAndExistingParts)
{
    TempDir dir;
    WriteFile(dir / "[Content_Types].xml", "old");
    ::chmod((dir / "[Content_Types].xml").c_str(), 0444);
    WriteFile(dir / "xl/Workbook.XML", "old workbook");
    const Rebuilt r = RebuildFolder(dir.path);
    ASSERT_TRUE(r.ok);
    EXPECT_NE(ReadFile(dir / "xl/workbook.xml").find("<sheets></sheets>"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "xl/Workbook.XML")); // one workbook part, not two
    EXPECT_NE(ReadFile(dir / "[Content_Types].xml"), "old");
    const std::string rels = ReadFile(dir / "xl/_rels/workbook.xml.rels");
    EXPECT_NE(rels.find("rId1"), std::string::npos);
    EXPECT_EQ(rels.find("rId2"), std::string::npos);
}

TEST(WorkbookPartsBuilder, PartNamesAreEscapedUtf8)
{
    TempDir dir;
    WriteFile(dir / "xl/worksheets/a&b\"<c>.xml", Sheet("<sheetData/>"));
    WriteFile(dir / "xl/worksheets/Bl\xC3\xA4tter.xml", Sheet("<sheetData/>"));
    const Rebuilt r = RebuildFolder(dir.path);
    const std::string rels = ReadFile(dir / "xl/_rels/workbook.xml.rels");
    EXPECT_NE(rels.find("Target=\"worksheets/a&amp;b&quot;&lt;c&gt;.xml\""), std::string::npos);
    EXPECT_NE(rels.find("Target=\"worksheets/Bl\xC3\xA4tter.xml\""), std::string::npos);
    EXPECT_TRUE(WellFormed(rels));
}

TEST(WorkbookPartsBuilder, MissingContentTypesIsReported)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "[Content_Types].xml"); // a folder in the way
    CaptureSink sink;
    IVxMessageSink* previous = VxSetMessageSink(&sink);
    const Rebuilt r = RebuildFolder(dir.path);
    VxSetMessageSink(previous);
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(sink.messages.size(), 1u);
    // The message says what went wrong and where.
    EXPECT_EQ(sink.messages[0].rfind(L"Parser Engine: The content types part '", 0), 0u);
    EXPECT_NE(sink.messages[0].find(L"[Content_Types].xml' could not be written"), std::wstring::npos);
}

TEST(PackagePartsMender, TruncatedWorksheetIsCutAfterItsLastWholeCell)
{
    TempDir dir;
    const std::string head = "<?xml version=\"1.0\"?><x:worksheet xmlns:x=\"" + kNs +
                             "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\"><x:v>1</x:v></x:c><x:c r=\"B1\"><x:v>2</x:v></x:c>";
    WriteFile(dir / "xl/worksheets/sheet1.xml", head + "<x:c r=\"C1\"><x:v>3");
    const Rebuilt r = RebuildFolder(dir.path);
    EXPECT_EQ(r.sheets, std::vector<std::string>{"sheet1.xml"});
    EXPECT_EQ(ReadFile(dir / "xl/worksheets/sheet1.xml"), head + "</x:row></x:sheetData></x:worksheet>");
    EXPECT_EQ(r.stats.m_nSheetsMended, 1u);

    // Nothing of the root survives: the part goes.
    WriteFile(dir / "xl/worksheets/sheet2.xml", "<?xml version=\"1.0\"?><work");
    const Rebuilt r2 = RebuildFolder(dir.path);
    EXPECT_FALSE(std::filesystem::exists(dir / "xl/worksheets/sheet2.xml"));
    EXPECT_EQ(r2.sheets, std::vector<std::string>{"sheet1.xml"});
}

// Damage that leaves a value a reader cannot take is mended where it lies: the attribute goes, or
// the cell or formula that cannot stand without it; the rest of the row stays. Where that would
// drop a cell that readers still show (of another type, or placed elsewhere), the package keeps
// the sheet as found.
TEST(PackagePartsMender, DamagedValuesAreMendedWhereTheyLie)
{
    struct Case {
        const char* what;
        std::string row;      // row 2 as damaged
        std::string mended;   // row 2 as mended
        bool asFound = false; // the mended row drops a cell that readers show: the sheet stays as found
    } cases[] = {
        {"cell reference", "<row r=\"2\"><c r=\"A!2\"><v>1</v></c></row>", "<row r=\"2\"><c><v>1</v></c></row>"},
        // A well-formed place beyond the grid stays: readers leave the cell out and say so, where
        // without its place it would be put where it never stood.
        {"column past XFD", "<row r=\"2\"><c r=\"XFE2\"><v>1</v></c></row>", "<row r=\"2\"><c r=\"XFE2\"><v>1</v></c></row>"},
        {"column past ZZZ", "<row r=\"2\"><c r=\"AAAA2\"><v>1</v></c></row>", "<row r=\"2\"><c><v>1</v></c></row>"},
        {"cell type", "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\" t=\"q\"><v>1</v></c></row>",
         "<row r=\"2\"><c r=\"A2\"><v>1</v></c></row>", true},
        {"number", "<row r=\"2\"><c r=\"B2\"><v>1.2.3</v></c><c r=\"C2\"><v>-1.5E+3</v></c></row>",
         "<row r=\"2\"><c r=\"C2\"><v>-1.5E+3</v></c></row>"},
        {"hexadecimal number", "<row r=\"2\"><c r=\"B2\"><v>0x10</v></c></row>", "<row r=\"2\"></row>"},
        {"string index past the strings present", "<row r=\"2\"><c r=\"B2\" t=\"s\"><v>2</v></c></row>", "<row r=\"2\"></row>"},
        {"style past the formats", "<row r=\"2\"><c r=\"B2\" s=\"7\"><v>1</v></c></row>", "<row r=\"2\"><c r=\"B2\"><v>1</v></c></row>"},
        {"boolean", "<row r=\"2\"><c r=\"B2\" t=\"b\"><v>2</v></c></row>", "<row r=\"2\"></row>", true},
        {"date", "<row r=\"2\"><c r=\"B2\" t=\"d\"><v>2024-13-01</v></c><c r=\"C2\" t=\"d\"><v>2024-12-01T10:20:30Z</v></c></row>",
         "<row r=\"2\"><c r=\"C2\" t=\"d\"><v>2024-12-01T10:20:30Z</v></c></row>", true},
        {"inline string without its string", "<row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><v>7</v></c></row>", "<row r=\"2\"></row>", true},
        {"unbound element prefix", "<row r=\"2\"><q:c r=\"B2\"><v>1</v></q:c></row>", "<row r=\"2\"></row>", true},
        {"unbound attribute prefix", "<row r=\"2\"><c r=\"B2\" q:x=\"1\"><v>1</v></c></row>", "<row r=\"2\"><c r=\"B2\"><v>1</v></c></row>"},
        {"cell name", "<row r=\"2\"><d r=\"B2\"><v>1</v></d><e r=\"C2\"/></row>", "<row r=\"2\"><c r=\"B2\"><v>1</v></c><c r=\"C2\"/></row>"},
        {"row name", "<riw r=\"2\"><c r=\"B2\"><v>1</v></c></riw>", "<row r=\"2\"><c r=\"B2\"><v>1</v></c></row>"},
        {"formula of a cell without its place", "<row r=\"2\"><c r=\"B!2\"><f>1+1</f><v>2</v></c></row>",
         "<row r=\"2\"><c><v>2</v></c></row>"},
        {"formula type", "<row r=\"2\"><c r=\"B2\"><f t=\"sharde\">1</f><v>2</v></c></row>", "<row r=\"2\"><c r=\"B2\"><v>2</v></c></row>"},
        {"formula range", "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" ref=\"B2:\" si=\"0\">1</f><v>2</v></c></row>",
         "<row r=\"2\"><c r=\"B2\"><v>2</v></c></row>"},
        {"cells nested in a cell that lost its string",
         "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\">c&gt;<c r=\"B2\"><v>5</v></c>rest</c><c r=\"C2\"><v>1</v></c></row>",
         "<row r=\"2\"><c r=\"C2\"><v>1</v></c></row>", true},
        {"cell over an earlier row's cell", "<row r=\"2\"><c r=\"A1\"><v>9</v></c><c r=\"B2\"><v>1</v></c></row>",
         "<row r=\"2\"><c r=\"B2\"><v>1</v></c></row>"},
        {"row height", "<row r=\"2\" ht=\"20.oommmm1\" customHeight=\"1\"><c r=\"B2\"><v>1</v></c></row>",
         "<row r=\"2\" customHeight=\"1\"><c r=\"B2\"><v>1</v></c></row>"},
        {"row attributes", "<row r=\"2x\" spans=\"1:3x\" s=\"9\" hidden=\"yes\" outlineLevel=\"8\" x=\"kept\"><c r=\"B2\"><v>1</v></c></row>",
         "<row x=\"kept\"><c r=\"B2\"><v>1</v></c></row>"},
        {"valid row attributes", "<row r=\"2\" spans=\"1:3 5:6\" s=\"1\" ht=\"15.75\" hidden=\"true\" outlineLevel=\"1\"><c r=\"B2\"><v>1</v></c></row>",
         "<row r=\"2\" spans=\"1:3 5:6\" s=\"1\" ht=\"15.75\" hidden=\"true\" outlineLevel=\"1\"><c r=\"B2\"><v>1</v></c></row>"},
    };
    for (const bool bDamaged : {false, true}) {
        for (const Case& c : cases) {
            TempDir dir;
            WriteFile(dir / "xl/sharedStrings.xml", "<sst xmlns=\"" + kNs + "\" uniqueCount=\"9\"><si><t>a</t></si><si><t>b</t></si></sst>");
            WriteFile(dir / "xl/styles.xml", "<styleSheet xmlns=\"" + kNs + "\"><cellXfs count=\"2\"><xf/><xf/></cellXfs></styleSheet>");
            const std::string good = "<row r=\"1\"><c r=\"A1\" t=\"s\" s=\"1\"><v>1</v></c></row>";
            const std::string tail = "<row r=\"3\"><c r=\"A3\"><v>3</v></c></row>";
            const std::string found = Sheet("<sheetData>" + good + c.row + tail + "</sheetData>");
            const std::string mended = Sheet("<sheetData>" + good + c.mended + tail + "</sheetData>");
            WriteFile(dir / "xl/worksheets/sheet1.xml", found);
            const std::set<std::string> ids;
            CXmlPartMender::CLimits limits;
            limits.m_nStyles = 2;
            limits.m_nDifferential = 0;
            limits.m_nSharedStrings = 2;
            limits.m_pRelationshipIds = &ids;
            limits.m_bCellsOnly = bDamaged;
            EXPECT_EQ(MendedSheetText(dir / "xl/worksheets/sheet1.xml", limits), mended)
                << c.what << (bDamaged ? " (damaged part)" : "");
            const std::set<std::string> damaged = {"xl/worksheets/sheet1.xml"};
            const Rebuilt r = RebuildFolder(dir.path, bDamaged ? damaged : std::set<std::string>{});
            EXPECT_EQ(ReadFile(dir / "xl/worksheets/sheet1.xml"), c.asFound ? found : mended)
                << c.what << (bDamaged ? " (damaged part)" : "");
            EXPECT_EQ(r.stats.m_nPartsAsFound, c.asFound ? 1u : 0u) << c.what;
            EXPECT_EQ(r.stats.m_nStringsSupplied, 0u) << c.what;
        }
    }
}

// A shared formula's followers name their master by its index only. When the master is not in the
// kept text of a damaged sheet (lost with its row, or dropped as garbage), a follower's formula
// points nowhere: it goes and the cell keeps its cached value as it stands, of whatever type.
TEST(PackagePartsMender, SharedFormulaFollowersWithoutTheirMasterKeepTheirValues)
{
    const std::string followers =
        "<row r=\"3\"><c r=\"B3\"><f t=\"shared\" si=\"0\"/><v>4.5</v></c>"
        "<c r=\"C3\" t=\"str\"><f t=\"shared\" si=\"0\"/><v>a &amp; b</v></c>"
        "<c r=\"D3\" t=\"b\"><f t=\"shared\" si=\"0\"></f><v>1</v></c>"
        "<c r=\"E3\" t=\"e\"><f t=\"shared\" si=\"0\"/><v>#DIV/0!</v></c>"
        "<c r=\"F3\" s=\"1\"><f t=\"shared\" si=\"0\"/></c></row>";
    const std::string valuesOnly =
        "<row r=\"3\"><c r=\"B3\"><v>4.5</v></c><c r=\"C3\" t=\"str\"><v>a &amp; b</v></c>"
        "<c r=\"D3\" t=\"b\"><v>1</v></c><c r=\"E3\" t=\"e\"><v>#DIV/0!</v></c><c r=\"F3\" s=\"1\"></c></row>";
    // A follower of another, intact master keeps its formula throughout.
    const std::string other = "<row r=\"4\"><c r=\"A4\"><f t=\"shared\" ref=\"A4:A5\" si=\"1\">B4*2</f><v>9</v></c></row>"
                              "<row r=\"5\"><c r=\"A5\"><f t=\"shared\" si=\"1\"/><v>8</v></c></row>";
    struct Case {
        const char* what;
        std::string master;   // row 2 as damaged
        std::string mended;   // rows 2 and 3 as mended
        bool asFound = false; // readers may still show the followers' formulas: the sheet stays as found
    } cases[] = {
        {"master present", "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" ref=\"B2:F3\" si=\"0\">A2+1</f><v>2</v></c></row>",
         "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" ref=\"B2:F3\" si=\"0\">A2+1</f><v>2</v></c></row>" + followers},
        {"master's row lost", "", valuesOnly},
        {"master's formula dropped", "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" ref=\"B2:F3\" si=\"0\">SUM(A2\"x</f><v>2</v></c></row>",
         "<row r=\"2\"><c r=\"B2\"><v>2</v></c></row>" + valuesOnly, true},
        {"master's reference broken", "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" ref=\"B2:F3\" si=\"0\">$ 2*B$1</f><v>2</v></c></row>",
         "<row r=\"2\"><c r=\"B2\"><v>2</v></c></row>" + valuesOnly, true},
        {"master with a '$' in quotes", "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" ref=\"B2:F3\" si=\"0\">'$ x'!$A2&amp;\"$ \"</f><v>2</v></c></row>",
         "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" ref=\"B2:F3\" si=\"0\">'$ x'!$A2&amp;\"$ \"</f><v>2</v></c></row>" + followers},
        {"master's range damaged", "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" ref=\"B2:F\" si=\"0\">A2+1</f><v>2</v></c></row>",
         "<row r=\"2\"><c r=\"B2\"><v>2</v></c></row>" + valuesOnly, true},
        {"master's cell dropped", "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" ref=\"B2:F3\" si=\"0\">A2+1</f><v>2x</v></c></row>",
         "<row r=\"2\"></row>" + valuesOnly, true},
        {"master of another index", "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" ref=\"B2:F3\" si=\"7\">A2+1</f><v>2</v></c></row>",
         "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" ref=\"B2:F3\" si=\"7\">A2+1</f><v>2</v></c></row>" + valuesOnly},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir / "xl/styles.xml", "<styleSheet xmlns=\"" + kNs + "\"><cellXfs count=\"2\"><xf/><xf/></cellXfs></styleSheet>");
        const std::string first = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
        const std::string found = Sheet("<sheetData>" + first + c.master + followers + other + "</sheetData>");
        const std::string mended = Sheet("<sheetData>" + first + c.mended + other + "</sheetData>");
        WriteFile(dir / "xl/worksheets/sheet1.xml", found);
        const std::set<std::string> ids;
        CXmlPartMender::CLimits limits;
        limits.m_nStyles = 2;
        limits.m_nDifferential = 0;
        limits.m_pRelationshipIds = &ids;
        limits.m_bCellsOnly = true;
        EXPECT_EQ(MendedSheetText(dir / "xl/worksheets/sheet1.xml", limits), mended) << c.what;
        RebuildFolder(dir.path, {"xl/worksheets/sheet1.xml"});
        EXPECT_EQ(ReadFile(dir / "xl/worksheets/sheet1.xml"), c.asFound ? found : mended) << c.what;
    }

    // A plain formula whose reference damage broke goes too; the cell keeps its value.
    {
        TempDir dir;
        WriteFile(dir / "xl/worksheets/sheet1.xml",
                  Sheet("<sheetData><row r=\"2\"><c r=\"A2\"><f>$A$1+$ 1</f><v>7</v></c><c r=\"B2\"><f>SUM($A$1:$B1)</f><v>8</v></c></row></sheetData>"));
        RebuildFolder(dir.path, {"xl/worksheets/sheet1.xml"});
        EXPECT_EQ(ReadFile(dir / "xl/worksheets/sheet1.xml"),
                  Sheet("<sheetData><row r=\"2\"><c r=\"A2\"><v>7</v></c><c r=\"B2\"><f>SUM($A$1:$B1)</f><v>8</v></c></row></sheetData>"));
    }

    // The master's row cut by damage inside it, after the master's own cell was read: the cell did
    // not close, so the text kept holds no master and the followers after the resync lose theirs.
    TempDir dir;
    WriteFile(dir / "xl/worksheets/sheet1.xml",
              Sheet("<sheetData><row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\"><f t=\"shared\" ref=\"B2:B3\" si=\"0\">A2+1</f><v>2<<\x01"
                    "<row r=\"3\"><c r=\"B3\"><f t=\"shared\" si=\"0\"/><v>3</v></c></row></sheetData>"));
    RebuildFolder(dir.path, {"xl/worksheets/sheet1.xml"});
    EXPECT_EQ(ReadFile(dir / "xl/worksheets/sheet1.xml"),
              Sheet("<sheetData><row r=\"2\"><c r=\"A2\"><v>1</v></c></row><row r=\"3\"><c r=\"B3\"><v>3</v></c></row></sheetData>"));
}

// Rows and cells that do not name their places take them from what comes before. After damage
// that text may be lost, so a row without its number read on after damage goes, until a row names
// its number again; a cell that goes leaves an empty cell in its place.
TEST(PackagePartsMender, RowsAndCellsWithoutPlacesAreKeptOnlyWherePlaced)
{
    auto row = [](const std::string& r, const std::string& cells) {
        return "<x:row" + (r.empty() ? std::string() : " r=\"" + r + "\"") + ">" + cells + "</x:row>";
    };
    const std::string ab = "<x:c t=\"inlineStr\"><x:is><x:t>a</x:t></x:is></x:c><x:c><x:v>2</x:v></x:c>";
    auto sheet = [](const std::string& rows) {
        return "<?xml version=\"1.0\"?><x:worksheet xmlns:x=\"" + kNs + "\"><x:sheetData>" + rows + "</x:sheetData></x:worksheet>";
    };
    struct Case {
        const char* what;
        std::string rows, mended;
        bool asFound = false; // readers show the cells the mended rows leave out: the sheet stays as found
    } cases[] = {
        // Readers too leave out the rows after damage that name no place: the mended sheet holds
        // all they show.
        {"damage between rows: the rows after it go until one names its number",
         row("", ab) + "<x:row>\x01</x:row>" + row("", ab) + row("", ab) + row("5", ab) + row("", ab),
         row("", ab) + row("5", ab) + row("", ab)},
        {"damage inside a row after its whole cells: the next row without a number goes",
         row("", ab) + "<x:row>" + ab + "<x:c><x:v>\x01</x:v></x:c></x:row>" + row("", ab) + row("4", ab),
         row("", ab) + "<x:row>" + ab + "</x:row>" + row("4", ab)},
        {"rows that name their numbers stay after damage",
         row("1", ab) + "<x:row r=\"2\">\x01</x:row>" + row("3", ab),
         row("1", ab) + row("3", ab)},
        {"a cell that goes leaves an empty cell",
         row("", "<x:c><x:v>1</x:v></x:c><x:c><x:v>1.2.3</x:v></x:c><x:c t=\"q\"><x:v>1</x:v></x:c><x:c><x:v>4</x:v></x:c>"),
         row("", "<x:c><x:v>1</x:v></x:c><x:c/><x:c/><x:c><x:v>4</x:v></x:c>"), true},
        {"a cell naming its place goes without a trace",
         row("1", "<x:c r=\"A1\"><x:v>1</x:v></x:c><x:c r=\"B1\"><x:v>1.2.3</x:v></x:c><x:c r=\"C1\"><x:v>4</x:v></x:c>"),
         row("1", "<x:c r=\"A1\"><x:v>1</x:v></x:c><x:c r=\"C1\"><x:v>4</x:v></x:c>")},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir / "xl/worksheets/sheet1.xml", sheet(c.rows));
        const std::set<std::string> ids;
        CXmlPartMender::CLimits limits;
        limits.m_pRelationshipIds = &ids;
        limits.m_bCellsOnly = true;
        EXPECT_EQ(MendedSheetText(dir / "xl/worksheets/sheet1.xml", limits), sheet(c.mended)) << c.what;
        RebuildFolder(dir.path, {"xl/worksheets/sheet1.xml"});
        EXPECT_EQ(ReadFile(dir / "xl/worksheets/sheet1.xml"), c.asFound ? sheet(c.rows) : sheet(c.mended)) << c.what;
    }
}

// Columns and the sheet's format defaults: a value that is no number goes; a column without its
// range goes whole.
TEST(PackagePartsMender, DamagedColumnsAndFormatDefaultsAreMended)
{
    TempDir dir;
    WriteFile(dir / "xl/worksheets/sheet1.xml",
              Sheet("<sheetFormatPr defaultRowHeight=\"1S\" baseColWidth=\"8\" outlineLevelRow=\"x\"/>"
                    "<cols><col min=\"1\" max=\"2\" width=\"9.1o\" customWidth=\"1\"/><col min=\"3x\" max=\"3\" width=\"4\"/>"
                    "<col min=\"4\" max=\"4\" width=\"5\" style=\"3\" bestFit=\"2\"/></cols><sheetData/>"));
    RebuildFolder(dir.path);
    EXPECT_EQ(ReadFile(dir / "xl/worksheets/sheet1.xml"),
              Sheet("<sheetFormatPr baseColWidth=\"8\"/><cols><col min=\"1\" max=\"2\" customWidth=\"1\"/>"
                    "<col min=\"4\" max=\"4\" width=\"5\" style=\"3\"/></cols><sheetData/>"));
}

// A spreadsheet namespace that damage changed or hid is set back, so that readers see the elements.
TEST(PackagePartsMender, DamagedRootNamespacesAreSetBack)
{
    const std::string rows = "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData>";
    struct Case {
        const char* what;
        std::string sst, sstMended, sheet, sheetMended;
    } cases[] = {
        {"turned characters",
         "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/moin\" count=\"1\"><si><t>a</t></si></sst>",
         "<sst xmlns=\"" + kNs + "\" count=\"1\"><si><t>a</t></si></sst>",
         "<worksheet xmlns=\"http://schemas.openxml6ormats.org/spreadsheetml/2006/main\">" + rows + "</worksheet>",
         "<worksheet xmlns=\"" + kNs + "\">" + rows + "</worksheet>"},
        {"declaration's name damaged",
         "<sst fmlns=\"" + kNs + "\"><si><t>a</t></si></sst>", "<sst xmlns=\"" + kNs + "\" fmlns=\"" + kNs + "\"><si><t>a</t></si></sst>",
         "<x:worksheet xmlns:y=\"" + kNs + "\"><x:sheetData/></x:worksheet>",
         "<x:worksheet xmlns:x=\"" + kNs + "\" xmlns:y=\"" + kNs + "\"><x:sheetData/></x:worksheet>"},
        {"strict namespace kept",
         "<sst xmlns=\"http://purl.oclc.org/ooxml/spreadsheetml/main\"><si><t>a</t></si></sst>",
         "<sst xmlns=\"http://purl.oclc.org/ooxml/spreadsheetml/main\"><si><t>a</t></si></sst>",
         "<worksheet xmlns=\"" + kNs + "\">" + rows + "</worksheet>", "<worksheet xmlns=\"" + kNs + "\">" + rows + "</worksheet>"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir / "xl/sharedStrings.xml", c.sst);
        WriteFile(dir / "xl/worksheets/sheet1.xml", c.sheet);
        const Rebuilt r = RebuildFolder(dir.path);
        EXPECT_EQ(ReadFile(dir / "xl/sharedStrings.xml"), c.sstMended) << c.what;
        EXPECT_EQ(ReadFile(dir / "xl/worksheets/sheet1.xml"), c.sheetMended) << c.what;
        EXPECT_EQ(r.sheets, std::vector<std::string>{"sheet1.xml"}) << c.what;
    }
}

// Rich text runs: a run property whose value readers reject goes; the text stays. A string whose
// element name was damaged is named back, so the count of strings stays right.
TEST(PackagePartsMender, DamagedStringPropertiesAreLeftOut)
{
    TempDir dir;
    WriteFile(dir / "xl/sharedStrings.xml",
              "<sst xmlns=\"" + kNs + "\" count=\"x\"><si><r><rPr><sz val=\"1l\"/><u val=\"norg\"/><b/>"
              "<color rgb=\"FF00ZZ00\"/><family val=\"2\"/></rPr><t>a</t></r><rPh sb=\"0\" eb=\"q\"><t>x</t></rPh>"
              "<phoneticPr fontId=\"1\" type=\"noConversiom\"/></si><sj><t>b</t></sj></sst>");
    WriteFile(dir / "xl/worksheets/sheet1.xml",
              Sheet("<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c><c r=\"B1\" t=\"inlineStr\"><is><r><rPr>"
                    "<i val=\"maybe\"/><sz val=\"10\"/></rPr><t>c</t></r></is></c></row></sheetData>"));
    const Rebuilt r = RebuildFolder(dir.path);
    EXPECT_EQ(ReadFile(dir / "xl/sharedStrings.xml"),
              "<sst xmlns=\"" + kNs + "\"><si><r><rPr><b/><family val=\"2\"/></rPr><t>a</t></r>"
              "<phoneticPr fontId=\"1\"/></si><si><t>b</t></si></sst>");
    EXPECT_EQ(ReadFile(dir / "xl/worksheets/sheet1.xml"),
              Sheet("<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c><c r=\"B1\" t=\"inlineStr\"><is><r><rPr>"
                    "<sz val=\"10\"/></rPr><t>c</t></r></is></c></row></sheetData>"));
    EXPECT_EQ(r.stats.m_nStringsSupplied, 0u);
}

// The attribute finder that the mending relies on: blanks, both quotes, names that contain others.
TEST(PackagePartsMender, FindsAttributesInTheRawStartTag)
{
    const std::string tag = "<c  rr=\"1\"\n r = 'A1' t=\"s\"/>";
    std::size_t nFrom = 0, nTo = 0;
    ASSERT_TRUE(CXmlPartMender::FindAttributeText(tag, "r", nFrom, nTo));
    EXPECT_EQ(tag.substr(nFrom, nTo - nFrom), "\n r = 'A1'");
    ASSERT_TRUE(CXmlPartMender::FindAttributeText(tag, "t", nFrom, nTo));
    EXPECT_EQ(tag.substr(nFrom, nTo - nFrom), " t=\"s\"");
    EXPECT_FALSE(CXmlPartMender::FindAttributeText(tag, "s", nFrom, nTo));
    EXPECT_FALSE(CXmlPartMender::FindAttributeText("<c r=\"A1", "r", nFrom, nTo));
}

TEST(PackagePartsMender, LostSharedStringsAndStylesAreSupplied)
{
    TempDir dir;
    WriteFile(dir / "xl/worksheets/sheet1.xml",
              Sheet("<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\" s=\"4\"><v>3</v></c></row></sheetData>"));
    RebuildFolder(dir.path);
    const std::string sst = ReadFile(dir / "xl/sharedStrings.xml");
    const std::string styles = ReadFile(dir / "xl/styles.xml");
    EXPECT_TRUE(WellFormed(sst));
    EXPECT_TRUE(WellFormed(styles));
    EXPECT_NE(sst.find("uniqueCount=\"4\""), std::string::npos);
    EXPECT_NE(styles.find("<cellXfs count=\"5\">"), std::string::npos);
    EXPECT_EQ(ReadFile(dir / "xl/worksheets/sheet1.xml"),
              Sheet("<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\" s=\"4\"><v>3</v></c></row></sheetData>"));

    // A table cut short keeps its whole strings; the string cut (its text read only in part) and
    // those the sheets name past it are empty ones marked lost.
    TempDir cut;
    WriteFile(cut / "xl/sharedStrings.xml", "<sst xmlns=\"" + kNs + "\"><si><t>kept</t></si><si><t>lo");
    WriteFile(cut / "xl/worksheets/sheet1.xml", Sheet("<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>2</v></c></row></sheetData>"));
    const Rebuilt r = RebuildFolder(cut.path);
    EXPECT_EQ(ReadFile(cut / "xl/sharedStrings.xml"),
              "<sst xmlns=\"" + kNs + "\"><si><t>kept</t></si><si xmlns:vx=\"urn:vexmora:lost-string\" vx:lost=\"1\"><t></t></si>"
              "<si xmlns:vx=\"urn:vexmora:lost-string\" vx:lost=\"1\"><t></t></si></sst>");
    EXPECT_EQ(r.stats.m_nStringsSupplied, 1u);
}

TEST(PackagePartsMender, RelationshipsToLostPartsGo)
{
    TempDir dir;
    const std::string rt = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    WriteFile(dir / "xl/worksheets/sheet1.xml",
              Sheet("<sheetData/><hyperlinks><hyperlink ref=\"A1\" r:id=\"rId1\"/></hyperlinks><drawing r:id=\"rId3\"/>"
                    "<tableParts count=\"2\"><tablePart r:id=\"rId2\"/><tablePart r:id=\"rId5\"/></tableParts>"));
    WriteFile(dir / "xl/worksheets/_rels/sheet1.xml.rels",
              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
              "<Relationship Id=\"rId1\" Type=\"" + rt + "hyperlink\" Target=\"http://example.invalid/\" TargetMode=\"External\"/>"
              "<Relationship Id=\"rId2\" Type=\"" + rt + "table\" Target=\"../tables/table1.xml\"/>"
              "<Relationship Id=\"rId3\" Type=\"" + rt + "drawing\" Target=\"../drawings/drawing1.xml\"/>"
              "<Relationship Id=\"rId4\" Type=\"" + rt + "pivotTable\" Target=\"../pivotTables/pivotTable1.xml\"/>"
              "<Relationship Id=\"rId5\" Type=\"" + rt + "table\" Target=\"/xl/tables/table%202.xml\"/>"
              "</Relationships>");
    WriteFile(dir / "xl/tables/table 2.xml", "<table xmlns=\"" + kNs + "\"/>");
    WriteFile(dir / "xl/pivotTables/pivotTable1.xml", "<pivotTableDefinition xmlns=\"" + kNs + "\"/>");
    // The drawing came through damaged: it goes, and with it the sheet's relationship to it.
    WriteFile(dir / "xl/drawings/drawing1.xml", "<xdr:wsDr xmlns:xdr=\"x\"/>");
    // A chart that names relationships but lost its relationships part cannot stand either.
    WriteFile(dir / "xl/charts/chart1.xml", "<c:chartSpace xmlns:c=\"c\" xmlns:r=\"" + kRelNs + "\"><c:x r:id=\"rId1\"/></c:chartSpace>");
    const Rebuilt r = RebuildFolder(dir.path, {"xl/drawings/drawing1.xml"});
    EXPECT_FALSE(std::filesystem::exists(dir / "xl/drawings/drawing1.xml"));
    EXPECT_FALSE(std::filesystem::exists(dir / "xl/charts/chart1.xml"));
    const std::string rels = ReadFile(dir / "xl/worksheets/_rels/sheet1.xml.rels");
    EXPECT_NE(rels.find("Id=\"rId1\""), std::string::npos);
    EXPECT_EQ(rels.find("Id=\"rId2\""), std::string::npos);
    EXPECT_EQ(rels.find("Id=\"rId3\""), std::string::npos);
    EXPECT_EQ(rels.find("Id=\"rId4\""), std::string::npos); // pivot tables need the workbook's caches
    EXPECT_NE(rels.find("Id=\"rId5\""), std::string::npos);
    EXPECT_EQ(r.stats.m_nRelationshipsDropped, 3u);
    // Elements that name a relationship that is gone are left out of the sheet.
    EXPECT_EQ(ReadFile(dir / "xl/worksheets/sheet1.xml"),
              Sheet("<sheetData/><hyperlinks><hyperlink ref=\"A1\" r:id=\"rId1\"/></hyperlinks>"
                    "<tableParts count=\"2\"><tablePart r:id=\"rId5\"/></tableParts>"));
}

TEST(PackagePartsMender, DamagedWorksheetKeepsOnlyItsCells)
{
    TempDir dir;
    const std::string data = "<sheetData><row r=\"1\"><c r=\"A1\"><v>42</v></c></row></sheetData>";
    WriteFile(dir / "xl/worksheets/sheet1.xml", Sheet("<sheetViews><sheetView acaiveCell=\"A1\"/></sheetViews>" + data +
                                                       "<mergeCells><mergeCell ref=\"garbage\"/></mergeCells>"));
    const Rebuilt r = RebuildFolder(dir.path, {"xl/worksheets/sheet1.xml"});
    EXPECT_EQ(ReadFile(dir / "xl/worksheets/sheet1.xml"), Sheet(data));
    EXPECT_EQ(r.sheets, std::vector<std::string>{"sheet1.xml"});
}

TEST(PackagePartsMender, ResolvesRelationshipTargets)
{
    EXPECT_EQ(CPackagePartsMender::ResolveTarget("xl/worksheets/sheet1.xml", "../drawings/d.xml"), "xl/drawings/d.xml");
    EXPECT_EQ(CPackagePartsMender::ResolveTarget("xl/workbook.xml", "worksheets/sheet1.xml"), "xl/worksheets/sheet1.xml");
    EXPECT_EQ(CPackagePartsMender::ResolveTarget("xl/workbook.xml", "/xl/a%20b.xml"), "xl/a b.xml");
    EXPECT_EQ(CPackagePartsMender::ResolveTarget("xl/workbook.xml", "../../../etc/passwd"), "");
    EXPECT_EQ(CPackagePartsMender::ResolveTarget("xl/workbook.xml", "https://example.invalid/x"), "");
}

TEST(PackagePartsMender, DamageInsideTheRowsIsSkippedToTheNextRow)
{
    TempDir dir;
    const std::string row1 = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
    const std::string row2 = "<row r=\"2\"><c r=\"A2\"><v>2</v></c><c r=\"B2\" t=\"str\"><v>x&lt;</v></c></row>";
    const std::string bad = "<row r=\"3\"><c r=\"A3\"><v>3</v></c><c r=\"B3\" t=\"n\"><v>#</v></c></row>";
    const std::string garbage = "<row r=\"4\"><c r=\"A4\"><v>4</v></c><c r=\xC3\x28\"\"><<</row>";
    const std::string row5 = "<row r=\"5\" spans=\"1:1\"><c r=\"A5\"><v>5</v></c></row>";
    const std::string tail = "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"A5:B5\"/></mergeCells>";
    WriteFile(dir / "xl/worksheets/sheet1.xml",
              Sheet("<sheetData>" + row1 + bad + row2 + garbage + row5 + tail));
    const Rebuilt r = RebuildFolder(dir.path);
    // The bad number goes alone; the text that is no XML goes up to the next row, and the whole
    // cells before it in its row stay, the row closed after them.
    const std::string row4 = "<row r=\"4\"><c r=\"A4\"><v>4</v></c></row>";
    EXPECT_EQ(ReadFile(dir / "xl/worksheets/sheet1.xml"),
              Sheet("<sheetData>" + row1 + "<row r=\"3\"><c r=\"A3\"><v>3</v></c></row>" + row2 + row4 + row5 + tail));
    EXPECT_EQ(r.sheets, std::vector<std::string>{"sheet1.xml"});

    // Damage in the first row: the rows after it still come through.
    WriteFile(dir / "xl/worksheets/sheet1.xml", Sheet("<sheetData>" + garbage + row5 + "</sheetData>"));
    RebuildFolder(dir.path);
    EXPECT_EQ(ReadFile(dir / "xl/worksheets/sheet1.xml"), Sheet("<sheetData>" + row4 + row5 + "</sheetData>"));

    // Damage with no row after it: cut after the last whole row and closed.
    WriteFile(dir / "xl/worksheets/sheet1.xml", Sheet("<sheetData>" + row1 + "<row r=\"2\"><c r=\"A2\"><v>2"));
    RebuildFolder(dir.path);
    EXPECT_EQ(ReadFile(dir / "xl/worksheets/sheet1.xml"), Sheet("<sheetData>" + row1 + "</sheetData>"));
}

TEST(PackagePartsMender, DamageInsideARowKeepsItsWholeCells)
{
    TempDir dir;
    const auto cell = [](const std::string& ref, int v) {
        return "<c r=\"" + ref + "\"><v>" + std::to_string(v) + "</v></c>";
    };
    const std::string row1 = "<row r=\"1\">" + cell("A1", 1) + cell("B1", 2) + "</row>";
    const std::string three = cell("A2", 3) + cell("B2", 4) + cell("C2", 5);
    const std::string row3 = "<row r=\"3\">" + cell("A3", 6) + "</row>";
    struct Case {
        const char* what;
        std::string damaged; // row 2 as damage left it, followed by row 3
        std::string after;   // the cells of row 2 kept after the damage
    } cases[] = {
        {"garbage in the fourth cell: the cells after it in the row come back",
         "<row r=\"2\">" + three + "<c r=\"D2\"><v>7\x01</v></c>" + cell("E2", 8) + "</row>" + row3, cell("E2", 8)},
        {"the row's end damaged into another element, the next row nested in it",
         "<row r=\"2\">" + three + "<ow>" + row3, ""},
        {"a cell cut in its middle", "<row r=\"2\">" + three + "<c r=\"D2\"><v>9</row>" + row3, ""},
        {"a cell's start tag broken: the cells after it come back, placed after the first that names its place",
         "<row r=\"2\">" + three + "<c r=\"D2\"\x01><v>9</v></c>" + cell("E2", 8) + "<c><v>10</v></c>" + cell("G2", 11) +
             "</row>" + row3,
         cell("E2", 8) + "<c><v>10</v></c>" + cell("G2", 11)},
    };
    for (const Case& c : cases) {
        WriteFile(dir / "xl/worksheets/sheet1.xml", Sheet("<sheetData>" + row1 + c.damaged + "</sheetData>"));
        RebuildFolder(dir.path);
        EXPECT_EQ(ReadFile(dir / "xl/worksheets/sheet1.xml"),
                  Sheet("<sheetData>" + row1 + "<row r=\"2\">" + three + c.after + "</row>" + row3 + "</sheetData>"))
            << c.what;
    }
}

TEST(PackagePartsMender, RepairsAreBoundedByThePartSize)
{
    // Every cell holds a value its type cannot hold: each is one repair. Past the bound the part is
    // cut, so that what the pass keeps in memory does not outgrow the part.
    TempDir dir;
    std::string rows;
    const int nCells = 20000;
    for (int r = 1; r <= nCells; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>#</v></c></row>";
    WriteFile(dir / "sheet.xml", Sheet("<sheetData>" + rows + "</sheetData>"));
    CXmlPartMender mender(EXmlPartKind::Worksheet);
    ASSERT_TRUE(mender.Read(dir / "sheet.xml"));
    EXPECT_TRUE(mender.ReachedEditBound());
    EXPECT_TRUE(mender.WasCut());
    const std::string mended = mender.MendedText(ReadFile(dir / "sheet.xml"));
    EXPECT_TRUE(WellFormed(mended));
    // Few repairs stay far inside the bound.
    WriteFile(dir / "few.xml", Sheet("<sheetData>" + rows.substr(0, 5000) + "</sheetData>"));
    CXmlPartMender few(EXmlPartKind::Worksheet);
    ASSERT_TRUE(few.Read(dir / "few.xml"));
    EXPECT_FALSE(few.ReachedEditBound());
}

// Nesting past the depth bound cuts the part back to its last whole cell; a start tag of more
// attributes than the parse takes keeps its cell, whose place and type stand past them. Both
// in a few hundred kilobytes, so that nothing is kept per level or per attribute.
TEST(PackagePartsMender, DeepNestingAndManyAttributesAreBounded)
{
    TempDir dir;
    std::string deep;
    for (int i = 0; i < 200000; ++i) deep += "<x>";
    WriteFile(dir / "deep.xml", Sheet("<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c>" + deep));
    CXmlPartMender mender(EXmlPartKind::Worksheet);
    ASSERT_TRUE(mender.Read(dir / "deep.xml"));
    EXPECT_TRUE(mender.ReachedDepthBound());
    EXPECT_TRUE(mender.WasCut());
    EXPECT_EQ(mender.SurvivingCells(), 1u);
    const std::string mended = mender.MendedText(ReadFile(dir / "deep.xml"));
    EXPECT_TRUE(WellFormed(mended));
    EXPECT_EQ(mended.find("<x>"), std::string::npos);

    std::string tag = "<c";
    for (int k = 0; k < 100000; ++k) tag += " a" + std::to_string(k % 2000) + "=\"1\"";
    tag += " r=\"B1\" t=\"b\"><v>1</v></c>";
    WriteFile(dir / "wide.xml", Sheet("<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c>" + tag + "</row></sheetData>"));
    CXmlPartMender wide(EXmlPartKind::Worksheet);
    ASSERT_TRUE(wide.Read(dir / "wide.xml"));
    EXPECT_TRUE(wide.IsIntact());
    EXPECT_EQ(wide.SurvivingCells(), 2u);
    EXPECT_FALSE(wide.ReachedDepthBound());
}

TEST(PackagePartsMender, APartIsMendedInItsOwnFile)
{
    // The mended text is written over the part itself, so that the work folder never holds a second
    // copy of it; where the mended text runs ahead of the original (names put back at full length),
    // the original bytes still to be copied are kept before they are written over.
    std::string cells;
    for (int c = 0; c < 20; ++c) // long rows: every row's two repairs stay within the part's bound
        cells += "<x:c><x:v>" + std::to_string(c * 1234567) + "</x:v></x:c>";
    std::string renamed;
    for (int r = 1; r <= 20000; ++r)
        renamed += "<rox r=\"" + std::to_string(r) + "\">" + cells + "</rox>";
    std::string rows;
    for (int r = 1; r <= 200; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>1</v></c></row>";
    struct Case {
        const char* what;
        std::string text;
        EXmlPartKind kind;
        bool bGrows;
    } cases[] = {
        {"a sheet cut in a row", Sheet("<sheetData>" + rows + "<row r=\"201\"><c r=\"A201\"><v>1"),
         EXmlPartKind::Worksheet, false},
        {"rows whose names lost their prefix and a letter",
         "<x:worksheet xmlns:x=\"" + kNs + "\"><x:sheetData>" + renamed + "</x:sheetData></x:worksheet>",
         EXmlPartKind::Worksheet, true},
    };
    for (const Case& c : cases) {
        for (const bool bReadOnly : {false, true}) {
            TempDir dir;
            WriteFile(dir / "part.xml", c.text);
            if (bReadOnly)
                ::chmod((dir / "part.xml").c_str(), 0444); // as parts extracted through the reader are
            CXmlPartMender mender(c.kind);
            ASSERT_TRUE(mender.Read(dir / "part.xml")) << c.what;
            ASSERT_FALSE(mender.IsIntact()) << c.what;
            const std::string expected = mender.MendedText(c.text);
            EXPECT_EQ(mender.MendedSize(c.text.size()), expected.size()) << c.what;
            if (c.bGrows) { // more than one piece of copying ahead of the text as read
                EXPECT_GT(expected.size(), c.text.size() + 64 * 1024) << c.what;
            }
            struct stat before {};
            ::stat((dir / "part.xml").c_str(), &before);
            int nError = -1;
            ASSERT_TRUE(mender.WriteMended(dir / "part.xml", dir / "part.xml", &nError)) << c.what << ", error " << nError;
            struct stat after {};
            ::stat((dir / "part.xml").c_str(), &after);
            EXPECT_EQ(before.st_ino, after.st_ino) << c.what;
            EXPECT_EQ(ReadFile(dir / "part.xml"), expected) << c.what;
            EXPECT_TRUE(WellFormed(expected)) << c.what;
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1) << c.what;
        }
    }
    // A mended text that would outgrow the room given is not written: the part stays as it was.
    TempDir dir;
    const std::string grows = "<x:worksheet xmlns:x=\"" + kNs + "\"><x:sheetData>" + renamed.substr(0, 5000) + "</rox>";
    WriteFile(dir / "part.xml", grows);
    CXmlPartMender mender(EXmlPartKind::Worksheet);
    ASSERT_TRUE(mender.Read(dir / "part.xml"));
    const uint64_t nMended = mender.MendedSize(grows.size());
    ASSERT_GT(nMended, grows.size());
    int nError = -1;
    EXPECT_FALSE(mender.WriteMended(dir / "part.xml", dir / "part.xml", &nError, nMended - grows.size() - 1));
    EXPECT_EQ(nError, 0);
    EXPECT_EQ(ReadFile(dir / "part.xml"), grows);
    EXPECT_TRUE(mender.WriteMended(dir / "part.xml", dir / "part.xml", &nError, nMended - grows.size()));
    EXPECT_EQ(ReadFile(dir / "part.xml").size(), nMended);
}

// One damaged string of the table, or one damaged cell of a sheet, costs only that string or cell:
// the rest come back as a tolerant reader brings them back from the same bytes, the strings after
// the damaged one with their text and in their places, and the rebuilt part is whole XML.
TEST(PackagePartsMender, OneDamagedStringOrCellCostsNoMoreThanItself)
{
    const std::string sstHead = "<?xml version=\"1.0\"?><sst xmlns=\"" + kNs + "\" count=\"5\" uniqueCount=\"5\">";
    auto si = [](const std::string& text) { return "<si><t>" + text + "</t></si>"; };
    const std::string before = si("one") + si("two");
    const std::string after = si("four") + "<si><r><t>fi</t></r><r><rPr><b/></rPr><t>ve</t></r></si>";
    const std::string kLost = "<si xmlns:vx=\"urn:vexmora:lost-string\" vx:lost=\"1\"><t></t></si>";
    std::string cells;
    for (int i = 0; i < 5; ++i)
        cells += "<c r=\"" + std::string(1, static_cast<char>('A' + i)) + "1\" t=\"s\"><v>" + std::to_string(i) + "</v></c>";
    const std::string sheet = Sheet("<sheetData><row r=\"1\">" + cells + "</row></sheetData>");
    struct Case {
        const char* what;
        std::string damaged; // the third string as damage left it
        std::string mended;  // the third string as mended
    } strings[] = {
        // Text cut short is not the string's: the string keeps its place, marked lost.
        {"garbage in its text", "<si><t>th\x01ree</t></si>", kLost},
        {"its end tag broken", "<si><t>three</t></s\x01>", "<si><t xml:space=\"preserve\">three</t></si>"},
        {"its start tag broken", "<s\x01><t>three</t></si>", kLost},
        {"a quote lost in its run properties", "<si><r><rPr><sz val=\"1/></rPr><t>three</t></r></si>", kLost},
    };
    for (const Case& c : strings) {
        TempDir dir;
        const std::string found = sstHead + before + c.damaged + after + "</sst>";
        WriteFile(dir / "xl/sharedStrings.xml", found);
        WriteFile(dir / "xl/worksheets/sheet1.xml", sheet);
        const Rebuilt r = RebuildFolder(dir.path, {"xl/sharedStrings.xml"});
        const std::string rebuilt = ReadFile(dir / "xl/sharedStrings.xml");
        EXPECT_EQ(rebuilt, sstHead + before + c.mended + after + "</sst>") << c.what;
        EXPECT_TRUE(WellFormed(rebuilt)) << c.what;
        EXPECT_GE(YieldOf(EXmlPartKind::SharedStrings, rebuilt), YieldOf(EXmlPartKind::SharedStrings, found)) << c.what;
        EXPECT_EQ(r.stats.m_nPartsAsFound, 0u) << c.what;
        EXPECT_EQ(ReadFile(dir / "xl/worksheets/sheet1.xml"), sheet) << c.what;
    }

    auto cell = [](const std::string& ref, int v) { return "<c r=\"" + ref + "\"><v>" + std::to_string(v) + "</v></c>"; };
    const std::string row1 = "<row r=\"1\">" + cell("A1", 1) + cell("B1", 2) + "</row>";
    const std::string row3 = "<row r=\"3\">" + cell("A3", 6) + cell("B3", 7) + "</row>";
    struct CellCase {
        const char* what;
        std::string damaged, mended; // the second cell of row 2 as damage left it, and as mended
    } sheetCases[] = {
        {"garbage in its value", "<c r=\"B2\"><v>4\x01</v></c>", ""},
        {"garbage after its value", "<c r=\"B2\"><v>4</v>\x01</c>", "<c r=\"B2\"><v>4</v></c>"},
        {"garbage after its value, its formula read", "<c r=\"B2\"><f>A2+1</f><v>4</v>\x01</c>", "<c r=\"B2\"><v>4</v></c>"},
        {"its start tag broken", "<c r=\"B2\x01\"><v>4</v></c>", ""},
        {"its end tag broken", "<c r=\"B2\"><v>4</v></\x01>", "<c r=\"B2\"><v>4</v></c>"},
    };
    for (const CellCase& c : sheetCases) {
        TempDir dir;
        const std::string found =
            Sheet("<sheetData>" + row1 + "<row r=\"2\">" + cell("A2", 3) + c.damaged + cell("C2", 5) + "</row>" + row3 + "</sheetData>");
        WriteFile(dir / "xl/worksheets/sheet1.xml", found);
        const Rebuilt r = RebuildFolder(dir.path, {"xl/worksheets/sheet1.xml"});
        const std::string rebuilt = ReadFile(dir / "xl/worksheets/sheet1.xml");
        EXPECT_EQ(rebuilt, Sheet("<sheetData>" + row1 + "<row r=\"2\">" + cell("A2", 3) + c.mended + cell("C2", 5) + "</row>" +
                                 row3 + "</sheetData>"))
            << c.what;
        EXPECT_TRUE(WellFormed(rebuilt)) << c.what;
        EXPECT_EQ(YieldOf(EXmlPartKind::Worksheet, rebuilt), YieldOf(EXmlPartKind::Worksheet, found)) << c.what;
        EXPECT_EQ(r.stats.m_nPartsAsFound, 0u) << c.what;
    }
}

// What a tolerant reader takes from a part, the measure of whether mending may replace it: values of
// their type, cells at places not taken yet, what comes after a fault, and a string cut by one.
TEST(PartYield, CountsWhatATolerantReaderTakes)
{
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<x>";
    struct Case {
        const char* what;
        EXmlPartKind kind;
        std::string text;
        uint64_t nYield;
    } cases[] = {
        {"values of their types", EXmlPartKind::Worksheet,
         Sheet("<sheetData><row r=\"1\"><c r=\"A1\"><v>1.5</v></c><c r=\"B1\"><v>1.2.3</v></c><c r=\"C1\" t=\"b\"><v>x</v></c>"
               "<c r=\"D1\" t=\"e\"><v>#N/A</v></c><c r=\"E1\" t=\"e\"><v>#NO</v></c><c r=\"F1\" t=\"str\"><v></v></c>"
               "<c r=\"G1\" t=\"inlineStr\"><is><t>a</t></is></c><c r=\"H1\" s=\"3\"/></row></sheetData>"),
         4},
        {"formulas, shared ones after their first cell", EXmlPartKind::Worksheet,
         Sheet("<sheetData><row r=\"1\"><c r=\"A1\"><f t=\"shared\" si=\"0\"/></c><c r=\"B1\"><f t=\"shared\" ref=\"B1:C1\" "
               "si=\"0\">1</f></c><c r=\"C1\"><f t=\"shared\" si=\"0\"/></c><c r=\"D1\"><f> </f></c></row></sheetData>"),
         2},
        {"a cell over one counted", EXmlPartKind::Worksheet,
         Sheet("<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c></row><row r=\"2\"><c r=\"A1\"><v>3</v></c>"
               "<c r=\"C1\"><v>4</v></c></row></sheetData>"),
         3},
        {"cells after a fault, the cell cut after its value", EXmlPartKind::Worksheet,
         Sheet("<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v>\x01<c r=\"B1\"><v>2\x01<c r=\"C1\"><v>3</v></c></row></sheetData>"), 2},
        {"string cells name strings of the table", EXmlPartKind::Worksheet,
         Sheet("<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>99</v></c></row></sheetData>"), 1},
        {"nesting past the bound ends the parse there, and the count goes on at the next cell",
         EXmlPartKind::Worksheet,
         Sheet("<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c>" + deep + "<c r=\"B1\"><v>2</v></c></row></sheetData>"), 2},
        // A string cut by a fault inside its text counts only as a place: what it read is not its text.
        {"strings with text, not the one cut by a fault inside its text", EXmlPartKind::SharedStrings,
         "<sst><si><t>a</t></si><si><t></t></si><si><t>b\x01</t></si><si><r><t>c</t></r><rPh><t>x</t></rPh></si></sst>", 2},
        {"a string cut by a fault after its whole text", EXmlPartKind::SharedStrings,
         "<sst><si><t>a</t></si><si><t>b</t>\x01</si><si><t>c</t></si></sst>", 3},
    };
    for (const Case& c : cases) {
        const CPartYield yield(
            c.kind,
            [&](uint64_t nAt, char* p, std::size_t n) -> std::size_t {
                const std::size_t nGot = nAt < c.text.size() ? std::min<std::size_t>(n, c.text.size() - nAt) : 0;
                std::memcpy(p, c.text.data() + nAt, nGot);
                return nGot;
            },
            c.text.size(), 10);
        EXPECT_EQ(yield.Yield(), c.nYield) << c.what;
    }
}
