#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <expat.h>

#include "PackageTestSupport.h"
#include "tests/support/WriteFailures.h"
#include "package_engine/salvage/CFileHandle.h"
#include "package_engine/salvage/CDirectoryManager.h"
#include "package_engine/salvage/CZipSalvager.h"

using namespace vxtest;

namespace {

struct SalvageRun {
    bool ok = false;
    bool firstOk = false;
    bool secondOk = false;
    std::map<std::string, std::string> first;
    std::map<std::string, std::string> second;
    CSalvageStats stats;
    std::set<std::string> damaged;
    std::vector<uint64_t> headers;
    std::wstring log;
    std::wstring status;
    std::size_t firstSize = 0;
    std::vector<std::wstring> notices;
    bool boundReached = false;
};

SalvageRun SalvageBytes(const std::string& bytes, const CSalvageLimits& limits = {})
{
    TempDir dir;
    WriteFile(dir / "in.xlsx", bytes);
    SalvageRun run;
    CZipSalvager salvager(dir.path, limits);
    std::filesystem::path first, second;
    run.ok = salvager.Salvage(dir / "in.xlsx", first, second, &run.log, &run.status);
    run.first = ReadPackage(first, &run.firstOk);
    run.second = ReadPackage(second, &run.secondOk);
    run.firstSize = first.empty() ? 0 : ReadFile(first).size();
    run.stats = salvager.GetStats();
    run.damaged = salvager.GetDamagedParts();
    run.headers = salvager.GetLocalHeaderOffsets();
    run.notices = salvager.GetNotices();
    run.boundReached = salvager.ReachedABound();
    return run;
}

ZipBuilder::Entry Deflated(const std::string& name, const std::string& data)
{
    ZipBuilder::Entry e;
    e.name = name;
    e.data = data;
    return e;
}

std::string Text(std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; s.size() < n; ++i)
        s += "<c r=\"A" + std::to_string(i + 1) + "\"><v>" + std::to_string(i * 7) + "</v></c>";
    s.resize(n);
    return s;
}

} // namespace

TEST(FindNextSignature, FindsEachKindFromTheStart)
{
    const std::string data = std::string("xxPK\x01\x02yyPK\x03\x04zzPK\x07\x08", 18);
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    struct Case {
        std::size_t start;
        std::size_t expect;
    } cases[] = {{0, 2}, {2, 2}, {3, 8}, {9, 14}};
    for (const Case& c : cases) {
        std::size_t n = data.size();
        ASSERT_TRUE(FindNextSignature(p, n, c.start)) << c.start;
        EXPECT_EQ(n, c.expect) << c.start;
    }
    std::size_t n = data.size();
    EXPECT_FALSE(FindNextSignature(p, n, 15));
    n = 17; // the last signature does not fit in the bytes given
    EXPECT_FALSE(FindNextSignature(p, n, 9 + 6));
    const std::string other = "PK\x05\x06PKPK";
    n = other.size();
    EXPECT_FALSE(FindNextSignature(reinterpret_cast<const unsigned char*>(other.data()), n, 0));
}

TEST(ZipSalvager, SignaturesAcrossTheScanBlocksAreFound)
{
    for (std::size_t at : {std::size_t{65532}, std::size_t{65533}, std::size_t{65534}, std::size_t{65535},
                           std::size_t{65536}, std::size_t{131069}}) {
        ZipBuilder b;
        b.PadTo(at).Add("a.xml", "hello", false);
        const SalvageRun run = SalvageBytes(b.bytes);
        ASSERT_EQ(run.headers.size(), 1u) << at;
        EXPECT_EQ(run.headers[0], at);
        EXPECT_EQ(run.first.at("a.xml"), "hello") << at;
    }
    // A data descriptor across the boundary still completes its deflated entry.
    ZipBuilder::Entry e = Deflated("d.xml", Text(3000));
    e.descriptor = true;
    ZipBuilder probe;
    probe.Add(e);
    const std::size_t descriptorAt = probe.bytes.size() - 16;
    ZipBuilder b;
    b.PadTo(65534 - descriptorAt).Add(e);
    const SalvageRun run = SalvageBytes(b.bytes);
    EXPECT_EQ(run.first.at("d.xml"), e.data);
}

TEST(ZipSalvager, BlockSizedAndEmptyFiles)
{
    // A stored entry that records no size runs to the next signature, here the end of the file.
    ZipBuilder::Entry sizeless;
    sizeless.name = "a.bin";
    sizeless.deflate = false;
    sizeless.descriptor = true;
    sizeless.writeDescriptor = false;
    ZipBuilder b;
    b.Add(sizeless).PadTo(65536, 'q');
    SalvageRun run = SalvageBytes(b.bytes);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.first.at("a.bin"), std::string(65536 - 35, 'q'));

    run = SalvageBytes("");
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.firstSize, 22u); // an archive without entries
    EXPECT_TRUE(run.first.empty());
    EXPECT_EQ(run.second.count("xl/workbook.xml"), 1u);
    EXPECT_EQ(run.second.count("xl/_rels/workbook.xml.rels"), 1u);
    EXPECT_EQ(run.second.count("_rels/.rels"), 1u);
    EXPECT_EQ(run.second.count("[Content_Types].xml"), 1u);
    EXPECT_NE(run.second.at("xl/workbook.xml").find("<sheets></sheets>"), std::string::npos);
}

TEST(ZipSalvager, IntactPackageComesThroughWhole)
{
    std::string sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (int r = 1; r <= 2000; ++r)
        sheet += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r * 3) + "</v></c></row>";
    sheet += "</sheetData></worksheet>";
    ZipBuilder b;
    b.Add("[Content_Types].xml", "<Types/>").Add("xl/worksheets/sheet1.xml", sheet).Add("xl/media/image1.png", "PNGDATA", false);
    const SalvageRun run = SalvageBytes(b.Finish());
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.first.size(), 3u);
    EXPECT_EQ(run.first.at("xl/worksheets/sheet1.xml"), sheet);
    EXPECT_EQ(run.first.at("xl/media/image1.png"), "PNGDATA");
    EXPECT_TRUE(run.damaged.empty());
    EXPECT_EQ(run.stats.m_nPartsWritten, 3u);
    EXPECT_EQ(run.stats.m_nReusedInSecond, 2u); // the sheet and the media; the rest is rebuilt or supplied
}

TEST(ZipSalvager, DataDescriptorsPresentAndLost)
{
    const std::string data = Text(20000);
    ZipBuilder::Entry e = Deflated("xl/sharedStrings.xml", data);
    e.descriptor = true;
    SalvageRun run = SalvageBytes(ZipBuilder().Add(e).Add("b.bin", "next", false).bytes);
    EXPECT_EQ(run.first.at("xl/sharedStrings.xml"), data);
    EXPECT_EQ(run.damaged.count("xl/sharedStrings.xml"), 0u);

    // Without its descriptor the entry's data is inflated directly and comes through whole; with no
    // CRC-32 left to check it against, the part counts as damaged.
    e.writeDescriptor = false;
    run = SalvageBytes(ZipBuilder().Add(e).Add("b.bin", "next", false).bytes);
    ASSERT_EQ(run.first.count("xl/sharedStrings.xml"), 1u);
    EXPECT_TRUE(run.first.at("xl/sharedStrings.xml") == data);
    EXPECT_EQ(run.damaged, (std::set<std::string>{"xl/sharedStrings.xml"}));
    EXPECT_EQ(run.first.at("b.bin"), "next");
    EXPECT_EQ(run.stats.m_nRawInflated, 1u);
    // The same as the last entry of the file.
    run = SalvageBytes(ZipBuilder().Add("a.bin", "before", false).Add(e).bytes);
    EXPECT_TRUE(run.first.at("xl/sharedStrings.xml") == data);

    // Stray bytes between the data and its descriptor: the descriptor no longer fits the counted
    // size, yet the inflated data matches its CRC-32 and size, so the part is whole.
    e.writeDescriptor = true;
    e.trailing = std::string("\0\0garbage", 9);
    run = SalvageBytes(ZipBuilder().Add(e).Add("b.bin", "next", false).bytes);
    EXPECT_TRUE(run.first.at("xl/sharedStrings.xml") == data);
    EXPECT_TRUE(run.damaged.empty());

    // A stored entry with a descriptor keeps its data; the descriptor's bytes are not part of it.
    ZipBuilder::Entry s;
    s.name = "s.bin";
    s.data = "stored with descriptor";
    s.deflate = false;
    s.descriptor = true;
    run = SalvageBytes(ZipBuilder().Add(s).bytes);
    EXPECT_EQ(run.first.at("s.bin"), s.data);
    EXPECT_EQ(run.damaged.count("s.bin"), 0u);
}

TEST(ZipSalvager, BadCrcKeepsTheBytesAndMarksThePart)
{
    ZipBuilder::Entry d = Deflated("d.xml", Text(4000));
    d.badCrc = true;
    ZipBuilder::Entry s;
    s.name = "s.bin";
    s.data = "stored";
    s.deflate = false;
    s.badCrc = true;
    const SalvageRun run = SalvageBytes(ZipBuilder().Add(d).Add(s).Add("ok.bin", "fine", false).Finish());
    EXPECT_EQ(run.first.at("d.xml"), d.data);
    EXPECT_EQ(run.first.at("s.bin"), "stored");
    EXPECT_EQ(run.damaged, (std::set<std::string>{"d.xml", "s.bin"}));
}

