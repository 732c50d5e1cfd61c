/*
 * Builds a compound file image. Streams are added by name, and Write lays out the header, the FAT,
 * any DIFAT sectors, one directory and then the sectors of each stream, handing the bytes in order
 * to an emit callback. Everything ahead of the streams is assembled in one buffer; stream data
 * goes out straight from the stored parts and from produced pieces that write themselves through a
 * callback. Every stream is stored at no less than the 4096-byte cutoff, so no mini stream is
 * written. Build gathers the same output into a vector.
 */
#include "platform/xlswriter/CompoundFileWriter.h"

#include <algorithm>
#include <cstring>

namespace {

// The header takes the first 512 bytes of the file, so sector n starts at byte 512 × (n + 1);
// sectorOffset computes this.
constexpr uint32_t kSectorSize = 512;
constexpr uint32_t kEntriesPerSector = kSectorSize / 4;  // FAT entries in one sector
constexpr uint32_t kDirEntrySize = 128;
// Streams below this size would belong in a mini stream. Write stores each stream at no less than
// this size instead, so the header's mini stream fields stay empty.
constexpr uint32_t kMiniCutoff = 4096;
// The header holds the first 109 FAT sector numbers; any further FAT sectors need DIFAT sectors.
constexpr uint32_t kHeaderDifat = 109;

constexpr uint32_t kFreeSect = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSect = 0xFFFFFFFD;
constexpr uint32_t kDifSect = 0xFFFFFFFC;
constexpr uint32_t kNoStream = 0xFFFFFFFF;

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Rounds up: 4096 bytes take 8 sectors, 4097 bytes take 9, and 0 bytes take 0.
uint32_t SectorsFor(uint64_t bytes) { return uint32_t((bytes + kSectorSize - 1) / kSectorSize); }

// Directory names compare by length first, then by upper-cased units.
bool NameLess(const std::u16string& a, const std::u16string& b) {
    // Only a to z are folded to upper case; any other unit compares by its value. "Book" sorts
    // before "WORKBOOK" because it is shorter.
    if (a.size() != b.size()) return a.size() < b.size();
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z') x = char16_t(x - 32);
        if (y >= u'a' && y <= u'z') y = char16_t(y - 32);
        if (x != y) return x < y;
    }
    return false;
}

bool NameEqual(const std::u16string& a, const std::u16string& b) {
    // Two names are equal when neither sorts first, so "book" and "BOOK" count as the same name.
    return !NameLess(a, b) && !NameLess(b, a);
}

}  // namespace

// Adds the stored parts to the sizes the produced pieces announce, not what they actually write;
// Write checks that the two match.
uint64_t CompoundFileWriter::Stream::Size() const {
    uint64_t n = 0;
    for (const auto& p : parts) n += p.size();
    for (const auto& p : produced) n += p.size;
    return n;
}

bool CompoundFileWriter::AddStream(const std::u16string& name, std::vector<uint8_t> data) {
    std::vector<std::vector<uint8_t>> parts;
    parts.push_back(std::move(data));
    return AddStreamParts(name, std::move(parts));
}

bool CompoundFileWriter::AddStreamParts(const std::u16string& name, std::vector<std::vector<uint8_t>> parts) {
    // Only names of 1 to 31 units that are unique under NameEqual are accepted; any other name
    // returns false and adds nothing. Thirty-one units plus the terminator fill the 64 name bytes
    // of a directory entry.
    if (name.empty() || name.size() > 31) return false;
    for (const Stream& s : m_streams)
        if (NameEqual(s.name, name)) return false;
    m_streams.push_back({name, std::move(parts), {}});
    return true;
}

bool CompoundFileWriter::AddProducedStream(const std::u16string& name, std::vector<uint8_t> head,
                                           std::vector<ProducedPart> pieces) {
    std::vector<std::vector<uint8_t>> parts;
    parts.push_back(std::move(head));
    if (!AddStreamParts(name, std::move(parts))) return false;
    // AddStreamParts appends, so back() is the stream just added; if the name is rejected, no
    // pieces are attached.
    m_streams.back().produced = std::move(pieces);
    return true;
}

std::vector<uint8_t> CompoundFileWriter::Build() const {
    std::vector<uint8_t> image;
    Write([&image](const uint8_t* p, size_t n) {
        image.insert(image.end(), p, p + n);
        return true;
    });
    return image;
}

