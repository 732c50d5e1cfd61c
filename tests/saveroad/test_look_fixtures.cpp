// The look of intact .xls workbooks as third-party programs write them, through the whole
// road and compared cell by cell in xlrd (compare_looks.py): 3 sheets, 50 XF records (15
// style XFs, 35 cell XFs with fonts, number formats, fills and borders of their own), 14
// FONT records (index 4 skipped), 9 FORMAT records (164 to 171 and 192), the 6 built-in
// STYLE records, cells in LABELSST, MULRK and MULBLANK records, and a ROW record with a
// default XF for every row. Each case varies one thing such files do differently.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/biff/BiffBuilder.h"
#include "tests/saveroad/SaveRoadRoadUtil.h"
#include "tests/xls_road/CfbBuilder.h"
#include "tools/xlsrepair/XlsRepair.h"

using namespace saveroad;
using biff::BiffBuilder;
using biff::Body;
namespace fs = std::filesystem;

namespace {

// Builds intact third-party-style .xls workbooks, saves each through the repair road and has
// compare_looks.py check every cell's look in xlrd. Workbook turns a Variant into one BIFF8 stream
// from a fixed table of 35 cell looks, packing each Look into an XF record through XfBody and each
// font through FontBody. The test wraps that stream in a compound file, runs XlsRepairFile on it
// and requires every measure the comparison reports to match fully. The "added" measure must stay
// at zero edges and zero fills.
struct Variant {
    const char* name;
    bool styleXfsLast = false;     // the 35 cell XFs first, the 15 style XFs after them
    bool usedBitsClear = false;    // cell XFs leave every used-attribute bit clear
    bool cellsOnStyleXfs = false;  // every third label names a style XF
    bool rowXfOfItsOwn = false;    // the rows' default XF is a look of its own (bold white on colour 49)
    bool rowsNotDirty = false;     // ROW records carry the XF without fGhostDirty
    bool blanksFirst = false;      // a MULBLANK over the row's cells comes before their values
    bool blanksAfter = false;      // a BLANK after a value names the value's cell again
};

// The option word is 2 for an italic font and 0 otherwise; the four zero bytes and the zero word
// sit between the weight and the name, which carries an 8-bit length.
Body FontBody(const std::string& name, unsigned height, unsigned weight, unsigned colour, bool italic)
{
    return Body().U16(height).U16(italic ? 2 : 0).U16(colour).U16(weight).U16(0).U8(0).U8(0).U8(0).U8(0)
        .Str8Count8Bit(name);
}

// The defaults (no font, General, no pattern, colours 64 and 65, no edges, edge colour 8) are the
// look that XfBody gets for style XF 0.
struct Look {
    unsigned font = 0, format = 0, pattern = 0, fore = 64, back = 65;
    unsigned left = 0, right = 0, top = 0, bottom = 0, edgeColour = 8;
};

Body XfBody(const Look& l, bool style, unsigned used)
{
    const unsigned type = style ? 0xFFF5 : 0x0001;  // a cell XF's parent: style XF 0
    // Each edge style takes four bits and the edge colour is written twice, at bits 16 and 23; for
    // example edges 1 on all sides with colour 8 give 0x04081111.
    const uint32_t border = l.left | l.right << 4 | l.top << 8 | l.bottom << 12 | l.edgeColour << 16 |
                            l.edgeColour << 23;
    // The edge colour fills both seven-bit fields at bits 0 and 7, and the pattern goes to bit 26.
    const uint32_t fill = l.edgeColour | l.edgeColour << 7 | static_cast<uint32_t>(l.pattern) << 26;
    // The used-attribute bits are shifted up by two, so 0x3F becomes 0xFC in that byte, and the
    // fore and back colours share the last word.
    return Body().U16(l.font).U16(l.format).U16(type).U8(0x20).U8(0).U8(0).U8(used << 2).U32(border).U32(fill)
        .U16(l.fore | l.back << 7);
}

// The workbook stream of one variant.
std::vector<uint8_t> Workbook(const Variant& v)
{
    // Index 4 is skipped, as no FONT record defines it; since 5 and 14 share no factor, (i * 5) %
    // 14 reaches every entry, e.g. i = 3 picks font 1.
    const unsigned fontIndexes[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    // There are 17 entries and 17 is prime, so (i * 7) % 17 visits each format within the first 17
    // looks.
    const unsigned formats[] = {0, 1, 2, 4, 10, 14, 22, 49, 164, 165, 166, 167, 168, 169, 170, 171, 192};
    std::vector<Look> cellLooks(35);
    for (unsigned i = 0; i < cellLooks.size(); ++i) {
        Look& l = cellLooks[i];
        l.font = fontIndexes[(i * 5) % 14];
        l.format = formats[(i * 7) % 17];
        // Every third look (i = 0, 3, 6, ...) keeps no fill; back colour 64 goes to the odd looks.
        if (i % 3 != 0) {
            l.pattern = i % 5 == 0 ? 2 : 1;
            l.fore = 8 + (i * 11) % 56;
            l.back = i % 2 ? 64 : 8 + (i * 3) % 56;
        }
        // Looks with i % 4 == 1 keep no edges, so some cells differ only in their fill.
        if (i % 4 != 1) {
            l.left = i % 14, l.right = (i + 3) % 14, l.top = (i + 5) % 14, l.bottom = (i + 9) % 14;
            l.edgeColour = 8 + (i * 13) % 56;
        }
    }
    cellLooks[5] = {7, 49, 1, 54, 64, 1, 1, 1, 1, 8};   // the look of the cell the issue names
    cellLooks[6] = {5, 0, 1, 49, 64};                     // bold white on colour 49
    const unsigned cellBase = v.styleXfsLast ? 0 : 15;
    // Style XFs sit at 0 to 14 and cell XFs at 15 to 49, or, with styleXfsLast, cell XFs at 0 to
    // 34 and style XFs at 35 to 49.
    const unsigned styleBase = v.styleXfsLast ? 35 : 0;
    // Look 6 is the bold white one; with the default order the rows' XF is 15 or 21.
    const unsigned rowXf = cellBase + (v.rowXfOfItsOwn ? 6 : 0);

    BiffBuilder b;
    b.Bof(BiffBuilder::kGlobals);
    b.Record(0x0042, Body().U16(1200));
    b.Record(BiffBuilder::kFONT, FontBody("Arial", 200, 400, 0x7FFF, false));
    // With font 0 these make four identical fonts, and the next record gets index 5.
    for (int k = 1; k < 4; ++k) b.Record(BiffBuilder::kFONT, FontBody("Arial", 200, 400, 0x7FFF, false));
    b.Record(BiffBuilder::kFONT, FontBody("Arial", 200, 700, 9, false));             // 5: bold white
    b.Record(BiffBuilder::kFONT, FontBody("Arial", 240, 400, 10, true));             // 6
    b.Record(BiffBuilder::kFONT, FontBody("Verdana", 180, 400, 12, false));          // 7
    b.Record(BiffBuilder::kFONT, FontBody("Times New Roman", 220, 700, 0x7FFF, false));
    b.Record(BiffBuilder::kFONT, FontBody("Arial", 200, 400, 53, false));
    b.Record(BiffBuilder::kFONT, FontBody("Courier New", 200, 700, 17, false));
    b.Record(BiffBuilder::kFONT, FontBody("Tahoma", 160, 400, 30, false));
    b.Record(BiffBuilder::kFONT, FontBody("Arial", 280, 700, 8, false));
    b.Record(BiffBuilder::kFONT, FontBody("Georgia", 200, 400, 20, false));
    b.Record(BiffBuilder::kFONT, FontBody("Arial", 200, 400, 40, true));             // 14
    const std::pair<unsigned, const char*> userFormats[] = {
        {164, "0.000"}, {165, "yyyy-mm-dd"}, {166, "#,##0.0"}, {167, "0.0%"}, {168, "[Red]0.00"},
        {169, "dd/mm/yy hh:mm"}, {170, "\"x\"0"}, {171, "0.0000"}, {192, "#,##0.00 \"EUR\""}};
    for (const auto& [index, text] : userFormats)
        b.Record(BiffBuilder::kFORMAT, Body().U16(index).Str16Count8Bit(text));
    auto styleXfs = [&] {
        for (unsigned i = 0; i < 15; ++i) {
            Look l;
            // Style XF 0 keeps the default look with no used bits; the others get 0x3D and
            // alternate between formats 14 and 0.
            if (i > 0) l = {fontIndexes[i % 14], i % 2 ? 14u : 0u, 1, 8 + i, 64, 2, 0, 0, 0, 10};
            b.Record(BiffBuilder::kXF, XfBody(l, true, i == 0 ? 0 : 0x3D));
        }
    };
    if (!v.styleXfsLast) styleXfs();
    for (const Look& l : cellLooks) b.Record(BiffBuilder::kXF, XfBody(l, false, v.usedBitsClear ? 0 : 0x3F));
    if (v.styleXfsLast) styleXfs();
    for (const auto& [x, builtIn] : {std::pair{0x8000u, 0u}, {0x8010u, 3u}, {0x8011u, 6u}, {0x8012u, 4u},
                                     {0x8013u, 7u}, {0x8014u, 5u}})
        b.Record(BiffBuilder::kSTYLE, Body().U16(x + styleBase).U8(builtIn).U8(0xFF));
    const char* const sheets[] = {"First", "Second", "Third"};
    std::vector<size_t> at;
    for (const char* s : sheets) at.push_back(b.BoundSheet(s));
    // 120 string uses in all, 40 of them unique.
    Body sst = Body().U32(120).U32(40);
    for (int i = 0; i < 40; ++i) sst.Str16Count8Bit("text " + std::to_string(i));
    b.Record(BiffBuilder::kSST, sst);
    b.Eof();

    for (unsigned si = 0; si < 3; ++si) {
        // The BOUNDSHEET written earlier gets the offset of this sheet's BOF.
        b.PatchU32(at[si], b.Size());
        b.Bof(BiffBuilder::kWorksheet);
        b.Record(0x0200, Body().U32(0).U32(30).U16(0).U16(10).U16(0));
        for (unsigned r = 0; r < 30; ++r)
            b.Record(0x0208, Body().U16(r).U16(0).U16(10).U16(255).U16(0).U16(0)
                                 .U32(0x100 | (v.rowsNotDirty ? 0 : 0x80) | rowXf << 16));
        // Wraps any k into the 35 cell XFs.
        auto cellXf = [&](unsigned k) { return cellBase + k % 35; };
        for (unsigned r = 0; r < 30; ++r) {
            if (v.blanksFirst) {
                Body run = Body().U16(r).U16(0);
                // Columns 0 to 9 all get look 6, and the record ends with its last column, 9.
                for (unsigned c = 0; c < 10; ++c) run.U16(cellBase + 6);
                b.Record(0x00BE, run.U16(9));
            }
            unsigned labelXf = cellXf(r * 7 + si);
            if (v.cellsOnStyleXfs && r % 3 == 0) labelXf = styleBase + r % 15;
            b.LabelSst(r, 0, labelXf, (r + si) % 40);
            Body rk = Body().U16(r).U16(1);
            // RK values with bit 1 set hold an integer shifted left by two, e.g. r = 2, c = 3
            // stores 23 as 94.
            for (unsigned c = 1; c < 5; ++c) rk.U16(cellXf(r * 3 + c + si)).U32((r * 10 + c) << 2 | 2);
            b.Record(0x00BD, rk.U16(4));
            Body blanks = Body().U16(r).U16(5);
            for (unsigned c = 5; c < 9; ++c) blanks.U16(cellXf(r * 5 + c + si));
            // Columns 5 to 8 stay blank, each with an XF of its own.
            b.Record(0x00BE, blanks.U16(8));
            b.LabelSst(r, 9, cellXf(5), (r * 3) % 40);
            // Even rows only, naming column 9's label cell a second time with another XF.
            if (v.blanksAfter && r % 2 == 0) b.Blank(r, 9, cellXf(6));
        }
        b.Record(0x023E, Body().U16(0x06B6).U16(0).U16(0).U16(0x40).U16(0).U16(0).U16(0).U16(0).U16(0));
        b.Eof();
    }
    return b.Bytes();
}

}  // namespace

TEST(InteropLookFixtures, ThirdPartyWorkbooksKeepEveryCellsLook)
{
    if (!HaveXlrd()) GTEST_SKIP() << "python3-xlrd is not installed for " << VX_PYTHON;
    // The bools follow the field order of Variant, so each row sets the flags up to the last true
    // one.
    const Variant variants[] = {
        {"as described"},
        {"style XFs last", true},
        {"used-attribute bits clear", false, true},
        {"cells on style XFs", false, false, true},
        {"cells on style XFs, used bits clear", false, true, true},
        {"rows with a default XF of their own", false, false, false, true},
        {"rows with an XF but no fGhostDirty", false, false, false, true, true},
        {"blank records before the values", false, false, false, false, false, true},
        {"blank records before the values, rows of their own XF", false, false, false, true, false, true},
        {"a blank record after a value", false, false, false, false, false, false, true},
    };
    biff::TempDir dir;
    for (const Variant& v : variants) {
        cfb::Builder compound;
        // Unlike the bare streams elsewhere in these tests, this workbook goes inside a compound
        // file.
        compound.AddStream(u"Workbook", Workbook(v));
        const fs::path source = dir / "look.xls";
        WriteBytes(source, compound.Build());
        const XlsRepairResult r = XlsRepairFile(source, dir / "out");
        ASSERT_TRUE(r.parsed) << v.name;
        ASSERT_EQ(r.result, 0) << v.name;
        const Comparison c = RunCompare(Quoted(source) + " " + Quoted(r.outputs.at(0)), "compare_looks.py");
        ASSERT_TRUE(c.ran) << v.name << "\n" << c.raw;
        std::string misses;
        for (const std::string& m : c.misses) misses += m + "\n";
        // Guards against a comparison that found no values, which would let every other check pass
        // empty.
        ASSERT_TRUE(c.measures.count("value") && c.measures.at("value").total > 0) << v.name << "\n" << c.raw;
        for (const auto& [what, m] : c.measures) {
            // This measure packs two counts: matched counts cells with an added edge and total
            // counts cells with an added fill.
            if (what == "added") {
                EXPECT_EQ(m.matched, 0) << v.name << ": cells with an added edge\n" << misses;
                EXPECT_EQ(m.total, 0) << v.name << ": cells with an added fill\n" << misses;
            } else {
                EXPECT_EQ(m.matched, m.total) << v.name << ": " << what << "\n" << misses;
            }
        }
        // Clearing the output folder gives each variant's result a fresh folder, as every variant
        // reads from the same source path.
        fs::remove_all(dir / "out");
    }
}
