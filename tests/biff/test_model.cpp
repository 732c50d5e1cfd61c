// The list template, the workbook model, shared strings and cell ranges.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/biff/CExcelCelRange6.h"
#include "engine/biff/CExcelCelRange8.h"
#include "engine/biff/CExcelSSTData.h"
#include "engine/biff/CExcelSSTDataList.h"
#include "engine/biff/CExcelWorkBook.h"
#include "engine/biff/CExcelWorkSheet.h"
#include "engine/biff/CExcelWorkSheetList.h"
#include "engine/biff/CTList.h"
#include "engine/biff/Utf16Text.h"

namespace {

int g_nAlive = 0;

struct CountedNodeBase {
    CountedNodeBase() { ++g_nAlive; }
    virtual ~CountedNodeBase() { --g_nAlive; }
};

struct CountedNode : CountedNodeBase {
    explicit CountedNode(int v) : value(v) {}
    int value;
    CountedNode* next = nullptr;
};

// Deleted through the base's virtual destructor: the derived part must be freed too.
struct DerivedNode : CountedNode {
    explicit DerivedNode(int v) : CountedNode(v), payload(100, v) {}
    std::vector<int> payload;
};

CExcelSSTData MakeString(const std::wstring& text, const CTList<CFormatingRuns>* runs = nullptr)
{
    const std::vector<uint8_t> bytes = WStringToUtf16Le(text);
    return CExcelSSTData(0, static_cast<uint32_t>(bytes.size()), bytes.data(), 1, 0,
                         runs != nullptr && runs->GetCount() ? 1 : 0, runs);
}

} // namespace

TEST(TList, AppendLookupAndRemoveTail)
{
    g_nAlive = 0;
    {
        CTList<CountedNode> list;
        EXPECT_EQ(list.GetAt(0), nullptr);
        EXPECT_EQ(list.RemoveTail(), nullptr);
        for (int i = 0; i < 5; ++i)
            list.Add(i % 2 ? new DerivedNode(i) : new CountedNode(i));
        EXPECT_EQ(list.Add(nullptr), nullptr);
        EXPECT_EQ(list.GetCount(), 5u);
        EXPECT_EQ(list.GetHead()->value, 0);
        EXPECT_EQ(list.GetTail()->value, 4);
        EXPECT_EQ(list.GetAt(3)->value, 3);
        EXPECT_EQ(list.GetAt(5), nullptr);

        int expected = 0;
        for (CountedNode* p : list)
            EXPECT_EQ(p->value, expected++);
        EXPECT_EQ(expected, 5);

        CountedNode* tail = list.RemoveTail();
        ASSERT_NE(tail, nullptr);
        EXPECT_EQ(tail->value, 4);
        EXPECT_EQ(tail->next, nullptr);
        EXPECT_EQ(list.GetTail()->value, 3);
        EXPECT_EQ(list.GetTail()->next, nullptr);
        EXPECT_EQ(list.GetCount(), 4u);
        delete tail;

        // A node carrying a stale link is appended cleanly.
        auto* stale = new CountedNode(9);
        stale->next = list.GetHead();
        list.Add(stale);
        EXPECT_EQ(list.GetTail()->next, nullptr);
        EXPECT_EQ(list.GetAt(4)->value, 9);
        EXPECT_EQ(g_nAlive, 5);
    }
    EXPECT_EQ(g_nAlive, 0);
}

TEST(TList, DestroysLongListsWithoutRecursion)
{
    g_nAlive = 0;
    {
        CTList<CountedNode> list;
        for (int i = 0; i < 1000000; ++i)
            list.Add(new CountedNode(i));
        EXPECT_EQ(list.GetAt(999999)->value, 999999);
    }
    EXPECT_EQ(g_nAlive, 0);
}

TEST(TList, RemoveAllEmptiesAndAllowsReuse)
{
    g_nAlive = 0;
    CTList<CountedNode> list;
    list.Add(new CountedNode(1));
    list.RemoveAll();
    EXPECT_EQ(g_nAlive, 0);
    EXPECT_EQ(list.GetHead(), nullptr);
    EXPECT_EQ(list.GetCount(), 0u);
    list.Add(new CountedNode(2));
    EXPECT_EQ(list.GetHead(), list.GetTail());
}

TEST(SharedStringStore, LookupByPosition)
{
    CExcelWorkBook book;
    book.GetSSTList().Add(MakeString(L"first"));
    book.GetSSTList().Add(MakeString(L"second \U0001F600"));
    bool found = false;
    EXPECT_EQ(book.GetSharedString(1, found), L"second \U0001F600");
    EXPECT_TRUE(found);
    EXPECT_EQ(book.GetSharedString(0), L"first");
    found = true;
    EXPECT_EQ(book.GetSharedString(2, found), L""); // index equal to the count
    EXPECT_FALSE(found);
    found = true;
    EXPECT_EQ(book.GetSharedString(0xFFFFFFFFu, found), L"");
    EXPECT_FALSE(found);
    EXPECT_EQ(book.GetSSTList().GetCount(), 2u);
    EXPECT_EQ(book.GetSSTList().GetHead()->next, book.GetSSTList().GetTail());
}