TEST(ZipSalvager, StrayBytesAndSignaturesInsideData)
{
    // A deflated entry without descriptor followed by stray bytes: the stray bytes after the
    // stream's end are ignored and the recorded CRC-32 and sizes show the part whole.
    ZipBuilder::Entry d = Deflated("d.xml", Text(4000));
    d.trailing = "STRAY";
    SalvageRun run = SalvageBytes(ZipBuilder().Add(d).Add("b.bin", "next", false).bytes);
    EXPECT_TRUE(run.first.at("d.xml") == d.data);
    EXPECT_EQ(run.first.at("b.bin"), "next");
    EXPECT_TRUE(run.damaged.empty());
    EXPECT_EQ(run.stats.m_nNotExtracted, 0u);
    EXPECT_EQ(run.stats.m_nRawInflated, 0u);
    EXPECT_EQ(run.stats.m_nVerified, 2u);
    // Stray bytes that decode as nothing at all leave no part (a later copy may still come).
    ZipBuilder::Entry junk = Deflated("j.xml", "");
    ZipBuilder junkZip;
    junkZip.Add(junk);
    junkZip.bytes.resize(junkZip.bytes.size() - 2); // drop the empty stream
    junkZip.Raw(std::string(8, '\xFF')).Add("b.bin", "next", false);
    run = SalvageBytes(junkZip.bytes);
    EXPECT_EQ(run.first.count("j.xml"), 0u);
    EXPECT_EQ(run.stats.m_nNotExtracted, 1u);

    // A stored entry whose recorded size and CRC-32 match its first bytes leaves the stray bytes
    // after them; one whose record does not match takes them along (its data runs to the next
    // signature) and is marked as damaged.
    ZipBuilder::Entry s;
    s.name = "s.bin";
    s.data = "payload";
    s.deflate = false;
    s.trailing = "STRAY";
    run = SalvageBytes(ZipBuilder().Add(s).Add("b.bin", "next", false).bytes);
    EXPECT_EQ(run.first.at("s.bin"), "payload");
    EXPECT_EQ(run.damaged.count("s.bin"), 0u);
    s.badCrc = true;
    run = SalvageBytes(ZipBuilder().Add(s).Add("b.bin", "next", false).bytes);
    EXPECT_EQ(run.first.at("s.bin"), "payloadSTRAY");
    EXPECT_EQ(run.damaged.count("s.bin"), 1u);

    // A stored entry whose data holds a local-header signature (a package stored in the package):
    // when its record matches, the signature is part of its data and no entry; when it does not,
    // the data is cut there and what follows is taken as a further entry when it forms one.
    const std::string inner = ZipBuilder().Add("inner.txt", "inside", false).bytes;
    run = SalvageBytes(ZipBuilder().Add("outer.bin", "before" + inner, false).Add("b.bin", "next", false).bytes);
    EXPECT_EQ(run.first.at("outer.bin"), "before" + inner);
    EXPECT_EQ(run.first.count("inner.txt"), 0u);
    EXPECT_EQ(run.first.at("b.bin"), "next");
    EXPECT_EQ(run.stats.m_nInsideData, 1u);
    ZipBuilder::Entry outer;
    outer.name = "outer.bin";
    outer.data = "before" + inner;
    outer.deflate = false;
    outer.badCrc = true;
    run = SalvageBytes(ZipBuilder().Add(outer).bytes);
    EXPECT_EQ(run.first.at("outer.bin"), "before");
    EXPECT_EQ(run.first.at("inner.txt"), "inside");
}

TEST(ZipSalvager, EntriesBackToBackAndTruncated)
{
    // Two stored entries with no descriptor and no central directory.
    SalvageRun run = SalvageBytes(ZipBuilder().Add("a.bin", "first", false).Add("b.bin", "second", false).bytes);
    EXPECT_EQ(run.first.at("a.bin"), "first");
    EXPECT_EQ(run.first.at("b.bin"), "second");

    // The last entry of a truncated file runs to its end: a stored one gives all remaining bytes,
    // a deflated one no longer matches its recorded size and gives what its data decodes to.
    const std::string whole = ZipBuilder().Add("a.bin", "first", false).Add("b.bin", "second entry", false).bytes;
    run = SalvageBytes(whole.substr(0, whole.size() - 3));
    EXPECT_EQ(run.first.at("b.bin"), "second en");
    const std::string text = Text(5000);
    const std::string deflated = ZipBuilder().Add("a.bin", "first", false).Add(Deflated("c.xml", text)).bytes;
    run = SalvageBytes(deflated.substr(0, deflated.size() - 100));
    ASSERT_EQ(run.first.count("c.xml"), 1u);
    const std::string& prefix = run.first.at("c.xml");
    EXPECT_GT(prefix.size(), text.size() / 2);
    EXPECT_LT(prefix.size(), text.size());
    EXPECT_TRUE(text.compare(0, prefix.size(), prefix) == 0);
    EXPECT_EQ(run.damaged, (std::set<std::string>{"c.xml"}));
    EXPECT_EQ(run.first.at("a.bin"), "first");

    // A header too close to the end, or whose name runs past the end, is skipped.
    std::string cut = ZipBuilder().Add("abcdefghij.xml", "data", false).bytes.substr(0, 31);
    run = SalvageBytes(cut);
    EXPECT_TRUE(run.first.empty());
    std::string header = ZipBuilder().Add("n.bin", "", false).bytes;
    ZipPut16(reinterpret_cast<unsigned char*>(header.data() + 26), 200); // name length 200
    run = SalvageBytes(header + "0123456789");
    EXPECT_TRUE(run.first.empty());
    EXPECT_TRUE(run.ok);
}

TEST(ZipSalvager, HostileNamesWriteNothingOutsideTheWorkFolder)
{
    const char* hostile[] = {"../evil.xml", "a/../../evil.xml", "/evil.xml", "\\evil.xml", "C:evil.xml",
                             "C:/evil.xml", "a\\..\\..\\evil.xml", "x.xml:stream", "..", "./../evil.xml",
                             "ok/\x01" "ctl.xml"};
    TempDir dir;
    for (const char* name : hostile) {
        const std::string bytes = ZipBuilder().Add(name, "evil", false).Add(Deflated(name, Text(200))).bytes;
        WriteFile(dir / "in.xlsx", bytes);
        std::filesystem::create_directories(dir / "base");
        CZipSalvager inBase(dir / "base");
        std::filesystem::path first, second;
        ASSERT_TRUE(inBase.Salvage(dir / "in.xlsx", first, second)) << name;
        EXPECT_EQ(inBase.GetStats().m_nRejectedNames, 2u) << name;
        EXPECT_EQ(inBase.GetStats().m_nPartsWritten, 0u) << name;
        const auto entries = ReadPackage(first);
        EXPECT_TRUE(entries.empty()) << name;
    }
    // Nothing named evil appears anywhere.
    for (const auto& item : std::filesystem::recursive_directory_iterator(dir.path))
        EXPECT_EQ(item.path().filename().string().find("evil"), std::string::npos) << item.path();
    EXPECT_FALSE(std::filesystem::exists("/evil.xml"));
    EXPECT_FALSE(std::filesystem::exists(dir.path.parent_path() / "evil.xml"));
    // A NUL inside a name, and harmless dot parts that only look odd.
    std::string nul = ZipBuilder().Add(std::string("a\0b.xml", 7), "x", false).bytes;
    SalvageRun run = SalvageBytes(nul);
    EXPECT_EQ(run.stats.m_nRejectedNames, 1u);
    run = SalvageBytes(ZipBuilder().Add("ok/./fine.xml", "fine", false).Add("..hidden.xml", "dots", false).bytes);
    EXPECT_EQ(run.first.at("ok/fine.xml"), "fine");
    EXPECT_EQ(run.first.at("..hidden.xml"), "dots");
    // Backslashes separate folders, as on the system that wrote such names.
    run = SalvageBytes(ZipBuilder().Add("xl\\worksheets\\sheet1.xml", "<worksheet/>", false).bytes);
    EXPECT_EQ(run.first.count("xl/worksheets/sheet1.xml"), 1u);
}

TEST(ZipSalvager, FolderEntriesMakeFoldersOnly)
{
    const SalvageRun run = SalvageBytes(ZipBuilder().Add("xl/media/", "", false).Add("xl/media/a.png", "png", false).bytes);
    EXPECT_EQ(run.stats.m_nFoldersMade, 1u);
    EXPECT_EQ(run.first.size(), 1u);
    EXPECT_EQ(run.first.at("xl/media/a.png"), "png");
}

