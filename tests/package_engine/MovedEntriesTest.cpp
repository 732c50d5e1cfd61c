// Packages whose bytes moved (taken out of local headers, of the start of entries' data, or a lost
// CR), written with and without data descriptors as streaming writers make them: every part whose
// data the damage left untouched comes through whole in both packages, wherever the moves before it
// put it.
#include <random>

#include "PackageTestSupport.h"
#include "package_engine/salvage/CZipSalvager.h"

using namespace vxtest;

namespace {

struct Packages {
    bool ok = false;
    std::map<std::string, std::string> first;
    std::map<std::string, std::string> second;
};

Packages Salvage(const std::string& bytes)
{
    TempDir dir;
    WriteFile(dir / "in.xlsx", bytes);
    CZipSalvager salvager(dir.path);
    std::filesystem::path first, second;
    Packages run;
    run.ok = salvager.Salvage(dir / "in.xlsx", first, second);
    run.first = ReadPackage(first);
    run.second = ReadPackage(second);
    return run;
}

// How an entry records its CRC-32 and sizes.
enum class Layout { LocalHeader, SignedDescriptor, UnsignedDescriptor };

const char* LayoutName(Layout layout)
{
    switch (layout) {
    case Layout::LocalHeader:
        return "sizes in the local header";
    case Layout::SignedDescriptor:
        return "a signed descriptor";
    default:
        return "a descriptor without its signature";
    }
}

ZipBuilder::Entry EntryOf(const std::string& name, const std::string& data, Layout layout)
{
    ZipBuilder::Entry e;
    e.name = name;
    e.data = data;
    e.descriptor = layout != Layout::LocalHeader;
    e.signedDescriptor = layout == Layout::SignedDescriptor;
    return e;
}

std::string Sheet(unsigned nSeed, int nRows)
{
    std::mt19937 rng(nSeed);
    std::string sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (int r = 1; r <= nRows; ++r) {
        const std::string row = std::to_string(r);
        sheet += "<row r=\"" + row + "\">";
        for (const char* column : {"A", "B", "C"})
            sheet += "<c r=\"" + std::string(column) + row + "\"><v>" + std::to_string(rng() % 1000000) + "</v></c>";
        sheet += "</row>";
    }
    return sheet + "</sheetData></worksheet>";
}

// The offsets of the local headers of a package the builder made, in order.
std::vector<std::size_t> LocalHeaders(const std::string& bytes, std::size_t nCount)
{
    std::vector<std::size_t> at;
    for (std::size_t n = bytes.find(std::string("PK\x03\x04", 4)); n != std::string::npos && at.size() < nCount;
         n = bytes.find(std::string("PK\x03\x04", 4), n + 4))
        at.push_back(n);
    return at;
}

// Every part of want whole in the First package, and every worksheet in the Second (which
// rebuilds the workbook parts).
void ExpectWhole(const Packages& run, const std::map<std::string, std::string>& want, const std::string& what)
{
    ASSERT_TRUE(run.ok) << what;
    for (const auto& [name, text] : want)
        for (const auto* package : {&run.first, &run.second}) {
            if (package == &run.second && name.find("worksheets/") == std::string::npos)
                continue;
            const auto it = package->find(name);
            ASSERT_TRUE(it != package->end()) << what << ": " << name << " is lost";
            EXPECT_TRUE(it->second == text) << what << ": " << name << " differs";
        }
}

constexpr Layout kLayouts[] = {Layout::LocalHeader, Layout::SignedDescriptor, Layout::UnsignedDescriptor};

} // namespace

TEST(MovedEntries, BytesTakenOutOfEveryLocalHeaderFieldLoseNoUntouchedData)
{
    // A worksheet as the first entry (where its data moving towards the header reaches the start of
    // the file) and as a later one; 1-20 bytes taken out at every byte of its local header and its
    // name, its data left whole. The central directory gives the entry's name, method, sizes and
    // CRC-32; the sheet and every other part come through whole.
    const std::string name = "xl/worksheets/sheet1.xml";
    const std::string sheet = Sheet(3, 300);
    const std::string workbook = "<workbook><sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    const std::string later = "xl/worksheets/sheet2.xml";
    const std::string laterSheet = Sheet(4, 100);
    for (const Layout layout : kLayouts)
        for (const bool bFirst : {true, false}) {
            ZipBuilder b;
            if (!bFirst)
                b.Add(EntryOf("xl/workbook.xml", workbook, layout));
            b.Add(EntryOf(name, sheet, layout));
            if (bFirst)
                b.Add(EntryOf("xl/workbook.xml", workbook, layout));
            b.Add(EntryOf(later, laterSheet, layout));
            const std::string intact = b.Finish();
            const std::size_t nHeader = LocalHeaders(intact, 2)[bFirst ? 0 : 1];
            ASSERT_EQ(intact.compare(nHeader + 30, name.size(), name), 0);
            const std::size_t nData = 30 + name.size();
            const std::map<std::string, std::string> want = {
                {name, sheet}, {"xl/workbook.xml", workbook}, {later, laterSheet}};
            // Each field's first and second byte: the signature, version, flags, method, time, date,
            // CRC-32, sizes, the name's and extra field's lengths, and the name's start, middle and end.
            std::vector<std::size_t> places;
            for (const std::size_t nField : {0, 4, 6, 8, 10, 12, 14, 18, 22, 26, 28, 30})
                places.insert(places.end(), {nField, nField + 1});
            places.insert(places.end(), {30 + name.size() / 2, nData - 1});
            for (const std::size_t nAt : places)
                for (const std::size_t nCount : {1, 8, 11, 20}) {
                    if (nAt + nCount > nData)
                        continue;
                    const std::string what = std::string(LayoutName(layout)) + (bFirst ? ", first entry" : ", later entry") +
                                             ": " + std::to_string(nCount) + " bytes out at " + std::to_string(nAt);
                    ExpectWhole(Salvage(intact.substr(0, nHeader + nAt) + intact.substr(nHeader + nAt + nCount)), want,
                                what);
                }
        }
}

