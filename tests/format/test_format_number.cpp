// Format strings by index and display texts of numbers in their cell formats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/biff/CExcelRecordWBFORMAT.h"
#include "engine/biff/CTList.h"
#include "engine/biff/Utf16Text.h"
#include "engine/format/CFormatNumberApiFormating.h"

namespace {

// A FORMAT record body: index, 16-bit count, flags, characters.
CExcelRecordWBFORMAT* MakeFormat(uint16_t index, const std::wstring& text, bool wide = true)
{
    std::vector<uint8_t> body = {static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8)};
    const std::u16string units = WStringToUtf16(text);
    body.push_back(static_cast<uint8_t>(units.size()));
    body.push_back(static_cast<uint8_t>(units.size() >> 8));
    body.push_back(wide ? 1 : 0);
    if (wide) {
        const std::vector<uint8_t> le = WStringToUtf16Le(text);
        body.insert(body.end(), le.begin(), le.end());
    } else {
        for (wchar_t c : text)
            body.push_back(static_cast<uint8_t>(c));
    }
    return new CExcelRecordWBFORMAT(body.data(), static_cast<uint32_t>(body.size()));
}

std::wstring F(const std::wstring& format, double value)
{
    return CFormatNumberApiFormating::Format(format, value);
}

} // namespace

TEST(FormatStringByIndex, BuiltInAndWorkbookFormats)
{
    CTList<CExcelRecordWBFORMAT> formats;
    formats.Add(MakeFormat(5, L"overridden"));
    formats.Add(MakeFormat(164, L"0.000", false));
    formats.Add(MakeFormat(14, L"yyyy-mm-dd"));
    formats.Add(MakeFormat(165, L"\u20AC #,##0"));
    formats.Add(MakeFormat(164, L"second 164"));
    const CExcelRecordWBFORMAT* first = formats.GetHead();

    const std::wstring thirteen = std::wstring(L"# ??") + L"/??";
    EXPECT_EQ(CExcelRecordWBFORMAT::GetFormatStringByIndex(first, 13), thirteen);
    EXPECT_EQ(CExcelRecordWBFORMAT::GetFormatStringByIndex(first, 13).size(), 7u);
    EXPECT_EQ(CExcelRecordWBFORMAT::GetFormatStringByIndex(first, 30), L"");
    EXPECT_EQ(CExcelRecordWBFORMAT::GetFormatStringByIndex(first, 5), L"\"$\"#,##0_);(\"$\"#,##0)");
    EXPECT_EQ(CExcelRecordWBFORMAT::GetFormatStringByIndex(first, 164), L"0.000"); // first match
    EXPECT_EQ(CExcelRecordWBFORMAT::GetFormatStringByIndex(first, 165), L"\u20AC #,##0");
    EXPECT_EQ(CExcelRecordWBFORMAT::GetFormatStringByIndex(first, 14), L"yyyy-mm-dd");
    EXPECT_EQ(CExcelRecordWBFORMAT::GetFormatStringByIndex(first, 166), L"");
    // The walk starts at the record it is given.
    EXPECT_EQ(CExcelRecordWBFORMAT::GetFormatStringByIndex(formats.GetAt(2), 164), L"second 164");

    // No FORMAT records at all.
    const struct { unsigned index; const wchar_t* text; } builtIns[] = {
        {0, L"General"}, {1, L"0"}, {4, L"#,##0.00"}, {9, L"0%"}, {11, L"0.00E+00"},
        {12, L"# ?/?"}, {14, L"M/D/YYYY"}, {18, L"h:mm AM/PM"}, {22, L"M/D/YYYY h:mm"},
        {23, L""}, {36, L""}, {37, L"_(#,##0_);(#,##0)"},
        {44, L"_(\"$\"* #,##0.00_);_(\"$\"* (#,##0.00);_(\"$\"* \"-\"??_);_(@_)"},
        {46, L"[h]:mm:ss"}, {48, L"##0.0E+0"}, {49, L"@"}, {50, L""}, {164, L""}, {0xFFFF, L""},
        {0x10000, L""},
    };
    for (const auto& b : builtIns)
        EXPECT_EQ(CExcelRecordWBFORMAT::GetFormatStringByIndex(nullptr, b.index), b.text) << b.index;
}

