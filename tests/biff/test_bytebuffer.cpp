// Bounded record readers and the BIFF8 unicode string reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "engine/biff/CByteBuffer.h"
#include "engine/biff/CDataReader.h"
#include "engine/biff/CExcelUTF16LE.h"
#include "engine/biff/CFormatingRuns.h"

namespace {

std::vector<uint8_t> Payload14()
{
    std::vector<uint8_t> v(14);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<uint8_t>(0x10 + i);
    return v;
}

} // namespace

TEST(ByteBuffer, ReadersStopAtTheEndOfTheBody)
{
    const auto bytes = Payload14();
    const CByteBuffer b(bytes.data(), 14);
    EXPECT_EQ(b.GetSize(), 16u);
    EXPECT_EQ(b.GetPayloadSize(), 14u);
    EXPECT_EQ(b.GetU16(12), 0x1D1C);
    EXPECT_EQ(b.GetU16(13), 0);
    EXPECT_EQ(b.GetU32(10), 0x1D1C1B1Au);
    EXPECT_EQ(b.GetU32(11), 0u);
    EXPECT_EQ(b.GetU8(13), 0x1D);
    EXPECT_EQ(b.GetU8(14), 0);
    EXPECT_EQ(b.GetU8(0xFFFFFFFFu), 0);
    EXPECT_EQ(b.GetU16(0xFFFFFFFFu), 0);
    EXPECT_EQ(b.GetU32(0xFFFFFFFEu), 0u);
    EXPECT_EQ(b.GetDouble(7), 0.0);
}

TEST(ByteBuffer, OneByteAndEmptyBodies)
{
    const uint8_t one = 0xAB;
    const CByteBuffer b(&one, 1);
    EXPECT_EQ(b.GetU8(0), 0xAB);
    EXPECT_EQ(b.GetU16(0), 0);
    EXPECT_EQ(b.GetU32(0), 0u);

    const CByteBuffer empty;
    EXPECT_EQ(empty.GetSize(), 0u);
    EXPECT_EQ(empty.GetData(), nullptr);
    EXPECT_EQ(empty.GetU8(0), 0);
    EXPECT_EQ(empty.GetU16(0), 0);
    EXPECT_EQ(empty.GetU32(0), 0u);
    EXPECT_EQ(empty.GetString(0, 2), L"");
}

TEST(ByteBuffer, AssignAndConstructionLeaveTwoZeroBytes)
{
    const auto bytes = Payload14();
    CByteBuffer built(bytes.data(), 5);
    CByteBuffer assigned;
    assigned.Assign(bytes.data(), 14);
    assigned.Assign(bytes.data(), 5); // shrinking must still terminate at 5
    ASSERT_EQ(built.GetSize(), 7u);
    ASSERT_EQ(assigned.GetSize(), 7u);
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(built.GetData()[i], assigned.GetData()[i]) << i;
    EXPECT_EQ(assigned.GetData()[5], 0);
    EXPECT_EQ(assigned.GetData()[6], 0);

    // Assigning from the buffer's own bytes.
    assigned.Assign(assigned.GetData() + 1, 3);
    EXPECT_EQ(assigned.GetU8(0), 0x11);
    EXPECT_EQ(assigned.GetU8(2), 0x13);
    EXPECT_EQ(assigned.GetSize(), 5u);

    // An empty payload still has the two zero bytes.
    assigned.Assign(nullptr, 0);
    EXPECT_EQ(assigned.GetSize(), 2u);
    EXPECT_EQ(assigned.GetU8(0), 0);

    const CByteBuffer copy(built);
    EXPECT_EQ(copy.GetSize(), 7u);
    EXPECT_EQ(copy.GetU32(0), built.GetU32(0));
    EXPECT_NE(copy.GetData(), built.GetData());
}

