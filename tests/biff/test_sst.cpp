// The shared-string table: SST records split over CONTINUE records in every way a
// writer may split them, read through the globals loop.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "BiffBuilder.h"
#include "GlobalsFixture.h"
#include "engine/biff/CExcelContinueRecordOffsetList.h"
#include "engine/biff/CExcelSSTData.h"
#include "engine/biff/CExcelSSTDataList.h"
#include "engine/biff/CUnicode.h"

using biff::BiffBuilder;
using biff::Body;
using biff::GlobalsRun;

namespace {

std::vector<std::wstring> Strings(const CExcelWorkBook& wb)
{
    std::vector<std::wstring> out;
    for (uint32_t i = 0; i < wb.GetSSTList().GetCount(); ++i)
        out.push_back(wb.GetSharedString(i));
    return out;
}

// Globals made of a BOF, the given SST record and CONTINUE bodies, and an EOF.
BiffBuilder SstGlobals(const Body& sst, const std::vector<Body>& continues)
{
    BiffBuilder b;
    b.Bof(BiffBuilder::kGlobals).Record(BiffBuilder::kSST, sst);
    for (const Body& c : continues)
        b.Continue(c);
    b.Eof();
    return b;
}

std::string Letters(size_t n, char first = 'a')
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>('a' + (first - 'a' + i) % 26));
    return s;
}

std::u16string Wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

std::wstring W(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

}  // namespace

TEST(SharedStrings, PlainTableAndCounters)
{
    const uint32_t before = g_ProcessStatus.m_nTextCells;
    const Body sst = Body().U32(500).U32(2).Str16Count8Bit("caf\xE9").Str16CountWide(u"\u4E2D\u6587");
    GlobalsRun run(SstGlobals(sst, {}));
    EXPECT_EQ(Strings(*run.book), (std::vector<std::wstring>{L"caf\u00E9", L"\u4E2D\u6587"}));
    EXPECT_EQ(g_ProcessStatus.m_nTextCells - before, 500u);
    bool found = true;
    EXPECT_EQ(run.book->GetSharedString(2, found), L"");
    EXPECT_FALSE(found);
    const CExcelSSTData* first = run.book->GetSSTList().GetAt(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_nWide, 1);
    EXPECT_EQ(first->m_nTextLength, 8u);
}

TEST(SharedStrings, StringStartingExactlyAtAContinue)
{
    const Body sst = Body().U32(3).U32(3).Str16Count8Bit("ab").Str16Count8Bit("cde");
    GlobalsRun run(SstGlobals(sst, {Body().Str16Count8Bit("fgh").Str16CountWide(u"ij")}));
    EXPECT_EQ(Strings(*run.book), (std::vector<std::wstring>{L"ab", L"cde", L"fgh"}));
}

// 300 8-bit characters split after 100 by a CONTINUE whose option byte says 16-bit.
TEST(SharedStrings, SplitCharactersChangeWidth)
{
    const std::string text = Letters(300);
    const Body sst = Body().U32(2).U32(2).U16(300).U8(0).Chars8(text.substr(0, 100));
    const Body cont = Body().U8(0x01).Chars16(Wide(text.substr(100))).Str16Count8Bit("z");
    GlobalsRun run(SstGlobals(sst, {cont}));
    ASSERT_EQ(run.book->GetSSTList().GetCount(), 2u);
    EXPECT_EQ(run.book->GetSharedString(0), W(text));
    EXPECT_EQ(run.book->GetSharedString(1), L"z");
}

// 16-bit characters first, 8-bit after the boundary, then split again back to 16-bit.
TEST(SharedStrings, SeveralSplitsInOneString)
{
    const std::u16string text = u"\u0100\u0101\u0102abcdefg\u0103\u0104";
    const Body sst = Body().U32(2).U32(2).U16(static_cast<unsigned>(text.size())).U8(1).Chars16(text.substr(0, 3));
    const Body c1 = Body().U8(0x00).Chars8("abc");
    const Body c2 = Body().U8(0x00).Chars8("defg");
    const Body c3 = Body().U8(0x01).Chars16(text.substr(10)).Str16Count8Bit("next");
    GlobalsRun run(SstGlobals(sst, {c1, c2, c3}));
    EXPECT_EQ(Strings(*run.book),
              (std::vector<std::wstring>{L"\u0100\u0101\u0102abcdefg\u0103\u0104", L"next"}));
}