TEST(FormatNumber, General)
{
    EXPECT_EQ(F(L"General", 123456789012.0), L"1.23457E+011");
    EXPECT_EQ(F(L"General", -123456789012.0), L"-1.23457E+011");
    EXPECT_EQ(F(L"General", 1e11), L"1E+011");
    EXPECT_EQ(F(L"General", 1e200), L"1E+200");
    EXPECT_EQ(F(L"General", 0.25), L".25");
    EXPECT_EQ(F(L"General", 3), L"3");
    EXPECT_EQ(F(L"General", 0), L"0");
    EXPECT_EQ(F(L"General", -2), L"-2");
    EXPECT_EQ(F(L"General", 1.5), L"1.5");
    EXPECT_EQ(F(L"General", 99999999999.0), L"99999999999");
    EXPECT_EQ(F(L"General", 1.0 / 3), L".333333333");
    EXPECT_EQ(F(L"[Red]General", 7), L"7");
    EXPECT_EQ(CFormatNumberApiFormating::FormatPrintfG(1.5e-20), L"1.5E-020");
    EXPECT_EQ(CFormatNumberApiFormating::FormatPrintfG(2.0), L"2");
}

// Whole numbers in General take a shortcut; below 1e11 every General text is the text of
// "#.#########", whole or not, signed or not, at the edges of the shortcut and past them.
TEST(FormatNumber, GeneralShortcutGivesTheTextOfTheFullForm)
{
    const std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 7.0, 10.0, 100.0, 1000.0, 65535.0,
                                        -65536.0, 123456789.0, 2147483648.0, -2147483649.0,
                                        4294967296.0, 99999999999.0, -99999999999.0, 1e10, 0.5,
                                        -0.5, 1.25, 99999999999.5, 1e-10, 2.0000000001,
                                        1.9999999999, 42.000000000001, -3.0000000005};
    for (const wchar_t* general : {L"General", L"[Red]General", L"General;-General"}) {
        for (double v : values)
            EXPECT_EQ(F(general, v), F(L"#.#########", v)) << v << " in " << testing::PrintToString(std::wstring(general));
    }
    EXPECT_EQ(F(L"General", -0.0), L"0");
    EXPECT_EQ(F(L"General", -2147483649.0), L"-2147483649");
}

// The General shortcut for numbers that are not whole writes "#.#########" itself: a table of
// edges (rounding at the ninth decimal, carries through nines, ties at the fifteenth digit, values
// that round to nothing, both signs) and many random values of every size below 1e11 give the
// text the format engine gives.
TEST(FormatNumber, GeneralShortcutForFractionsGivesTheEngineText)
{
    std::vector<double> values = {0.1, 0.2, 0.3, 1.0 / 3, 2.0 / 3, 0.123456789, 0.1234567894, 0.1234567895,
                                  0.1234567896, 0.9999999994, 0.9999999995, 0.9999999996, 9.9999999995,
                                  99999999999.99, 99999999999.9999, 9999999999.99999, 1e-9, 4e-10, 4.9e-10,
                                  5e-10, 5.1e-10, 6e-10, 1e-12, 1e-300, 5e-324, 0.000000001499999,
                                  1234567890.015625, 123456789.0078125, 12345678.00390625, 1.0000000005,
                                  2.5e-9, 1.5, 0.05, 0.000123, 123.456, 65535.9999999999, 0.1 + 0.2};
    const size_t fixed = values.size();
    for (size_t i = 0; i < fixed; ++i)
        values.push_back(-values[i]);
    // Random doubles of every magnitude from 2^-40 to 2^36, and numbers near a decimal edge.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 200000; ++i) {
        const double mantissa = double(next() >> 11) / double(1ull << 53);
        double v = std::ldexp(mantissa, int(next() % 77) - 40);
        if (i % 3 == 0)
            v = std::round(v * 1e9) / 1e9 + (double(int(next() % 3)) - 1) * 5e-10;
        if (i % 2)
            v = -v;
        if (v == std::trunc(v))
            continue;
        values.push_back(v);
    }
    for (double v : values) {
        std::string shortcut;
        CFormatNumberApiFormating::FormatGeneral(v, shortcut);
        const std::wstring full = F(L"#.#########", v);
        ASSERT_EQ(std::wstring(shortcut.begin(), shortcut.end()), full) << testing::PrintToString(v);
        ASSERT_EQ(F(L"General", v), full) << testing::PrintToString(v);
    }
    std::string text;
    CFormatNumberApiFormating::FormatGeneral(std::numeric_limits<double>::quiet_NaN(), text);
    EXPECT_EQ(text, "");
    CFormatNumberApiFormating::FormatGeneral(-1e-12, text);
    EXPECT_EQ(text, "-");
    CFormatNumberApiFormating::FormatGeneral(0.9999999996, text);
    EXPECT_EQ(text, "1");
    CFormatNumberApiFormating::FormatGeneral(123456789012.0, text);
    EXPECT_EQ(text, "1.23457E+011");
}