// Short bodies are kept inside the buffer, long ones in a block of their own: copies,
// moves and reassignments across that line keep every byte and the two zero bytes.
TEST(ByteBuffer, ShortAndLongBodiesSurviveCopiesMovesAndReassignment)
{
    std::vector<uint8_t> bytes(300);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    auto holds = [&](const CByteBuffer& b, uint32_t n) {
        if (b.GetSize() != n + 2 || b.GetPayloadSize() != n)
            return false;
        for (uint32_t i = 0; i < n; ++i)
            if (b.GetData()[i] != bytes[i])
                return false;
        return b.GetData()[n] == 0 && b.GetData()[n + 1] == 0;
    };
    for (uint32_t n : {0u, 1u, 21u, 22u, 23u, 24u, 200u}) {
        CByteBuffer original(bytes.data(), n);
        ASSERT_TRUE(holds(original, n)) << n;
        CByteBuffer copy(original);
        EXPECT_TRUE(holds(copy, n)) << n;
        EXPECT_NE(copy.GetData(), original.GetData());
        CByteBuffer moved(std::move(copy));
        EXPECT_TRUE(holds(moved, n)) << n;
        EXPECT_TRUE(copy.IsEmpty());
        EXPECT_EQ(copy.GetData(), nullptr);
        for (uint32_t m : {3u, 40u}) {
            CByteBuffer target(bytes.data(), m);
            target = original;
            EXPECT_TRUE(holds(target, n)) << n << " over " << m;
            CByteBuffer other(bytes.data(), m);
            other = std::move(target);
            EXPECT_TRUE(holds(other, n)) << n << " moved over " << m;
            EXPECT_TRUE(target.IsEmpty());
            // Growing and shrinking from the buffer's own bytes.
            other.Assign(other.GetData(), n);
            EXPECT_TRUE(holds(other, n)) << n;
        }
        CByteBuffer& alias = original;
        original = alias;
        EXPECT_TRUE(holds(original, n)) << n;
        original.Clear();
        EXPECT_TRUE(original.IsEmpty());
        EXPECT_EQ(original.GetU8(0), 0);
    }
    // A short body read back through a long one's block, and the other way round.
    CByteBuffer b(bytes.data(), 200);
    b.Assign(b.GetData(), 10);
    EXPECT_TRUE(holds(b, 10));
    CByteBuffer c(bytes.data(), 10);
    c.Assign(bytes.data(), 100);
    EXPECT_TRUE(holds(c, 100));
}

TEST(ByteBuffer, DoubleAndRawReads)
{
    const uint8_t d[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}; // 1.0
    const CByteBuffer b(d, 8);
    EXPECT_EQ(b.GetDouble(0), 1.0);
    EXPECT_EQ(b.GetDouble(1), 0.0);
    EXPECT_EQ(CDataReader::ReadU16(d + 6), 0x3FF0);
    EXPECT_EQ(CDataReader::ReadU32(d + 4), 0x3FF00000u);
    EXPECT_EQ(CDataReader::ReadDouble(d), 1.0);
}

TEST(ByteBuffer, GetStringAtOrPastTheEndIsEmpty)
{
    const uint8_t s[] = {3, 0, 'a', 'b', 'c'};
    const CByteBuffer b(s, sizeof s);
    EXPECT_EQ(b.GetString(0, 1), L"abc");
    EXPECT_EQ(b.GetString(5, 1), L"");  // offset equal to the payload length
    EXPECT_EQ(b.GetString(4, 1), L"");  // only a count byte left
    EXPECT_EQ(b.GetString(1000, 2), L"");
}

struct StringCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int countWidth;
    std::wstring expected;
};

// A case is shown by its name (its bytes are a vector, which gtest would print as the
// object's bytes, addresses included).
void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }

class Biff8String : public ::testing::TestWithParam<StringCase> {};