TEST(ZipSalvager, FoldersHaveABoundOfTheirOwn)
{
    // Every folder made counts, whether a folder entry, a nested name or a part's name made it;
    // the entries after the bound (on folders or on parts) are left out, and the run says so.
    struct Case {
        const char* what;
        std::vector<std::string> names;
        uint64_t folderEntries; // folder entries made
        uint64_t parts;
        bool capped;
    };
    const Case cases[] = {
        {"folder entries", {"d0/", "d1/", "d2/", "d3/", "d4/", "last.bin"}, 3, 0, true},
        {"a nested folder entry", {"a/b/c/", "x/", "last.bin"}, 1, 0, true},
        {"folders of parts", {"p/q/one.bin", "r/two.bin", "last.bin"}, 0, 2, true},
        {"repeated folders are one", {"d/", "d/", "D/", "d/one.bin", "d/two.bin", "last.bin"}, 3, 3, false},
        {"parts", {"one.bin", "two.bin", "three.bin", "last.bin"}, 0, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZipBuilder b;
        for (const std::string& name : c.names)
            b.Add(name, name.back() == '/' ? "" : "data", false);
        CSalvageLimits limits;
        limits.m_nMaxEntries = 3;
        limits.m_nMaxFolders = 3;
        const SalvageRun run = SalvageBytes(b.bytes, limits);
        ASSERT_TRUE(run.ok);
        EXPECT_EQ(run.stats.m_nFoldersMade, c.folderEntries);
        EXPECT_EQ(run.stats.m_nPartsWritten, c.parts);
        EXPECT_EQ(run.first.count("last.bin"), c.capped ? 0u : 1u);
        EXPECT_EQ(run.stats.m_bCapped, c.capped);
        EXPECT_EQ(run.boundReached, c.capped);
        const bool told = std::any_of(run.notices.begin(), run.notices.end(), [](const std::wstring& n) {
            return n.find(L"(3 parts, 3 folders,") != std::wstring::npos;
        });
        EXPECT_EQ(told, c.capped);
    }
}

TEST(ZipSalvager, LaterCopiesOfAPart)
{
    struct Case {
        const char* what;
        bool firstDeflated;
        bool secondDeflated;
        const char* expect;
    } cases[] = {
        {"stored then stored: the later copy replaces the earlier", false, false, "two"},
        {"stored then deflated: the later copy replaces the earlier", false, true, "two"},
        {"deflated then stored: the part extracted through the reader stands", true, false, "one"},
        {"deflated then deflated: the part extracted through the reader stands", true, true, "one"},
    };
    for (const Case& c : cases) {
        ZipBuilder b;
        b.Add("a.xml", "one", c.firstDeflated).Add("b.bin", "gap", false).Add("a.xml", "two", c.secondDeflated);
        const SalvageRun run = SalvageBytes(b.bytes);
        EXPECT_EQ(run.first.at("a.xml"), c.expect) << c.what;
        EXPECT_EQ(run.stats.m_nPartsWritten, 2u) << c.what;
    }
    // A part inflated directly (its descriptor lost) stands like one the reader extracted.
    ZipBuilder::Entry lost = Deflated("a.xml", Text(3000));
    lost.descriptor = true;
    lost.writeDescriptor = false;
    SalvageRun inflated = SalvageBytes(ZipBuilder().Add(lost).Add("b.bin", "gap", false).Add("a.xml", "two", false).Add(Deflated("a.xml", "three")).bytes);
    EXPECT_TRUE(inflated.first.at("a.xml") == lost.data);
    EXPECT_EQ(inflated.stats.m_nDuplicatesSkipped, 2u);
    // Names that differ only in case are one part, spelled as it came first.
    const SalvageRun run = SalvageBytes(ZipBuilder().Add("XL/Data.xml", "one", false).Add("xl/data.XML", "two", false).Add("xl/other.xml", "x", false).bytes);
    EXPECT_EQ(run.first.size(), 2u);
    EXPECT_EQ(run.first.at("XL/Data.xml"), "two");
    EXPECT_EQ(run.first.count("XL/other.xml"), 1u);
}

TEST(ZipSalvager, DamagedDeflateStreamsKeepTheirDecodedPrefix)
{
    std::string sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (int r = 1; r <= 3000; ++r)
        sheet += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r * 37 % 1009) +
                 "</v></c><c r=\"B" + std::to_string(r) + "\"><v>" + std::to_string(r * 101 % 7919) + "</v></c></row>";
    sheet += "</sheetData></worksheet>";
    const std::string name = "xl/worksheets/sheet1.xml";
    struct Case {
        const char* what;
        bool descriptor;      // flag bit 3 and a descriptor after the data
        bool writeDescriptor;
        const char* trailing; // stray bytes after the data
        enum { Flip, ZeroToEnd, Truncate } damage;
    } cases[] = {
        {"bits flipped, descriptor lost", true, false, "", Case::Flip},
        {"bits flipped, stray bytes after the data", false, true, "JUNKJUNK", Case::Flip},
        {"bits flipped, sizes in the header", false, true, "", Case::Flip},
        {"bits flipped, descriptor kept", true, true, "", Case::Flip},
        {"a block zeroed from the second half over the descriptor", true, true, "", Case::ZeroToEnd},
        {"a block zeroed from the second half over the next header", false, true, "", Case::ZeroToEnd},
        {"truncated in the second half, sizes in the header", false, true, "", Case::Truncate},
        {"truncated in the second half, descriptor expected", true, true, "", Case::Truncate},
    };
    for (const Case& c : cases) {
        ZipBuilder::Entry e = Deflated(name, sheet);
        e.descriptor = c.descriptor;
        e.writeDescriptor = c.writeDescriptor;
        e.trailing = c.trailing;
        ZipBuilder b;
        b.Add("[Content_Types].xml", "<Types/>");
        const std::size_t dataStart = b.bytes.size() + 30 + name.size();
        b.Add(e);
        const std::size_t dataSize = RawDeflate(sheet).size();
        b.Add("xl/after.bin", "after", false);
        std::string bytes = b.bytes;
        const std::size_t at = dataStart + dataSize * 3 / 4; // in the second half of the stream
        switch (c.damage) {
        case Case::Flip:
            for (int i = 0; i < 4; ++i)
                bytes[at + i * 37] = static_cast<char>(bytes[at + i * 37] ^ (0x11 << (i % 3)));
            break;
        case Case::ZeroToEnd:
            // Over the rest of the data, the descriptor (if any) and into the next local header.
            std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() + static_cast<std::ptrdiff_t>(dataStart + dataSize + (c.descriptor ? 16 : 0) + 6), '\0');
            break;
        case Case::Truncate:
            bytes.resize(at);
            break;
        }
        const SalvageRun run = SalvageBytes(bytes);
        ASSERT_TRUE(run.ok) << c.what;
        ASSERT_EQ(run.first.count(name), 1u) << c.what;
        const std::string& got = run.first.at(name);
        std::size_t same = 0;
        while (same < got.size() && same < sheet.size() && got[same] == sheet[same])
            ++same;
        EXPECT_GT(same, sheet.size() / 2) << c.what;
        EXPECT_LT(same, sheet.size()) << c.what;
        EXPECT_EQ(run.damaged.count(name), 1u) << c.what;
        // The Second package holds the sheet from A1 on: cut back after its last whole cell, or as
        // found where the text decoded out of step after the damage gives readers cells that the
        // mended text would not keep.
        ASSERT_TRUE(run.secondOk) << c.what;
        ASSERT_EQ(run.second.count(name), 1u) << c.what;
        const std::string& mended = run.second.at(name);
        EXPECT_NE(mended.find("<c r=\"A1\"><v>37</v></c>"), std::string::npos) << c.what;
        EXPECT_NE(mended.find("<c r=\"A1000\">"), std::string::npos) << c.what;
        const bool bWhole = mended.compare(mended.size() - 12, 12, "</worksheet>") == 0;
        ExpectMendedOrAsFound(run.first, run.second, name, bWhole, c.what);
        if (c.damage != Case::Flip)
            EXPECT_TRUE(bWhole) << c.what;
    }
}

TEST(ZipSalvager, InflatedPartsCarryTheEntryAttributes)
{
    // A part inflated directly is made like one the reader extracts: read-only, with the entry's
    // DOS date and time, so both look the same in the First package.
    ZipBuilder::Entry lost = Deflated("lost.xml", Text(2000));
    lost.descriptor = true;
    lost.writeDescriptor = false;
    TempDir dir;
    WriteFile(dir / "in.xlsx", ZipBuilder().Add(Deflated("whole.xml", Text(2000))).Add(lost).bytes);
    CZipSalvager salvager(dir.path);
    std::filesystem::path first, second;
    ASSERT_TRUE(salvager.Salvage(dir / "in.xlsx", first, second));
    HZIP h = ZipReaderOpenFile(first);
    ASSERT_NE(h, nullptr);
    std::map<std::string, ZipEntryInfo> infos;
    for (int i = 0; i < ZipReaderGetEntryCount(h); ++i) {
        ZipEntryInfo info;
        ASSERT_EQ(ZipReaderGetEntry(h, i, &info), ZIP_OK);
        infos[info.m_strName] = info;
    }
    ZipReaderClose(h);
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_NE(infos["lost.xml"].m_nAttributes & ZIP_ATTR_READONLY, 0u);
    EXPECT_EQ(infos["lost.xml"].m_nAttributes, infos["whole.xml"].m_nAttributes);
    EXPECT_EQ(infos["lost.xml"].m_tLastWrite, infos["whole.xml"].m_tLastWrite);
    EXPECT_EQ(infos["lost.xml"].m_tLastWrite, ZipUnixFromDosDateTime(0x21, 0));
    EXPECT_EQ(salvager.GetStats().m_nRawInflated, 1u);
}

TEST(ZipSalvager, CapsOnEntriesAndBytes)
{
    ZipBuilder four;
    for (int i = 0; i < 4; ++i)
        four.Add("e" + std::to_string(i) + ".bin", std::string(100, static_cast<char>('a' + i)), false);
    CSalvageLimits entries;
    entries.m_nMaxEntries = 2;
    SalvageRun run = SalvageBytes(four.bytes, entries);
    EXPECT_EQ(run.first.size(), 2u);
    EXPECT_TRUE(run.stats.m_bCapped);

    CSalvageLimits perEntry;
    perEntry.m_nMaxEntryBytes = 30;
    run = SalvageBytes(four.bytes, perEntry);
    ASSERT_EQ(run.first.size(), 4u);
    for (const auto& [name, data] : run.first)
        EXPECT_EQ(data.size(), 30u) << name;

    // An eighth of the total bound is kept for mending the parts and the rebuilt workbook parts.
    CSalvageLimits total;
    total.m_nMaxTotalBytes = 256;
    run = SalvageBytes(four.bytes, total);
    EXPECT_EQ(run.stats.m_nBytesWritten, 224u);
    EXPECT_EQ(run.first.size(), 3u);
    EXPECT_EQ(run.first.at("e2.bin").size(), 24u);

    // A small deflate bomb: 64 MiB of zeros in a few dozen KiB is cut at the per-entry bound.
    const std::string zeros(64u << 20, '\0');
    ZipBuilder bomb;
    bomb.Add(Deflated("xl/bomb.xml", zeros));
    ASSERT_LT(bomb.bytes.size(), 200000u);
    CSalvageLimits small;
    small.m_nMaxEntryBytes = 1u << 20;
    run = SalvageBytes(bomb.bytes, small);
    EXPECT_EQ(run.first.at("xl/bomb.xml").size(), 1u << 20);
    EXPECT_TRUE(run.stats.m_bCapped);

    // The same bomb without sizes (its descriptor lost) is inflated directly, within the same bound;
    // a second one gets only what the total bound leaves.
    ZipBuilder::Entry sizeless = Deflated("xl/bomb.xml", zeros);
    sizeless.descriptor = true;
    sizeless.writeDescriptor = false;
    ZipBuilder::Entry second = sizeless;
    second.name = "xl/bomb2.xml";
    const std::string sizelessBombs = ZipBuilder().Add(sizeless).Add(second).bytes;
    run = SalvageBytes(sizelessBombs, small);
    EXPECT_EQ(run.first.at("xl/bomb.xml").size(), 1u << 20);
    EXPECT_EQ(run.first.at("xl/bomb2.xml").size(), 1u << 20);
    EXPECT_TRUE(run.stats.m_bCapped);
    EXPECT_EQ(run.damaged.size(), 2u);
    CSalvageLimits smallTotal = small;
    smallTotal.m_nMaxTotalBytes = 1206400; // seven eighths: 1 MiB and 7,024 bytes
    run = SalvageBytes(sizelessBombs, smallTotal);
    const uint64_t nParts = smallTotal.m_nMaxTotalBytes - smallTotal.m_nMaxTotalBytes / 8;
    EXPECT_EQ(run.first.at("xl/bomb.xml").size(), 1u << 20);
    EXPECT_EQ(run.first.at("xl/bomb2.xml").size(), nParts - (1u << 20));
    EXPECT_EQ(run.stats.m_nBytesWritten, nParts);
    // Data of exactly the bound's size is whole, not cut.
    CSalvageLimits exact;
    exact.m_nMaxEntryBytes = 5000;
    ZipBuilder::Entry fits = Deflated("fits.xml", Text(5000));
    fits.descriptor = true;
    fits.writeDescriptor = false;
    run = SalvageBytes(ZipBuilder().Add(fits).bytes, exact);
    EXPECT_TRUE(run.first.at("fits.xml") == fits.data);
    EXPECT_FALSE(run.stats.m_bCapped);

    // The scan keeps a bounded number of signatures; the rest of the file is not looked at.
    CSalvageLimits signatures;
    signatures.m_nMaxSignatures = 3;
    run = SalvageBytes(four.bytes, signatures);
    EXPECT_TRUE(run.stats.m_bScanStopped);
    EXPECT_EQ(run.headers.size(), 3u);
    EXPECT_EQ(run.first.size(), 3u);
}

