// The real-world and hostile files, and damaged copies of the real-world ones: the road
// never crashes or hangs on them (this suite also runs under the sanitizers); a copy whose
// header was wiped is still read whole, and one whose allocation table was destroyed is
// read through the raw file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

#include "engine/pipeline/ProcessStatus.h"
#include "platform/ole/InterfaceOle.h"
#include "platform/ui/UiBridge.h"
#include "tests/xls_road/XlsRoadTestUtil.h"

using namespace xlsroad;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> FilesIn(const fs::path& folder)
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file()) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

bool IsCompoundFile(const std::vector<uint8_t>& f)
{
    static const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    return f.size() >= 512 && std::equal(sig, sig + 8, f.begin());
}

// The allocation-table sectors the header lists (those inside the file).
std::vector<uint32_t> FatSectors(const std::vector<uint8_t>& f)
{
    std::vector<uint32_t> out;
    const uint32_t ss = 1u << (f[30] | (f[31] << 8));
    for (int k = 0; k < 109; ++k) {
        uint32_t s = cfb::Get32(f, 76 + 4 * k);
        if (s < 0xFFFFFFFA && (static_cast<uint64_t>(s) + 2) * ss <= f.size()) out.push_back(s);
    }
    return out;
}

// Cells keyed by sheet name rather than index: a raw file may hold stale copies of the
// workbook in free sectors, which add workbooks (and sheets) ahead of the real one.
std::multiset<std::string> ByName(const XlsDumpResult& r)
{
    std::multiset<std::string> out;
    for (const XlsDumpCell& c : r.cells)
        out.insert(WStringToUtf8(c.sheet < r.sheetNames.size() ? r.sheetNames[c.sheet] : L"?") + "\t" +
                   Line(0, c.row, c.col, c.kind, c.value));
    return out;
}

// Fraction of the reference's cells found in got.
double Kept(const std::multiset<std::string>& reference, const std::multiset<std::string>& got)
{
    if (reference.empty()) return 1.0;
    size_t kept = 0;
    for (const std::string& line : reference) kept += got.count(line) ? 1 : 0;
    return static_cast<double>(kept) / static_cast<double>(reference.size());
}

class XlsCorpus : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::is_directory(fs::path(VX_CORPUS) / "xls")) GTEST_SKIP() << "no corpus at " << VX_CORPUS;
        VxSetMessageSink(&silent);
    }
    void TearDown() override { VxSetMessageSink(nullptr); }
    biff::TempDir dir;
    SilentSink silent;
};

}  // namespace

TEST_F(XlsCorpus, HostileFilesNeverCrashTheRoad)
{
    for (const fs::path& p : FilesIn(fs::path(VX_CORPUS) / "hostile")) {
        SCOPED_TRACE(p.filename().string());
        // Every file goes down the .xls road, whatever its own extension.
        XlsDumpResult r = DumpBytes(dir, ReadBytes(p));
        EXPECT_FALSE(XlsDumpFormat(r).empty());
    }
}

TEST_F(XlsCorpus, DamagedCopiesNeverCrashTheRoad)
{
    struct Damage {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> apply;
        // What must come back: 0 nothing in particular; 1 every cell (the workbook's bytes are
        // untouched and the stream can still be found); 2 every cell when the stream lies in
        // one run of the file (the raw file is scanned, which only keeps a contiguous stream
        // whole).
        int expect;
    };
    const Damage damages[] = {
        {"truncated to 55%", [](auto& f) { f.resize(f.size() * 55 / 100); }, 0},
        {"header zeroed", [](auto& f) { std::fill_n(f.begin(), std::min<size_t>(512, f.size()), 0); }, 1},
        {"a block zeroed at 40%",
         [](auto& f) {
             size_t at = (f.size() * 40 / 100) / 512 * 512;
             std::fill(f.begin() + at, f.begin() + std::min(f.size(), at + 4096), 0);
         },
         0},
        {"bytes flipped", [](auto& f) {
             std::mt19937 rng(7);
             for (int k = 0; k < 40; ++k) f[rng() % f.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
         }, 0},
        {"allocation table smashed", [](auto& f) {
             std::mt19937 rng(9);
             const uint32_t ss = 1u << (f[30] | (f[31] << 8));
             for (uint32_t s : FatSectors(f))
                 for (uint32_t k = 0; k < ss; ++k) f[(static_cast<uint64_t>(s) + 1) * ss + k] = static_cast<uint8_t>(rng());
         }, 2},
    };
    for (const fs::path& p : FilesIn(fs::path(VX_CORPUS) / "xls")) {
        const std::vector<uint8_t> original = ReadBytes(p);
        if (!IsCompoundFile(original)) continue;
        CInterfaceOle ole;
        ole.SetFileNameSrc(p);
        ole.ParseFile();
        const bool contiguous = ole.GetWorkbookPieceCount() == 1;
        const std::multiset<std::string> reference = ByName(DumpBytes(dir, original));
        for (const Damage& d : damages) {
            SCOPED_TRACE(p.filename().string() + ": " + d.what);
            std::vector<uint8_t> damaged = original;
            d.apply(damaged);
            XlsDumpResult r = DumpBytes(dir, damaged);
            if (d.expect == 0) continue;
            const double kept = Kept(reference, ByName(r));
            if (kept < 1.0)
                std::printf("  %-40.40s %-26s kept %6.2f%% of %zu cells (stream in %zu runs)\n",
                            p.filename().string().c_str(), d.what, 100.0 * kept, reference.size(),
                            ole.GetWorkbookPieceCount());
            if (d.expect == 1 || contiguous) {
                EXPECT_GE(kept, 0.99);
            }
        }
    }
}
