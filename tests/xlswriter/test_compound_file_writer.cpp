/*
 * Tests for CompoundFileWriter that build images holding one stream and read them back through the
 * header, the directory entry and the FAT chain, the way a reader does. Other tests check that a
 * stream given in parts, or produced by callbacks at write time, and an image handed over through
 * a receiver give the same bytes as Build. Further tests cover the names the writer refuses and,
 * when Python's xlrd is installed, that xlrd's reader finds the same stream. ReadChain takes
 * sector n to start at byte 512 * (n + 1), just past the 512-byte header.
 */
#include "platform/xlswriter/CompoundFileWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

// Little-endian read with no bounds check, so callers must keep at + 4 within the image.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// A fixed seed gives the same bytes on every run, so a failure repeats.
std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(gen());
    return v;
}

// Follows the FAT chain of a stream through the file image, as a reader does.
std::vector<uint8_t> ReadChain(const std::vector<uint8_t>& img, uint32_t start, uint64_t size) {
    // Header field 0x2C counts the FAT sectors. The first 109 of their numbers sit in the header
    // from 0x4C, and the rest come from DIFAT sectors starting at 0x44, each holding 127 numbers
    // and then the next DIFAT sector.
    uint32_t fatSectors = U32(img, 0x2C);
    std::vector<uint32_t> fatSectorList;
    for (uint32_t i = 0; i < std::min<uint32_t>(fatSectors, 109); ++i) fatSectorList.push_back(U32(img, 0x4C + 4 * i));
    uint32_t difat = U32(img, 0x44);
    // In the compound-file format, numbers from 0xFFFFFFFA up are reserved markers such as end of
    // chain, so these loops stop on them.
    while (fatSectorList.size() < fatSectors && difat < 0xFFFFFFFA) {
        size_t base = 512 * (size_t(difat) + 1);
        for (int k = 0; k < 127 && fatSectorList.size() < fatSectors; ++k) fatSectorList.push_back(U32(img, base + 4 * k));
        difat = U32(img, base + 4 * 127);
    }
    // Each FAT sector holds 128 entries. For example, sector 300 is looked up as entry 44 of the
    // third FAT sector in the list.
    auto fatAt = [&](uint32_t s) { return U32(img, 512 * (size_t(fatSectorList[s / 128]) + 1) + 4 * (s % 128)); };
    std::vector<uint8_t> out;
    // Whole sectors are copied until size is reached. The resize below drops the last sector's
    // surplus, so a size of 100 reads one sector and keeps 100 bytes.
    for (uint32_t s = start; s < 0xFFFFFFFA && out.size() < size; s = fatAt(s)) {
        size_t base = 512 * (size_t(s) + 1);
        out.insert(out.end(), img.begin() + base, img.begin() + base + 512);
    }
    out.resize(std::min<size_t>(out.size(), size));
    return out;
}

}  // namespace

TEST(CompoundFileWriter, HeaderAndDirectoryDescribeTheStream) {
    struct Case { size_t size; };
    // Small (padded to the cut-off), exactly a sector, large enough to need DIFAT sectors.
    for (size_t size : {size_t(0), size_t(100), size_t(512), size_t(4096), size_t(70000), size_t(9 * 1024 * 1024)}) {
        SCOPED_TRACE(size);
        CompoundFileWriter w;
        auto data = RandomBytes(size, unsigned(size));
        ASSERT_TRUE(w.AddStream(u"Workbook", data));
        std::vector<uint8_t> img = w.Build();
        ASSERT_EQ(img.size() % 512, 0u);
        EXPECT_EQ(U32(img, 0), 0xE011CFD0u);
        EXPECT_EQ(U32(img, 0x38), 4096u);
        // Directory entry 0 is the root (type 5). Its child field at 0x4C names the stream's entry
        // (type 2), whose start sector sits at 0x74 and size at 0x78.
        size_t dir = 512 * (size_t(U32(img, 0x30)) + 1);
        EXPECT_EQ(img[dir + 0x42], 5);  // root storage
        size_t entry = dir + 128 * U32(img, dir + 0x4C);
        EXPECT_EQ(img[entry + 0x42], 2);
        EXPECT_EQ(img[entry], 'W');
        uint64_t recorded = U32(img, entry + 0x78);
        EXPECT_EQ(recorded, std::max<size_t>(size, 4096));
        std::vector<uint8_t> back = ReadChain(img, U32(img, entry + 0x74), recorded);
        ASSERT_EQ(back.size(), recorded);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
        for (size_t i = data.size(); i < back.size(); ++i) ASSERT_EQ(back[i], 0) << i;
    }
}