TEST_P(Biff8String, Decodes)
{
    const StringCase& c = GetParam();
    CExcelUTF16LE reader(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), c.countWidth);
    EXPECT_EQ(reader.GetString(), c.expected);
    // The same bytes through a record buffer at an offset.
    std::vector<uint8_t> body = {0xEE, 0xEE};
    body.insert(body.end(), c.bytes.begin(), c.bytes.end());
    const CByteBuffer b(body.data(), static_cast<uint32_t>(body.size()));
    EXPECT_EQ(b.GetString(2, c.countWidth), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Biff8String,
    ::testing::Values(
        StringCase{"eight_bit", {3, 0x00, 'a', 'b', 'c'}, 1, L"abc"},
        StringCase{"sixteen_bit", {3, 0x01, 'a', 0, 'b', 0, 0x3A, 0x04}, 1, L"ab\u043A"},
        StringCase{"two_byte_count", {3, 0, 0x00, 'a', 'b', 'c', 'd'}, 2, L"abc"},
        StringCase{"other_width_means_two", {2, 0, 0x00, 'a', 'b'}, 7, L"ab"},
        StringCase{"runs_and_ext_skipped",
                   {2, 0, 0x0C, 0x05, 0x00, 0x10, 0, 0, 0, 'h', 'i', 1, 2, 3, 4}, 2, L"hi"},
        StringCase{"runs_only", {2, 0, 0x08, 0x01, 0x00, 'h', 'i', 0, 0, 5, 0}, 2, L"hi"},
        StringCase{"ext_only_wide", {1, 0, 0x05, 4, 0, 0, 0, 'q', 0, 9, 9, 9, 9}, 2, L"q"},
        StringCase{"latin1_widened", {1, 0x00, 0xE9}, 1, L"\u00E9"},
        StringCase{"ends_at_zero", {4, 0x00, 'a', 'b', 0, 'c'}, 1, L"ab"},
        StringCase{"wide_ends_at_zero", {3, 0x01, 'a', 0, 0, 0, 'c', 0}, 1, L"a"},
        StringCase{"count_past_the_data",
                   {0x2C, 0x01, 0x00, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}, 2,
                   L"0123456789"},
        StringCase{"wide_count_past_the_data", {9, 0x01, 'a', 0, 'b', 0}, 1, L"ab"},
        StringCase{"surrogate_pair", {2, 0x01, 0x3D, 0xD8, 0x00, 0xDE}, 1, L"\U0001F600"},
        StringCase{"lone_surrogate", {2, 0x01, 0x3D, 0xD8, 'x', 0}, 1, L"\uFFFDx"},
        StringCase{"header_only", {5, 0x01}, 1, L""},
        StringCase{"nothing", {}, 2, L""}),
    [](const ::testing::TestParamInfo<StringCase>& info) { return std::string(info.param.name); });

TEST(Biff8String, HalfUnitAtTheEnd)
{
    // Bytes handed in directly: a unit cut in half is not a character.
    const uint8_t s[] = {9, 0x01, 'a', 0, 'b', 0, 'c'};
    EXPECT_EQ(CExcelUTF16LE(s, sizeof s, 1).GetString(), L"ab");
    // Through a record buffer the reader also gets the body's two zero bytes, which
    // complete the last unit.
    EXPECT_EQ(CByteBuffer(s, sizeof s).GetString(0, 1), L"abc");
}

TEST(Biff8String, NullBytesGiveEmptyText)
{
    CExcelUTF16LE reader(nullptr, 10, 2);
    EXPECT_EQ(reader.GetString(), L"");
}

TEST(FormatingRuns, CopiesItsFourBytes)
{
    const uint8_t run[4] = {0x05, 0x00, 0x07, 0x00};
    CFormatingRuns r(run);
    const CFormatingRuns copy(r);
    EXPECT_EQ(copy.GetCharIndex(), 5);
    EXPECT_EQ(copy.GetFontIndex(), 7);
    EXPECT_EQ(copy.m_nLength, 4u);
    EXPECT_NE(copy.GetBuffer().GetData(), r.GetBuffer().GetData());
}
