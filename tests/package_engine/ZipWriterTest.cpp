#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "PackageTestSupport.h"
#include "platform/zip/ZipReader.h"
#include "platform/zip/ZipWriter.h"

using namespace vxtest;

namespace {
// The raw central record of entry i (46 fixed bytes) from an archive's bytes.
std::string CentralRecord(const std::string& zip, int index)
{
    const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    std::size_t pos = ZipGet32(reinterpret_cast<const unsigned char*>(zip.data() + end + 16));
    for (int i = 0; i < index; ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(zip.data() + pos);
        pos += 46 + ZipGet16(p + 28) + ZipGet16(p + 30) + ZipGet16(p + 32);
    }
    return zip.substr(pos, 46);
}
uint16_t U16(const std::string& s, std::size_t at) { return ZipGet16(reinterpret_cast<const unsigned char*>(s.data() + at)); }
uint32_t U32(const std::string& s, std::size_t at) { return ZipGet32(reinterpret_cast<const unsigned char*>(s.data() + at)); }
} // namespace

TEST(ZipWriter, FolderTreeRoundTripsThroughTheReader)
{
    TempDir dir;
    WriteFile(dir / "tree/a.xml", std::string(5000, 'a'));
    WriteFile(dir / "tree/xl/worksheets/sheet1.xml", "<worksheet/>");
    WriteFile(dir / "tree/xl/_rels/workbook.xml.rels", "<Relationships/>");
    std::filesystem::create_directories(dir / "tree/empty/folder");
    HZIP h = ZipWriterCreate(dir / "out.zip");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ZipWriterAddFolderTree(h, dir / "tree", dir / "tree"), 1);
    EXPECT_EQ(ZipWriterClose(h), ZIP_OK);
    const auto entries = ReadPackage(dir / "out.zip");
    // Files carry their relative path with "/" separators; empty folders get no entries.
    EXPECT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries.at("a.xml"), std::string(5000, 'a'));
    EXPECT_EQ(entries.at("xl/worksheets/sheet1.xml"), "<worksheet/>");
    EXPECT_EQ(entries.at("xl/_rels/workbook.xml.rels"), "<Relationships/>");
}

TEST(ZipWriter, MethodAndHeadersFollowTheName)
{
    struct Case {
        const char* name;
        std::string data;
        uint16_t method;
    } cases[] = {
        {"x.ZIP", "compressible compressible compressible", 0},
        {"x.gz", "compressible compressible compressible", 0},
        {"x.tgz", "compressible compressible compressible", 0},
        {"x.zipx", "compressible compressible compressible", 8},
        {"sheet.xml", "compressible compressible compressible", 8},
        {"empty.xml", "", 0}, // an empty entry is stored: it has no deflate stream to carry
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir / "src", c.data);
        HZIP h = ZipWriterCreate(dir / "out.zip");
        ASSERT_EQ(ZipWriterAdd(h, c.name, dir / "src"), ZIP_OK) << c.name;
        ASSERT_EQ(ZipWriterClose(h), ZIP_OK);
        const std::string zip = ReadFile(dir / "out.zip");
        // Local header: written twice on a seekable output, finally with flags 0 and the real values.
        EXPECT_EQ(U16(zip, 6), 0) << c.name;
        EXPECT_EQ(U16(zip, 8), c.method) << c.name;
        EXPECT_EQ(U32(zip, 14), Crc(c.data)) << c.name;
        EXPECT_EQ(U32(zip, 22), c.data.size()) << c.name;
        EXPECT_EQ(U16(zip, 28), 17) << c.name; // the extended timestamp
        EXPECT_EQ(zip.substr(30 + std::strlen(c.name), 2), "UT");
        const std::string central = CentralRecord(zip, 0);
        EXPECT_EQ(U16(central, 4), 0x0B17);
        EXPECT_EQ(U16(central, 10), c.method);
        EXPECT_EQ(U16(central, 30), 9);
        EXPECT_EQ(ReadPackageBytes(zip).at(c.name), c.data) << c.name;
    }
}

TEST(ZipWriter, EmptyArchiveIsOnlyTheEndRecord)
{
    TempDir dir;
    HZIP h = ZipWriterCreate(dir / "out.zip");
    ASSERT_EQ(ZipWriterClose(h), ZIP_OK);
    const std::string zip = ReadFile(dir / "out.zip");
    ASSERT_EQ(zip.size(), 22u);
    EXPECT_EQ(U32(zip, 0), ZIP_SIG_END);
    EXPECT_EQ(U16(zip, 8), 0);
    EXPECT_EQ(U32(zip, 12), 0u);
}