// A stream given in parts is the same stream as given whole, and the image handed over piece
// by piece is the image built whole.
TEST(CompoundFileWriter, StreamPartsAndPiecewiseWritingGiveTheSameImage) {
    for (size_t size : {size_t(10), size_t(5000), size_t(700000)}) {
        SCOPED_TRACE(size);
        auto data = RandomBytes(size, unsigned(size) + 1);
        CompoundFileWriter whole;
        ASSERT_TRUE(whole.AddStream(u"Workbook", data));
        const std::vector<uint8_t> image = whole.Build();

        CompoundFileWriter parted;
        // The parts include an empty one. For size 10 the cuts are 3 and 5, giving parts of 3, 0,
        // 2 and 5 bytes.
        const size_t cut1 = size / 3, cut2 = size / 2;
        std::vector<std::vector<uint8_t>> parts{{data.begin(), data.begin() + cut1}, {},
                                                {data.begin() + cut1, data.begin() + cut2},
                                                {data.begin() + cut2, data.end()}};
        ASSERT_TRUE(parted.AddStreamParts(u"Workbook", parts));
        std::vector<uint8_t> pieces;
        size_t calls = 0;
        ASSERT_TRUE(parted.Write([&](const uint8_t* p, size_t n) {
            pieces.insert(pieces.end(), p, p + n);
            ++calls;
            return true;
        }));
        EXPECT_EQ(pieces, image);
        // More than one call shows the image is handed over in pieces rather than as one buffer.
        EXPECT_GT(calls, 1u);
        // A receiver that gives up stops the writing.
        size_t afterFailure = 0;
        // The receiver accepts the first piece and refuses the second, so Write must stop right
        // there, leaving the count at 2.
        EXPECT_FALSE(parted.Write([&](const uint8_t*, size_t) { return ++afterFailure > 1 ? false : true; }));
        EXPECT_EQ(afterFailure, 2u);
    }
}

TEST(CompoundFileWriter, ProducedPiecesGiveTheSameImageAndMustKeepTheirWord) {
    const auto data = RandomBytes(300000, 11);
    CompoundFileWriter whole;
    ASSERT_TRUE(whole.AddStream(u"Workbook", data));
    const std::vector<uint8_t> image = whole.Build();

    // The head, then two pieces produced at write time in small bites.
    auto produced = [&](uint64_t announcedSecond, size_t from, size_t to) {
        CompoundFileWriter w;
        std::vector<CompoundFileWriter::ProducedPart> pieces;
        auto range = [&data](size_t a, size_t b) {
            return [&data, a, b](const CompoundFileWriter::Emit& out) {
                for (size_t i = a; i < b; i += 4000)
                    if (!out(data.data() + i, std::min<size_t>(4000, b - i))) return false;
                return true;
            };
        };
        pieces.push_back({100000 - 1000, range(1000, 100000)});
        pieces.push_back({announcedSecond, range(from, to)});
        EXPECT_TRUE(w.AddProducedStream(u"Workbook", {data.begin(), data.begin() + 1000}, std::move(pieces)));
        std::vector<uint8_t> out;
        const bool ok = w.Write([&](const uint8_t* p, size_t n) {
            out.insert(out.end(), p, p + n);
            return true;
        });
        return std::make_pair(ok, out);
    };
    auto [ok, out] = produced(200000, 100000, 300000);
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, image);
    // A piece that hands over fewer or more bytes than it announced fails the write: the
    // directory and the sector chains would not match the stream.
    EXPECT_FALSE(produced(200000, 100000, 299999).first);
    // The piece announces 199,999 bytes but hands over 200,000.
    EXPECT_FALSE(produced(199999, 100000, 300000).first);
}

TEST(CompoundFileWriter, RefusesBadOrDuplicateNames) {
    CompoundFileWriter w;
    EXPECT_FALSE(w.AddStream(u"", {}));
    // A name of 32 UTF-16 units is refused, since the 64-byte name field of a directory entry
    // holds at most 31 and a terminator.
    EXPECT_FALSE(w.AddStream(std::u16string(32, u'a'), {}));
    EXPECT_TRUE(w.AddStream(u"Workbook", {1}));
    // A name differing from an existing one only in case counts as a duplicate.
    EXPECT_FALSE(w.AddStream(u"WORKBOOK", {2}));
    EXPECT_TRUE(w.AddStream(u"Book", {3}));
}

// xlrd's own compound-document reader, which no one here wrote, finds the same bytes.
TEST(InteropCompoundFileWriter, XlrdReadsTheStreamBack) {
    if (std::system(VX_PYTHON " -c 'import xlrd' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3-xlrd is not installed";
    for (size_t size : {size_t(300), size_t(70000), size_t(9 * 1024 * 1024)}) {
        SCOPED_TRACE(size);
        CompoundFileWriter w;
        auto data = RandomBytes(size, 7);
        ASSERT_TRUE(w.AddStream(u"Workbook", data));
        auto img = w.Build();
        auto dir = std::filesystem::temp_directory_path() / ("vx_cfb_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        auto file = dir / "t.xls";
        auto expect = dir / "expect.bin";
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(img.data()), img.size());
        std::ofstream(expect, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
        // The script exits 0 only when the stream starts with the expected bytes and every byte
        // after them is zero, since short streams come back padded.
        std::string cmd = std::string(VX_PYTHON) + " -c \"import sys, xlrd.compdoc as c; d=c.CompDoc(open(sys.argv[1],'rb').read(), "
                          "logfile=open('/dev/null','w')); s=d.get_named_stream('Workbook'); e=open(sys.argv[2],'rb').read(); "
                          "sys.exit(0 if s[:len(e)]==e and not any(s[len(e):]) else 1)\" " +
                          file.string() + " " + expect.string();
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        std::filesystem::remove_all(dir);
    }
}