// The header fills the SST record to its end; the CONTINUE opens with the option byte.
TEST(SharedStrings, SplitRightBeforeTheFirstCharacter)
{
    const Body sst = Body().U32(2).U32(2).Str16Count8Bit("one").U16(3).U8(0);
    const Body cont = Body().U8(0x01).Chars16(u"two").Str16Count8Bit("3");
    GlobalsRun run(SstGlobals(sst, {cont}));
    EXPECT_EQ(Strings(*run.book), (std::vector<std::wstring>{L"one", L"two"}));
}

// A boundary inside the formatting runs carries no option byte: the runs keep every
// byte and every later string stays where it is.
TEST(SharedStrings, SplitInsideFormattingRuns)
{
    const Body sst = Body().U32(3).U32(3).U16(5).U8(0x08).U16(2).Chars8("Hello").U16(0).U16(5);
    const Body cont = Body().U16(3).U16(6).Str16Count8Bit("after").Str16Count8Bit("last");
    GlobalsRun run(SstGlobals(sst, {cont}));
    EXPECT_EQ(Strings(*run.book), (std::vector<std::wstring>{L"Hello", L"after", L"last"}));
    const CExcelSSTData* rich = run.book->GetSSTList().GetAt(0);
    ASSERT_NE(rich, nullptr);
    EXPECT_EQ(rich->m_nRich, 1);
    ASSERT_EQ(rich->GetRuns().GetCount(), 2u);
    EXPECT_EQ(rich->GetRuns().GetAt(0)->GetCharIndex(), 0);
    EXPECT_EQ(rich->GetRuns().GetAt(0)->GetFontIndex(), 5);
    EXPECT_EQ(rich->GetRuns().GetAt(1)->GetCharIndex(), 3);
    EXPECT_EQ(rich->GetRuns().GetAt(1)->GetFontIndex(), 6);
}

// Runs of one string, then the next string right at a CONTINUE boundary.
TEST(SharedStrings, RichStringThenStringAtBoundary)
{
    const Body sst = Body().U32(2).U32(2).U16(2).U8(0x08).U16(1).Chars8("ab").U16(1).U16(7);
    const Body cont = Body().Str16Count8Bit("cd");
    GlobalsRun run(SstGlobals(sst, {cont}));
    EXPECT_EQ(Strings(*run.book), (std::vector<std::wstring>{L"ab", L"cd"}));
    ASSERT_EQ(run.book->GetSSTList().GetAt(0)->GetRuns().GetCount(), 1u);
    EXPECT_EQ(run.book->GetSSTList().GetAt(0)->GetRuns().GetAt(0)->GetFontIndex(), 7);
}

// Extended (phonetic) data is passed over, also when a CONTINUE splits it.
TEST(SharedStrings, ExtendedDataSkippedAndSplit)
{
    const Body sst = Body().U32(3).U32(3).U16(2).U8(0x04).U32(6).Chars8("jp").U8(1).U8(2).U8(3);
    const Body cont = Body().U8(4).U8(5).U8(6).Str16Count8Bit("kk").U16(1).U8(0x0C).U16(1).U32(2).Chars8("r").U16(0)
        .U16(1).U8(9).U8(9);
    GlobalsRun run(SstGlobals(sst, {cont}));
    EXPECT_EQ(Strings(*run.book), (std::vector<std::wstring>{L"jp", L"kk", L"r"}));
    EXPECT_EQ(run.book->GetSSTList().GetAt(0)->m_nExtended, 1);
}

TEST(SharedStrings, DamagedCountsNeverReadOutsideTheRecord)
{
    // cstUnique far above the strings present.
    GlobalsRun many(SstGlobals(Body().U32(1).U32(0xFFFFFFFF).Str16Count8Bit("x").Str16Count8Bit("y"), {}));
    EXPECT_EQ(Strings(*many.book), (std::vector<std::wstring>{L"x", L"y"}));
    // A character count past the end: the characters there are not the string, which keeps
    // its place, lost (no cell takes it).
    GlobalsRun cut(SstGlobals(Body().U32(1).U32(1).U16(60000).U8(1).Chars16(u"pq"), {}));
    ASSERT_EQ(cut.book->GetSSTList().GetCount(), 1u);
    bool bFound = true;
    EXPECT_EQ(cut.book->GetSharedString(0, bFound), L"");
    EXPECT_FALSE(bFound);
    // A run count and an extended size past the end: the characters are whole.
    GlobalsRun runs(SstGlobals(Body().U32(1).U32(2).U16(1).U8(0x0C).U16(65535).U32(0xFFFFFFF0).Chars8("a").U16(0), {}));
    EXPECT_EQ(Strings(*runs.book), (std::vector<std::wstring>{L"a"}));
    // No strings at all, and a record too short for its fixed part.
    GlobalsRun none(SstGlobals(Body().U32(7).U32(0).Str16Count8Bit("ignored"), {}));
    EXPECT_EQ(none.book->GetSSTList().GetCount(), 0u);
    GlobalsRun tiny(SstGlobals(Body{1, 0, 0}, {}));
    EXPECT_EQ(tiny.book->GetSSTList().GetCount(), 0u);
}

