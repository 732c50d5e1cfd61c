/*
 * Exercises CInflateDecoder and CDeflateRepair. CInflateDecoder is a raw deflate decoder that
 * appends to a caller's byte vector and writes kUnknownByte where a byte cannot be known. It can
 * begin at any bit, inside a block with given code tables, or from a saved state. CDeflateRepair
 * works on a damaged stream in place under a work bound. Decode drives one decoder through Start
 * and Run, optionally handing Record to Run so the states it passes are kept for later restarts.
 */
#include "PackageTestSupport.h"
#include "package_engine/salvage/CDeflateRepair.h"
#include "package_engine/salvage/CInflateDecoder.h"

using namespace vxtest;

namespace {

// A char copy of the marker, for comparing against std::string text.
constexpr char kUnknown = static_cast<char>(CInflateDecoder::kUnknownByte);

// A worksheet's text with numbers, strings and rows enough for several deflate blocks.
std::string Sheet(int nRows, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                       "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (int r = 1; r <= nRows; ++r) {
        const std::string row = std::to_string(r);
        text += "<row r=\"" + row + "\"><c r=\"A" + row + "\"><v>" + std::to_string(rng() % 100000) + "</v></c><c r=\"B" +
                row + "\" t=\"s\"><v>" + std::to_string(rng() % 50) + "</v></c><c r=\"C" + row + "\" s=\"2\"><v>" +
                std::to_string(rng() % 1000) + "." + std::to_string(rng() % 100) + "</v></c></row>";
    }
    return text + "</sheetData></worksheet>";
}

std::vector<unsigned char> Bytes(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

std::string Text(const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); }

// What one Decode call leaves behind: the text, the final status, the bit where the decoder
// stopped, and any recorded states.
struct CDecoded {
    std::string text;
    CInflateDecoder::EStatus status;
    uint64_t endBit = 0;
    std::vector<CInflateDecoder::CState> states;
};

// Run's callback: p is the states vector that Decode passes as context, and keeping at most 200000
// states bounds memory on long streams.
void Record(void* p, const CInflateDecoder::CState& s)
{
    auto* states = static_cast<std::vector<CInflateDecoder::CState>*>(p);
    if (states->size() < 200000)
        states->push_back(s);
}

CDecoded Decode(const std::string& data, bool bUnknownBefore = false, bool bRecord = false)
{
    CDecoded d;
    std::vector<unsigned char> out;
    CInflateDecoder dec(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    // Starts at bit 0 with no bytes before it. bUnknownBefore lets copies reach back before the
    // start and yield unknown bytes instead of an error, as the Error check on a plain Decode
    // below shows.
    dec.Start(0, out, 0, bUnknownBefore);
    // Record is passed only when asked for, so plain decodes run without a callback.
    d.status = dec.Run(out, UINT64_MAX, bRecord ? Record : nullptr, &d.states);
    d.text = Text(out);
    // The bit after the last one read; rounded up to whole bytes it must equal the stream's size,
    // e.g. bit 8001 gives 1001 bytes.
    d.endBit = dec.State().m_nBit;
    return d;
}

std::string FlipBit(std::string data, uint64_t nBit)
{
    // Bit n sits in byte n >> 3 at position n & 7 from the low end, which is deflate's bit order:
    // bit 20 is mask 0x10 of byte 2.
    data[static_cast<std::size_t>(nBit >> 3)] ^= static_cast<char>(1u << (nBit & 7));
    return data;
}

} // namespace

TEST(InflateDecoder, IntactStreamsDecodeAsZlibDoes)
{
    const std::string sheet = Sheet(4000, 1);
    struct Case {
        const char* what;
        std::string text;
        int level;
    } cases[] = {
        {"dynamic codes over several blocks", sheet, 6},
        {"stored blocks", sheet.substr(0, 200000), 0},
        {"fixed codes (a short text)", "<a>hello, hello, hello</a>", 6},
        {"an empty text", "", 6},
        {"long copies and every byte value", std::string(70000, 'x') + std::string("\x00\x01\xff\x80", 4) + sheet.substr(0, 5000), 9},
    };
    for (const Case& c : cases) {
        // Level 0 gives stored blocks; the other cases differ in text size and content.
        const std::string deflated = RawDeflate(c.text, c.level);
        const CDecoded d = Decode(deflated);
        EXPECT_EQ(d.status, CInflateDecoder::EStatus::StreamEnd) << c.what;
        EXPECT_TRUE(d.text == c.text) << c.what;
        // The decoder must stop within the stream's final byte, neither short of it nor past it.
        EXPECT_EQ((d.endBit + 7) / 8, deflated.size()) << c.what;
        // Cut short, the same stream reports that its data ends; no byte is made up.
        const CDecoded cut = Decode(deflated.substr(0, deflated.size() / 2));
        EXPECT_EQ(cut.status, CInflateDecoder::EStatus::InputEnd) << c.what;
        EXPECT_EQ(cut.text, c.text.substr(0, cut.text.size())) << c.what;
    }
}