// Returns false as soon as emit refuses bytes or a produced piece misbehaves; output already
// emitted is not taken back.
bool CompoundFileWriter::Write(const std::function<bool(const uint8_t*, size_t)>& emit) const {
    // Streams sorted by directory order form a right-leaning chain of black nodes below the
    // root, which is a valid (if unbalanced) red-black tree.
    std::vector<const Stream*> order;
    for (const Stream& s : m_streams) order.push_back(&s);
    std::sort(order.begin(), order.end(),
              [](const Stream* a, const Stream* b) { return NameLess(a->name, b->name); });

    std::vector<uint32_t> streamSectors;
    uint64_t dataSectors = 0;
    for (const Stream* s : order) {
        // A 100-byte stream is counted as 4096 bytes, which is 8 sectors; a 5000-byte stream takes
        // 10 sectors.
        uint64_t size = std::max<uint64_t>(s->Size(), kMiniCutoff);
        streamSectors.push_back(SectorsFor(size));
        dataSectors += streamSectors.back();
    }
    // One entry for the root plus one per stream, four entries to a sector: 5 streams give 6
    // entries and 2 directory sectors.
    const uint32_t dirEntries = uint32_t(order.size()) + 1;
    const uint32_t dirSectors = SectorsFor(uint64_t(dirEntries) * kDirEntrySize);

    // FAT and DIFAT sectors describe themselves too: grow until the counts settle.
    uint32_t fatSectors = 1, difatSectors = 0;
    // Example: 1,000 data sectors and 1 directory sector give a total of 1,002 with one FAT
    // sector, which needs 8 FAT sectors. With 8, the total of 1,009 still needs 8, so the loop
    // stops. The counts never shrink.
    for (;;) {
        uint64_t total = dataSectors + dirSectors + fatSectors + difatSectors;
        uint32_t needFat = uint32_t((total + kEntriesPerSector - 1) / kEntriesPerSector);
        // Each DIFAT sector holds 127 FAT sector numbers plus a link, so this is the FAT sectors
        // beyond the header's 109, divided by 127 and rounded up: 110 FAT sectors need 1.
        uint32_t needDifat =
            needFat > kHeaderDifat ? (needFat - kHeaderDifat + kEntriesPerSector - 2) / (kEntriesPerSector - 1) : 0;
        if (needFat == fatSectors && needDifat == difatSectors) break;
        fatSectors = std::max(fatSectors, needFat);
        difatSectors = std::max(difatSectors, needDifat);
    }

    // Layout: FAT sectors, DIFAT sectors, directory, then each stream.
    const uint32_t firstDifat = fatSectors;
    const uint32_t firstDir = firstDifat + difatSectors;
    uint32_t next = firstDir + dirSectors;
    std::vector<uint32_t> streamStart;
    for (uint32_t n : streamSectors) {
        streamStart.push_back(next);
        next += n;
    }
    const uint32_t totalSectors = next;

    std::vector<uint32_t> fat(size_t(fatSectors) * kEntriesPerSector, kFreeSect);
    for (uint32_t i = 0; i < fatSectors; ++i) fat[i] = kFatSect;
    for (uint32_t i = 0; i < difatSectors; ++i) fat[firstDifat + i] = kDifSect;
    // Links count sectors starting at start into one chain that ends with kEndOfChain; a count of
    // 0 writes nothing.
    auto chain = [&fat](uint32_t start, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) fat[start + i] = i + 1 < count ? start + i + 1 : kEndOfChain;
    };
    chain(firstDir, dirSectors);
    for (size_t i = 0; i < order.size(); ++i) chain(streamStart[i], streamSectors[i]);

    // Everything in front of the streams (header, FAT, DIFAT, directory) is built here;
    // the streams, which come last, are handed over from their own storage.
    (void)totalSectors;
    // Sized for the header plus every sector up to the end of the directory; the stream sectors
    // are never buffered here.
    std::vector<uint8_t> out(size_t(kSectorSize) * (uint64_t(firstDir + dirSectors) + 1), 0);

    // Header.
    static const uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(out.data(), kSignature, 8);
    Put16(out, 0x18, 0x003E);
    Put16(out, 0x1A, 0x0003);
    Put16(out, 0x1C, 0xFFFE);
    Put16(out, 0x1E, 9);
    Put16(out, 0x20, 6);
    Put32(out, 0x2C, fatSectors);
    Put32(out, 0x30, firstDir);
    Put32(out, 0x38, kMiniCutoff);
    Put32(out, 0x3C, kEndOfChain);
    Put32(out, 0x40, 0);
    Put32(out, 0x44, difatSectors ? firstDifat : kEndOfChain);
    Put32(out, 0x48, difatSectors);
    // The FAT sectors start at sector 0, so the header's entry for FAT sector i is simply i.
    for (uint32_t i = 0; i < kHeaderDifat; ++i) Put32(out, 0x4C + 4 * i, i < fatSectors ? i : kFreeSect);

    auto sectorOffset = [](uint32_t sector) { return size_t(kSectorSize) * (uint64_t(sector) + 1); };

    // FAT.
    for (size_t i = 0; i < fat.size(); ++i) Put32(out, sectorOffset(0) + 4 * i, fat[i]);

    // DIFAT sectors: 127 FAT sector numbers each, then the next DIFAT sector.
    uint32_t fatIndex = kHeaderDifat;
    for (uint32_t d = 0; d < difatSectors; ++d) {
        size_t base = sectorOffset(firstDifat + d);
        for (uint32_t k = 0; k < kEntriesPerSector - 1; ++k, ++fatIndex)
            Put32(out, base + 4 * k, fatIndex < fatSectors ? fatIndex : kFreeSect);
        Put32(out, base + 4 * (kEntriesPerSector - 1), d + 1 < difatSectors ? firstDifat + d + 1 : kEndOfChain);
    }

    // Directory: the root entry, then one entry per stream.
    size_t dirBase = sectorOffset(firstDir);
    // Slots after the last entry in the final directory sector keep zero bytes but get kNoStream
    // for their siblings and child.
    for (uint32_t e = dirEntries; e < dirSectors * (kSectorSize / kDirEntrySize); ++e) {
        size_t at = dirBase + size_t(e) * kDirEntrySize;
        Put32(out, at + 0x44, kNoStream);
        Put32(out, at + 0x48, kNoStream);
        Put32(out, at + 0x4C, kNoStream);
    }
    auto writeEntry = [&](uint32_t index, const std::u16string& name, uint8_t type, uint32_t left, uint32_t right,
                          uint32_t child, uint32_t start, uint64_t size) {
        size_t at = dirBase + size_t(index) * kDirEntrySize;
        for (size_t i = 0; i < name.size(); ++i) Put16(out, at + 2 * i, uint16_t(name[i]));
        // The length is in bytes and includes the terminating zero: "Root Entry" has 10 units, so
        // the value is 22.
        Put16(out, at + 0x40, uint16_t((name.size() + 1) * 2));
        out[at + 0x42] = type;
        out[at + 0x43] = 1;  // black
        Put32(out, at + 0x44, left);
        Put32(out, at + 0x48, right);
        Put32(out, at + 0x4C, child);
        Put32(out, at + 0x74, start);
        Put32(out, at + 0x78, uint32_t(size));
        Put32(out, at + 0x7C, uint32_t(size >> 32));
    };
    // Its child is entry 1, the first stream in name order, or kNoStream when no stream was added.
    writeEntry(0, u"Root Entry", 5, kNoStream, kNoStream, order.empty() ? kNoStream : 1, kEndOfChain, 0);
    for (size_t i = 0; i < order.size(); ++i) {
        // Entry i + 1 links right to entry i + 2, so the streams form one chain in sorted order.
        uint32_t right = i + 1 < order.size() ? uint32_t(i + 2) : kNoStream;
        // The directory records the padded size, so a stream shorter than 4096 bytes reads back
        // with zeros after its data.
        uint64_t size = std::max<uint64_t>(order[i]->Size(), kMiniCutoff);
        writeEntry(uint32_t(i + 1), order[i]->name, 2, kNoStream, right, kNoStream, streamStart[i], size);
    }
    if (!emit(out.data(), out.size())) return false;
    static const uint8_t kZeros[kSectorSize] = {};
    for (size_t i = 0; i < order.size(); ++i) {
        uint64_t written = 0;
        for (const auto& part : order[i]->parts) {
            if (!part.empty() && !emit(part.data(), part.size())) return false;
            written += part.size();
        }
        for (const ProducedPart& piece : order[i]->produced) {
            uint64_t handed = 0;
            // A piece without a producer, a producer that fails, or one that hands over more than
            // it announced stops the write; bytes past the announced size are never emitted.
            const bool ok = piece.produce && piece.produce([&](const uint8_t* p, size_t n) {
                handed += n;
                return handed <= piece.size && (n == 0 || emit(p, n));
            });
            // Another size than announced would leave the directory and the chains wrong.
            if (!ok || handed != piece.size) return false;
            written += handed;
        }
        // Zero bytes up to the end of the stream's last sector.
        for (uint64_t pad = uint64_t(streamSectors[i]) * kSectorSize - written; pad > 0;) {
            // Pads in chunks of at most one sector from the shared zero buffer: a 5000-byte stream
            // gets 120 bytes of padding.
            const size_t n = size_t(std::min<uint64_t>(pad, kSectorSize));
            if (!emit(kZeros, n)) return false;
            pad -= n;
        }
    }
    return true;
}