TEST(FormatNumber, CleanUpOfTheEngineText)
{
    EXPECT_EQ(F(L"#,##0.00_)", 1234.5), L"1,234.50");
    EXPECT_EQ(F(L"\"-??\"", 1), L"-");
    EXPECT_EQ(F(L"\".\"", 1), L"0");
    EXPECT_EQ(F(L"0.", 12), L"12");
    EXPECT_EQ(F(L"\"_)x_(y_-z_ \"", 1), L"xyz");
    EXPECT_EQ(F(L"", 1234.5), L"1234.5"); // no string for the index: the general form
}

TEST(FormatNumber, CurrencyBrackets)
{
    EXPECT_EQ(F(L"[$\u20AC-407]#,##0.00", 1234.5), L"\u20AC1,234.50");
    EXPECT_EQ(F(L"[$\u20AC-407] #,##0.00;[Red]-[$\u20AC-407] #,##0.00", -3), L"-\u20AC 3.00");
    EXPECT_EQ(F(L"#,##0.00 [$\u20AC-407]", 1), L"1.00 \u20AC");
    EXPECT_EQ(F(L"[$EUR]0", 2), L"EUR2");
    EXPECT_EQ(F(L"[Red]0.00", 2), L"2.00");
    EXPECT_EQ(F(L"[$-409]h:mm", 0.5), L"12:00");
    EXPECT_EQ(F(L"[Red][$\u00A3-809]0", 4), L"\u00A34"); // the engine knows the bracket too
    // Built-in currency formats 5 to 8 and accounting 41 to 44.
    EXPECT_EQ(F(L"\"$\"#,##0_);(\"$\"#,##0)", -1234.4), L"($1,234)");
    EXPECT_EQ(F(L"\"$\"#,##0.00_);[Red](\"$\"#,##0.00)", 1234.567), L"$1,234.57");
    EXPECT_EQ(F(L"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)", -1234), L"(1,234)");
    EXPECT_EQ(F(L"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)", 0), L"-");
    EXPECT_EQ(F(L"_(\"$\"* #,##0.00_);_(\"$\"* (#,##0.00);_(\"$\"* \"-\"??_);_(@_)", 1234.5),
              L"$1,234.50");
}

TEST(FormatNumber, ElapsedHoursStayElapsed)
{
    EXPECT_EQ(F(L"[h]:mm:ss", 1.5), L"36:00:00");
    EXPECT_EQ(F(L"[h]:mm:ss", 0.5), L"12:00:00");
    EXPECT_EQ(F(L"mm:ss", 0.0123), L"17:43");
    EXPECT_EQ(F(L"mm:ss.0", 0.00001234), L"00:01.1");
}