TEST(InflateDecoder, CopiesOfUnknownBytesAreUnknownAndLiteralsAreKnown)
{
    // The window the stream was written against is not given: what it copies from there is
    // unknown, and so is every later copy of those bytes; literals and copies of them are known.
    const std::string window = "<c r=\"A1\" t=\"s\"><v>17</v></c>";
    const std::string text = "<c r=\"A1\" t=\"s\"><v>17</v></c>" // wholly from the window
                             "QZJXKV"                             // literals
                             "<c r=\"A1\" t=\"s\"><v>17</v></c>"  // a copy of the copy
                             "QZJXKV";                            // a copy of the literals
    // The window is given only to the compressor, so its back-references point before the
    // decoder's start.
    const std::string deflated = RawDeflate(text, 9, window);
    const CDecoded d = Decode(deflated, true);
    ASSERT_EQ(d.status, CInflateDecoder::EStatus::StreamEnd);
    ASSERT_EQ(d.text.size(), text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        EXPECT_TRUE(d.text[i] == kUnknown || d.text[i] == text[i]) << i;
    const std::size_t nTag = window.size();
    const std::string first = d.text.substr(0, nTag);
    // At most two bytes of the first tag may come out known.
    EXPECT_GE(static_cast<std::size_t>(std::count(first.begin(), first.end(), kUnknown)), nTag - 2);
    EXPECT_EQ(d.text.substr(nTag, 6), "QZJXKV");
    // The later copy repeats the first one's unknown bytes at the same places, since it copies
    // them.
    EXPECT_EQ(d.text.substr(nTag + 6, nTag), first); // unknown where the first copy was
    EXPECT_EQ(d.text.substr(2 * nTag + 6), "QZJXKV");
    // Without leave to start with an unknown window, a copy from before the start is an error.
    EXPECT_EQ(Decode(deflated, false).status, CInflateDecoder::EStatus::Error);

    // With the window given, all of it comes back; given but not trusted, it stays unknown.
    for (const bool bTrusted : {true, false}) {
        std::vector<unsigned char> out = Bytes(window);
        CInflateDecoder dec(reinterpret_cast<const unsigned char*>(deflated.data()), deflated.size());
        // The third argument counts leading bytes of out not to rely on: 0 trusts the whole
        // window, and out.size() trusts none of it, so the output then matches the unknown-window
        // decode.
        dec.Start(0, out, bTrusted ? 0 : out.size(), false);
        ASSERT_EQ(dec.Run(out, UINT64_MAX), CInflateDecoder::EStatus::StreamEnd);
        // Output comes after the window bytes already in out.
        EXPECT_EQ(Text(out).substr(window.size()), bTrusted ? text : d.text);
    }
}

TEST(InflateDecoder, StartsAgainInsideABlockWithTheUnknownWindowMarked)
{
    const std::string text = Sheet(3000, 2);
    const std::string deflated = RawDeflate(text);
    const CDecoded whole = Decode(deflated, false, true);
    ASSERT_TRUE(whole.text == text);
    ASSERT_GT(whole.states.size(), 1000u);
    const auto* p = reinterpret_cast<const unsigned char*>(deflated.data());
    // Restart points a third, a half and nine tenths of the way through the recorded states.
    for (const std::size_t k : {whole.states.size() / 3, whole.states.size() / 2, whole.states.size() * 9 / 10}) {
        const CInflateDecoder::CState& s = whole.states[k];
        // Going back to a saved state gives the same text again.
        {
            // The extra "tail" bytes past m_nOut must be cut off by Restore, as the size check
            // next shows.
            std::vector<unsigned char> out = Bytes(text.substr(0, static_cast<std::size_t>(s.m_nOut)) + "tail");
            CInflateDecoder dec(p, deflated.size());
            dec.Restore(s, out);
            ASSERT_EQ(out.size(), s.m_nOut);
            EXPECT_EQ(dec.Run(out, UINT64_MAX), CInflateDecoder::EStatus::StreamEnd);
            EXPECT_TRUE(Text(out) == text) << k;
        }
        // Starting there with nothing before: every known byte is right, copies reaching back
        // are unknown, and the literals come back.
        std::vector<unsigned char> out;
        CInflateDecoder dec(p, deflated.size());
        // A state inside a block needs its code tables and last-block flag to go on; at a block
        // boundary a plain Start at that bit is enough.
        if (s.m_bInBlock)
            dec.StartInBlock(s.m_nBit, s.m_pTables, s.m_bLastBlock, out, 0, true);
        else
            dec.Start(s.m_nBit, out, 0, true);
        EXPECT_EQ(dec.Run(out, UINT64_MAX), CInflateDecoder::EStatus::StreamEnd);
        // Unknown bytes still take their places, so the output is exactly as long as the rest of
        // the text.
        ASSERT_EQ(out.size(), text.size() - s.m_nOut) << k;
        std::size_t nKnown = 0, nWrong = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (out[i] == CInflateDecoder::kUnknownByte)
                continue;
            ++nKnown;
            // Known bytes line up with the text starting at offset m_nOut.
            nWrong += out[i] != static_cast<unsigned char>(text[static_cast<std::size_t>(s.m_nOut) + i]);
        }
        EXPECT_EQ(nWrong, 0u) << k;
        EXPECT_GT(nKnown, 0u) << k;
    }
}