TEST(ZipSalvager, ProgressTextsAndFailures)
{
    SalvageRun run = SalvageBytes(ZipBuilder().Add("a.bin", "x", false).bytes);
    EXPECT_EQ(run.log, L"Opening file..\r\nOpening file Done..\r\nExtracting file content..\r\nExtracting file content "
                       L"Done..\r\nMaking new file..\r\nMaking new file Done..\r\n");
    EXPECT_EQ(run.status, L"Making new file Done..");

    TempDir dir;
    CZipSalvager salvager(dir.path);
    std::filesystem::path first = "stale", second = "stale";
    std::wstring log;
    EXPECT_FALSE(salvager.Salvage(dir / "missing.xlsx", first, second, &log));
    EXPECT_TRUE(first.empty());
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(log, L"Opening file..\r\nOpening file Fail..\r\n");
    EXPECT_NE(salvager.GetError().find(L"missing.xlsx"), std::wstring::npos);
    // A folder or a pipe is not a source (and a pipe must not hang the run).
    EXPECT_FALSE(salvager.Salvage(dir.path, first, second));
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(salvager.Salvage(dir / "pipe", first, second));
}

TEST(ZipSalvager, PrivateRunFolders)
{
    TempDir dir;
    std::filesystem::path runFolder;
    {
        CZipSalvager one(dir.path);
        CZipSalvager two(dir.path);
        runFolder = one.GetRunFolder();
        ASSERT_FALSE(runFolder.empty());
        EXPECT_NE(runFolder, two.GetRunFolder());
        EXPECT_EQ(runFolder.parent_path(), dir.path);
        struct stat st {};
        ASSERT_EQ(::lstat(runFolder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        WriteFile(dir / "in.xlsx", ZipBuilder().Add("a.xml", "x").bytes);
        std::filesystem::path first, second;
        ASSERT_TRUE(one.Salvage(dir / "in.xlsx", first, second));
        EXPECT_EQ(first, runFolder / "temp12swe1.xlsx");
        EXPECT_EQ(second, runFolder / "temp12swe2.xlsx");
        // Only the packages remain after the run: no work folder, no one-entry archive.
        EXPECT_FALSE(std::filesystem::exists(runFolder / "TempDirCobalt"));
        EXPECT_FALSE(std::filesystem::exists(runFolder / "temp12temp.zip"));
    }
    // Packages that were not moved away go with the salvager.
    EXPECT_FALSE(std::filesystem::exists(runFolder));
}

TEST(DirectoryManager, CreatesAndDeletesFolderTrees)
{
    TempDir dir;
    const CDirectoryManager folders;
    EXPECT_FALSE(folders.CreateFolderPath("nofolder"));
    EXPECT_TRUE(folders.CreateFolderPath(dir / "a/b/c"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
    EXPECT_TRUE(folders.CreateFolderPath((dir / "x/y/").string()));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "x/y"));

    WriteFile(dir / "a/b/c/ro.txt", "read only");
    ::chmod((dir / "a/b/c/ro.txt").c_str(), 0444);
    ::chmod((dir / "a/b").c_str(), 0555);
    WriteFile(dir / "outside/keep.txt", "keep");
    ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "a/link").c_str()), 0);
    EXPECT_TRUE(folders.DeleteFolderTree(dir / "a"));
    EXPECT_FALSE(std::filesystem::exists(dir / "a"));
    EXPECT_EQ(ReadFile(dir / "outside/keep.txt"), "keep"); // links are removed, never followed
    EXPECT_FALSE(folders.DeleteFolderTree(""));

    // Folders below a base are never made through a link or over a file.
    ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "via").c_str()), 0);
    EXPECT_FALSE(folders.CreateFolderBelow(dir.path, "via/sub"));
    EXPECT_FALSE(std::filesystem::exists(dir / "outside/sub"));
    WriteFile(dir / "file", "f");
    EXPECT_FALSE(folders.CreateFolderBelow(dir.path, "file/sub"));
    EXPECT_FALSE(folders.CreateFolderBelow(dir.path, "../up"));
    EXPECT_TRUE(folders.CreateFolderBelow(dir.path, "p/q/r"));
}

TEST(ZipSalvager, ValidPackagesComeThroughWholeWhateverTheirDescriptors)
{
    // Streaming writers put the sizes in a descriptor after each entry's data, with or without its
    // optional signature; every part of such a package is whole, stored or deflated.
    const auto xml = [](std::size_t n) {
        std::string s = "<?xml version=\"1.0\"?><root>";
        for (std::size_t i = 0; s.size() < n; ++i)
            s += "<i>" + std::to_string(i * 7) + "</i>";
        return s + "</root>";
    };
    for (const bool bSigned : {true, false}) {
        for (const bool bCentral : {true, false}) {
            ZipBuilder b;
            for (const char* name : {"xl/worksheets/sheet1.xml", "docProps/core.xml", "xl/theme/theme1.xml"}) {
                ZipBuilder::Entry e = Deflated(name, xml(1000 + std::strlen(name) * 500));
                e.descriptor = true;
                e.signedDescriptor = bSigned;
                b.Add(e);
            }
            ZipBuilder::Entry stored;
            stored.name = "xl/media/image1.png";
            stored.data = "\x89PNG....";
            stored.deflate = false;
            stored.descriptor = true;
            stored.signedDescriptor = bSigned;
            b.Add(stored);
            const std::string what = std::string(bSigned ? "signed" : "unsigned") + (bCentral ? ", central directory" : "");
            const SalvageRun run = SalvageBytes(bCentral ? b.Finish() : b.bytes);
            const auto original = ReadPackageBytes(b.Finish());
            if (bCentral || bSigned) {
                // Without a central directory, a stored entry's unsigned descriptor cannot be told
                // from its data.
                EXPECT_EQ(run.first, original) << what;
                EXPECT_TRUE(run.damaged.empty()) << what;
            }
            for (const char* name : {"xl/worksheets/sheet1.xml", "docProps/core.xml", "xl/theme/theme1.xml"}) {
                EXPECT_EQ(run.first.at(name), original.at(name)) << what << " " << name;
                EXPECT_EQ(run.damaged.count(name), 0u) << what << " " << name;
                // The consistency pass keeps what is whole.
                if (std::string(name).find("worksheets") == std::string::npos) {
                    EXPECT_EQ(run.second.at(name), original.at(name)) << what << " " << name;
                }
            }
            // Their compressed data is copied into the First package, not compressed again.
            EXPECT_GE(run.stats.m_nReusedInFirst, 3u) << what;
        }
    }
}

TEST(ZipSalvager, AnEmbeddedPackageIsOnePart)
{
    // A document embedded in the workbook is itself a ZIP package; deflating its compressed
    // contents again leaves its own signatures in the outer stream as they are.
    std::mt19937 rng(5);
    std::string noise(40000, '\0');
    for (char& c : noise)
        c = static_cast<char>(rng());
    ZipBuilder inner;
    inner.Add("[Content_Types].xml", "<Types/>", false).Add("word/document.xml", noise, false).Add("word/media/a.bin", noise.substr(100), false);
    const std::string docx = inner.Finish();
    ZipBuilder::Entry embedded = Deflated("xl/embeddings/Microsoft_Word_Document1.docx", docx);
    ZipBuilder b;
    b.Add("xl/workbook.xml", "<workbook/>").Add(embedded).Add("xl/styles.xml", "<styleSheet/>");
    const std::string bytes = b.Finish();
    // The fixture holds the inner package's signatures inside the outer data.
    const std::size_t nData = bytes.find("Microsoft_Word_Document1.docx") + 29;
    ASSERT_NE(bytes.find(std::string("PK\x03\x04", 4), nData), bytes.find(std::string("PK\x03\x04", 4), nData + RawDeflate(docx).size()));

    const SalvageRun run = SalvageBytes(bytes);
    EXPECT_EQ(run.first, ReadPackageBytes(bytes));
    EXPECT_EQ(run.first.count("word/document.xml"), 0u);
    EXPECT_TRUE(run.damaged.empty());
    EXPECT_GE(run.stats.m_nInsideData, 3u);
    EXPECT_EQ(run.second.at("xl/embeddings/Microsoft_Word_Document1.docx"), docx);

    // Truncated inside the embedded document: its stream decodes to the end of the file and keeps
    // all it gave (as damaged); the inner entries stay inside it.
    const std::size_t nCut = nData + RawDeflate(docx).size() / 2;
    SalvageRun cut = SalvageBytes(bytes.substr(0, nCut));
    ASSERT_EQ(cut.first.count("xl/embeddings/Microsoft_Word_Document1.docx"), 1u);
    const std::string& part = cut.first.at("xl/embeddings/Microsoft_Word_Document1.docx");
    EXPECT_GT(part.size(), docx.size() / 3);
    EXPECT_EQ(docx.compare(0, part.size(), part), 0);
    EXPECT_EQ(cut.damaged.count("xl/embeddings/Microsoft_Word_Document1.docx"), 1u);
    EXPECT_EQ(cut.first.at("xl/workbook.xml"), "<workbook/>");
    EXPECT_EQ(cut.first.count("word/document.xml"), 0u);
    // Damaged inside: past the first inner signature the stream no longer decodes cleanly, so it
    // keeps what it gave before that signature, and the entries after the damage come through.
    std::string flipped = bytes;
    for (std::size_t i = nCut; i < nCut + 64; ++i)
        flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    cut = SalvageBytes(flipped);
    EXPECT_EQ(cut.first.at("xl/workbook.xml"), "<workbook/>");
    EXPECT_EQ(cut.first.at("xl/styles.xml"), "<styleSheet/>");
    EXPECT_TRUE(cut.damaged.count("xl/styles.xml") == 0);
}

