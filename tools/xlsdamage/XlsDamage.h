// Damaged copies of .xls files made the ordinary ways (truncation, a zeroed block, a lost
// allocation-table sector, a wiped header, flipped bits; bytes moved by a text-mode transfer
// or a faulty copy) and the share of the intact file's cells that the .xls road still
// recovers from each.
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
    CrBeforeLf,   // a CR put before every LF byte (a text-mode upload)
    CrOutOfCrLf,  // the CR of every CR LF pair taken out (a text-mode download)
    Inserted,     // 1 to 64 random bytes inserted at one place (the seed picks count and place)
    Removed,      // 1 to 64 bytes removed at one place (the seed picks count and place)
    // The workbook stream's own structure (the seed picks the sheet, or the length):
    BofZeroed,       // a worksheet's BOF record zeroed
    EofZeroed,       // the EOF record right before a worksheet's BOF zeroed
    EofBofZeroed,    // that EOF and the BOF after it zeroed
    SheetOffsetInto, // a BOUNDSHEET offset moved onto a record inside another sheet
    SheetOffsetShared, // a BOUNDSHEET offset set to another sheet's
    TruncateSeeded,  // the file cut to 20-99% of its length
    HeaderCut,       // 1 to 4 bytes removed in the compound file's 512-byte header
    Intact,       // no damage: what the road keeps of the intact file (a row of the sweep's
                  // table when the repair road is measured, not one of XlsDamageKinds)
};

// The kinds that move bytes rather than change them in place.
bool XlsDamageMovesBytes(XlsDamageKind kind);

// The kinds that damage the workbook stream's sheets (BOF, EOF, BOUNDSHEET records), which
// leave a file without them whole.
bool XlsDamageNeedsStructure(XlsDamageKind kind);

// Every kind, in the order reports list them.
const std::vector<XlsDamageKind>& XlsDamageKinds();
const char* XlsDamageName(XlsDamageKind kind);
// True for the kinds whose result depends on the seed.
bool XlsDamageIsSeeded(XlsDamageKind kind);

// Applies the damage to a copy of a file's bytes.
std::vector<uint8_t> XlsDamageApply(const std::vector<uint8_t>& original, XlsDamageKind kind, uint32_t seed);

// True when the bytes are a compound file whose workbook stream opens with a BIFF8 BOF.
bool XlsDamageIsBiff8CompoundFile(const std::filesystem::path& file);

// A cell at its place: its sheet (by name, and by its index among the sheets), row and
// column, with its kind and value.
struct XlsDamagePlacedCell {
    std::string sheet;
    uint32_t sheetIndex = 0, row = 0, col = 0;
    std::string value;  // kind, tab, value
};

// The cells of a dump as comparable keys (row, column, kind, value; the sheet is left out,
// as damage may cost a sheet its name). pPlaced, when given, gets the same cells at their
// places.
std::vector<std::string> XlsDamageCellKeys(const std::filesystem::path& file, bool* pParsed = nullptr,
                                           std::vector<XlsDamagePlacedCell>* pPlaced = nullptr);

// How many cells of got hold another kind or value than the reference holds at their place,
// or stand where it holds none: a place is a sheet name, row and column, so a cell under a
// sheet name the reference does not have, or under another sheet's name, differs.
size_t XlsDamageDiffering(const std::vector<XlsDamagePlacedCell>& reference, const std::vector<XlsDamagePlacedCell>& got);

// Share (0..1) of the reference's keys found in got, counting repeats.
double XlsDamageKept(const std::vector<std::string>& reference, const std::vector<std::string>& got);

struct XlsDamageRow {
    XlsDamageKind kind;
    size_t copies = 0;      // damaged copies read
    size_t cells = 0;       // cells of the intact files, summed over the copies
    size_t kept = 0;        // of those, recovered
    size_t differ = 0;      // cells the copies' results hold that differ from the intact
                            // file's result at their place (XlsDamageDiffering)
    double meanShare = 0;   // mean of the copies' shares
    double minShare = 1;    // the worst copy
    double seconds = 0;     // time spent reading the copies
    // With the repair road measured (XlsDamageOptions::repair): copies called "Saved" whose
    // result holds no cell, and the largest ratio of a copy's time to its intact source's.
    size_t savedEmpty = 0;
    double worstTimeRatio = 0;
    double Pooled() const { return cells ? static_cast<double>(kept) / static_cast<double>(cells) : 1.0; }
};

struct XlsDamageOptions {
    uint32_t seeds = 5;  // copies per seeded kind
    // Called after every copy (file, kind, seed, share, the ratio of its time to its intact
    // source's, the cells that differ from the intact file's), when set.
    std::function<void(const std::filesystem::path&, XlsDamageKind, uint32_t, double, double, size_t)> onCopy;
    // The folder for the damaged copies (must exist).
    std::filesystem::path workFolder;
    // The kinds to make (every kind when empty).
    std::vector<XlsDamageKind> kinds;
    // Measure the repair road (the copy repaired and saved as the application does, the
    // written result read back) instead of the parse road alone.
    bool repair = false;
    // When set, every damaged copy is also kept there (as NAME.KIND-NUMBER.SEED.xls).
    std::filesystem::path keepFolder;
};

// Cells of the .xls result the repair road writes for file into outFolder (emptied first);
// saved tells whether the repair called it "Saved". The time is the repair's.
std::vector<std::string> XlsDamageRepairedKeys(const std::filesystem::path& file, const std::filesystem::path& outFolder,
                                               bool& saved, double& seconds,
                                               std::vector<XlsDamagePlacedCell>* pPlaced = nullptr);

// Damages every BIFF8 compound file of the list in every way and measures what comes back.
std::vector<XlsDamageRow> XlsDamageSweep(const std::vector<std::filesystem::path>& files, const XlsDamageOptions& options);

// The table of a sweep as text.
std::string XlsDamageTable(const std::vector<XlsDamageRow>& rows);
