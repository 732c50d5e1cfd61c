// The measuring tool: a command line it cannot carry out is an error, never a table of
// empty rows that reads as a perfect score; and its cells-that-differ count places cells by
// sheet name, row and column.
#include <gtest/gtest.h>

#include "platform/ui/UiBridge.h"
#include "tests/xls_road/XlsRoadTestUtil.h"
#include "tools/xlsdamage/XlsDamage.h"
#include "tools/xlsdamage/XlsDamageCommandLine.h"

using namespace xlsroad;

TEST(XlsDamageTool, CommandLinesItCannotCarryOutAreErrors)
{
    biff::TempDir dir;
    WriteBytes(dir / "a.xls", {1, 2, 3});
    const std::string folder = dir.Path().string(), file = (dir / "a.xls").string();
    const std::string missing = (dir / "no such folder").string();
    struct Case {
        std::vector<std::string> args;
        const char* error;  // empty: the line is read
    } cases[] = {
        {{folder}, ""},
        {{"-r", "-m", "-s", "3", "-v", file}, ""},
        {{"-d", "inserted", "-d", "bits", file}, ""},
        {{"--", file}, ""},
        {{}, "no file to damage"},
        {{missing}, "no such file or folder"},
        {{folder, missing}, "no such file or folder"},
        {{"-d", "no such kind", file}, "no kind of damage is named 'no such kind'"},
        {{"-d", "", file}, "no kind of damage is named ''"},
        {{"-x", file}, "unknown option -x"},
        {{file, "-d"}, "option -d needs a value"},
        {{"-s", "none", file}, "-s wants a number"},
        {{"-s", "0", file}, "-s wants a number"},
        {{"-k"}, "option -k needs a value"},
        {{"--", "-x"}, "no such file or folder: -x"},
    };
    for (const Case& c : cases) {
        std::string all;
        for (const std::string& a : c.args) all += " [" + a + "]";
        SCOPED_TRACE(all);
        XlsDamageCommandLine line;
        std::string error;
        const bool read = XlsDamageReadCommandLine(c.args, line, error);
        EXPECT_EQ(read, *c.error == 0) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        if (read) EXPECT_FALSE(line.files.empty());
    }
    // The kinds asked for, each once, in the order reports list them; -m those that move bytes.
    XlsDamageCommandLine line;
    std::string error;
    ASSERT_TRUE(XlsDamageReadCommandLine({"-d", "1-64 bytes removed", "-m", "-d", "1-64 bytes inserted", file}, line, error));
    std::vector<XlsDamageKind> moving;
    for (XlsDamageKind kind : XlsDamageKinds())
        if (XlsDamageMovesBytes(kind)) moving.push_back(kind);
    EXPECT_EQ(line.options.kinds, moving);
    ASSERT_TRUE(XlsDamageReadCommandLine({"-s", "7", "-k", folder, file}, line, error));
    EXPECT_EQ(line.options.seeds, 7u);
    EXPECT_EQ(line.options.keepFolder, dir.Path());

    // Nothing that is a workbook: no copy is made, which the tool reports as a failure.
    SilentSink silent;
    VxSetMessageSink(&silent);
    XlsDamageOptions options;
    options.workFolder = dir.Path();
    EXPECT_EQ(XlsDamageCopiesMade(XlsDamageSweep({dir / "a.xls"}, options)), 0u);
    VxSetMessageSink(nullptr);
}

TEST(XlsDamageTool, CellsDifferUnlessTheyStandUnderTheSameSheetName)
{
    const std::vector<XlsDamagePlacedCell> intact = {
        {"First", 0, 0, 0, "N\t1"}, {"First", 0, 0, 1, "S\tx"}, {"Second", 1, 0, 0, "N\t2"}};
    struct Case {
        const char* what;
        std::vector<XlsDamagePlacedCell> got;
        size_t differ;
    } cases[] = {
        {"the intact cells", intact, 0},
        {"a sheet's cells under the other sheet's name",
         {{"Second", 0, 0, 0, "N\t1"}, {"Second", 0, 0, 1, "S\tx"}}, 2},
        {"a sheet's cells under a name the intact result does not have, at its index",
         {{"unknown1", 0, 0, 0, "N\t1"}, {"First", 1, 0, 1, "S\tx"}}, 1},
        {"another value at the place", {{"Second", 1, 0, 0, "N\t3"}}, 1},
        {"a cell where the intact result has none", {{"First", 0, 5, 5, "N\t1"}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(XlsDamageDiffering(intact, c.got), c.differ);
    }
}