TEST(SharedStringStore, ConstructionAndCopy)
{
    CTList<CFormatingRuns> runs;
    const uint8_t r1[4] = {1, 0, 5, 0};
    const uint8_t r2[4] = {3, 0, 6, 0};
    runs.Add(new CFormatingRuns(r1));
    runs.Add(new CFormatingRuns(r2));

    // Odd length: the last byte is dropped, the text ends with a zero unit.
    const uint8_t chars[] = {'a', 0, 'b', 0, 0, 0, 'c', 0, 'z'};
    CExcelSSTData s(40, sizeof chars, chars, 1, 1, 1, &runs);
    EXPECT_EQ(s.GetText(), L"ab");
    EXPECT_EQ(s.GetUnits().size(), 5u);
    EXPECT_EQ(s.GetUnits().back(), 0);
    EXPECT_EQ(s.m_nTextLength, 9u);
    EXPECT_EQ(s.m_nEndPosition, 40u);
    ASSERT_EQ(s.GetRuns().GetCount(), 2u);
    EXPECT_EQ(s.GetRuns().GetAt(1)->GetFontIndex(), 6);
    EXPECT_NE(s.GetRuns().GetHead(), runs.GetHead()); // copied, not shared

    const CExcelSSTData copy(s);
    EXPECT_EQ(copy.GetText(), L"ab");
    EXPECT_EQ(copy.GetUnits().size(), 3u); // up to the zero unit
    EXPECT_EQ(copy.m_nRich, 1);
    EXPECT_EQ(copy.m_nExtended, 1);
    EXPECT_EQ(copy.m_nWide, 1);
    EXPECT_EQ(copy.m_nTextLength, 9u);
    EXPECT_EQ(copy.GetRuns().GetCount(), 2u);

    const CExcelSSTData empty(0, 0, nullptr, 1, 0, 0, nullptr);
    EXPECT_EQ(empty.GetText(), L"");
    const CExcelSSTData lone(0, 2, reinterpret_cast<const uint8_t*>("\x00\xDC"), 1, 0, 0, nullptr);
    EXPECT_EQ(lone.GetText(), L"\uFFFD");
}

TEST(Sheets, NamesAndCopies)
{
    CExcelWorkSheetList list;
    CExcelWorkSheet named;
    named.SetName(L"Data");
    named.m_nStreamStart = 100;
    named.m_nStreamEnd = 200;
    CExcelWorkSheet unnamed;
    EXPECT_EQ(unnamed.GetName(), L"unnamed");
    EXPECT_EQ(unnamed.GetRawName(), L"");

    CExcelWorkSheet* copy = list.AddCopy(&named);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, &named);
    EXPECT_EQ(copy->GetName(), L"Data");
    EXPECT_EQ(copy->m_nStreamStart, 100u);
    EXPECT_EQ(copy->m_nStreamEnd, 200u);
    EXPECT_EQ(copy->next, nullptr);
    list.AddCopy(&unnamed);
    EXPECT_EQ(list.AddCopy(nullptr), nullptr);

    EXPECT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.GetNameAt(0), L"Data");
    EXPECT_EQ(list.GetNameAt(1), L"unnamed");
    EXPECT_EQ(list.GetAt(1)->GetRawName(), L"unnamed"); // the copy stores the name as shown
    EXPECT_EQ(list.GetNameAt(2), L"");                   // past the end: empty, not "unnamed"
    EXPECT_EQ(list.GetNameAt(70000), L"");
    EXPECT_EQ(list.GetHead()->next, list.GetTail());
}

TEST(WorkBook, OwnsItsSheetsAndStrings)
{
    // Under the sanitizer build a leak here fails the run.
    auto* book = new CExcelWorkBook();
    EXPECT_EQ(book->m_nStreamStart, 0u);
    EXPECT_EQ(book->m_nStreamEnd, 0u);
    EXPECT_EQ(book->GetXFList().GetCount(), 0u);
    EXPECT_EQ(book->GetFormatList().GetHead(), nullptr);
    for (int i = 0; i < 3; ++i) {
        CExcelWorkSheet tmp;
        tmp.SetName(L"S" + std::to_wstring(i));
        book->GetWorkSheetList().AddCopy(&tmp);
        book->GetSSTList().Add(MakeString(L"t"));
    }
    book->GetWorkSheetList().Add(new CExcelWorkSheet());
    EXPECT_EQ(book->GetWorkSheetList().GetCount(), 4u);
    EXPECT_EQ(book->GetWorkSheetList().GetAt(3)->GetFormulaList().GetCount(), 0u);
    delete book;

    CTList<CExcelWorkBook> books;
    books.Add(new CExcelWorkBook());
    books.Add(new CExcelWorkBook());
    EXPECT_EQ(books.GetHead()->next, books.GetTail());
}

