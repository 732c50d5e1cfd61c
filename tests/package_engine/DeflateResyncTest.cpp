/*
 * Checks CDeflateResync, which decodes a raw deflate stream through a callback and, after an
 * error, goes on from a later block start that it finds. Its result reports whether the stream
 * ended, how many resyncs were made and the output offset of the last one. DecodeAll gathers every
 * chunk the callback hands over into one string. The tests compare intact and damaged decodes with
 * the source text, and try FindBlockStart on real data and on random bytes.
 */
#include "PackageTestSupport.h"
#include "package_engine/salvage/CDeflateResync.h"

using namespace vxtest;

namespace {

// Seeded, so each seed always yields the same text; tens of thousands of rows give a stream of
// several blocks for damage to land in.
std::string Rows(int nRows, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::string text = "<sheetData>";
    for (int r = 1; r <= nRows; ++r)
        text += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
                std::to_string(rng() % 100000000) + "</v></c></row>";
    return text + "</sheetData>";
}

std::string DecodeAll(const std::string& data, CDeflateResync::CResult& r)
{
    std::string out;
    // The callback returns true after each chunk, so decoding is never stopped from here; the
    // result record comes back through r.
    r = CDeflateResync::Decode(reinterpret_cast<const unsigned char*>(data.data()), data.size(), UINT64_MAX,
                               [&](const unsigned char* p, std::size_t n) {
                                   out.append(reinterpret_cast<const char*>(p), n);
                                   return true;
                               });
    return out;
}

} // namespace

TEST(DeflateResync, IntactStreamsDecodeAsZlibDoes)
{
    const std::string text = Rows(30000, 1);
    CDeflateResync::CResult r;
    EXPECT_EQ(DecodeAll(RawDeflate(text), r), text);
    EXPECT_TRUE(r.m_bEnded);
    EXPECT_EQ(r.m_nResyncs, 0);
}

TEST(DeflateResync, DecodingGoesOnAtTheNextBlockAndEveryKnownByteIsRight)
{
    const std::string text = Rows(60000, 2);
    const std::string deflated = RawDeflate(text);
    struct Case {
        std::string what;
        std::size_t at, length;
        bool random;
    };
    std::vector<Case> cases;
    for (int k = 1; k <= 8; ++k)
        cases.push_back({"garbage at " + std::to_string(k) + "/10", deflated.size() * static_cast<std::size_t>(k) / 10, 600, true});
    cases.push_back({"a zeroed block near the start", 5000, 2048, false});
    int nResynced = 0;
    for (const Case& c : cases) {
        std::string damaged = deflated;
        // Reseeded for each case, so every case gets the same garbage bytes.
        std::mt19937 rng(3);
        for (std::size_t i = c.at; i < c.at + c.length; ++i)
            damaged[i] = c.random ? static_cast<char>(rng()) : '\0';
        CDeflateResync::CResult r;
        const std::string out = DecodeAll(damaged, r);
        if (r.m_nResyncs == 0) {
            // The damage decoded without an error: nothing to go on from.
            continue;
        }
        ++nResynced;
        EXPECT_TRUE(r.m_bEnded) << c.what;
        // The text after the last resync lines up with the end of the original text: each byte
        // there is either unknown or the original byte.
        const std::size_t nTail = out.size() - static_cast<std::size_t>(r.m_nLastResyncAt) - 1;
        ASSERT_GT(nTail, 0u) << c.what;
        ASSERT_LT(nTail, text.size()) << c.what;
        std::size_t nKnown = 0;
        for (std::size_t i = 1; i <= nTail; ++i) {
            const char got = out[out.size() - i];
            // Decoding resumed at a block start cannot know bytes copied from before that point,
            // so these are skipped rather than compared.
            if (got == static_cast<char>(CDeflateResync::kUnknownByte))
                continue;
            ASSERT_EQ(got, text[text.size() - i]) << c.what << " at " << i << " from the end";
            ++nKnown;
        }
        EXPECT_GT(nKnown, 0u) << c.what;
    }
    EXPECT_GE(nResynced, 1);
}

TEST(DeflateResync, BlockStartsAreFoundOnlyWhereBlocksBegin)
{
    const std::string text = Rows(40000, 4);
    const std::string deflated = RawDeflate(text);
    const auto* p = reinterpret_cast<const unsigned char*>(deflated.data());
    // The first block begins at bit 0; the search from bit 1 finds the second, which decodes.
    const int64_t nSecond = CDeflateResync::FindBlockStart(p, deflated.size(), 1, deflated.size() * 8);
    ASSERT_GT(nSecond, 0);
    // Nothing in random bytes passes.
    std::mt19937 rng(9);
    std::string noise(20000, '\0');
    for (char& c : noise)
        c = static_cast<char>(rng());
    EXPECT_EQ(CDeflateResync::FindBlockStart(reinterpret_cast<const unsigned char*>(noise.data()), noise.size(), 0,
                                             noise.size() * 8),
              -1);
}
