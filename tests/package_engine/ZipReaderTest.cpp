#include "PackageTestSupport.h"
#include "platform/zip/ZipReader.h"

using namespace vxtest;

namespace {
std::string Extract(const std::string& zip, int index, unsigned* pCode = nullptr, uint64_t limit = 0)
{
    HZIP h = ZipReaderOpenMemory(zip.data(), zip.size());
    if (h == nullptr) {
        if (pCode != nullptr)
            *pCode = ZipGetLastResult();
        return "<no archive>";
    }
    std::string out;
    const unsigned code = ZipReaderExtractEntryToMemory(h, index, out, limit);
    if (pCode != nullptr)
        *pCode = code;
    ZipReaderClose(h);
    return out;
}
} // namespace

TEST(ZipReader, ReadsStoredAndDeflatedEntries)
{
    const std::string text(30000, 'z');
    const std::string zip = ZipBuilder().Add("a.bin", "stored bytes", false).Add("b.xml", text).Finish();
    HZIP h = ZipReaderOpenMemory(zip.data(), zip.size());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(ZipReaderGetEntryCount(h), 2);
    ZipEntryInfo info;
    ASSERT_EQ(ZipReaderGetEntry(h, 1, &info), ZIP_OK);
    EXPECT_EQ(info.m_strName, "b.xml");
    EXPECT_EQ(info.m_nUncompressedSize, text.size());
    // External attributes of 0 give a read-only file.
    EXPECT_NE(info.m_nAttributes & ZIP_ATTR_READONLY, 0u);
    std::string out;
    EXPECT_EQ(ZipReaderExtractEntryToMemory(h, 0, out), ZIP_OK);
    EXPECT_EQ(out, "stored bytes");
    EXPECT_EQ(ZipReaderExtractEntryToMemory(h, 1, out), ZIP_OK);
    EXPECT_EQ(out, text);
    EXPECT_TRUE(ZipReaderLastExtractionIntact(h));
    EXPECT_EQ(ZipReaderGetEntry(h, 2, &info), ZIP_ERR_ARGS);
    EXPECT_EQ(ZipReaderGetEntry(h, -1, &info), ZIP_ERR_ARGS);
    EXPECT_EQ(ZipReaderClose(h), ZIP_OK);
}

TEST(ZipReader, FindsTheEndRecordPastStubsAndComments)
{
    const std::string zip = ZipBuilder().Add("a.xml", "alpha").Finish();
    // A self-extracting stub before the archive: every offset is corrected by its length.
    EXPECT_EQ(Extract(std::string(1000, 'S') + zip, 0), "alpha");
    // The longest comment that still leaves the end record inside the searched 65,535 bytes.
    std::string commented = zip;
    commented[commented.size() - 2] = static_cast<char>(65513 & 0xFF);
    commented[commented.size() - 1] = static_cast<char>(65513 >> 8);
    commented += std::string(65513, 'c');
    EXPECT_EQ(Extract(commented, 0), "alpha");
    // One byte more and the end record is out of reach.
    unsigned code = 0;
    EXPECT_EQ(Extract(commented + "c", 0, &code), "<no archive>");
    EXPECT_EQ(code, ZIP_ERR_CORRUPT);
}

TEST(ZipReader, AnEndRecordWithTooSmallAnOffsetShiftsEveryEntry)
{
    // Stating the central directory at 0 makes its true offset count as bytes before the archive:
    // the directory is found, but every local header offset is shifted and fails the check.
    std::string zip = ZipBuilder().Add("a.xml", "alpha").Finish();
    const std::size_t end = zip.size() - 22;
    ZipPut32(reinterpret_cast<unsigned char*>(zip.data() + end + 16), 0);
    HZIP h = ZipReaderOpenMemory(zip.data(), zip.size());
    ASSERT_NE(h, nullptr);
    ZipEntryInfo info;
    EXPECT_EQ(ZipReaderGetEntry(h, 0, &info), ZIP_ERR_CORRUPT);
    ZipReaderClose(h);
}

TEST(ZipReader, CoherencyCheckOfLocalAgainstCentral)
{
    ZipBuilder::Entry withDescriptor;
    withDescriptor.name = "d.xml";
    withDescriptor.data = "descriptor data";
    withDescriptor.descriptor = true;
    // A local header with bit 3 and zero sizes passes against any central sizes.
    EXPECT_EQ(Extract(ZipBuilder().Add(withDescriptor).Finish(), 0), "descriptor data");

    // Sizes that disagree without bit 3: refused.
    std::string zip = ZipBuilder().Add("a.xml", "alpha").Finish();
    zip[18] = static_cast<char>(zip[18] + 1);
    unsigned code = 0;
    Extract(zip, 0, &code);
    EXPECT_EQ(code, ZIP_ERR_CORRUPT);

    // A method other than stored and deflated is refused, in local and central alike.
    zip = ZipBuilder().Add("a.xml", "alpha", false).Finish();
    zip[8] = 12;
    const std::size_t central = zip.find(std::string("PK\x01\x02", 4));
    zip[central + 10] = 12;
    Extract(zip, 0, &code);
    EXPECT_EQ(code, ZIP_ERR_CORRUPT);

    // Different name lengths: refused; different name bytes of the same length are not compared.
    zip = ZipBuilder().Add("a.xml", "alpha").Finish();
    zip[30] = 'b';
    EXPECT_EQ(Extract(zip, 0), "alpha");
}