TEST(ZipWriter, AttributesAndTimesOfTheSource)
{
    TempDir dir;
    WriteFile(dir / "ro", "read only");
    WriteFile(dir / "old", "old");
    ::chmod((dir / "ro").c_str(), 0444);
    // 1965-06-15 13:14:16 UTC: before 1970, so the timestamp becomes 1 January 1970 at 13:14:16.
    struct timespec times[2] = {{-143462744, 0}, {-143462744, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "old").c_str(), times, 0), 0);
    HZIP h = ZipWriterCreate(dir / "out.zip");
    ASSERT_EQ(ZipWriterAdd(h, "ro", dir / "ro"), ZIP_OK);
    ASSERT_EQ(ZipWriterAdd(h, "old", dir / "old"), ZIP_OK);
    ASSERT_EQ(ZipWriterClose(h), ZIP_OK);
    const std::string zip = ReadFile(dir / "out.zip");
    const uint32_t roAttr = U32(CentralRecord(zip, 0), 38);
    EXPECT_EQ(roAttr & 0x01u, 0x01u);
    EXPECT_EQ(roAttr & 0x00800000u, 0u);
    EXPECT_EQ(roAttr & 0x81000000u, 0x81000000u);
    const uint32_t oldAttr = U32(CentralRecord(zip, 1), 38);
    EXPECT_EQ(oldAttr & 0x01u, 0u);
    EXPECT_EQ(oldAttr & 0x00800000u, 0x00800000u);
    // The second local header's extended timestamp: last write time after "UT", size, flags.
    const std::size_t second = zip.find(std::string("PK\x03\x04", 4), 4);
    const std::size_t ut = second + 30 + 3;
    ASSERT_EQ(zip.substr(ut, 2), "UT");
    EXPECT_EQ(U32(zip, ut + 5), static_cast<uint32_t>(13 * 3600 + 14 * 60 + 16));
    // The reader turns the timestamp back into the file's times.
    HZIP r = ZipReaderOpenMemory(zip.data(), zip.size());
    ZipEntryInfo info;
    ASSERT_EQ(ZipReaderGetEntry(r, 0, &info), ZIP_OK);
    EXPECT_NE(info.m_nAttributes & ZIP_ATTR_READONLY, 0u);
    ASSERT_EQ(ZipReaderGetEntry(r, 1, &info), ZIP_OK);
    EXPECT_EQ(info.m_tLastWrite, 13 * 3600 + 14 * 60 + 16);
    ZipReaderClose(r);
}

TEST(ZipWriter, OutputWithoutSeekGetsDataDescriptors)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string received;
    std::thread reader([&] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
            received.append(buffer, static_cast<std::size_t>(n));
    });
    HZIP h = ZipWriterCreateOnHandle(fds[1]);
    ASSERT_NE(h, nullptr);
    const std::string data(20000, 'q');
    EXPECT_EQ(ZipWriterAddMemory(h, "a.xml", data.data(), data.size()), ZIP_OK);
    EXPECT_EQ(ZipWriterClose(h), ZIP_OK);
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    EXPECT_EQ(U16(received, 6), 8); // sizes follow the data
    EXPECT_NE(received.find(std::string("PK\x07\x08", 4)), std::string::npos);
    EXPECT_EQ(ReadPackageBytes(received).at("a.xml"), data);
}

TEST(ZipWriter, RefusesMoreEntriesThanTheFormatHolds)
{
    TempDir dir;
    HZIP h = ZipWriterCreate(dir / "out.zip");
    for (int i = 0; i < 65535; ++i)
        ASSERT_EQ(ZipWriterAddMemory(h, "e" + std::to_string(i), "", 0), ZIP_OK) << i;
    EXPECT_EQ(ZipWriterAddMemory(h, "one-too-many", "", 0), ZIP_ERR_TOO_LARGE);
    EXPECT_EQ(ZipWriterGetEntryCount(h), 65535);
    EXPECT_EQ(ZipWriterClose(h), ZIP_OK);
    HZIP r = ZipReaderOpenFile(dir / "out.zip");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(ZipReaderGetEntryCount(r), 65535);
    ZipReaderClose(r);
}

