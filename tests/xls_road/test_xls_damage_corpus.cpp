// Damaged copies of every BIFF8 workbook of the corpus, made the ordinary ways: the share of
// the intact file's cells that comes back, per kind of damage. The shares are reported; the
// test fails only below floors well under what the road recovers today (and on a crash).
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/pipeline/ProcessStatus.h"
#include "platform/ui/UiBridge.h"
#include "tests/biff/BiffBuilder.h"
#include "tools/xlsdamage/XlsDamage.h"

namespace {

class SilentSink : public IVxMessageSink {
public:
    VxAnswer Show(const std::wstring&, const std::wstring&, VxButtons) override { return VxAnswer::Ok; }
};

// The pooled share below which a kind of damage fails the test.
double Floor(XlsDamageKind kind)
{
    switch (kind) {
    case XlsDamageKind::Truncate50: return 0.35;
    case XlsDamageKind::Truncate85: return 0.75;
    case XlsDamageKind::ZeroBlock: return 0.75;
    case XlsDamageKind::FatSmashed: return 0.95;
    case XlsDamageKind::HeaderZeroed: return 0.99;
    case XlsDamageKind::FlippedBits: return 0.75;
    case XlsDamageKind::CrBeforeLf: return 0.95;
    case XlsDamageKind::CrOutOfCrLf: return 0.90;
    case XlsDamageKind::Inserted: return 0.95;
    case XlsDamageKind::Removed: return 0.93;
    case XlsDamageKind::Intact: return 1.0;
    }
    return 0;
}

}  // namespace

TEST(XlsDamageCorpus, SharesOfCellsRecoveredPerKindOfDamage)
{
    const std::filesystem::path folder = std::filesystem::path(VX_CORPUS) / "xls";
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no corpus at " << VX_CORPUS;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer build reads every third workbook once per kind: the paths are the same.
    std::vector<std::filesystem::path> some;
    for (size_t i = 0; i < files.size(); i += 3) some.push_back(files[i]);
    files.swap(some);
    const uint32_t seeds = 1;
    const bool checkFloors = false;  // the floors hold for the whole corpus
#else
    const uint32_t seeds = 3;
    const bool checkFloors = true;
#endif

    SilentSink silent;
    VxSetMessageSink(&silent);
    g_bParseCancelRequested = false;
    biff::TempDir work;
    XlsDamageOptions options;
    options.seeds = seeds;
    options.workFolder = work.Path();
    const std::vector<XlsDamageRow> rows = XlsDamageSweep(files, options);
    VxSetMessageSink(nullptr);

    const std::string table = XlsDamageTable(rows);
    std::printf("%s", table.c_str());
    RecordProperty("shares", table);
    for (const XlsDamageRow& row : rows) {
        SCOPED_TRACE(XlsDamageName(row.kind));
        EXPECT_GT(row.copies, 0u);
        if (checkFloors) {
            EXPECT_GE(row.Pooled(), Floor(row.kind));
        }
    }
}