TEST(InflateDecoder, GarbageNeverReadsOutsideItsData)
{
    std::mt19937 rng(4);
    int nErrors = 0;
    // 300 buffers of 1 to 3000 random bytes; odd rounds allow an unknown window, so copies
    // reaching back are not errors there.
    for (int i = 0; i < 300; ++i) {
        std::string noise(1 + rng() % 3000, '\0');
        for (char& c : noise)
            c = static_cast<char>(rng());
        const CDecoded d = Decode(noise, (i & 1) != 0);
        nErrors += d.status == CInflateDecoder::EStatus::Error;
        // Run must always come back with a final status, never one that says it is still
        // mid-decode.
        EXPECT_NE(d.status, CInflateDecoder::EStatus::Running);
    }
    // Most random input has to be rejected outright.
    EXPECT_GT(nErrors, 200);
    // A dynamic header whose code-length code is over-subscribed is no header.
    const unsigned char bad[] = {0x05, 0xE0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Only the null return is checked here.
    uint64_t nAfter = 0;
    bool bLast = false;
    EXPECT_EQ(CInflateDecoder::ReadHeader(bad, sizeof bad, 0, nAfter, bLast), nullptr);
}

TEST(DeflateRepair, FlippedBitsArePutRightAndTheTextComesBackWhole)
{
    const std::string text = Sheet(6000, 5);
    const std::string deflated = RawDeflate(text);
    const uint64_t nBits = deflated.size() * 8;
    struct Case {
        const char* what;
        std::vector<uint64_t> bits;
    } cases[] = {
        {"one bit early on", {nBits / 7}},
        {"one bit in the middle", {nBits / 2 + 3}},
        {"three bits far apart", {nBits / 5 + 1, nBits / 2 + 5, nBits * 4 / 5 + 2}},
        {"a bit of the first block's header", {20}},
    };
    for (const Case& c : cases) {
        std::string damaged = deflated;
        for (const uint64_t b : c.bits)
            damaged = FlipBit(damaged, b);
        // Each case must really break the decode first, or there would be nothing to repair.
        ASSERT_FALSE(Decode(damaged).text == text) << c.what;
        std::vector<unsigned char> data = Bytes(damaged);
        // A bound of 2^32 units of work, ample for these cases.
        uint64_t nWork = 1ull << 32;
        // Repair changes data in place; the Decode of data further down relies on that.
        const CDeflateRepair::CResult r = CDeflateRepair::Repair(data, UINT64_MAX, nWork);
        EXPECT_TRUE(r.m_bEnded) << c.what;
        EXPECT_EQ(r.m_nConsumed, deflated.size()) << c.what;
        // UINT64_MAX means no damage is left unexplained after the corrections.
        EXPECT_EQ(r.m_nFirstDamage, UINT64_MAX) << c.what;
        EXPECT_GE(r.m_nCorrected, 1) << c.what;
        // At least one correction, and no more than the number of bits flipped.
        EXPECT_LE(r.m_nCorrected, static_cast<int>(c.bits.size())) << c.what;
        ASSERT_EQ(r.m_text.size(), text.size()) << c.what;
        std::size_t nUnknown = 0, nWrong = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (r.m_text[i] == CInflateDecoder::kUnknownByte)
                ++nUnknown;
            else
                nWrong += r.m_text[i] != static_cast<unsigned char>(text[i]);
        }
        EXPECT_EQ(nWrong, 0u) << c.what;
        // m_nUnknownBytes picks the check: zero means the corrected data must decode on its own.
        if (r.m_nUnknownBytes == 0) {
            // The data now decodes whole by itself.
            EXPECT_EQ(nUnknown, 0u) << c.what;
            EXPECT_TRUE(Decode(Text(data)).text == text) << c.what;
        } else {
            // Two flips gave different values in one cell: those bytes (and later copies of them)
            // are unknown, nothing else.
            EXPECT_GE(nUnknown, r.m_nUnknownBytes) << c.what;
            // Unknown bytes stay local: fewer than 200 over the whole sheet's text.
            EXPECT_LT(nUnknown, 200u) << c.what;
        }
    }
}

