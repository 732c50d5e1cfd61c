// Which BOFs the raw scan found may start a substream: those the stream's record chain
// reaches, and those it cannot vouch for; not those inside a record body it walks over.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/biff/BofCandidateFilter.h"
#include "tests/biff/BiffBuilder.h"

using biff::BiffBuilder;
using biff::Body;

namespace {

std::vector<uint8_t> BofBytes()
{
    BiffBuilder b;
    b.Bof(BiffBuilder::kWorksheet);
    return b.Bytes();
}

std::vector<uint32_t> Kept(const std::vector<uint8_t>& f, const std::vector<uint32_t>& candidates)
{
    return BofCandidateFilter::Keep(candidates, f.size(), [&](uint64_t at, uint8_t* p, size_t n) {
        const size_t k = at < f.size() ? std::min<size_t>(n, f.size() - static_cast<size_t>(at)) : 0;
        std::copy_n(f.begin() + static_cast<std::ptrdiff_t>(at), k, p);
        return k;
    });
}

}  // namespace

TEST(BofCandidateFilter, BofsInsideRecordBodiesTheChainWalksOverStartNothing)
{
    struct Case {
        const char* what;
        bool inLabel;        // the BOF bytes inside a LABEL's text, else a real BOF after it
        bool garbageAfter;   // bytes that read as no record right after the LABEL
        bool kept;
    } cases[] = {
        {"a real BOF the chain reaches", false, false, true},
        {"a BOF inside a LABEL's text, records after it", true, false, false},
        {"a BOF inside a LABEL whose next bytes read as no record", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BiffBuilder b;
        b.Bof(BiffBuilder::kGlobals).Eof();
        const uint32_t sheet = b.Size();
        b.Bof(BiffBuilder::kWorksheet).Number(0, 0, 15, 1.5);
        uint32_t candidate = 0;
        if (c.inLabel) {
            candidate = b.Size() + 4 + 9;
            b.Record(0x0204, Body().U16(1).U16(0).U16(15).U16(20).U8(0).Bytes(BofBytes()));
        } else {
            b.Record(0x0204, Body().U16(1).U16(0).U16(15).U16(3).U8(0).Chars8("abc"));
        }
        if (c.garbageAfter) b.Fill(6, 0xEE);
        if (!c.inLabel) {
            candidate = b.Size();
            b.Raw(BofBytes());
        }
        b.Number(2, 0, 15, 2.5).Eof().PadForScan();
        const std::vector<uint32_t> kept = Kept(b.Bytes(), {0, sheet, candidate});
        const std::vector<uint32_t> want = c.kept ? std::vector<uint32_t>{0, sheet, candidate} : std::vector<uint32_t>{0, sheet};
        EXPECT_EQ(kept, want);
    }
}

TEST(BofCandidateFilter, ChainThatMeetsARecordItDoesNotKnowStartsAgainAtTheNextBof)
{
    // An unknown record after the globals' BOF: the chain vouches for nothing after it, so a
    // BOF inside a later LABEL is kept (as before), and so is the sheet's own.
    BiffBuilder b;
    b.Bof(BiffBuilder::kGlobals).Record(0x7FFF, {1, 2, 3});
    const uint32_t inLabel = b.Size() + 4 + 9;
    b.Record(0x0204, Body().U16(1).U16(0).U16(15).U16(20).U8(0).Bytes(BofBytes()));
    b.Eof();
    const uint32_t sheet = b.Size();
    b.Bof(BiffBuilder::kWorksheet).Eof().PadForScan();
    EXPECT_EQ(Kept(b.Bytes(), {0, inLabel, sheet}), (std::vector<uint32_t>{0, inLabel, sheet}));
    // A BOF that overlaps a header the chain reads is not dropped either.
    BiffBuilder o;
    o.Bof(BiffBuilder::kGlobals).Eof();
    const uint32_t overlap = o.Size() + 2;
    o.Number(0, 0, 15, 1).Eof().PadForScan();
    EXPECT_EQ(Kept(o.Bytes(), {0, overlap}), (std::vector<uint32_t>{0, overlap}));
}