// A 16-bit character cut in two by a boundary loses only itself.
TEST(SharedStrings, BoundaryInsideASixteenBitCharacter)
{
    const Body sst = Body().U32(2).U32(2).U16(3).U8(1).U16(u'A').U8(0x42);
    const Body cont = Body().U8(0x01).U16(u'C').Str16Count8Bit("ok");
    GlobalsRun run(SstGlobals(sst, {cont}));
    ASSERT_EQ(run.book->GetSSTList().GetCount(), 2u);
    EXPECT_EQ(run.book->GetSharedString(0), L"A\uFFFDC");
    EXPECT_EQ(run.book->GetSharedString(1), L"ok");
}

// The rewrite on its own: the option bytes inside characters go, every other byte stays,
// and the offsets it used are taken off the list.
TEST(SharedStrings, NormalizeUsesOnlyBoundariesInsideCharacters)
{
    // Merged record: header, totals, "ab" | option 01, "c" 16-bit | next string.
    std::vector<uint8_t> file = Body().U16(0x00FC).U16(0).U32(2).U32(2).U16(3).U8(0).Chars8("ab").U8(0x01).U16(u'c')
        .Str16Count8Bit("de").Get();
    CExcelContinueRecordOffsetList offsets;
    offsets.Add(17, 0x01);  // inside the first string's characters
    offsets.Add(20, 0x02);  // where the second string begins
    CUnicode unicode;
    const std::vector<uint8_t> out = unicode.NormalizeSSTBytes(file, &offsets);
    EXPECT_EQ(offsets.GetCount(), 0u);
    const std::vector<uint8_t> expected = Body().U16(0x00FC).U16(0).U32(2).U32(2).U16(3).U8(0).Chars16(u"abc")
        .U16(2).U8(0).Chars16(u"de").Get();
    EXPECT_EQ(out, expected);
    ASSERT_EQ(unicode.GetStrings().size(), 2u);
    EXPECT_EQ(unicode.GetSegments().size(), 3u);
}

// A big table over many CONTINUE records, split the way a writer splits it: a header and
// its first character never apart, characters split anywhere with an option byte.
TEST(SharedStrings, LargeTableOverManyContinues)
{
    constexpr size_t kLimit = 1000;
    std::vector<std::vector<uint8_t>> records(1);
    records[0] = Body().U32(6000).U32(3000).Get();
    auto room = [&]() { return kLimit - records.back().size(); };
    std::vector<std::wstring> expected;
    for (int i = 0; i < 3000; ++i) {
        const std::string text = Letters(1 + (i * 7) % 300, static_cast<char>('a' + i % 7));
        const bool wide = i % 3 == 0;
        const size_t width = wide ? 2 : 1;
        if (room() < 3 + width)
            records.emplace_back();
        const std::vector<uint8_t> header = Body().U16(static_cast<unsigned>(text.size())).U8(wide ? 1 : 0).Get();
        records.back().insert(records.back().end(), header.begin(), header.end());
        size_t done = 0;
        while (done < text.size()) {
            size_t n = std::min(room() / width, text.size() - done);
            if (n == 0) {
                records.emplace_back(1, static_cast<uint8_t>(wide ? 1 : 0));
                continue;
            }
            for (size_t k = 0; k < n; ++k) {
                records.back().push_back(static_cast<uint8_t>(text[done + k]));
                if (wide)
                    records.back().push_back(0);
            }
            done += n;
        }
        expected.push_back(W(text));
    }
    ASSERT_GT(records.size(), 100u);
    BiffBuilder b;
    b.Bof(BiffBuilder::kGlobals).Record(BiffBuilder::kSST, records[0]);
    for (size_t i = 1; i < records.size(); ++i)
        b.Continue(records[i]);
    b.Eof();
    GlobalsRun run(b);
    EXPECT_EQ(Strings(*run.book), expected);
}