TEST(MovedEntries, ALoneCrTakenOutOfDataBeforeADescriptorIsPutBack)
{
    // A worksheet whose deflated data holds a CR LF pair, the CR taken out, with the entry's sizes in
    // its local header or in a descriptor (whose data then ends 12 bytes before the next signature).
    std::string sheet;
    std::size_t nCrAt = std::string::npos;
    for (unsigned nSeed = 1; nSeed < 400 && nCrAt == std::string::npos; ++nSeed) {
        sheet = Sheet(nSeed, 400);
        nCrAt = RawDeflate(sheet).find("\r\n");
    }
    ASSERT_NE(nCrAt, std::string::npos);
    const std::string name = "xl/worksheets/sheet1.xml";
    const std::string workbook = "<workbook/>";
    for (const Layout layout : kLayouts) {
        ZipBuilder b;
        b.Add(EntryOf("xl/workbook.xml", workbook, layout)).Add(EntryOf(name, sheet, layout));
        b.Add(EntryOf("xl/styles.xml", "<styleSheet/>", layout));
        const std::string intact = b.Finish();
        const std::size_t nCr = LocalHeaders(intact, 2)[1] + 30 + name.size() + nCrAt;
        ASSERT_EQ(intact.compare(nCr, 2, "\r\n"), 0);
        ExpectWhole(Salvage(intact.substr(0, nCr) + intact.substr(nCr + 1)),
                    {{name, sheet}, {"xl/workbook.xml", workbook}, {"xl/styles.xml", "<styleSheet/>"}},
                    LayoutName(layout));
    }
}

TEST(MovedEntries, EachEntryIsFoundAtItsOwnMovedPlace)
{
    // Many sheets, each losing bytes, so that the moves before a late entry add up far past what
    // one local header can lose: the first byte of every entry's data; two early headers losing
    // 11 bytes each with a later sheet losing its first data byte; and headers in a row losing
    // bytes of their names, the last its signature. Each sheet comes back whole. Every third entry
    // has a long extra field (as one writer pads its entries).
    constexpr int kSheets = 60;
    std::map<std::string, std::string> want;
    for (int i = 1; i <= kSheets; ++i)
        want["xl/worksheets/sheet" + std::to_string(i) + ".xml"] = Sheet(100 + i, 20);
    for (const Layout layout : kLayouts) {
        ZipBuilder b;
        int nEntry = 0;
        for (const auto& [name, text] : want) {
            ZipBuilder::Entry e = EntryOf(name, text, layout);
            if (nEntry++ % 3 == 0)
                e.extra = std::string("\xEF\xCD", 2) + std::string(1, '\xC8') + std::string(1, '\0') + std::string(200, '\0');
            b.Add(e);
        }
        const std::string intact = b.Finish();
        const std::vector<std::size_t> headers = LocalHeaders(intact, kSheets);
        ASSERT_EQ(headers.size(), std::size_t{kSheets});
        const auto dataAt = [&](std::size_t i) {
            const auto get16 = [&](std::size_t n) { return (intact[n] & 0xFF) + ((intact[n + 1] & 0xFF) << 8); };
            return headers[i] + 30 + get16(headers[i] + 26) + get16(headers[i] + 28);
        };
        // Cuts (offset, bytes), taken out from the last.
        const auto cut = [&](std::vector<std::pair<std::size_t, std::size_t>> cuts) {
            std::string damaged = intact;
            std::sort(cuts.rbegin(), cuts.rend());
            for (const auto& [nAt, nCount] : cuts)
                damaged.erase(nAt, nCount);
            return damaged;
        };
        std::vector<std::pair<std::size_t, std::size_t>> everyLead;
        for (std::size_t i = 0; i < headers.size(); ++i)
            everyLead.emplace_back(dataAt(i), 1);
        ExpectWhole(Salvage(cut(everyLead)), want, std::string(LayoutName(layout)) + ": every first data byte out");
        // The two early headers lose their CRC-32 and sizes, or the end of their name.
        for (const std::size_t nAt : {14, 30 + 10}) {
            const std::vector<std::pair<std::size_t, std::size_t>> cuts = {
                {headers[1] + nAt, 11}, {headers[2] + nAt, 11}, {dataAt(40), 1}};
            ExpectWhole(Salvage(cut(cuts)), want,
                        std::string(LayoutName(layout)) + ": two headers out at " + std::to_string(nAt) + " and a sheet's first data byte");
        }
        std::vector<std::pair<std::size_t, std::size_t>> names;
        for (std::size_t i = 10; i < 15; ++i)
            names.emplace_back(headers[i] + 35, 8);
        names.emplace_back(headers[15] + 1, 20);
        names.emplace_back(dataAt(50), 2);
        ExpectWhole(Salvage(cut(names)), want, std::string(LayoutName(layout)) + ": names and a signature out in a row");
    }
}
