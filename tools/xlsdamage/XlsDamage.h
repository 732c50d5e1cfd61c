// Damaged copies of .xls files made the ordinary ways (truncation, a zeroed block, a lost
// allocation-table sector, a wiped header, flipped bits) and the share of the intact
// file's cells that the .xls road still recovers from each.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

enum class XlsDamageKind {
    Truncate50,   // the file cut to 50% of its length
    Truncate85,   // cut to 85%
    ZeroBlock,    // 4 KiB zeroed at 40% of the file (sector-aligned)
    FatSmashed,   // the first allocation-table sector set to 0xFF
    HeaderZeroed, // the first 512 bytes zeroed
    FlippedBits,  // 20 random bits flipped (the seed picks them)
};

// Every kind, in the order reports list them.
const std::vector<XlsDamageKind>& XlsDamageKinds();
const char* XlsDamageName(XlsDamageKind kind);
// True for the kinds whose result depends on the seed.
bool XlsDamageIsSeeded(XlsDamageKind kind);

// Applies the damage to a copy of a file's bytes.
std::vector<uint8_t> XlsDamageApply(const std::vector<uint8_t>& original, XlsDamageKind kind, uint32_t seed);

// True when the bytes are a compound file whose workbook stream opens with a BIFF8 BOF.
bool XlsDamageIsBiff8CompoundFile(const std::filesystem::path& file);

// The cells of a dump as comparable keys (row, column, kind, value; the sheet is left out,
// as damage may cost a sheet its name).
std::vector<std::string> XlsDamageCellKeys(const std::filesystem::path& file, bool* pParsed = nullptr);

// Share (0..1) of the reference's keys found in got, counting repeats.
double XlsDamageKept(const std::vector<std::string>& reference, const std::vector<std::string>& got);

struct XlsDamageRow {
    XlsDamageKind kind;
    size_t copies = 0;      // damaged copies read
    size_t cells = 0;       // cells of the intact files, summed over the copies
    size_t kept = 0;        // of those, recovered
    double meanShare = 0;   // mean of the copies' shares
    double minShare = 1;    // the worst copy
    double seconds = 0;     // time spent reading the copies
    double Pooled() const { return cells ? static_cast<double>(kept) / static_cast<double>(cells) : 1.0; }
};

struct XlsDamageOptions {
    uint32_t seeds = 5;  // copies per seeded kind
    // Called after every copy (file, kind, seed, share), when set.
    std::function<void(const std::filesystem::path&, XlsDamageKind, uint32_t, double)> onCopy;
    // The folder for the damaged copies (must exist).
    std::filesystem::path workFolder;
};

// Damages every BIFF8 compound file of the list in every way and measures what comes back.
std::vector<XlsDamageRow> XlsDamageSweep(const std::vector<std::filesystem::path>& files, const XlsDamageOptions& options);

// The table of a sweep as text.
std::string XlsDamageTable(const std::vector<XlsDamageRow>& rows);