TEST(DeflateRepair, WhatNoFlippedBitExplainsIsLeftAsItIs)
{
    const std::string text = Sheet(6000, 6);
    const std::string deflated = RawDeflate(text);
    // An erased stretch: the text stops before it, and every byte given is right.
    std::string erased = deflated;
    // 2048 zero bytes starting at the middle of the compressed data.
    std::fill(erased.begin() + static_cast<std::ptrdiff_t>(deflated.size() / 2),
              erased.begin() + static_cast<std::ptrdiff_t>(deflated.size() / 2 + 2048), '\0');
    std::vector<unsigned char> data = Bytes(erased);
    uint64_t nWork = 1ull << 32;
    CDeflateRepair::CResult r = CDeflateRepair::Repair(data, UINT64_MAX, nWork);
    EXPECT_FALSE(r.m_bEnded);
    EXPECT_EQ(r.m_nCorrected, 0);
    EXPECT_TRUE(Text(r.m_text) == text.substr(0, r.m_text.size()));
    // More than a third of the text is recovered before the erased stretch.
    EXPECT_GT(r.m_text.size(), text.size() / 3);
    // Nothing was flipped, so data stays byte for byte as given.
    EXPECT_TRUE(Text(data) == erased);

    // A whole stream of text that is not one document (no damage): nothing is changed.
    const std::string loose = "<c r=\"A1\"><v>1</v></c><c r=\"A2\"><v>2</v></c>";
    const std::string looseDeflated = RawDeflate(loose);
    data = Bytes(looseDeflated);
    r = CDeflateRepair::Repair(data, UINT64_MAX, nWork);
    EXPECT_TRUE(r.m_bEnded);
    EXPECT_EQ(r.m_nCorrected, 0);
    EXPECT_EQ(Text(r.m_text), loose);
    EXPECT_EQ(Text(data), looseDeflated);

    // Out of work: nothing is tried, nothing changed, and the bound says so.
    std::string flipped = FlipBit(deflated, deflated.size() * 4 + 1);
    data = Bytes(flipped);
    uint64_t nLittle = 1000;
    r = CDeflateRepair::Repair(data, UINT64_MAX, nLittle);
    EXPECT_TRUE(r.m_bOutOfWork);
    EXPECT_EQ(r.m_nCorrected, 0);
    EXPECT_TRUE(Text(data) == flipped);
}