struct RangeCase {
    std::vector<uint8_t> bytes;
    bool eight;
    unsigned firstRow, lastRow, firstCol, lastCol;
    const wchar_t* text;
};

TEST(CellRange, FieldsAndText)
{
    const RangeCase cases[] = {
        {{0x01, 0x00, 0x03, 0x00, 0x02, 0x00, 0x1B, 0x00}, true, 1, 3, 2, 27, L"C2:AB4"},
        {{0x00, 0x00, 0x04, 0x00, 0x01, 0x03}, false, 0, 4, 1, 3, L"B1:D5"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xFF, 0x7F}, true, 65535, 65535, 255, 255,
         L"IV65536:IV65536"},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0xFF}, false, 0, 0, 0, 255, L"A1:IV1"},
    };
    for (const RangeCase& c : cases) {
        CExcelCelRange6 r6;
        CExcelCelRange8 r8;
        CExcelCelRange& r = c.eight ? static_cast<CExcelCelRange&>(r8) : r6;
        EXPECT_FALSE(r.IsValid());
        r.SetData(c.bytes.data());
        EXPECT_TRUE(r.IsValid());
        EXPECT_EQ(r.GetFirstRow(), c.firstRow);
        EXPECT_EQ(r.GetLastRow(), c.lastRow);
        EXPECT_EQ(r.GetFirstColumn(), c.firstCol);
        EXPECT_EQ(r.GetLastColumn(), c.lastCol);
        EXPECT_EQ(r.GetText(), c.text);
    }
}

TEST(CellRange, NoDataOrShortDataReadsAsZeros)
{
    CExcelCelRange8 r;
    EXPECT_EQ(r.GetFirstRow(), 0u);
    EXPECT_EQ(r.GetLastColumn(), 0u);
    EXPECT_EQ(r.GetText(), L"A1:A1");

    // A whole TABLE body handed over as a buffer: the range is its first 6 bytes.
    const uint8_t table[16] = {0x02, 0x00, 0x05, 0x00, 0x01, 0x02, 0x0C, 0, 4, 0, 27, 0, 0, 0, 0, 0};
    CExcelCelRange6 r6;
    r6.SetData(CByteBuffer(table, 16));
    EXPECT_EQ(r6.GetText(), L"B3:C6");
    // A 3-byte buffer: only the first row is inside it.
    r6.SetData(CByteBuffer(table, 3));
    EXPECT_TRUE(r6.IsValid());
    EXPECT_EQ(r6.GetFirstRow(), 2u);
    EXPECT_EQ(r6.GetLastRow(), 0u);
    EXPECT_EQ(r6.GetLastColumn(), 0u);
    r6.SetData(static_cast<const uint8_t*>(nullptr));
    EXPECT_FALSE(r6.IsValid());
}

TEST(Utf16Text, RoundTripsAndRepairs)
{
    const std::wstring text = L"A\u00E9\u20AC\U0001F600\U0010FFFF";
    const std::vector<uint8_t> le = WStringToUtf16Le(text);
    ASSERT_EQ(le.size(), 2u * 7);
    EXPECT_EQ(le[4], 0xAC);
    EXPECT_EQ(le[5], 0x20);
    EXPECT_EQ(Utf16LeToWString(le.data(), le.size() / 2), text);
    EXPECT_EQ(Utf16ToWString(WStringToUtf16(text)), text);
    EXPECT_EQ(Utf8ToWString(WStringToUtf8(text)), text);
    EXPECT_EQ(WStringToUtf8(L"\u00E9"), "\xC3\xA9");

    // Lone and reversed surrogates; zero units kept or ending the text.
    const uint8_t bad[] = {0x00, 0xDC, 0x3D, 0xD8, 'x', 0, 0, 0, 'y', 0, 0x3D, 0xD8};
    EXPECT_EQ(Utf16LeToWString(bad, 6), std::wstring(L"\uFFFD\uFFFDx\0y\uFFFD", 6));
    EXPECT_EQ(Utf16LeToWStringUntilZero(bad, 6), L"\uFFFD\uFFFDx");
    // Native units: a pair is one character; a high surrogate cut off by the zero is not
    // paired with what follows the zero.
    const uint16_t units[] = {'a', 0xD83D, 0xDE00, 0xD83D, 0, 0xDE00, 'z'};
    EXPECT_EQ(Utf16ToWStringUntilZero(units, 7), L"a\U0001F600\uFFFD");
    EXPECT_EQ(Utf16ToWStringUntilZero(units, 2), L"a\uFFFD");
    EXPECT_EQ(Utf16ToWStringUntilZero(nullptr, 3), L"");
    // Characters that UTF-16 cannot carry become U+FFFD when encoded.
    std::wstring odd;
    odd.push_back(static_cast<wchar_t>(0xD800));
    odd.push_back(static_cast<wchar_t>(0x110000));
    EXPECT_EQ(Utf16ToWString(WStringToUtf16(odd)), L"\uFFFD\uFFFD");
    EXPECT_EQ(Utf8ToWString("a\xFF" "b\xE2\x82"), L"a\uFFFDb\uFFFD");
}
