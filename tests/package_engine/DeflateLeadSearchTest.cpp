#include "PackageTestSupport.h"
#include "package_engine/salvage/CDeflateLeadSearch.h"
#include "tests/package_engine/RawDeflate.h"

#include <random>

using namespace vxtest;

namespace {

std::string Sheet(int nRows, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::string text = "<worksheet><sheetData>";
    for (int r = 1; r <= nRows; ++r)
        text += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
                std::to_string(rng() % 100000000) + "</v></c></row>";
    return text + "</sheetData></worksheet>";
}

// The text a raw stream inflates to, or "(error)".
std::string Inflate(const std::string& data)
{
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    std::string out(1 << 16, '\0'), text;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    int nRet = Z_OK;
    while (nRet == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        nRet = inflate(&z, Z_NO_FLUSH);
        text.append(out.data(), out.size() - z.avail_out);
        if (nRet == Z_OK && z.avail_in == 0 && z.avail_out != 0)
            break;
    }
    inflateEnd(&z);
    return nRet == Z_STREAM_END ? text : "(error)";
}

} // namespace

TEST(DeflateLeadSearch, LostFirstBytesComeBackAsTheRecordGivesThem)
{
    // Streams of a short part (fixed codes), a part of one dynamic block (its last), and a sheet of
    // many blocks, at three levels, each with its first 1-4 bytes lost (a fixed block's only as far
    // as its symbols can be tried). The bytes put back make the stream inflate to the text itself.
    struct Case {
        const char* what;
        std::string text;
        unsigned nMaxLost;
    } cases[] = {
        {"a short part", "<c r=\"A1\"><v>12</v></c>", 2},
        {"one block", Sheet(150, 1), 4},
        {"many blocks", Sheet(6000, 2), 4},
    };
    for (const Case& c : cases) {
        for (const int nLevel : {1, 6, 9}) {
            const std::string data = RawDeflate(c.text, nLevel);
            for (unsigned nLost = 1; nLost <= c.nMaxLost; ++nLost) {
                const std::string rest = data.substr(nLost);
                uint64_t nWork = uint64_t{1} << 26;
                const CDeflateLeadSearch::CResult r = CDeflateLeadSearch::Search(
                    reinterpret_cast<const unsigned char*>(rest.data()), rest.size(), nLost, c.text.size(), Crc(c.text),
                    nWork);
                ASSERT_TRUE(r.m_bFound) << c.what << ", level " << nLevel << ", " << nLost << " lost";
                ASSERT_EQ(r.m_lead.size(), nLost);
                EXPECT_TRUE(Inflate(std::string(r.m_lead.begin(), r.m_lead.end()) + rest) == c.text)
                    << c.what << ", level " << nLevel << ", " << nLost << " lost";
            }
        }
    }
}

TEST(DeflateLeadSearch, NoBytesAreGivenThatDoNotMatchTheRecord)
{
    // The record's CRC-32 or size is not the stream's: the search finds nothing. A bound too small
    // for the search stops it, and says so.
    const std::string text = Sheet(3000, 3);
    const std::string data = RawDeflate(text);
    const std::string rest = data.substr(3);
    const auto* p = reinterpret_cast<const unsigned char*>(rest.data());
    uint64_t nWork = uint64_t{1} << 26;
    EXPECT_FALSE(CDeflateLeadSearch::Search(p, rest.size(), 3, text.size(), Crc(text) ^ 1, nWork).m_bFound);
    EXPECT_FALSE(CDeflateLeadSearch::Search(p, rest.size(), 3, text.size() + 1, Crc(text), nWork).m_bFound);
    // Bytes that lie after the lost ones are not lost ones.
    EXPECT_FALSE(CDeflateLeadSearch::Search(p + 1, rest.size() - 1, 3, text.size(), Crc(text), nWork).m_bFound);
    uint64_t nSmall = 1000;
    const CDeflateLeadSearch::CResult r = CDeflateLeadSearch::Search(p, rest.size(), 3, text.size(), Crc(text), nSmall);
    EXPECT_FALSE(r.m_bFound);
    EXPECT_TRUE(r.m_bOutOfWork);
    EXPECT_EQ(nSmall, 0u);
}