TEST(DeflateRepair, SheetChecksFindDamageThatIsStillXml)
{
    struct Case {
        const char* what;
        std::string text;
        bool damaged;
    } cases[] = {
        {"a whole sheet", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1.5E3</v></c><c r=\"B1\" t=\"s\"><v>x</v></c></row></sheetData></worksheet>", false},
        {"a cell in another row", "<worksheet><sheetData><row r=\"3\"><c r=\"A4\"><v>1</v></c></row></sheetData></worksheet>", true},
        {"cells out of order", "<worksheet><sheetData><row r=\"3\"><c r=\"B3\"><v>1</v></c><c r=\"A3\"><v>1</v></c></row></sheetData></worksheet>", true},
        {"rows out of order", "<worksheet><sheetData><row r=\"3\"></row><row r=\"2\"></row></sheetData></worksheet>", true},
        {"a number that is none", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1x5</v></c></row></sheetData></worksheet>", true},
        {"a row inside a value", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1<row r=\"2\"/></v></c></row></sheetData></worksheet>", true},
        {"rows without numbers", "<worksheet><sheetData><row><c><v>1</v></c></row><row><c><v>2</v></c></row></sheetData></worksheet>", false},
        {"another part's cells", "<calcChain><c r=\"B2\" i=\"1\"/><c r=\"A1\"/></calcChain>", false},
    };
    // Flagged here are a cell whose reference names another row, cells or rows out of order, a
    // value that is not a number, and a row inside a value. "1.5E3" passes as a number, and a
    // t="s" cell's "x" is not checked as one. Rows and cells without r, and c elements under
    // calcChain, pass.
    for (const Case& c : cases) {
        // FirstXmlError gives an offset into the text, or UINT64_MAX when its checks find nothing.
        const uint64_t n = CDeflateRepair::FirstXmlError(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size());
        EXPECT_EQ(n != UINT64_MAX, c.damaged) << c.what;
    }
}

TEST(DeflateRepair, ErasedStretchesAndTheTextBeforeThem)
{
    struct Case {
        const char* what;
        std::string data, after;
        std::size_t from;
    };
    const std::string z24(24, '\0'), f24(24, '\xFF'), z23(23, '\0');
    const std::vector<Case> cases = {
        {"none", "abc", "", 3},
        {"zeros inside", "ab" + z24 + "cd", "", 2},
        {"all-one bytes inside", "ab" + f24, "", 2},
        {"a run one short", "ab" + z23 + "c", "", 26},
        {"zeros that go on past the end", "ab" + std::string(10, '\0'), std::string(14, '\0'), 2},
        {"past the end, one short", "ab" + std::string(10, '\0'), std::string(13, '\0') + "x", 12},
        {"other bytes after the end", "ab" + std::string(10, '\0'), std::string(20, '\xFF'), 12},
        {"nothing after the end", "ab" + std::string(10, '\0'), "", 12},
    };
    for (const Case& c : cases) {
        const auto* p = reinterpret_cast<const unsigned char*>(c.data.data());
        // ErasedFrom gives the offset where a run of 24 or more zero bytes, or of 0xFF bytes,
        // begins. A run reaching the end of data goes on counting into after, and with no such run
        // the result is data's size. Traced: 10 zeros at the end plus 14 after make 24, giving 2;
        // 10 plus 13 and then x make 23, giving 12; 23 zeros inside followed by c give 26, the
        // size.
        EXPECT_EQ(CDeflateRepair::ErasedFrom(p, c.data.size(), reinterpret_cast<const unsigned char*>(c.after.data()),
                                             c.after.size()),
                  c.from)
            << c.what;
    }
    // A stream whose end is erased: the repair gives the text decoded before the erased bytes
    // (every byte of it the original's) and says where that text ends.
    std::string text = "<worksheet><sheetData>";
    for (int r = 1; r <= 4000; ++r)
        text += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r * 31 % 977) +
                "</v></c></row>";
    text += "</sheetData></worksheet>";
    const std::string deflated = RawDeflate(text);
    std::vector<unsigned char> data(deflated.begin(), deflated.end());
    const std::size_t nErased = data.size() * 2 / 3;
    // Zeroes the last third of the compressed stream, so decoding has to stop inside it.
    std::fill(data.begin() + static_cast<std::ptrdiff_t>(nErased), data.end(), 0);
    uint64_t nWork = UINT64_MAX;
    const CDeflateRepair::CResult r = CDeflateRepair::Repair(data, UINT64_MAX, nWork);
    ASSERT_NE(r.m_nBeforeErased, UINT64_MAX);
    // m_nBeforeErased is where the returned text ends, and it must fall between half and all of
    // the original.
    EXPECT_EQ(r.m_nBeforeErased, r.m_text.size());
    EXPECT_GT(r.m_nBeforeErased, text.size() / 2);
    EXPECT_LT(r.m_nBeforeErased, text.size());
    EXPECT_EQ(std::string(r.m_text.begin(), r.m_text.end()), text.substr(0, r.m_text.size()));
    EXPECT_FALSE(r.m_bEnded);
}