// Damage inside the table: the strings before it keep their places, those after it are
// found again in their own places (the unique count says how many there are), and only
// the strings the damage hit are lost. Nothing is shifted.
TEST(SharedStrings, DamageInsideTheTableShiftsNoString)
{
    // 60 strings, 8- and 16-bit, over the SST record and two CONTINUE records; string k
    // begins at offset start[k] of the record body (the CONTINUE bodies follow on).
    std::vector<std::wstring> texts;
    std::vector<size_t> start;
    Body sst = Body().U32(90).U32(60);
    std::vector<Body> continues(2);
    for (int k = 0; k < 60; ++k) {
        Body& b = k < 20 ? sst : continues[k < 40 ? 0 : 1];
        const std::string text = "text " + std::to_string(k) + " " + Letters(3 + (k * 5) % 17, static_cast<char>('a' + k % 26));
        start.push_back((k < 20 ? 0 : sst.Size() + (k < 40 ? 0 : continues[0].Size())) + b.Size());
        if (k % 4 == 1) {
            b.Str16CountWide(Wide(text));
            texts.push_back(W(text));
        } else {
            b.Str16Count8Bit(text);
            texts.push_back(W(text));
        }
    }
    // Applies the damage to the bytes of the table (SST body, then the CONTINUE bodies).
    auto damaged = [&](const std::function<void(std::vector<uint8_t>&)>& damage) {
        std::vector<uint8_t> all = sst.Get();
        for (const Body& c : continues)
            all.insert(all.end(), c.Get().begin(), c.Get().end());
        damage(all);
        Body s, c0, c1;
        s.Bytes({all.begin(), all.begin() + static_cast<std::ptrdiff_t>(sst.Size())});
        const auto second = all.begin() + static_cast<std::ptrdiff_t>(sst.Size() + continues[0].Size());
        c0.Bytes({all.begin() + static_cast<std::ptrdiff_t>(sst.Size()), second});
        c1.Bytes({second, all.end()});
        return SstGlobals(s, {c0, c1});
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        int firstLost, lastLost;  // the strings the damage may cost
    };
    const Case cases[] = {
        {"zeroed block over strings 9-12",
         [&](auto& b) { std::fill(b.begin() + static_cast<std::ptrdiff_t>(start[9] + 2), b.begin() + static_cast<std::ptrdiff_t>(start[12] + 4), 0); },
         9, 12},
        {"character count of string 25 too large",
         [&](auto& b) { b[start[25]] = static_cast<uint8_t>(b[start[25]] + 9); }, 25, 27},
        {"character count of string 30 too small",
         [&](auto& b) { b[start[30]] = static_cast<uint8_t>(b[start[30]] - 2); }, 30, 31},
        // Bits no string has: the string is read as it stands, as whole strings follow it.
        {"option flags of string 44 with a bit no string has", [&](auto& b) { b[start[44] + 2] |= 0x40; }, -1, -1},
        // A NUL character (one flipped bit) costs only its own string.
        {"a character of string 50 turned NUL", [&](auto& b) { b[start[50] + 5] = 0; }, 50, 50},
        {"zeroed block from string 5 into the first CONTINUE",
         [&](auto& b) { std::fill(b.begin() + static_cast<std::ptrdiff_t>(start[5] + 1), b.begin() + static_cast<std::ptrdiff_t>(start[22]), 0); },
         5, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GlobalsRun run(damaged(c.damage));
        ASSERT_EQ(run.book->GetSSTList().GetCount(), 60u);
        int lost = 0;
        for (int k = 0; k < 60; ++k) {
            const std::wstring got = run.book->GetSharedString(static_cast<uint32_t>(k));
            if (k >= c.firstLost && k <= c.lastLost) {
                lost += got != texts[k];
                EXPECT_TRUE(got == texts[k] || got.empty() || k == c.firstLost) << k;
            } else {
                EXPECT_EQ(got, texts[k]) << k;
            }
        }
        if (c.firstLost >= 0) {
            EXPECT_GT(lost, 0);
        }
    }
}

// A table of 60 strings of one-byte characters ("<word> k" and letters), with where each
// string begins in the record's body.
struct SixtyStrings {
    std::vector<std::wstring> texts;
    std::vector<size_t> start;
    std::vector<uint8_t> bytes;
};

SixtyStrings MakeSixtyStrings(const std::string& word, int shortest, int lengthStep, int lengthSpread)
{
    SixtyStrings t;
    Body sst = Body().U32(60).U32(60);
    for (int k = 0; k < 60; ++k) {
        const std::string text = word + " " + std::to_string(k) + " " + Letters(shortest + (k * lengthStep) % lengthSpread, static_cast<char>('a' + k % 26));
        t.start.push_back(sst.Size());
        sst.Str16Count8Bit(text);
        t.texts.push_back(W(text));
    }
    t.bytes = sst.Get();
    return t;
}

// The globals with that table, and (when asked) the EXTSST record that says where every
// eighth string begins.
BiffBuilder GlobalsWithStrings(const SixtyStrings& t, bool withExtsst)
{
    BiffBuilder b;
    b.Bof(BiffBuilder::kGlobals);
    const size_t sstAt = b.Size();
    b.Record(BiffBuilder::kSST, Body().Bytes(t.bytes));
    if (withExtsst) {
        Body ext = Body().U16(8);
        for (size_t k = 0; k < 60; k += 8)
            ext.U32(static_cast<uint32_t>(sstAt + 4 + t.start[k])).U16(static_cast<unsigned>(4 + t.start[k])).U16(0);
        b.Record(0x00FF, ext);
    }
    b.Eof();
    return b;
}

// Two damaged spots: the strings after the first cannot be counted back from the table's
// end, but the EXTSST record says where every eighth string begins, and the strings walked
// from the damage on to such a place take their own places again.
TEST(SharedStrings, ExtsstPlacesTheStringsBetweenTwoDamagedSpots)
{
    SixtyStrings t = MakeSixtyStrings("entry", 2, 7, 13);
    const std::vector<std::wstring>& texts = t.texts;
    t.bytes[t.start[10]] = static_cast<uint8_t>(t.bytes[t.start[10]] + 9);  // counts too large
    t.bytes[t.start[50]] = static_cast<uint8_t>(t.bytes[t.start[50]] + 9);
    for (const bool withExtsst : {true, false}) {
        SCOPED_TRACE(withExtsst ? "with EXTSST" : "without EXTSST");
        BiffBuilder b = GlobalsWithStrings(t, withExtsst);
        GlobalsRun run(b);
        ASSERT_EQ(run.book->GetSSTList().GetCount(), 60u);
        for (uint32_t k = 0; k < 60; ++k) {
            const std::wstring got = run.book->GetSharedString(k);
            // Without the anchors, the strings between the two spots are lost, never shifted.
            const bool mayBeLost = (k >= 10 && k <= 12) || (k >= 50 && k <= 52) || (!withExtsst && k >= 10 && k <= 52);
            if (mayBeLost)
                EXPECT_TRUE(got == texts[k] || got.empty() || k == 10 || k == 50) << k;
            else
                EXPECT_EQ(got, texts[k]) << k;
        }
    }
}

// A damaged count that makes one string run exactly over the strings after it reads as a
// whole string: nothing in the bytes breaks. The EXTSST record puts a later string inside
// it; the strings it swallowed up to there are lost, and those after keep their places
// instead of moving up by the number swallowed.
TEST(SharedStrings, ExtsstPlaceInsideAStringEndsTheStringsItSwallowed)
{
    SixtyStrings t = MakeSixtyStrings("item", 3, 5, 11);
    const std::vector<std::wstring>& texts = t.texts;
    // String 10 now runs to the header of string 21.
    const size_t count = t.start[21] - (t.start[10] + 3);
    t.bytes[t.start[10]] = static_cast<uint8_t>(count & 0xFF);
    t.bytes[t.start[10] + 1] = static_cast<uint8_t>(count >> 8);
    BiffBuilder b = GlobalsWithStrings(t, true);
    GlobalsRun run(b);
    ASSERT_EQ(run.book->GetSSTList().GetCount(), 60u);
    for (uint32_t k = 0; k < 60; ++k) {
        const std::wstring got = run.book->GetSharedString(k);
        if (k >= 10 && k < 16)
            EXPECT_TRUE(got == texts[k] || got.empty() || k == 10) << k;
        else
            EXPECT_EQ(got, texts[k]) << k;
    }
}
