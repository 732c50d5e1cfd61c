// The package reader reading on after faults in a part: every stretch between two faults is read,
// wherever the faults fall among the slices the parse is fed, and a part of many faults keeps what
// lies after them.
#include <gtest/gtest.h>

#include "PackageFixture.h"
#include "engine/automation/WorkbookFileSetup.h"
#include "platform/xlsxreader/PackageWorkbookReader.h"
#include "platform/xlsxreader/XmlPartParser.h"

using namespace vxconv;

namespace {

class CellCounter : public XmlPartHandler {
public:
    void OnStart(std::string_view name, const std::vector<Attribute>& attributes) override
    {
        if (name == "c") {
            cells.emplace_back(XmlAttribute(attributes, "r"));
        }
    }
    void OnEnd(std::string_view) override {}
    void OnBreak() override { ++breaks; }
    std::vector<std::string> cells;
    unsigned breaks = 0;
};

std::string Row(int r)
{
    const std::string n = std::to_string(r);
    return "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c></row>";
}

}  // namespace

// A second fault at every distance from the place reading went on at after the first: the rows
// between the two and after the second are all read.
TEST(XmlPartResync, EveryStretchBetweenFaultsIsRead)
{
    const std::vector<std::string_view> tags = {"row", "c", "col", "mergeCell"};
    for (int between = 0; between <= 120; ++between) {
        std::string body = "<sheetData>" + Row(1) + "<row <";
        std::vector<std::string> expected = {"A1"};
        for (int r = 2; r < 2 + between; ++r) {
            body += Row(r);
            expected.push_back("A" + std::to_string(r));
        }
        const std::string text = SheetXml(body + "<row <" + Row(500) + "</sheetData>");
        expected.push_back("A500");
        CellCounter handler;
        const XmlPartResult result = ParseXmlPart(text, handler, tags, true);
        EXPECT_FALSE(result.wellFormed);
        // The two faults, and the end tags of the rows' parents, which a parse gone on inside a
        // stand-in root meets as the third.
        EXPECT_EQ(result.breaks, 3u) << between;
        EXPECT_EQ(handler.breaks, 3u) << between;
        EXPECT_EQ(handler.cells, expected) << between;
    }
}

// 100,000 faults between two rows: the repair load reads both rows' cells.
TEST(XmlPartResync, ARowAfterManyFaultsIsRead)
{
    std::string broken;
    for (int i = 0; i < 100000; ++i) {
        broken += "<row <";
    }
    auto parts = WorkbookParts();
    parts["xl/worksheets/sheet1.xml"] =
        SheetXml("<sheetData>" + Row(1) + broken + Row(3) + "</sheetData>");
    const std::string bytes = BuildPackage(parts);
    for (int mode : {1, 2}) {
        VxXlWorkbook book;
        std::wstring error;
        ASSERT_TRUE(VxReadWorkbookPackageMemory(bytes.data(), bytes.size(), mode, DefaultPaletteRgb(), book, error))
            << mode;
        const VxXlSheet& sheet = book.Sheet(0);
        EXPECT_NE(sheet.FindCell(0, 0), nullptr) << mode;
        EXPECT_NE(sheet.FindCell(2, 0), nullptr) << mode;
        EXPECT_EQ(sheet.CellCount(), 2u) << mode;
    }
}