TEST(ZipReader, DamagedStreamsEndEarlyWithoutError)
{
    std::string text;
    for (int i = 0; i < 4000; ++i)
        text += "<row r=\"" + std::to_string(i) + "\"/>";
    std::string zip = ZipBuilder().Add("s.xml", text).Finish();
    // Garble the compressed data past its start.
    for (std::size_t i = 30 + 5 + 200; i < 30 + 5 + 260; ++i)
        zip[i] = static_cast<char>(0xFF);
    HZIP h = ZipReaderOpenMemory(zip.data(), zip.size());
    ASSERT_NE(h, nullptr);
    std::string out;
    EXPECT_EQ(ZipReaderExtractEntryToMemory(h, 0, out), ZIP_OK);
    EXPECT_FALSE(ZipReaderLastExtractionIntact(h));
    ZipReaderClose(h);
    ASSERT_GE(out.size(), 100u);
    EXPECT_EQ(out.substr(0, 100), text.substr(0, 100)); // what came before the damage is kept
    EXPECT_NE(out, text);
    unsigned code = 1;
    // Output is capped by the caller's length as well as by the recorded size.
    EXPECT_EQ(Extract(ZipBuilder().Add("s.xml", text).Finish(), 0, &code, 100).size(), 100u);
    // A recorded uncompressed size of 0 yields nothing.
    zip = ZipBuilder().Add("s.xml", text).Finish();
    ZipPut32(reinterpret_cast<unsigned char*>(zip.data() + 22), 0);
    const std::size_t central = zip.find(std::string("PK\x01\x02", 4));
    ZipPut32(reinterpret_cast<unsigned char*>(zip.data() + central + 24), 0);
    EXPECT_EQ(Extract(zip, 0), "");
}

TEST(ZipReader, TruncatedArchivesAreRefusedOrCutShort)
{
    const std::string zip = ZipBuilder().Add("a.xml", std::string(5000, 'a'), false).Finish();
    for (std::size_t n : {std::size_t{0}, std::size_t{10}, std::size_t{21}, zip.size() / 2, zip.size() - 1}) {
        HZIP h = ZipReaderOpenMemory(zip.data(), n);
        EXPECT_EQ(h, nullptr) << n;
        ZipReaderClose(h);
    }
    // A stored entry whose data runs past the end of the file: the bytes read so far and an error.
    std::string shortened = zip.substr(0, 2000);
    const std::string tail = zip.substr(zip.find(std::string("PK\x01\x02", 4)));
    std::string broken = shortened + tail;
    const std::size_t end = broken.size() - 22;
    ZipPut32(reinterpret_cast<unsigned char*>(broken.data() + end + 16), static_cast<uint32_t>(shortened.size()));
    unsigned code = 0;
    const std::string out = Extract(broken, 0, &code);
    EXPECT_EQ(code, ZIP_ERR_READWRITE);
}

TEST(ZipReader, ExtractsToFilesAndMakesFoldersOnlyBelowItsRoot)
{
    TempDir dir;
    const std::string zip = ZipBuilder().Add("a.xml", "alpha").Finish();
    WriteFile(dir / "in.zip", zip);
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    HZIP h = ZipReaderOpenFile("in.zip");
    std::filesystem::current_path(cwd);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ZipReaderExtractEntry(h, 0, "sub/deeper/a.xml"), ZIP_OK);
    EXPECT_EQ(ReadFile(dir / "sub/deeper/a.xml"), "alpha");
    // The file carries the entry's attributes: external attributes 0 make it read-only.
    struct stat st {};
    ASSERT_EQ(::stat((dir / "sub/deeper/a.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_EQ(ZipReaderExtractEntry(h, 0, "../escape.xml"), ZIP_ERR_ARGS);
    EXPECT_FALSE(std::filesystem::exists(dir.path.parent_path() / "escape.xml"));
    // An absolute output path gets no folders made.
    EXPECT_EQ(ZipReaderExtractEntry(h, 0, dir / "missing/a.xml"), ZIP_ERR_OPEN);
    EXPECT_EQ(ZipReaderExtractEntry(h, 0, dir / "abs.xml"), ZIP_OK);
    EXPECT_EQ(ReadFile(dir / "abs.xml"), "alpha");
    // The output is never written through a link.
    WriteFile(dir / "target", "untouched");
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link.xml").c_str()), 0);
    EXPECT_EQ(ZipReaderExtractEntry(h, 0, dir / "link.xml"), ZIP_ERR_OPEN);
    EXPECT_EQ(ReadFile(dir / "target"), "untouched");
    ZipReaderClose(h);
    EXPECT_EQ(ZipReaderOpenFile(dir / "missing.zip"), nullptr);
    EXPECT_EQ(ZipGetLastResult(), ZIP_ERR_OPEN);
    EXPECT_EQ(ZipReaderOpenFile(dir.path), nullptr); // a folder is no archive
}
