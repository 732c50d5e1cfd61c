/*
 * Makes damaged copies of BIFF8 .xls files and measures how many of the intact file's cells still
 * come back from each. XlsDamageApply damages a copy of the original bytes, either by plain byte
 * edits or, for the structure kinds, in two steps: ReadLayout follows the compound file's
 * allocation table to the workbook stream and lists its BOF and BOUNDSHEET records, then
 * DamageStructure edits those records in place. XlsDamageSweep writes each copy to one fixed path
 * and reads it back, either by parsing alone or through the repair road. It turns the cells into
 * keys, compares them with XlsDamageKept and XlsDamageDiffering, and pools the results into one
 * XlsDamageRow per kind for XlsDamageTable to print.
 */
#include "tools/xlsdamage/XlsDamage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <unordered_map>

#include "engine/biff/Utf16Text.h"
#include "platform/ole/InterfaceOle.h"
#include "tools/xlsdump/XlsDump.h"
#include "tools/xlsrepair/XlsRepair.h"

namespace {

// A path that cannot be opened yields an empty vector, not an error.
std::vector<uint8_t> ReadAll(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Truncates and overwrites; the result is the stream's state after the write, so it is false when
// opening or writing failed.
bool WriteAll(const std::filesystem::path& p, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

// Gives 0 when the field would run past the end, so the parsers below can read cut files without
// bounds checks of their own.
uint32_t Le32(const std::vector<uint8_t>& f, size_t at)
{
    return at + 4 <= f.size() ? static_cast<uint32_t>(f[at] | (f[at + 1] << 8) | (f[at + 2] << 16)) |
                                    (static_cast<uint32_t>(f[at + 3]) << 24)
                              : 0;
}


uint16_t Le16(const std::vector<uint8_t>& f, size_t at)
{
    return at + 2 <= f.size() ? static_cast<uint16_t>(f[at] | (f[at + 1] << 8)) : 0;
}

// The workbook stream of a compound file as the file offsets of its bytes, and the records
// that give it its sheets: the offsets (in the stream) of every worksheet BOUNDSHEET's BOF
// offset field and of every worksheet BOF. Empty when the stream is not found or
// lies in the mini stream.
struct WorkbookLayout {
    std::vector<size_t> sectors;  // file offset of each sector of the stream, in order
    // From the header's sector shift: 512 or 4096.
    size_t sectorSize = 512;
    // Capped by ReadLayout at what the sector chain holds, so At stays within sectors for every
    // offset below it.
    size_t size = 0;
    std::vector<size_t> sheetOffsetFields;  // of the worksheet BOUNDSHEETs
    std::vector<size_t> worksheetBofs;
    // In ascending stream order, which the upper_bound in DamageStructure relies on.
    std::vector<size_t> records;  // every record start

    // With 512-byte sectors, stream offset 1300 is byte 276 of the third sector, so sectors[2] +
    // 276.
    size_t At(size_t streamOffset) const { return sectors[streamOffset / sectorSize] + streamOffset % sectorSize; }
    // Goes byte by byte through At, so a value straddling a sector boundary still reads right; k
    // runs from 3 down to 0, putting the first byte lowest.
    uint32_t U32(const std::vector<uint8_t>& f, size_t s) const
    {
        uint32_t v = 0;
        for (size_t k = 4; k-- > 0;) v = (v << 8) | f[At(s + k)];
        return v;
    }
    uint16_t U16(const std::vector<uint8_t>& f, size_t s) const { return static_cast<uint16_t>(f[At(s)] | (f[At(s + 1)] << 8)); }
    void Put32(std::vector<uint8_t>& f, size_t s, uint32_t v) const
    {
        for (size_t k = 0; k < 4; ++k) f[At(s + k)] = static_cast<uint8_t>(v >> (8 * k));
    }
    // Stops at the stream's size, so zeroing a record near the end never reaches past the stream's
    // last byte.
    void Zero(std::vector<uint8_t>& f, size_t s, size_t n) const
    {
        for (size_t k = s; k < s + n && k < size; ++k) f[At(k)] = 0;
    }
};

// Any failed check returns a layout with no sectors, which DamageStructure treats as nothing to
// damage.
WorkbookLayout ReadLayout(const std::vector<uint8_t>& f)
{
    WorkbookLayout out;
    // Needs the 512-byte header plus a sector, and the compound file signature.
    if (f.size() < 1024 || Le32(f, 0) != 0xE011CFD0u) return out;
    const uint16_t shift = Le16(f, 30);
    if (shift != 9 && shift != 12) return out;
    const size_t ss = size_t{1} << shift;
    const size_t sectorCount = (f.size() + ss - 1) / ss;
    // Sector n starts after the header, which takes one sector's size: with 512-byte sectors,
    // sector 3 is at 2048.
    auto sectorAt = [&](uint32_t n) { return (static_cast<size_t>(n) + 1) * ss; };
    std::vector<uint32_t> fatSectors;
    // The header lists the first 109 allocation-table sectors from offset 76; values from
    // 0xFFFFFFFA up are the format's markers, not sector numbers.
    for (size_t k = 0; k < 109; ++k) {
        const uint32_t n = Le32(f, 76 + 4 * k);
        if (n < 0xFFFFFFFAu) fatSectors.push_back(n);
    }
    // More allocation-table sector numbers come from the DIFAT chain starting at offset 68: each
    // DIFAT sector holds ss/4 - 1 numbers plus, in its last four bytes, the next one. The guard
    // ends a looping chain.
    for (uint32_t d = Le32(f, 68), guard = 0; d < 0xFFFFFFFAu && guard < sectorCount; ++guard) {
        for (size_t k = 0; k + 1 < ss / 4; ++k) {
            const uint32_t n = Le32(f, sectorAt(d) + 4 * k);
            if (n < 0xFFFFFFFAu) fatSectors.push_back(n);
        }
        d = Le32(f, sectorAt(d) + ss - 4);
    }
    // One table indexed by sector number; each entry names the next sector of its chain.
    std::vector<uint32_t> fat;
    for (uint32_t n : fatSectors)
        for (size_t k = 0; k < ss / 4; ++k) fat.push_back(Le32(f, sectorAt(n) + 4 * k));
    // Stops at any entry outside the table (end markers included) and after sectorCount + 1
    // sectors, so a cyclic chain cannot loop forever.
    auto chain = [&](uint32_t first) {
        std::vector<size_t> c;
        for (uint32_t n = first; n < fat.size() && c.size() <= sectorCount; n = fat[n]) c.push_back(sectorAt(n));
        return c;
    };
    const std::vector<size_t> dir = chain(Le32(f, 48));
    uint32_t start = 0, size = 0;
    bool found = false;
    // Scans 128-byte entries for a stream (type 2 at byte 66) named Workbook or Book; the name
    // takes the low byte of each UTF-16 character, leaving out the terminator that the stored
    // length counts.
    for (size_t d : dir)
        for (size_t e = d; e + 128 <= d + ss && e + 128 <= f.size() && !found; e += 128) {
            std::string name;
            for (size_t k = 0; k + 2 < Le16(f, e + 64) && k < 64; k += 2) name += static_cast<char>(f[e + k]);
            if (f[e + 66] == 2 && (name == "Workbook" || name == "Book")) {
                start = Le32(f, e + 116);
                size = Le32(f, e + 120);
                found = true;
            }
        }
    // A stream below the cutoff at header offset 56 lives in the mini stream, which this layout
    // does not follow.
    if (!found || size < Le32(f, 56)) return out;
    out.sectors = chain(start);
    out.sectorSize = ss;
    out.size = std::min<size_t>(size, out.sectors.size() * ss);
    // A sector running past the end of the file, as in a truncated copy, empties the layout.
    for (size_t s : out.sectors)
        if (s + ss > f.size()) {
            out.sectors.clear();
            return out;
        }
    // The records: worksheets' BOUNDSHEETs in the globals, substreams' BOFs and EOFs.
    for (size_t s = 0; s + 4 <= out.size;) {
        const uint16_t id = out.U16(f, s), length = out.U16(f, s + 2);
        if (s + 4 + length > out.size) break;
        out.records.push_back(s);
        // 0x0085 is BOUNDSHEET; the high byte of the word after its 4-byte offset is the sheet
        // type, 0 for a worksheet. The listed position is the offset field itself.
        if (id == 0x0085 && length >= 8 && out.U16(f, s + 8) >> 8 == 0) out.sheetOffsetFields.push_back(s + 4);
        // 0x0809 is BOF; substream type 0x0010 marks a worksheet.
        if (id == 0x0809 && length >= 8 && out.U16(f, s + 6) == 0x0010) out.worksheetBofs.push_back(s);
        s += 4 + length;
    }
    return out;
}

// Damage to the workbook stream's structure; false when the file does not have what it needs.
bool DamageStructure(std::vector<uint8_t>& f, XlsDamageKind kind, uint32_t seed)
{
    const WorkbookLayout l = ReadLayout(f);
    const size_t sheets = l.worksheetBofs.size();
    if (l.sectors.empty() || sheets == 0) return false;
    // Mixing in the kind gives each structure kind its own sequence for the same seed; the first
    // draw picks the worksheet.
    std::mt19937 rng(seed * 2654435761u + static_cast<uint32_t>(kind));
    const size_t bof = l.worksheetBofs[rng() % sheets];
    switch (kind) {
    // 20 bytes: the BOF's 4-byte header and 16-byte BIFF8 body.
    case XlsDamageKind::BofZeroed: l.Zero(f, bof, 20); return true;
    case XlsDamageKind::EofZeroed:
    case XlsDamageKind::EofBofZeroed:
        // Applies only when the record just before the BOF is an empty EOF (0x000A, length 0); 24
        // bytes are that EOF plus the 20-byte BOF.
        if (bof < 4 || l.U16(f, bof - 4) != 0x000A || l.U16(f, bof - 2) != 0) return false;
        l.Zero(f, bof - 4, kind == XlsDamageKind::EofZeroed ? 4 : 24);
        return true;
    case XlsDamageKind::SheetOffsetInto:
    case XlsDamageKind::SheetOffsetShared: {
        const size_t fields = l.sheetOffsetFields.size();
        if (fields < 2) return false;
        const size_t from = rng() % fields;
        // r below fields - 1 never wraps back to from: with 3 fields, from 2 and r 0, to is 0.
        const size_t to = (from + 1 + rng() % (fields - 1)) % fields;
        size_t target = l.U32(f, l.sheetOffsetFields[to]);
        if (kind == XlsDamageKind::SheetOffsetInto) {
            // A record of the other sheet past its BOF, up to its tenth.
            const auto it = std::upper_bound(l.records.begin(), l.records.end(), target);
            // upper_bound finds the first record after the other sheet's BOF; ahead is 1 to 10,
            // capped by the records left, so ahead 3 targets the third record after it.
            const size_t ahead = std::min<size_t>(1 + rng() % 10, static_cast<size_t>(l.records.end() - it));
            if (ahead == 0) return false;
            target = *(it + static_cast<std::ptrdiff_t>(ahead - 1));
        }
        // Only the from sheet's field changes, so with SheetOffsetShared two BOUNDSHEETs then hold
        // the same offset.
        l.Put32(f, l.sheetOffsetFields[from], static_cast<uint32_t>(target));
        return true;
    }
    default: return false;
    }
}

}  // namespace

// Intact is left out; XlsDamageSweep adds its row itself when measuring the repair road.
const std::vector<XlsDamageKind>& XlsDamageKinds()
{
    static const std::vector<XlsDamageKind> kinds = {XlsDamageKind::Truncate50, XlsDamageKind::Truncate85,
                                                     XlsDamageKind::ZeroBlock,  XlsDamageKind::FatSmashed,
                                                     XlsDamageKind::HeaderZeroed, XlsDamageKind::FlippedBits,
                                                     XlsDamageKind::CrBeforeLf,   XlsDamageKind::CrOutOfCrLf,
                                                     XlsDamageKind::Inserted,     XlsDamageKind::Removed,
                                                     XlsDamageKind::BofZeroed,    XlsDamageKind::EofZeroed,
                                                     XlsDamageKind::EofBofZeroed, XlsDamageKind::SheetOffsetInto,
                                                     XlsDamageKind::SheetOffsetShared, XlsDamageKind::TruncateSeeded,
                                                     XlsDamageKind::HeaderCut};
    return kinds;
}

const char* XlsDamageName(XlsDamageKind kind)
{
    switch (kind) {
    case XlsDamageKind::Truncate50: return "truncated to 50%";
    case XlsDamageKind::Truncate85: return "truncated to 85%";
    case XlsDamageKind::ZeroBlock: return "4 KiB zeroed at 40%";
    case XlsDamageKind::FatSmashed: return "first FAT sector 0xFF";
    case XlsDamageKind::HeaderZeroed: return "first 512 bytes zeroed";
    case XlsDamageKind::FlippedBits: return "20 bits flipped";
    case XlsDamageKind::CrBeforeLf: return "CR before every LF";
    case XlsDamageKind::CrOutOfCrLf: return "CR out of every CR LF";
    case XlsDamageKind::Inserted: return "1-64 bytes inserted";
    case XlsDamageKind::Removed: return "1-64 bytes removed";
    case XlsDamageKind::BofZeroed: return "a sheet's BOF zeroed";
    case XlsDamageKind::EofZeroed: return "EOF before a BOF zeroed";
    case XlsDamageKind::EofBofZeroed: return "EOF and BOF zeroed";
    case XlsDamageKind::SheetOffsetInto: return "sheet offset into other";
    case XlsDamageKind::SheetOffsetShared: return "sheet offset shared";
    case XlsDamageKind::TruncateSeeded: return "truncated to 20-99%";
    case XlsDamageKind::HeaderCut: return "1-4 header bytes removed";
    case XlsDamageKind::Intact: return "intact";
    }
    // Reached only for a value outside the enumeration, as the switch covers every enumerator.
    return "?";
}

bool XlsDamageIsSeeded(XlsDamageKind kind)
{
    // The range test relies on BofZeroed through HeaderCut being declared together; reordering the
    // enumeration changes this and XlsDamageNeedsStructure.
    return kind == XlsDamageKind::FlippedBits || kind == XlsDamageKind::Inserted || kind == XlsDamageKind::Removed ||
           (kind >= XlsDamageKind::BofZeroed && kind <= XlsDamageKind::HeaderCut);
}

bool XlsDamageNeedsStructure(XlsDamageKind kind)
{
    return kind >= XlsDamageKind::BofZeroed && kind <= XlsDamageKind::SheetOffsetShared;
}

bool XlsDamageMovesBytes(XlsDamageKind kind)
{
    return kind == XlsDamageKind::CrBeforeLf || kind == XlsDamageKind::CrOutOfCrLf || kind == XlsDamageKind::Inserted ||
           kind == XlsDamageKind::Removed;
}

// Each seeded kind starts its own mt19937 from the seed, so a seed gives the same damage on every
// run.
std::vector<uint8_t> XlsDamageApply(const std::vector<uint8_t>& original, XlsDamageKind kind, uint32_t seed)
{
    std::vector<uint8_t> f = original;
    switch (kind) {
    // Rounds down: 1001 bytes become 500.
    case XlsDamageKind::Truncate50: f.resize(f.size() / 2); break;
    case XlsDamageKind::Truncate85: f.resize(f.size() * 85 / 100); break;
    case XlsDamageKind::ZeroBlock: {
        // 40% of the length rounded down to a multiple of 512: 100000 bytes give 39936, and zeros
        // run to 44032 or the file's end.
        const size_t at = std::min(f.size(), f.size() * 40 / 100 / 512 * 512);
        std::fill(f.begin() + static_cast<std::ptrdiff_t>(at), f.begin() + static_cast<std::ptrdiff_t>(std::min(f.size(), at + 4096)), 0);
        break;
    }
    case XlsDamageKind::FatSmashed: {
        if (f.size() < 512) break;
        // An unknown shift falls back to 512-byte sectors, so the kind still hits a sector.
        const uint32_t shift = f[30] | (f[31] << 8);
        const uint64_t ss = (shift == 9 || shift == 12) ? (1ull << shift) : 512;
        const uint32_t first = Le32(f, 76);
        if (first >= 0xFFFFFFFA) break;
        // 64-bit arithmetic keeps a large sector number from wrapping; the loop stops at the
        // file's end.
        const uint64_t at = (static_cast<uint64_t>(first) + 1) * ss;
        for (uint64_t k = at; k < at + ss && k < f.size(); ++k) f[k] = 0xFF;
        break;
    }
    case XlsDamageKind::HeaderZeroed: std::fill_n(f.begin(), std::min<size_t>(512, f.size()), 0); break;
    case XlsDamageKind::FlippedBits: {
        // rng() % 0 would be undefined, so an empty file is left as is.
        if (f.empty()) break;
        std::mt19937 rng(seed * 2654435761u + 17);
        for (int k = 0; k < 20; ++k) {
            // Each draw picks any bit of the file; a bit drawn twice flips back.
            const size_t bit = rng() % (f.size() * 8);
            f[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        }
        break;
    }
    case XlsDamageKind::CrBeforeLf: {
        f.clear();
        // Reserves about one extra byte per 64; more LFs just grow the vector.
        f.reserve(original.size() + original.size() / 64);
        for (uint8_t b : original) {
            if (b == 0x0A) f.push_back(0x0D);
            f.push_back(b);
        }
        break;
    }
    case XlsDamageKind::CrOutOfCrLf: {
        f.clear();
        f.reserve(original.size());
        for (size_t i = 0; i < original.size(); ++i)
            if (!(original[i] == 0x0D && i + 1 < original.size() && original[i + 1] == 0x0A)) f.push_back(original[i]);
        break;
    }
    case XlsDamageKind::Inserted: {
        std::mt19937 rng(seed * 2246822519u + 3);
        const size_t count = 1 + rng() % 64;
        // The place runs from 0 to the length, so the run can go at the very end; an empty file
        // becomes the run alone.
        const size_t at = rng() % (f.size() + 1);
        std::vector<uint8_t> run(count);
        for (uint8_t& b : run) b = static_cast<uint8_t>(rng());
        f.insert(f.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
        break;
    }
    case XlsDamageKind::Removed: {
        std::mt19937 rng(seed * 3266489917u + 5);
        // The count is clamped to the length and the start drawn so start + count fits: 10 bytes
        // and a count of 64 lose all 10; an empty file stays empty.
        const size_t count = std::min<size_t>(1 + rng() % 64, f.size());
        const size_t at = rng() % (f.size() - count + 1);
        f.erase(f.begin() + static_cast<std::ptrdiff_t>(at), f.begin() + static_cast<std::ptrdiff_t>(at + count));
        break;
    }
    case XlsDamageKind::BofZeroed:
    case XlsDamageKind::EofZeroed:
    case XlsDamageKind::EofBofZeroed:
    case XlsDamageKind::SheetOffsetInto:
    case XlsDamageKind::SheetOffsetShared:
        // A file without what the kind damages is left whole (and not counted).
        if (!DamageStructure(f, kind, seed)) return original;
        break;
    case XlsDamageKind::TruncateSeeded: {
        std::mt19937 rng(seed * 2246822519u + 11);
        // Keeps 20% to 99%: 1000 bytes with a draw giving 37 keep 570.
        f.resize(f.size() * (20 + rng() % 80) / 100);
        break;
    }
    case XlsDamageKind::HeaderCut: {
        std::mt19937 rng(seed * 3266489917u + 13);
        const size_t count = std::min<size_t>(1 + rng() % 4, f.size());
        // The cut stays within the first 512 bytes, or the file when shorter; an empty file gives
        // count 0 and nothing moves.
        const size_t at = rng() % (std::min<size_t>(512, f.size()) - count + 1);
        f.erase(f.begin() + static_cast<std::ptrdiff_t>(at), f.begin() + static_cast<std::ptrdiff_t>(at + count));
        break;
    }
    case XlsDamageKind::Intact: break;
    }
    return f;
}

bool XlsDamageIsBiff8CompoundFile(const std::filesystem::path& file)
{
    CInterfaceOle ole;
    ole.SetFileNameSrc(file);
    ole.ParseFile();
    std::vector<uint8_t> stream;
    if (!ole.ReadWorkbookStream(stream) || stream.size() < 8) return false;
    // Bytes 0 and 1 hold the BOF id 0x0809, bytes 4 and 5 the version 0x0600, the BIFF8 value.
    return stream[0] == 0x09 && stream[1] == 0x08 && stream[4] == 0x00 && stream[5] == 0x06;
}

std::vector<std::string> XlsDamageCellKeys(const std::filesystem::path& file, bool* pParsed,
                                           std::vector<XlsDamagePlacedCell>* pPlaced)
{
    const XlsDumpResult r = XlsDumpFile(file);
    if (pParsed != nullptr) *pParsed = r.parsed;
    if (pPlaced != nullptr) pPlaced->clear();
    std::vector<std::string> keys;
    keys.reserve(r.cells.size());
    for (const XlsDumpCell& c : r.cells) {
        // A text cell holding no characters and no formula holds nothing to keep: the writer
        // gives it as a blank cell with its format, as the spreadsheet does with empty text.
        if (c.kind == 'S' && c.value.empty() && (c.extra.empty() || c.extra[0].empty())) continue;
        // A key is row, column, kind and value, joined by tabs; pPlaced keeps the same cells with
        // their sheet.
        const std::string value = std::string(1, c.kind) + "\t" + WStringToUtf8(c.value);
        keys.push_back(std::to_string(c.row) + "\t" + std::to_string(c.col) + "\t" + value);
        if (pPlaced != nullptr)
            pPlaced->push_back({c.sheet < r.sheetNames.size() ? WStringToUtf8(r.sheetNames[c.sheet]) : std::string(),
                                c.sheet, c.row, c.col, value});
    }
    // Sorted so equal dumps give equal lists; XlsDamageKept does not depend on the order.
    std::sort(keys.begin(), keys.end());
    return keys;
}

size_t XlsDamageDiffering(const std::vector<XlsDamagePlacedCell>& reference, const std::vector<XlsDamagePlacedCell>& got)
{
    auto place = [](const XlsDamagePlacedCell& c) {
        // sheetIndex is not part of a place, so a sheet found under its name at another index
        // still matches.
        return c.sheet + "\t" + std::to_string(c.row) + "\t" + std::to_string(c.col);
    };
    std::unordered_map<std::string, std::string> held;
    // emplace keeps the first value at a place; later reference cells there are ignored.
    for (const XlsDamagePlacedCell& c : reference) held.emplace(place(c), c.value);
    size_t differ = 0;
    // Only cells of got count: a reference cell missing from got adds nothing here, as that loss
    // shows in XlsDamageKept.
    for (const XlsDamagePlacedCell& c : got) {
        const auto it = held.find(place(c));
        if (it == held.end() || it->second != c.value) ++differ;
    }
    return differ;
}

std::vector<std::string> XlsDamageRepairedKeys(const std::filesystem::path& file, const std::filesystem::path& outFolder,
                                               bool& saved, double& seconds, std::vector<XlsDamagePlacedCell>* pPlaced)
{
    if (pPlaced != nullptr) pPlaced->clear();
    std::error_code ec;
    // Emptied so the first output is this run's; failures land in ec and are not reported.
    std::filesystem::remove_all(outFolder, ec);
    std::filesystem::create_directories(outFolder, ec);
    const auto t0 = std::chrono::steady_clock::now();
    const XlsRepairResult r = XlsRepairFile(file, outFolder);
    // The time covers XlsRepairFile alone, not reading its result back.
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    saved = r.saved;
    // An unsaved repair, or one with no output, yields no keys and so keeps nothing.
    if (!r.saved || r.outputs.empty()) return {};
    return XlsDamageCellKeys(r.outputs.front(), nullptr, pPlaced);
}

double XlsDamageKept(const std::vector<std::string>& reference, const std::vector<std::string>& got)
{
    // An empty reference counts as fully kept.
    if (reference.empty()) return 1.0;
    std::unordered_map<std::string, size_t> have;
    // Matching is a multiset intersection: reference {a, a, b} against got {a, b, b} keeps one a
    // and one b, 2/3.
    for (const std::string& k : got) ++have[k];
    size_t kept = 0;
    for (const std::string& k : reference) {
        auto it = have.find(k);
        if (it != have.end() && it->second > 0) {
            --it->second;
            ++kept;
        }
    }
    return static_cast<double>(kept) / static_cast<double>(reference.size());
}

std::vector<XlsDamageRow> XlsDamageSweep(const std::vector<std::filesystem::path>& files, const XlsDamageOptions& options)
{
    std::vector<XlsDamageRow> rows;
    // With the repair road, the intact files' own row first: what the writer keeps of them.
    if (options.repair) rows.push_back(XlsDamageRow{XlsDamageKind::Intact});
    // Duplicate kinds in options.kinds give duplicate rows, each filled.
    for (XlsDamageKind kind : options.kinds.empty() ? XlsDamageKinds() : options.kinds) rows.push_back(XlsDamageRow{kind});
    // Every copy goes to this one path and the next overwrites it.
    const std::filesystem::path copy = options.workFolder / "damaged.xls";
    const std::filesystem::path results = options.workFolder / "results";
    for (const std::filesystem::path& file : files) {
        // Files that are not BIFF8 compound files, or hold no cells, count in no row.
        if (!XlsDamageIsBiff8CompoundFile(file)) continue;
        // The reference always comes from parsing the intact file, even on the repair road, so a
        // share measures damage and road together.
        const std::vector<std::string> reference = XlsDamageCellKeys(file);
        if (reference.empty()) continue;
        const std::vector<uint8_t> original = ReadAll(file);
        // The intact source's own time on the road measured, for the ratio, and its cells at
        // their places on that road, which the copies' cells are held against.
        double intactSeconds = 0;
        std::vector<XlsDamagePlacedCell> intactPlaced;
        if (options.repair) {
            bool saved = false;
            // Its keys are dropped; the intact run gives only the time and the placed cells.
            XlsDamageRepairedKeys(file, results, saved, intactSeconds, &intactPlaced);
        } else {
            const auto t0 = std::chrono::steady_clock::now();
            XlsDamageCellKeys(file, nullptr, &intactPlaced);
            intactSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        for (XlsDamageRow& row : rows) {
            // A seeds option of 0 still gives one copy.
            const uint32_t copies = XlsDamageIsSeeded(row.kind) ? std::max<uint32_t>(1, options.seeds) : 1;
            for (uint32_t seed = 1; seed <= copies; ++seed) {
                const std::vector<uint8_t> damaged = XlsDamageApply(original, row.kind, seed);
                // A file without a CR LF pair has nothing a download could take out.
                // Nor a file without the structure a kind damages.
                if (damaged == original && (XlsDamageMovesBytes(row.kind) || XlsDamageNeedsStructure(row.kind))) continue;
                if (!WriteAll(copy, damaged)) continue;
                if (!options.keepFolder.empty())
                    WriteAll(options.keepFolder / (file.stem().string() + "." + std::to_string(static_cast<int>(row.kind)) + "." +
                                                   std::to_string(seed) + ".xls"),
                             damaged);
                double seconds = 0;
                bool saved = false;
                std::vector<std::string> got;
                std::vector<XlsDamagePlacedCell> placed;
                if (options.repair) {
                    got = XlsDamageRepairedKeys(copy, results, saved, seconds, &placed);
                    if (saved && got.empty()) ++row.savedEmpty;
                } else {
                    const auto t0 = std::chrono::steady_clock::now();
                    got = XlsDamageCellKeys(copy, nullptr, &placed);
                    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                }
                row.seconds += seconds;
                // Runs too short to time are not compared.
                if (intactSeconds > 0.05) row.worstTimeRatio = std::max(row.worstTimeRatio, seconds / intactSeconds);
                const double share = XlsDamageKept(reference, got);
                // Back to a cell count, rounded to nearest: 0.75 of 7 cells is 5.25, so 5.
                const size_t kept = static_cast<size_t>(share * static_cast<double>(reference.size()) + 0.5);
                // A running mean: after shares 1.0 and 0.5, a third of 0.0 gives (0.75 * 2 + 0) /
                // 3 = 0.25.
                row.meanShare = (row.meanShare * static_cast<double>(row.copies) + share) / static_cast<double>(row.copies + 1);
                ++row.copies;
                row.cells += reference.size();
                row.kept += kept;
                const size_t differ = XlsDamageDiffering(intactPlaced, placed);
                row.differ += differ;
                row.minShare = std::min(row.minShare, share);
                // The ratio passed here ignores the 0.05 s limit above and is 0 only when the
                // intact time is 0.
                if (options.onCopy) options.onCopy(file, row.kind, seed, share, intactSeconds > 0 ? seconds / intactSeconds : 0, differ);
            }
        }
    }
    std::error_code ec;
    // The work folder itself stays.
    std::filesystem::remove(copy, ec);
    std::filesystem::remove_all(results, ec);
    return rows;
}

std::string XlsDamageTable(const std::vector<XlsDamageRow>& rows)
{
    std::string out = "damage                   copies   pooled     mean    worst   seconds  saved-empty  time-ratio   differ\n";
    char line[200];
    for (const XlsDamageRow& r : rows) {
        // snprintf cuts a line at 199 characters rather than overflow the buffer.
        std::snprintf(line, sizeof line, "%-24s %6zu  %6.1f%%  %6.1f%%  %6.1f%%  %8.2f  %11zu  %10.1f  %7zu\n", XlsDamageName(r.kind),
                      r.copies, 100.0 * r.Pooled(), 100.0 * r.meanShare, 100.0 * r.minShare, r.seconds, r.savedEmpty,
                      r.worstTimeRatio, r.differ);
        out += line;
    }
    return out;
}