TEST(ZipSalvager, BoundsRelativeToTheSourceSize)
{
    // Twenty local headers whose extra fields all end where one deflate bomb begins (its end cut
    // off, so that no entry owns it): each header would decode the same bytes again.
    const std::string bomb = RawDeflate(std::string(16u << 20, '\0'));
    const std::string data = bomb.substr(0, bomb.size() - 8);
    const int nHeaders = 20;
    std::string bytes;
    for (int i = 0; i < nHeaders; ++i) {
        const std::string name = "xl/part" + std::to_string(i) + ".xml";
        const std::size_t nExtra = static_cast<std::size_t>(nHeaders - 1 - i) * (30 + name.size());
        std::string h;
        ZipAppend32(h, ZIP_SIG_LOCAL);
        ZipAppend16(h, 20);
        ZipAppend16(h, 8);
        ZipAppend16(h, 8);
        ZipAppend32(h, 0x00210000);
        h.append(12, '\0');
        ZipAppend16(h, static_cast<uint16_t>(name.size()));
        ZipAppend16(h, static_cast<uint16_t>(nExtra));
        bytes += h + name;
    }
    bytes += data;
    // The extra fields run over the later headers: every header's data starts at the bomb.
    CSalvageLimits limits;
    limits.m_nRelativeFloor = 1u << 20;
    limits.m_nWrittenPerSourceByte = 40;
    limits.m_nReadPerSourceByte = 100;
    TempDir dir;
    WriteFile(dir / "in.xlsx", bytes);
    CZipSalvager salvager(dir.path, limits);
    std::filesystem::path first, second;
    ASSERT_TRUE(salvager.Salvage(dir / "in.xlsx", first, second));
    const uint64_t nBound = (1u << 20) + 40 * bytes.size();
    EXPECT_EQ(salvager.GetStats().m_nTotalBound, nBound);
    EXPECT_EQ(salvager.GetStats().m_nBytesWritten, nBound - nBound / 8); // the rest is for the rebuild
    EXPECT_TRUE(salvager.ReachedABound());
    const auto notices = salvager.GetNotices();
    ASSERT_FALSE(notices.empty());
    EXPECT_NE(notices.back().find(std::to_wstring(nBound) + L" bytes for all parts"), std::wstring::npos);

    // What is read is bounded the same way: here it stops the run before the bytes written do.
    limits.m_nWrittenPerSourceByte = 1000;
    limits.m_nReadPerSourceByte = 3;
    limits.m_nRelativeFloor = 0;
    CZipSalvager reading(dir.path, limits);
    ASSERT_TRUE(reading.Salvage(dir / "in.xlsx", first, second));
    EXPECT_TRUE(reading.GetStats().m_bReadBoundReached);
    EXPECT_LE(reading.GetStats().m_nPartsWritten, 4u);
    EXPECT_TRUE(reading.ReachedABound());

    // A whole package is far inside every bound.
    ZipBuilder b;
    b.Add(Deflated("xl/worksheets/sheet1.xml", Text(200000)));
    const SalvageRun run = SalvageBytes(b.Finish());
    EXPECT_FALSE(run.stats.m_bCapped);
    EXPECT_FALSE(run.stats.m_bReadBoundReached);
}

TEST(ZipSalvager, DamagedWorksheetStreamsDecodedOnGiveNoWrongCells)
{
    // A worksheet of many deflate blocks whose stream stops decoding in its first quarter. Past
    // the damage the stream is decoded on from the next sound block, the window before it unknown:
    // what that gives is kept only where it holds more whole cells, and never a cell it does not
    // know for certain.
    std::mt19937 rng(11);
    std::string sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    const int nRows = 6000;
    for (int r = 1; r <= nRows; ++r) {
        sheet += "<row r=\"" + std::to_string(r) + "\">";
        for (const char* col : {"A", "B", "C"})
            sheet += std::string("<c r=\"") + col + std::to_string(r) + "\"><v>" + std::to_string(rng() % 100000000) + "</v></c>";
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    const std::string name = "xl/worksheets/sheet1.xml";
    ZipBuilder b;
    const std::size_t nData = 30 + name.size();
    b.Add(Deflated(name, sheet));
    const std::size_t nCompressed = RawDeflate(sheet).size();
    std::string bytes = b.Finish();
    for (std::size_t i = nData + nCompressed / 4; i < nData + nCompressed / 4 + 600; ++i)
        bytes[i] = static_cast<char>(rng());
    const SalvageRun run = SalvageBytes(bytes);
    ASSERT_EQ(run.second.count(name), 1u);
    const std::string& mended = run.second.at(name);
    EXPECT_NE(mended.find("<row r=\"1\">"), std::string::npos);
    EXPECT_NE(mended.find("<row r=\"" + std::to_string(nRows / 5) + "\">"), std::string::npos);
    // Every row that came through is the original text.
    std::size_t nAt = 0;
    while ((nAt = mended.find("<row r=\"", nAt)) != std::string::npos) {
        const std::size_t nEnd = mended.find("</row>", nAt);
        ASSERT_NE(nEnd, std::string::npos);
        const std::string row = mended.substr(nAt, nEnd + 6 - nAt);
        ASSERT_NE(sheet.find(row), std::string::npos) << row;
        nAt = nEnd;
    }
}

TEST(ZipSalvager, FlippedBitsInADeflatedPartArePutRightAndTheRecordMatches)
{
    // A worksheet and a shared-string table whose streams carry flipped bits: the bits are put
    // right, the parts match their records again and come through whole, not as damaged parts.
    std::string sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    std::string strings = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    for (int r = 1; r <= 3000; ++r) {
        sheet += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" t=\"s\"><v>" +
                 std::to_string(r - 1) + "</v></c><c r=\"B" + std::to_string(r) + "\"><v>" +
                 std::to_string(r * 7919 % 100003) + "</v></c></row>";
        strings += "<si><t>text " + std::to_string(r * 31 % 977) + "</t></si>";
    }
    sheet += "</sheetData></worksheet>";
    strings += "</sst>";
    ZipBuilder b;
    b.Add(Deflated("xl/worksheets/sheet1.xml", sheet)).Add(Deflated("xl/sharedStrings.xml", strings));
    std::string bytes = b.Finish();
    const std::size_t nSheetData = 30 + std::string("xl/worksheets/sheet1.xml").size();
    const std::size_t nSheetSize = RawDeflate(sheet).size();
    const std::size_t nStringsData = nSheetData + nSheetSize + 30 + std::string("xl/sharedStrings.xml").size();
    for (const std::size_t at : {nSheetData + nSheetSize / 3, nSheetData + nSheetSize * 3 / 4, nStringsData + 400})
        bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
    const SalvageRun run = SalvageBytes(bytes);
    EXPECT_TRUE(run.first.at("xl/worksheets/sheet1.xml") == sheet);
    EXPECT_TRUE(run.first.at("xl/sharedStrings.xml") == strings);
    EXPECT_TRUE(run.damaged.empty());
    EXPECT_GE(run.stats.m_nBitsRepaired, 3u);
}

TEST(ZipSalvager, ALostLocalHeaderIsFoundThroughTheCentralDirectory)
{
    const std::string sheet = Text(20000);
    ZipBuilder b;
    b.Add("a.bin", "first", false).Add(Deflated("xl/worksheets/sheet1.xml", sheet)).Add("c.bin", "last", false);
    const std::string intact = b.Finish();
    const std::size_t nHeader = 30 + 5 + 5; // a.bin's header, name and data
    struct Case {
        const char* what;
        std::size_t from, to; // bytes written over with zeros
        bool found;
    } cases[] = {
        {"the local header zeroed", nHeader, nHeader + 30 + 24, true},
        {"the local header and the first data bytes zeroed", nHeader, nHeader + 30 + 24 + 8, false},
    };
    for (const Case& c : cases) {
        std::string bytes = intact;
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(c.from), bytes.begin() + static_cast<std::ptrdiff_t>(c.to), '\0');
        const SalvageRun run = SalvageBytes(bytes);
        EXPECT_EQ(run.first.count("xl/worksheets/sheet1.xml"), c.found ? 1u : 0u) << c.what;
        if (c.found) {
            EXPECT_TRUE(run.first.at("xl/worksheets/sheet1.xml") == sheet) << c.what;
            EXPECT_EQ(run.stats.m_nFromCentral, 1u) << c.what;
            EXPECT_EQ(run.damaged.count("xl/worksheets/sheet1.xml"), 0u) << c.what;
        }
        EXPECT_EQ(run.first.at("c.bin"), "last") << c.what;
    }
    // A local name one bit from the central record's: the spelling of a part name wins.
    std::string bytes = intact;
    const std::size_t nName = nHeader + 30 + std::string("xl/worksheets/sheet1.x").size();
    bytes[nName] = static_cast<char>(bytes[nName] ^ 0x40); // "m" becomes "-"
    const SalvageRun run = SalvageBytes(bytes);
    EXPECT_EQ(run.first.count("xl/worksheets/sheet1.xml"), 1u);
    EXPECT_TRUE(run.damaged.empty());
}