TEST(FormatNumber, Fractions)
{
    const std::wstring thirteen = std::wstring(L"# ??") + L"/??";
    const struct { const wchar_t* format; double value; const wchar_t* text; } cases[] = {
        {L"# ?/8", 2.4, L"2 3/8"},    {L"# ?/8", 2.75, L"2 6/8"},  {L"# ?/8", 0.5, L" 4/8"},
        {L"# ?/8", 2.99, L"2 8/8"},   {L"# ?/8", 2.0, L"2 "},       {L"# ?/8", 2.05, L"2 "},
        {L"# ?/8", 2.07, L"2 1/8"},   {L"# ?/8", -2.4, L"-2 3/8"},  {L"# ?/8", -0.5, L"- 4/8"},
        {L"# ?/16", 0.5, L" 8/16"},   {L"# ?/x", 1.5, L"1 "},      {L"# ?/", 1.5, L"1 1/2"},
        {L"# ?/?", 0.333333, L" 1/3"}, {L"# ?/?", 2.4, L"2 2/5"},  {L"# ?/?", 2.5, L"2 1/2"},
        {L"# ?/?", 2.96, L"3 "},       {L"# ?/?", -2.96, L"-3 "},  {L"# ?/?", 0, L"0"},
        {L"# ?/?", 0.01, L"0"},        {L"# ?/?", -0.5, L"- 1/2"}, {L"# ??" L"/??", 3.14159, L"3 14/99"},
        {L"# ??" L"/??", 2.4, L"2 2/5"},   {L"# ???" L"/???", 3.14159265, L"3 16/113"},
        {L"# ?/?", 1234567.75, L"1234567 3/4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(F(c.format, c.value), c.text) << testing::PrintToString(std::wstring(c.format)) << " " << c.value;
    EXPECT_EQ(F(thirteen, 0.3), L" 3/10");
    EXPECT_EQ(F(L"# ?/999999999999999", 0.5), L" 500000000/1000000000");
}

TEST(FormatNumber, BuiltInFormatsShowWhatASpreadsheetShows)
{
    // Checked against a spreadsheet program's formatted CSV export.
    const struct { unsigned index; double value; const wchar_t* text; } cases[] = {
        {1, 2.5, L"3"},            {2, 2.345, L"2.35"},        {3, 1234567, L"1,234,567"},
        {4, -1234.5, L"-1,234.50"}, {9, 0.125, L"13%"},        {10, 0.125, L"12.50%"},
        {11, 12345.678, L"1.23E+04"}, {12, 2.4, L"2 2/5"},     {14, 43831, L"1/1/2020"},
        {15, 43831, L"1-Jan-20"},  {16, 43831, L"1-Jan"},      {17, 43831, L"Jan-20"},
        {18, 0.75, L"6:00 PM"},    {19, 0.3, L"7:12:00 AM"},    {20, 0.5, L"12:00"},
        {21, 0.5, L"12:00:00"},    {22, 43831.75, L"1/1/2020 18:00"}, {45, 0.0123, L"17:43"},
        {46, 1.5, L"36:00:00"},    {47, 0.00001234, L"00:01.1"}, {48, 12345, L"12.3E+3"},
        {49, 5, L"5"},             {0, 0.1, L".1"},
    };
    for (const auto& c : cases) {
        const std::wstring format = CExcelRecordWBFORMAT::GetFormatStringByIndex(nullptr, c.index);
        EXPECT_EQ(F(format, c.value), c.text) << c.index;
    }
}

TEST(FormatNumber, ValuesThatCannotBeShownGiveEmptyText)
{
    EXPECT_EQ(F(L"General", std::numeric_limits<double>::quiet_NaN()), L"");
    EXPECT_EQ(F(L"General", std::numeric_limits<double>::infinity()), L"");
    EXPECT_EQ(F(L"# ?/?", std::numeric_limits<double>::infinity()), L"");
    EXPECT_EQ(F(L"0.00", -std::numeric_limits<double>::infinity()), L"");
    EXPECT_EQ(F(L"M/D/YYYY", -1), L"");
    EXPECT_EQ(F(L"M/D/YYYY", 1e7), L"");
}

TEST(FormatNumber, ObjectIsDeletedThroughItsBase)
{
    std::unique_ptr<CFormatNumberApiFormating> formatter = std::make_unique<CFormatNumberApiFormating>();
    EXPECT_EQ(formatter->Format(L"0.0", 1.25), L"1.3");
}