TEST(ZipWriter, BadArgumentsAndHandles)
{
    TempDir dir;
    EXPECT_EQ(ZipWriterCreate(dir / "no/such/folder/out.zip"), nullptr);
    EXPECT_EQ(ZipGetLastResult(), ZIP_ERR_OPEN);
    HZIP h = ZipWriterCreate(dir / "out.zip");
    EXPECT_EQ(ZipWriterAdd(h, "", dir / "x"), ZIP_ERR_ARGS);
    EXPECT_EQ(ZipWriterAdd(h, "missing", dir / "missing"), ZIP_ERR_OPEN);
    EXPECT_EQ(ZipWriterAdd(h, "a", dir / "x", 0, ZIP_MODE_MEMORY), ZIP_ERR_ARGS);
    // A reader handle is not a writer handle and the other way round.
    const std::string empty = ReadFile(dir / "out.zip");
    WriteFile(dir / "data", "data");
    EXPECT_EQ(ZipWriterAdd(h, "data", dir / "data"), ZIP_OK);
    EXPECT_EQ(ZipWriterClose(h), ZIP_OK);
    const std::string zip = ReadFile(dir / "out.zip");
    HZIP r = ZipReaderOpenMemory(zip.data(), zip.size());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(ZipWriterAdd(r, "x", dir / "data"), ZIP_ERR_HANDLE);
    EXPECT_EQ(ZipWriterClose(r), ZIP_ERR_HANDLE);
    EXPECT_EQ(ZipReaderClose(r), ZIP_OK);
    EXPECT_EQ(ZipWriterClose(nullptr), ZIP_ERR_ARGS);
}

TEST(ZipWriter, LinksAndSpecialFilesNeverReachTheArchive)
{
    TempDir dir;
    WriteFile(dir / "outside/secret", "secret");
    WriteFile(dir / "tree/real.xml", "real");
    ASSERT_EQ(::symlink((dir / "outside/secret").c_str(), (dir / "tree/link.xml").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "tree/linkdir").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "tree/fifo").c_str(), 0600), 0);
    HZIP h = ZipWriterCreate(dir / "out.zip");
    EXPECT_EQ(ZipWriterAddFolderTree(h, dir / "tree", dir / "tree"), 1);
    EXPECT_EQ(ZipWriterClose(h), ZIP_OK);
    const auto entries = ReadPackage(dir / "out.zip");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.begin()->first, "real.xml");
}

TEST(ZipWriter, UnchangedFilesAreCopiedFromAnEarlierArchive)
{
    TempDir dir;
    WriteFile(dir / "tree/same.xml", std::string(20000, 's'));
    WriteFile(dir / "tree/changed.xml", std::string(20000, 'c'));
    WriteFile(dir / "tree/rewritten.xml", std::string(20000, 'r'));
    HZIP first = ZipWriterCreate(dir / "first.zip");
    ASSERT_EQ(ZipWriterAddFolderTree(first, dir / "tree", dir / "tree"), 1);
    auto index = ZipWriterTakeReuseIndex(first);
    ASSERT_EQ(ZipWriterClose(first), ZIP_OK);
    ASSERT_NE(index, nullptr);

    // Same size, new content: the change time tells it apart. A file written anew is another inode.
    {
        std::fstream f(dir / "tree/changed.xml", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(100);
        f.put('X');
    }
    std::filesystem::remove(dir / "tree/rewritten.xml");
    WriteFile(dir / "tree/rewritten.xml", std::string(20000, 'R'));
    WriteFile(dir / "tree/new.xml", "new");

    HZIP second = ZipWriterCreate(dir / "second.zip");
    ZipWriterSetReuseIndex(second, index);
    ASSERT_EQ(ZipWriterAddFolderTree(second, dir / "tree", dir / "tree"), 1);
    EXPECT_EQ(ZipWriterGetReusedCount(second), 1);
    ASSERT_EQ(ZipWriterClose(second), ZIP_OK);
    const auto entries = ReadPackage(dir / "second.zip");
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries.at("same.xml"), std::string(20000, 's'));
    std::string changed(20000, 'c');
    changed[100] = 'X';
    EXPECT_EQ(entries.at("changed.xml"), changed);
    EXPECT_EQ(entries.at("rewritten.xml"), std::string(20000, 'R'));
    EXPECT_EQ(entries.at("new.xml"), "new");
    HZIP r = ZipReaderOpenFile(dir / "second.zip");
    for (int i = 0; i < 4; ++i) {
        std::string data;
        ZipReaderExtractEntryToMemory(r, i, data);
        EXPECT_TRUE(ZipReaderLastExtractionIntact(r)) << i; // sizes and CRC-32 agree
    }
    ZipReaderClose(r);
}
