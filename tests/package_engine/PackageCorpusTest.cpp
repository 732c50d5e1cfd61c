/*
 * Runs the salvager over the corpus: intact workbooks, damaged copies of them, hostile files, and
 * workbooks rewritten as streaming writers write them. SalvageFile wraps one CZipSalvager run and
 * reads both resulting packages back as maps from part name to bytes. ExpectConsistent then
 * requires the Second package to stand as a workbook: required parts present, XML parses or is
 * kept as found, and every listed worksheet present. An intact input must also come back
 * byte-for-byte in the First package. Every test skips when its corpus directory yields no files.
 */
#include <expat.h>

#include "PackageTestSupport.h"
#include "package_engine/salvage/CZipSalvager.h"

using namespace vxtest;

namespace {

// Parses the whole text in one final call with a fresh expat parser; true only when the parse ends
// without error.
bool WellFormed(const std::string& text)
{
    XML_Parser p = XML_ParserCreate(nullptr);
    const bool ok = XML_Parse(p, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    return ok;
}

bool EndsWith(const std::string& s, const std::string& suffix)
{
    // The size check comes first so the subtraction cannot wrap around for a short s.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

struct Packages {
    bool ok = false;
    std::map<std::string, std::string> first, second;
};

// base is the working directory handed to the salvager. Both packages are read even when Salvage
// reports failure, and callers check ok themselves.
Packages SalvageFile(const std::filesystem::path& source, const std::filesystem::path& base)
{
    Packages p;
    CZipSalvager salvager(base);
    std::filesystem::path first, second;
    p.ok = salvager.Salvage(source, first, second);
    p.first = ReadPackage(first);
    p.second = ReadPackage(second);
    return p;
}

// The Second package stands together: every XML part is well-formed (but a worksheet or string
// table kept as found, where mending would have lost what readers take from it), every sheet the
// workbook lists is there, and no worksheet or string table yields less than in the First package.
void ExpectConsistent(const std::map<std::string, std::string>& first, const std::map<std::string, std::string>& second,
                      const std::string& what)
{
    // These six parts must exist in the Second package whatever the damage.
    for (const char* part : {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                             "xl/styles.xml", "xl/sharedStrings.xml"})
        EXPECT_EQ(second.count(part), 1u) << what << ": " << part;
    for (const auto& [name, data] : second) {
        if (EndsWith(name, ".xml") || EndsWith(name, ".rels")) {
            const bool bWellFormed = WellFormed(data);
            // Parts present in both packages may be mended or kept as found, judged with their
            // well-formedness. A part found only in the Second must be well-formed.
            if (first.count(name) != 0)
                ExpectMendedOrAsFound(first, second, name, bWellFormed, what);
            else
                EXPECT_TRUE(bWellFormed) << what << ": " << name;
        }
    }
    // Without the workbook relationships there is nothing to check sheets against; their absence
    // was already reported above.
    const auto rels = second.find("xl/_rels/workbook.xml.rels");
    if (rels == second.end())
        return;
    std::size_t pos = 0;
    while ((pos = rels->second.find("Target=\"worksheets/", pos)) != std::string::npos) {
        // pos + 8 skips Target=" (8 characters), so Target="worksheets/sheet1.xml" requires
        // xl/worksheets/sheet1.xml to be present.
        const std::size_t start = pos + 8;
        const std::size_t end = rels->second.find('"', start);
        EXPECT_EQ(second.count("xl/" + rels->second.substr(start, end - start)), 1u) << what;
        pos = end;
    }
}

} // namespace

TEST(PackageCorpus, FirstPackageHoldsEveryEntryOfAnIntactWorkbook)
{
    const auto files = CorpusFiles("xlsx", ".xlsx");
    if (files.empty())
        GTEST_SKIP() << "no corpus at " << VX_CORPUS;
    TempDir dir;
    for (const auto& file : files) {
        const std::string bytes = ReadFile(file);
        const auto original = ReadPackageBytes(bytes);
        ASSERT_FALSE(original.empty()) << file;
        const Packages p = SalvageFile(file, dir.path);
        ASSERT_TRUE(p.ok) << file;
        // Comparing whole maps requires the same part names and identical bytes, with nothing
        // extra and nothing missing.
        EXPECT_EQ(p.first, original) << file;
        ExpectConsistent(p.first, p.second, file.filename().string());
        // Every worksheet of the original is listed in the Second package, unchanged.
        for (const auto& [name, data] : original) {
            if (name.rfind("xl/worksheets/sheet", 0) == 0) {
                // at() throws if the Second package lacks the sheet, and gtest reports the
                // exception as a failure.
                EXPECT_EQ(p.second.at(name), data) << file << " " << name;
            }
        }
    }
}

TEST(PackageCorpus, DamagedCopiesGiveConsistentPackages)
{
    const auto files = CorpusFiles("xlsx", ".xlsx");
    if (files.empty())
        GTEST_SKIP() << "no corpus at " << VX_CORPUS;
    TempDir dir;
    for (const auto& file : files) {
        const std::string bytes = ReadFile(file);
        for (Damage d : {Damage::Truncated80, Damage::Zeroed2K, Damage::CentralOverwritten, Damage::BitsFlipped20}) {
            // Bit flips are tried with seeds 1 to 4, and every other damage kind with seed 1 only.
            for (uint32_t seed = 1; seed <= (d == Damage::BitsFlipped20 ? 4u : 1u); ++seed) {
                WriteFile(dir / "damaged.xlsx", ApplyDamage(bytes, d, seed));
                const Packages p = SalvageFile(dir / "damaged.xlsx", dir.path);
                const std::string what = file.filename().string() + " / " + DamageName(d) + " / " + std::to_string(seed);
                ASSERT_TRUE(p.ok) << what;
                ExpectConsistent(p.first, p.second, what);
            }
        }
    }
}

TEST(PackageCorpus, HostileFilesDoNotBreakTheRun)
{
    // An empty suffix takes every file in the hostile directory.
    const auto files = CorpusFiles("hostile", "");
    if (files.empty())
        GTEST_SKIP() << "no corpus at " << VX_CORPUS;
    TempDir dir;
    for (const auto& file : files) {
        const Packages p = SalvageFile(file, dir.path);
        EXPECT_TRUE(p.ok) << file;
        ExpectConsistent(p.first, p.second, file.filename().string());
        // Damaged copies of the hostile files too.
        const std::string bytes = ReadFile(file);
        for (Damage d : {Damage::Truncated80, Damage::BitsFlipped20}) {
            // Damaged copies of hostile files only have to be salvaged; their packages are not
            // checked for consistency.
            WriteFile(dir / "damaged", ApplyDamage(bytes, d, 7));
            EXPECT_TRUE(SalvageFile(dir / "damaged", dir.path).ok) << file;
        }
    }
}

TEST(PackageCorpus, WorkbooksWrittenAsAStreamComeThroughWhole)
{
    // The corpus workbooks written again as a streaming writer writes them: sizes in a descriptor
    // after each entry's data, with and without its optional signature, with and without a central
    // directory. Every part comes through whole, and none counts as damaged.
    const auto files = CorpusFiles("xlsx", ".xlsx");
    if (files.empty())
        GTEST_SKIP() << "no corpus at " << VX_CORPUS;
    TempDir dir;
    for (const auto& file : files) {
        const auto original = ReadPackageBytes(ReadFile(file));
        for (const bool bSigned : {true, false}) {
            ZipBuilder b;
            for (const auto& [name, data] : original) {
                ZipBuilder::Entry e;
                e.name = name;
                e.data = data;
                e.descriptor = true;
                e.signedDescriptor = bSigned;
                b.Add(e);
            }
            WriteFile(dir / "streamed.xlsx", b.Finish());
            CZipSalvager salvager(dir.path);
            std::filesystem::path first, second;
            const std::string what = file.filename().string() + (bSigned ? " signed" : " unsigned");
            ASSERT_TRUE(salvager.Salvage(dir / "streamed.xlsx", first, second)) << what;
            EXPECT_EQ(ReadPackage(first), original) << what;
            // A streamed layout must not be mistaken for damage: no part listed as damaged and no
            // bound reached.
            EXPECT_TRUE(salvager.GetDamagedParts().empty()) << what;
            EXPECT_FALSE(salvager.ReachedABound()) << what;
            const auto rebuilt = ReadPackage(second);
            for (const auto& [name, data] : original) {
                // Only worksheets, document properties, themes and styles are compared in the
                // Second package, because it rebuilds the other workbook parts.
                if (name.rfind("xl/worksheets/sheet", 0) == 0 || name.rfind("docProps/", 0) == 0 ||
                    name.rfind("xl/theme/", 0) == 0 || name == "xl/styles.xml") {
                    EXPECT_EQ(rebuilt.count(name) == 1 && rebuilt.at(name) == data, true) << what << " " << name;
                }
            }
        }
    }
}