TEST(ZipSalvager, TextDecodedFromAnErasedStretchIsNotKept)
{
    // Zero bits decode as deflate too: in a sheet whose cells have no references (their place is
    // their order) the copies they make would read as more rows. Whatever the stream gives from
    // the erased bytes on goes; every row kept is the original row at its place, and a part after
    // the erased stretch is still found.
    std::mt19937 rng(5);
    std::string sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (int r = 1; r <= 3000; ++r) {
        sheet += "<row>";
        for (int c = 0; c < 4; ++c)
            sheet += "<c><v>" + std::to_string(rng() % (c == 0 ? 3 : 100000)) + "</v></c>";
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    const std::string name = "xl/worksheets/sheet1.xml";
    const std::string after = "docProps/app.xml";
    const std::string afterText = "<Properties>" + Text(3000) + "</Properties>";
    ZipBuilder b;
    b.Add(Deflated(name, sheet));
    const std::size_t nData = 30 + name.size();
    const std::size_t nCompressed = RawDeflate(sheet).size();
    std::string spare;
    for (int i = 0; i < 4; ++i)
        spare += "<x>" + Text(800) + "</x>";
    b.Add(Deflated("docProps/custom.xml", spare)); // erased together with the sheet's end
    b.Add(Deflated(after, afterText));
    const std::string intact = b.Finish();
    const std::size_t nAfterHeader = intact.find(after) - 30; // the first place the name is, its local header's
    struct Case {
        const char* what;
        std::size_t at, length;
        unsigned char fill;
    };
    const Case cases[] = {
        {"the stream's last bytes and what follows", nData + nCompressed - 12, nAfterHeader - (nData + nCompressed - 12), 0x00},
        {"the same, as all-one bytes", nData + nCompressed - 12, nAfterHeader - (nData + nCompressed - 12), 0xFF},
        {"a stretch that ends inside the stream", nData + nCompressed / 2, 2048, 0x00},
    };
    const auto rows = [](const std::string& text) {
        std::vector<std::string> out;
        for (std::size_t at = 0; (at = text.find("<row", at)) != std::string::npos;) {
            const std::size_t end = text.find("</row>", at);
            if (end == std::string::npos)
                break;
            out.push_back(text.substr(at, end - at));
            at = end;
        }
        return out;
    };
    const std::vector<std::string> original = rows(sheet);
    ASSERT_GT(nAfterHeader, nData + nCompressed + 100);
    for (const Case& c : cases) {
        std::string bytes = intact;
        for (std::size_t i = c.at; i < c.at + c.length && i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(c.fill);
        const SalvageRun run = SalvageBytes(bytes);
        ASSERT_EQ(run.second.count(name), 1u) << c.what;
        const std::vector<std::string> kept = rows(run.second.at(name));
        EXPECT_GT(kept.size(), original.size() / 3) << c.what;
        ASSERT_LE(kept.size(), original.size()) << c.what;
        // The last row may keep only its cells before the damage.
        for (std::size_t i = 0; i < kept.size(); ++i)
            ASSERT_EQ(kept[i], i + 1 < kept.size() ? original[i] : original[i].substr(0, kept[i].size()))
                << c.what << ": row " << i + 1;
        ASSERT_EQ(run.first.count(after), 1u) << c.what;
        EXPECT_EQ(run.first.at(after), afterText) << c.what;
    }
}

namespace {

// The most the work files of a run folder held at once: every file but the two packages.
struct PeakWatch {
    std::filesystem::path runFolder;
    uint64_t nPeak = 0;

    static void Observe(void* pContext)
    {
        auto* self = static_cast<PeakWatch*>(pContext);
        uint64_t nBytes = 0;
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(self->runFolder, ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            struct stat st {};
            if (name != "temp12swe1.xlsx" && name != "temp12swe2.xlsx" && ::lstat(it->path().c_str(), &st) == 0 &&
                S_ISREG(st.st_mode))
                nBytes += static_cast<uint64_t>(st.st_size);
        }
        self->nPeak = std::max(self->nPeak, nBytes);
    }
};

} // namespace

TEST(ZipSalvager, TheWorkFolderStaysWithinItsBoundAtItsPeak)
{
    // A damaged sheet part is written up to the bound and then mended (cut back and closed); a
    // damaged one is decoded on past its damage beside the first decode. Neither copy may take the
    // work folder past the bound.
    const std::string big = SheetRows(60000);  // about 5 MiB of text, a few hundred KiB deflated
    std::string erased = ZipBuilder().Add(Deflated("xl/worksheets/sheet1.xml", SheetRows(9000))).bytes; // ~700 KiB
    erased.replace(erased.size() / 2, 64, 64, '\0'); // inside the deflated data
    struct Case {
        const char* what;
        std::string package;
        bool bFills; // the part alone reaches the bound
    } cases[] = {
        {"a sheet cut at the bound", ZipBuilder().Add(Deflated("xl/worksheets/sheet1.xml", big)).bytes, true},
        {"a sheet with an erased stretch", erased, false},
    };
    for (const Case& c : cases) {
        CSalvageLimits limits;
        limits.m_nRelativeFloor = 1u << 20;
        limits.m_nWrittenPerSourceByte = 1;
        TempDir dir;
        WriteFile(dir / "in.xlsx", c.package);
        CZipSalvager salvager(dir.path, limits);
        PeakWatch watch{salvager.GetRunFolder()};
        CFileHandle::SetWriteObserver(&PeakWatch::Observe, &watch);
        std::filesystem::path first, second;
        const bool bOk = salvager.Salvage(dir / "in.xlsx", first, second);
        CFileHandle::SetWriteObserver(nullptr, nullptr);
        ASSERT_TRUE(bOk) << c.what;
        const uint64_t nBound = salvager.GetStats().m_nTotalBound;
        EXPECT_EQ(nBound, (1u << 20) + c.package.size()) << c.what;
        EXPECT_LE(watch.nPeak, nBound) << c.what;
        if (c.bFills) {
            EXPECT_GT(watch.nPeak, nBound / 2) << c.what;
            EXPECT_TRUE(salvager.ReachedABound()) << c.what;
        }
        // The sheet stands in the Second package, mended into whole XML or as found, with every
        // cell readers take from it in the First package.
        const auto parts = ReadPackage(second);
        ASSERT_EQ(parts.count("xl/worksheets/sheet1.xml"), 1u) << c.what;
        const bool bWhole = parts.at("xl/worksheets/sheet1.xml").find("</sheetData></worksheet>") != std::string::npos;
        ExpectMendedOrAsFound(ReadPackage(first), parts, "xl/worksheets/sheet1.xml", bWhole, c.what);
    }
}

TEST(ZipSalvager, AWorkFileThatCannotBeWrittenStopsTheRunWithItsReason)
{
    // Writes past 64 KiB fail as on a full disk: the sheet part cannot be written whole. No package
    // is made (one without the sheet would pass for the workbook), the reason is given, and nothing
    // is left in the run folder.
    std::string noise(300000, '\0');
    uint32_t nState = 12345;
    for (char& ch : noise) {
        nState = nState * 1103515245u + 12345u;
        ch = static_cast<char>(nState >> 24);
    }
    struct Case {
        const char* what;
        std::string package;
        rlim_t nLimit;
    } cases[] = {
        {"a sheet part",
         ZipBuilder().Add("[Content_Types].xml", "<Types/>").Add(Deflated("xl/worksheets/sheet1.xml", SheetRows(2000))).bytes,
         64u << 10},
        // Bytes that do not compress: the part fits, the package made of it does not.
        {"the First package", ZipBuilder().Add("xl/media/image1.bin", noise, false).bytes, noise.size() + 64},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir / "in.xlsx", c.package);
        CZipSalvager salvager(dir.path);
        std::filesystem::path first, second;
        bool bOk = true;
        {
            ScopedFileSizeLimit limit(c.nLimit);
            ASSERT_TRUE(limit.Active());
            bOk = salvager.Salvage(dir / "in.xlsx", first, second);
        }
        EXPECT_FALSE(bOk) << c.what;
        EXPECT_EQ(salvager.GetWriteError(), EFBIG) << c.what;
        EXPECT_NE(salvager.GetError().find(L"File too large"), std::wstring::npos) << c.what;
        EXPECT_TRUE(first.empty() && second.empty()) << c.what;
        EXPECT_TRUE(std::filesystem::is_empty(salvager.GetRunFolder())) << c.what;
    }
}

TEST(ZipSalvager, BytesMovedInAPackageAreUndoneWhereTheRecordsShowIt)
{
    // A worksheet whose compressed bytes hold LF bytes and at least one CR LF pair, a part after
    // it, and damage that moves bytes rather than changing them: a text-mode transfer either way,
    // a run put in, a byte taken out.
    const std::string name = "xl/worksheets/sheet1.xml";
    std::string sheet;
    for (int seed = 1;; ++seed) {
        std::mt19937 rng(static_cast<unsigned>(seed));
        sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
        for (int r = 1; r <= 2000; ++r) {
            sheet += "<row r=\"" + std::to_string(r) + "\">";
            for (int c = 0; c < 3; ++c)
                sheet += "<c r=\"" + std::string(1, static_cast<char>('A' + c)) + std::to_string(r) + "\"><v>" +
                         std::to_string(rng() % 1000000) + "</v></c>";
            sheet += "</row>";
        }
        sheet += "</sheetData></worksheet>";
        if (RawDeflate(sheet).find("\r\n") != std::string::npos)
            break;
    }
    const std::string after = "docProps/app.xml";
    const std::string afterText = "<Properties>" + Text(3000) + "</Properties>";
    ZipBuilder b;
    b.Add(Deflated(name, sheet)).Add(Deflated(after, afterText));
    const std::string intact = b.Finish();
    const std::size_t nData = 30 + name.size();
    const std::size_t nCompressed = RawDeflate(sheet).size();
    const auto replaced = [](std::string s, const std::string& from, const std::string& to) {
        for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
            s.replace(at, from.size(), to);
        return s;
    };
    struct Case {
        std::string what;
        std::string bytes;
        bool whole; // the sheet comes back as it was
    };
    const Case cases[] = {
        {"a CR put before every LF", replaced(intact, "\n", "\r\n"), true},
        {"the CR of every CR LF taken out", replaced(intact, "\r\n", "\n"), true},
        {"8 bytes put in inside the stream",
         intact.substr(0, nData + nCompressed / 2) + std::string("\x5a\x13\xc4\x00\x7f\x81\xee\x09", 8) + intact.substr(nData + nCompressed / 2),
         true},
        {"one byte taken out inside the stream",
         intact.substr(0, nData + nCompressed / 2) + intact.substr(nData + nCompressed / 2 + 1), false},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Runs of 1 to 64 bytes put in at places spread over the stream: the edit that takes each out
    // is tried from the state before the byte that holds the first bit searched, and the sheet comes
    // back whole, not with a failed trial's text left before that state.
    std::mt19937 noise(7);
    for (int k = 0; k < 12; ++k) {
        const std::size_t nAt = nData + nCompressed * static_cast<std::size_t>(k + 2) / 15;
        std::string run(1 + noise() % 64, '\0');
        for (char& ch : run)
            ch = static_cast<char>(noise());
        all.push_back({"a run of " + std::to_string(run.size()) + " bytes put in at " + std::to_string(nAt), intact.substr(0, nAt) + run + intact.substr(nAt), true});
    }
    for (const Case& c : all) {
        ASSERT_NE(c.bytes, intact) << c.what;
        const SalvageRun run = SalvageBytes(c.bytes);
        ASSERT_TRUE(run.ok) << c.what;
        EXPECT_EQ(run.first.at(after), afterText) << c.what;
        ASSERT_EQ(run.first.count(name), 1u) << c.what;
        const std::string& got = run.first.at(name);
        if (c.whole) {
            EXPECT_TRUE(got == sheet) << c.what;
            EXPECT_TRUE(run.damaged.empty()) << c.what;
        } else {
            // The lost byte cannot come back: the text before it does, and the part is damaged.
            const std::size_t nSame = static_cast<std::size_t>(
                std::mismatch(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(std::min(got.size(), sheet.size())),
                              sheet.begin()).first - got.begin());
            EXPECT_GT(nSame, sheet.size() / 3) << c.what;
            EXPECT_EQ(run.damaged.count(name), 1u) << c.what;
        }
    }
}

namespace {

// The cells of a worksheet's text with their values, strings looked up in the table's text:
// reference -> value. Cells without a value are left out.
std::map<std::string, std::string> CellValues(const std::string& sheet, const std::string& strings)
{
    struct Reader {
        std::map<std::string, std::string> cells;
        std::vector<std::string> table;
        std::string ref, type, text;
        bool inValue = false, inText = false;
    } r;
    const auto parse = [&r](const std::string& xml, XML_StartElementHandler start, XML_EndElementHandler end) {
        XML_Parser p = XML_ParserCreate(nullptr);
        XML_SetUserData(p, &r);
        XML_SetElementHandler(p, start, end);
        XML_SetCharacterDataHandler(p, [](void* u, const XML_Char* s, int n) {
            auto* q = static_cast<Reader*>(u);
            if (q->inValue || q->inText)
                q->text.append(s, static_cast<std::size_t>(n));
        });
        const bool ok = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
        XML_ParserFree(p);
        return ok;
    };
    EXPECT_TRUE(parse(
        strings,
        [](void* u, const XML_Char* name, const XML_Char**) {
            auto* q = static_cast<Reader*>(u);
            if (std::strcmp(name, "si") == 0)
                q->text.clear();
            q->inText = std::strcmp(name, "t") == 0;
        },
        [](void* u, const XML_Char* name) {
            auto* q = static_cast<Reader*>(u);
            q->inText = false;
            if (std::strcmp(name, "si") == 0)
                q->table.push_back(q->text);
        }));
    EXPECT_TRUE(parse(
        sheet,
        [](void* u, const XML_Char* name, const XML_Char** attributes) {
            auto* q = static_cast<Reader*>(u);
            if (std::strcmp(name, "c") == 0) {
                q->ref.clear();
                q->type.clear();
                for (; attributes[0] != nullptr; attributes += 2) {
                    if (std::strcmp(attributes[0], "r") == 0)
                        q->ref = attributes[1];
                    else if (std::strcmp(attributes[0], "t") == 0)
                        q->type = attributes[1];
                }
            } else if (std::strcmp(name, "v") == 0) {
                q->inValue = true;
                q->text.clear();
            }
        },
        [](void* u, const XML_Char* name) {
            auto* q = static_cast<Reader*>(u);
            if (std::strcmp(name, "v") != 0)
                return;
            q->inValue = false;
            if (q->type != "s") {
                q->cells[q->ref] = q->text;
                return;
            }
            const std::size_t k = std::strtoul(q->text.c_str(), nullptr, 10);
            q->cells[q->ref] = k < q->table.size() ? "string: " + q->table[k] : "no string";
        }));
    return r.cells;
}

} // namespace

TEST(ZipSalvager, BytesTakenOutOfADeflateStreamCostOnlyTheCellsTheirTextMade)
{
    // A worksheet of numbers and shared strings, and the string table after it. A run of bytes taken
    // out of a deflated part cannot come back, and the text the lost bytes made cannot either; but
    // the symbols after the run are back in step within a few symbols, and the entry's record says
    // where their text belongs. Every cell kept holds what the intact package holds at its place.
    const std::string sheetName = "xl/worksheets/sheet1.xml";
    const std::string stringsName = "xl/sharedStrings.xml";
    std::mt19937 rng(7);
    std::string strings = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"400\" uniqueCount=\"400\">";
    for (int k = 0; k < 400; ++k)
        strings += "<si><t>item " + std::to_string(k) + " " + std::to_string(rng() % 100000) + "</t></si>";
    strings += "</sst>";
    std::string sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (int r = 1; r <= 3000; ++r) {
        const std::string row = std::to_string(r);
        sheet += "<row r=\"" + row + "\"><c r=\"A" + row + "\" t=\"s\"><v>" + std::to_string(rng() % 400) + "</v></c>";
        for (const char* column : {"B", "C", "D"})
            sheet += "<c r=\"" + std::string(column) + row + "\"><v>" + std::to_string(rng() % 100000) + "." +
                     std::to_string(rng() % 10) + "</v></c>";
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    ZipBuilder b;
    b.Add(Deflated(sheetName, sheet)).Add(Deflated(stringsName, strings));
    const std::string intact = b.Finish();
    const std::map<std::string, std::string> want = CellValues(sheet, strings);
    ASSERT_EQ(want.size(), 12000u);
    const std::size_t nSheetData = 30 + sheetName.size();
    const std::size_t nSheetDeflated = RawDeflate(sheet).size();
    const std::size_t nStringsData = nSheetData + nSheetDeflated + 30 + stringsName.size();
    const std::size_t nStringsDeflated = RawDeflate(strings).size();
    struct Case {
        const char* what;
        std::size_t nAt, nCount;
        double floor; // the share of the cells the Second package holds at least
    } cases[] = {
        // Copies of the lost text carry its loss on: how far depends on the text around the run.
        {"one byte early in the sheet's data", nSheetData + nSheetDeflated / 8, 1, 0.9},
        {"one byte mid-way through the sheet's data", nSheetData + nSheetDeflated / 2, 1, 0.6},
        {"one byte late in the sheet's data", nSheetData + nSheetDeflated * 7 / 8, 1, 0.95},
        {"40 bytes mid-way through the sheet's data", nSheetData + nSheetDeflated / 2 + 333, 40, 0.9},
        // The string table is not decoded on past the lost bytes (how many strings their text held
        // is not known): it keeps its strings before them, and no cell names a string it does not
        // hold.
        {"one byte mid-way through the string table's data", nStringsData + nStringsDeflated / 2, 1, 0.8},
    };
    for (const Case& c : cases) {
        const std::string damaged = intact.substr(0, c.nAt) + intact.substr(c.nAt + c.nCount);
        const SalvageRun run = SalvageBytes(damaged);
        ASSERT_TRUE(run.ok) << c.what;
        ASSERT_EQ(run.second.count(sheetName), 1u) << c.what;
        const bool bInSheet = c.nAt < nStringsData;
        EXPECT_EQ(run.damaged.count(bInSheet ? sheetName : stringsName), 1u) << c.what;
        if (bInSheet) {
            // Decoded on inside the block: the text is as long as the record says, and every byte
            // of it that is known is the intact one.
            const std::string& raw = run.first.at(sheetName);
            ASSERT_EQ(raw.size(), sheet.size()) << c.what;
            std::size_t nWrong = 0, nUnknown = 0;
            for (std::size_t i = 0; i < raw.size(); ++i) {
                nUnknown += raw[i] == '\x01';
                nWrong += raw[i] != '\x01' && raw[i] != sheet[i];
            }
            EXPECT_EQ(nWrong, 0u) << c.what;
            EXPECT_GT(nUnknown, 0u) << c.what;
            EXPECT_LT(nUnknown, raw.size() / 4) << c.what;
        }
        // The parts as a tolerant reader takes them: kept as found, the damaged text is mended as
        // it is read.
        const auto mended = [](EXmlPartKind kind, const std::string& text) {
            TempDir dir;
            WriteFile(dir / "part.xml", text);
            CXmlPartMender mender(kind);
            EXPECT_TRUE(mender.Read(dir / "part.xml"));
            return mender.IsUsable() ? mender.MendedText(text) : std::string();
        };
        const auto it = run.second.find(stringsName);
        const std::map<std::string, std::string> got =
            CellValues(mended(EXmlPartKind::Worksheet, run.second.at(sheetName)),
                       it != run.second.end() ? mended(EXmlPartKind::SharedStrings, it->second) : std::string("<sst/>"));
        std::size_t nHeld = 0;
        for (const auto& [ref, value] : got) {
            const auto w = want.find(ref);
            if (w != want.end() && w->second == value) {
                ++nHeld;
            } else if (value != "no string" &&
                       (w == want.end() || value.size() >= w->second.size() || w->second.compare(0, value.size(), value) != 0)) {
                // A string cut by the damage keeps the text read before it; anything else is wrong.
                ADD_FAILURE() << c.what << ": " << ref << " holds " << value;
            }
        }
        EXPECT_GE(nHeld, static_cast<std::size_t>(c.floor * static_cast<double>(want.size())))
            << c.what << ": " << nHeld << " of " << want.size();
    }
}

TEST(ZipSalvager, BytesTakenOutOfALocalHeaderLoseNoMoreThanTheDataTheyTook)
{
    // A worksheet entry (with an extra field) between other entries, and 1-20 bytes taken out of its
    // local header at each of its fields; the central directory is left as it was. The record gives
    // the entry's name, method, sizes and CRC-32; the data, and every later local header, moved by
    // the bytes taken out. Where the data is whole, both packages hold the sheet as it was; so they
    // do where its first few bytes went too (the record's CRC-32 and size tell which bytes they
    // were). Where more went, the later entries still come through, and no cell is kept that the
    // intact sheet does not hold at its place.
    const std::string name = "xl/worksheets/sheet1.xml";
    std::mt19937 rng(5);
    std::string sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (int r = 1; r <= 4000; ++r) {
        const std::string row = std::to_string(r);
        sheet += "<row r=\"" + row + "\">";
        for (const char* column : {"A", "B", "C"})
            sheet += "<c r=\"" + std::string(column) + row + "\"><v>" + std::to_string(rng() % 1000000) + "</v></c>";
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    const std::map<std::string, std::string> want = CellValues(sheet, "<sst/>");
    ASSERT_EQ(want.size(), 12000u);
    ZipBuilder::Entry entry = Deflated(name, sheet);
    entry.extra = std::string("UT\x05\x00\x01\x10\x20\x30\x40", 9); // an extended timestamp
    const std::string later = "xl/worksheets/sheet2.xml";
    const std::string laterText = "<worksheet><sheetData>" + Text(5000) + "</sheetData></worksheet>";
    ZipBuilder b;
    b.Add(Deflated("xl/workbook.xml", "<workbook>" + Text(700) + "</workbook>"))
        .Add(entry)
        .Add(Deflated(later, laterText))
        .Add("docProps/app.xml", "<Properties/>", false);
    const std::string intact = b.Finish();
    const std::size_t nHeader = intact.find(std::string("PK\x03\x04", 4), 4);
    ASSERT_EQ(intact.compare(nHeader + 30, name.size(), name), 0);
    const std::size_t nName = name.size();
    const std::size_t nData = 30 + nName + entry.extra.size(); // from the header
    struct Case {
        const char* what;
        std::size_t nAt, nCount; // from the header
        bool bWhole = true;      // every cell comes back
        bool bWrongCrc = false;  // the central record's CRC-32 of the sheet is wrong too
    } cases[] = {
        {"the signature", 0, 4},
        {"part of the signature and the version", 2, 4},
        {"the version", 4, 2},
        {"the flags", 6, 1},
        {"the method", 8, 2},
        {"the time", 10, 2},
        {"the date and the CRC-32", 12, 6},
        {"the CRC-32", 14, 4},
        {"the compressed size", 18, 4},
        {"the uncompressed size", 22, 3},
        {"the name length", 26, 2},
        {"the extra field length", 28, 2},
        {"the lengths and the name", 26, 20},
        {"the name", 30 + 3, 7},
        {"the end of the name", 30 + nName - 1, 1},
        {"the extra field", 30 + nName + 2, 5},
        {"the end of the name and the first data bytes", 30 + nName - 6, 18},
        {"the extra field and the first data bytes", 30 + nName + 4, 12, false},
        {"the first data byte", nData, 1},
        {"the first two data bytes", nData, 2},
        {"the first data bytes", nData, 3},
        {"the first four data bytes", nData, 4},
        {"the first data bytes, under a wrong CRC-32", nData, 3, false, true},
        {"the end of the name, the extra field and the first two data bytes", 30 + nName - 3, 14},
    };
    for (const Case& c : cases) {
        std::string source = intact;
        if (c.bWrongCrc) {
            // No lost bytes match the record: nothing is put back, and no cell is made up.
            std::size_t nAt = source.find(std::string("PK\x01\x02", 4));
            while (nAt != std::string::npos && source.compare(nAt + 46, nName, name) != 0)
                nAt = source.find(std::string("PK\x01\x02", 4), nAt + 4);
            ASSERT_NE(nAt, std::string::npos);
            source[nAt + 16] = static_cast<char>(source[nAt + 16] ^ 0x5A);
        }
        const std::string damaged = source.substr(0, nHeader + c.nAt) + source.substr(nHeader + c.nAt + c.nCount);
        const bool bDataWhole = c.nAt + c.nCount <= nData || c.bWhole;
        const SalvageRun run = SalvageBytes(damaged);
        ASSERT_TRUE(run.ok) << c.what;
        for (const auto* package : {&run.first, &run.second}) {
            // Every later entry is read at its moved place.
            ASSERT_EQ(package->count(later), 1u) << c.what;
            EXPECT_TRUE(package->at(later) == laterText) << c.what;
            EXPECT_EQ(package->count("docProps/app.xml"), 1u) << c.what;
            if (bDataWhole) {
                ASSERT_EQ(package->count(name), 1u) << c.what;
            }
        }
        if (bDataWhole) {
            EXPECT_TRUE(run.first.at(name) == sheet) << c.what;
            EXPECT_EQ(run.damaged.count(name), 0u) << c.what;
            // No part made of the damaged header's misread name.
            EXPECT_EQ(run.first.size(), 4u) << c.what;
        }
        const auto mended = [](const std::string& text) {
            TempDir dir;
            WriteFile(dir / "part.xml", text);
            CXmlPartMender mender(EXmlPartKind::Worksheet);
            EXPECT_TRUE(mender.Read(dir / "part.xml"));
            return mender.IsUsable() ? mender.MendedText(text) : std::string();
        };
        for (const auto* package : {&run.first, &run.second}) {
            if (package->count(name) == 0)
                continue;
            const std::map<std::string, std::string> got = CellValues(mended(package->at(name)), "<sst/>");
            std::size_t nHeld = 0;
            for (const auto& [ref, value] : got) {
                const auto w = want.find(ref);
                if (w != want.end() && w->second == value)
                    ++nHeld;
                else
                    ADD_FAILURE() << c.what << ": " << ref << " holds " << value;
            }
            if (bDataWhole) {
                EXPECT_EQ(nHeld, want.size()) << c.what;
            }
        }
    }
}

TEST(ZipSalvager, TheSearchForLostDataBytesIsBoundedForTheWholePackage)
{
    // Forty worksheets, each of whose data lost its first six bytes (more than the search finds
    // within its bound), and a part after them. The search's bound is one for the whole package:
    // the salvage ends, the part after them comes through whole, and no sheet holds a cell that
    // its intact text does not hold at its place.
    ZipBuilder b;
    std::vector<std::string> sheets;
    for (int i = 0; i < 40; ++i) {
        std::string sheet = "<worksheet><sheetData>";
        for (int r = 1; r <= 300; ++r)
            sheet += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
                     std::to_string(r * 37 + i) + "</v></c></row>";
        sheet += "</sheetData></worksheet>";
        sheets.push_back(sheet);
        b.Add(Deflated("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", sheet));
    }
    std::string lastText = "<Properties>";
    for (int i = 0; i < 100; ++i)
        lastText += "<Company>" + std::to_string(i * 13) + "</Company>";
    lastText += "</Properties>";
    b.Add(Deflated("docProps/app.xml", lastText));
    std::string damaged = b.Finish();
    std::vector<std::size_t> headers;
    for (std::size_t nAt = damaged.find(std::string("PK\x03\x04", 4)); nAt != std::string::npos;
         nAt = damaged.find(std::string("PK\x03\x04", 4), nAt + 4))
        headers.push_back(nAt);
    ASSERT_EQ(headers.size(), 41u);
    for (std::size_t i = 40; i-- > 0;) {
        const std::size_t nNameLength = static_cast<unsigned char>(damaged[headers[i] + 26]);
        damaged.erase(headers[i] + 30 + nNameLength, 6);
    }
    const SalvageRun run = SalvageBytes(damaged);
    ASSERT_TRUE(run.ok);
    for (const auto* package : {&run.first, &run.second}) {
        ASSERT_EQ(package->count("docProps/app.xml"), 1u);
        EXPECT_TRUE(package->at("docProps/app.xml") == lastText);
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            const std::string name = "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
            if (package->count(name) == 0)
                continue;
            const std::map<std::string, std::string> want = CellValues(sheets[i], "<sst/>");
            TempDir dir;
            WriteFile(dir / "part.xml", package->at(name));
            CXmlPartMender mender(EXmlPartKind::Worksheet);
            if (!mender.Read(dir / "part.xml") || !mender.IsUsable())
                continue;
            for (const auto& [ref, value] : CellValues(mender.MendedText(package->at(name)), "<sst/>")) {
                const auto w = want.find(ref);
                EXPECT_TRUE(w != want.end() && w->second == value) << name << ": " << ref << " holds " << value;
            }
        }
    }
}

TEST(ZipSalvager, ALoneCrTakenOutOfDeflatedDataIsPutBack)
{
    // Workbooks whose only CR LF pair lies inside deflated data, after a transfer that took the CR
    // out: in a worksheet, and in a part whose text the lost CR cuts off inside a comment (where
    // the text seems to break at the comment's start, before the CR). Every part of both packages
    // is the intact one.
    for (const char* file : {"tests/data/xlsx/lone_crlf.xlsx", "tests/data/CustomXMLMappings-complex-type.xlsx"}) {
        const std::string intact = ReadFile(std::filesystem::path(VX_SOURCE_DIR) / file);
        const std::size_t nAt = intact.find("\r\n");
        ASSERT_NE(nAt, std::string::npos) << file;
        ASSERT_EQ(intact.find("\r\n", nAt + 1), std::string::npos) << file;
        TempDir dir;
        WriteFile(dir / "intact.xlsx", intact);
        bool bRead = false;
        const std::map<std::string, std::string> parts = ReadPackage(dir / "intact.xlsx", &bRead);
        ASSERT_TRUE(bRead) << file;
        const SalvageRun run = SalvageBytes(intact.substr(0, nAt) + intact.substr(nAt + 1));
        ASSERT_TRUE(run.ok) << file;
        EXPECT_TRUE(run.damaged.empty()) << file;
        for (const auto& [name, text] : parts) {
            if (name.back() == '/')
                continue;
            ASSERT_EQ(run.first.count(name), 1u) << file << ": " << name;
            EXPECT_TRUE(run.first.at(name) == text) << file << ": " << name;
            if (name.find("worksheets/") != std::string::npos)
                EXPECT_TRUE(run.second.at(name) == text) << file << ": " << name;
        }
    }
}
