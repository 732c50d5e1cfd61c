// The number-format engine on its own: a table of (value, format, text).
#include <gtest/gtest.h>

#include <cmath>
#include <cwchar>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "engine/format/CFormatNumberApiFormating.h"
#include "platform/varformat/VarFormat.h"

namespace {

struct Case {
    double value;
    const wchar_t* format;
    const wchar_t* text;
};

void Check(const Case* cases, size_t n)
{
    for (size_t k = 0; k < n; ++k) {
        const Case& c = cases[k];
        std::wstring text;
        EXPECT_TRUE(VxVarFormat(c.value, c.format, text)) << c.value << " / " << testing::PrintToString(std::wstring(c.format));
        EXPECT_EQ(text, c.text) << c.value << " / " << testing::PrintToString(std::wstring(c.format));
    }
}

} // namespace

TEST(VarFormat, DigitPlaceholdersAndRounding)
{
    const Case cases[] = {
        {0.5, L"#", L"1"},           {0.4, L"#", L""},           {0.5, L"0", L"1"},
        {1.5, L"0", L"2"},           {2.5, L"0", L"3"},           {-1.5, L"0", L"-2"},
        {12, L"00000", L"00012"},    {12, L"????", L"  12"},     {0.5, L"?.??", L" .5 "},
        {0.5, L"#.#########", L".5"}, {0, L"#.#########", L"."}, {2, L"#.#########", L"2."},
        {1.0 / 3, L"#.#########", L".333333333"}, {0.1 + 0.2, L"#.#########", L".3"},
        {2.675, L"0.00", L"2.68"},   {1.005, L"0.00", L"1.01"},  {-0.04, L"0.0", L"-0.0"},
        {1.5, L"0.0#", L"1.5"},      {1234.5678, L"0.0#", L"1234.57"},
        {0.5, L".00", L".50"},       {12.5, L".00", L"12.50"},
        {1e15, L"0", L"1000000000000000"}, {5, L"000-00-0000", L"000-00-0005"},
        {1234567, L"(###) ###-####", L"() 123-4567"},
    };
    Check(cases, std::size(cases));
}

TEST(VarFormat, ThousandsGroupingAndScaling)
{
    const Case cases[] = {
        {1234.5, L"#,##0.00", L"1,234.50"},     {-1234.5, L"#,##0.00", L"-1,234.50"},
        {123, L"#,##0", L"123"},                 {0.4, L"#,##0", L"0"},
        {123456789012345.0, L"#,##0", L"123,456,789,012,345"},
        {1234567.891, L"#,##0.0#", L"1,234,567.89"}, {12, L"0,000", L"0,012"},
        {1234567, L"#,##0,", L"1,235"},          {1234567, L"0.0,,\"M\"", L"1.2M"},
        {5, L",0", L",5"},
    };
    Check(cases, std::size(cases));
}

TEST(VarFormat, PercentAndScientific)
{
    const Case cases[] = {
        {0.125, L"0%", L"13%"},            {0.125, L"0.00%", L"12.50%"},
        {-0.125, L"0.0%", L"-12.5%"},      {1.5, L"0%%", L"15000%%"},
        {12345.678, L"0.00E+00", L"1.23E+04"}, {0.00012345, L"0.00E+00", L"1.23E-04"},
        {0.000001, L"0.00E-00", L"1.00E-06"}, {12345, L"0.00E-00", L"1.23E04"},
        {99999, L"0.00E+00", L"1.00E+05"},  {9.96, L"0.0E+0", L"1.0E+1"},
        {0, L"0.00E+00", L"0.00E+00"},      {-12345, L"0.00E+00", L"-1.23E+04"},
        {12345, L"##0.0E+0", L"12.3E+3"},   {1234567, L"##0.0E+0", L"1.2E+6"},
        {0.0012345, L"##0.0E+0", L"1.2E-3"}, {123456, L"##0.0E+0", L"123.5E+3"},
        {1.5e300, L"0.0e+000", L"1.5e+300"},
    };
    Check(cases, std::size(cases));
}

TEST(VarFormat, LiteralsQuotesAndBackslashes)
{
    const Case cases[] = {
        {100, L"\"Total: \"0", L"Total: 100"},  {5, L"\\D0", L"D5"},
        {5, L"0 \"a;b\"", L"5 a;b"},            {5, L"$0", L"$5"},
        {-5, L"$0", L"-$5"},                    {5, L"(0)", L"(5)"},
        {5, L"0\"unterminated", L"5unterminated"},
        {1234, L"_(* #,##0_)", L"1,234"},        // padding and fill have no text
        {1234.5, L"[$\u20AC-407]#,##0.00", L"\u20AC1,234.50"},
        {1234.5, L"[$-409]#,##0.00", L"1,234.50"}, {5, L"[Red]0", L"5"},
        {5, L"[Color12]0", L"5"},               {5, L"@", L"5"},
        {0.25, L"General", L"0.25"},            {-3, L"\"x\"General", L"-x3"},
    };
    Check(cases, std::size(cases));
}

TEST(VarFormat, Sections)
{
    const Case cases[] = {
        {5, L"0;-0;\"zero\"", L"5"},        {0, L"0;-0;\"zero\"", L"zero"},
        {-5, L"0;-0;\"zero\"", L"-5"},      {-5, L"0;(0)", L"(5)"},
        {0, L"0;(0)", L"0"},                {-5, L"0;", L""},
        {-1234.5, L"\"$\"#,##0.00_);[Red](\"$\"#,##0.00)", L"($1,234.50)"},
        {1234.5, L"\"$\"#,##0.00_);[Red](\"$\"#,##0.00)", L"$1,234.50"},
        {0, L"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)", L"-"},
        {-7, L"0;0;0;@", L"7"},             {5, L"0;0;0;@;extra", L"5"},
        {150, L"[>100]\"big\";[<=100]\"small\"", L"big"},
        {50, L"[>100]\"big\";[<=100]\"small\"", L"small"},
        {50, L"[>100]\"big\";0.0", L"50.0"}, {-50, L"[>100]\"big\";0.0", L"-50.0"},
    };
    Check(cases, std::size(cases));
}

TEST(VarFormat, Dates)
{
    const Case cases[] = {
        {43831, L"M/D/YYYY", L"1/1/2020"},          {43831.75, L"M/D/YYYY h:mm", L"1/1/2020 18:00"},
        {43831, L"D-MMM-YY", L"1-Jan-20"},          {43831, L"D-MMM", L"1-Jan"},
        {43831, L"MMM-YY", L"Jan-20"},              {43831, L"dd/mm/yyyy", L"01/01/2020"},
        {43831, L"mmmmm", L"J"},                    {43831, L"ddd", L"Wed"},
        {43831, L"dddd, mmmm d, yyyy", L"Wednesday, January 1, 2020"},
        {45351, L"yyyy-mm-dd", L"2024-02-29"},
        // The 1900 system's first days, as spreadsheet programs show them: 1900 counts as a
        // leap year, so serial 60 is 1900-02-29 and the true dates start at 61.
        {0, L"yyyy-mm-dd", L"1900-01-00"},          {0.5, L"m/d/yyyy h:mm", L"1/0/1900 12:00"},
        {1, L"yyyy-mm-dd", L"1900-01-01"},          {1, L"dddd", L"Sunday"},
        {59, L"yyyy-mm-dd", L"1900-02-28"},         {60, L"yyyy-mm-dd", L"1900-02-29"},
        {60.25, L"dddd d mmmm yyyy hh:mm", L"Wednesday 29 February 1900 06:00"},
        {61, L"yyyy-mm-dd", L"1900-03-01"},         {61, L"ddd", L"Thu"},
        {59.99999999, L"yyyy-mm-dd", L"1900-02-29"},
        {2958465.5, L"yyyy-mm-dd hh:mm", L"9999-12-31 12:00"},
        {36526, L"y", L"00"},                       {44000, L"mmmm", L"June"},
        {44000, L"d \"of\" mmm", L"18 of Jun"},
    };
    Check(cases, std::size(cases));
}

// A workbook of the 1904 date system counts days from 1904-01-01: the date codes move by
// 1,462 days, times of day and elapsed times stay as they are.
TEST(VarFormat, DatesOfThe1904System)
{
    struct Case {
        double value;
        const wchar_t* format;
        const wchar_t* text1900;
        const wchar_t* text1904;
    };
    const Case cases[] = {
        {0, L"yyyy-mm-dd", L"1900-01-00", L"1904-01-01"},
        {1, L"yyyy-mm-dd", L"1900-01-01", L"1904-01-02"},
        {60, L"yyyy-mm-dd", L"1900-02-29", L"1904-03-01"},
        {61, L"dddd yyyy-mm-dd", L"Thursday 1900-03-01", L"Wednesday 1904-03-02"},
        {38062, L"yyyy-mm-dd", L"2004-03-16", L"2008-03-17"},
        {38062, L"dddd d mmmm yyyy", L"Tuesday 16 March 2004", L"Monday 17 March 2008"},
        {43889.5625, L"yyyy-mm-dd hh:mm", L"2020-02-28 13:30", L"2024-02-29 13:30"},
        {0.75, L"h:mm AM/PM", L"6:00 PM", L"6:00 PM"},
        {1.5, L"[h]:mm", L"36:00", L"36:00"},
        {38062, L"0.00", L"38062.00", L"38062.00"},
        {38062, L"General", L"38062", L"38062"},
        // The last day each system can show.
        {2958465, L"yyyy-mm-dd", L"9999-12-31", L""},
        {2957003, L"yyyy-mm-dd", L"9995-12-30", L"9999-12-31"},
        {-1, L"yyyy-mm-dd", L"", L""},
    };
    for (const Case& c : cases) {
        std::wstring text;
        VxVarFormat(c.value, c.format, text, false);
        EXPECT_EQ(text, c.text1900) << c.value << " " << std::string(c.format, c.format + wcslen(c.format));
        VxVarFormat(c.value, c.format, text, true);
        EXPECT_EQ(text, c.text1904) << c.value << " " << std::string(c.format, c.format + wcslen(c.format));
        EXPECT_EQ(CFormatNumberApiFormating::Format(c.format, c.value, true), c.text1904);
    }
}

TEST(VarFormat, Times)
{
    const Case cases[] = {
        {0.75, L"h:mm AM/PM", L"6:00 PM"},      {0.3, L"h:mm:ss AM/PM", L"7:12:00 AM"},
        {0, L"h:mm AM/PM", L"12:00 AM"},        {0.5, L"h:mm AM/PM", L"12:00 PM"},
        {0.75, L"h:mm am/pm", L"6:00 pm"},      {0.25, L"h A/P", L"6 A"},
        {0.5, L"h:mm", L"12:00"},               {0.5, L"HH:MM", L"12:00"},
        {0.0123, L"mm:ss", L"17:43"},           {0.999999, L"h:mm:ss", L"0:00:00"},
        {0.5000116, L"hh:mm:ss.000", L"12:00:01.002"}, {0.00001234, L"mm:ss.0", L"00:01.1"},
        {1.5, L"[h]:mm:ss", L"36:00:00"},       {2, L"[h]:mm", L"48:00"},
        {0.02, L"[mm]:ss", L"28:48"},           {0.000694444, L"[s]", L"60"},
        {0.0416666666, L"h \"h\" m \"min\"", L"1 h 0 min"},
        {43831.5, L"m/d/yy h:mm", L"1/1/20 12:00"}, {0.5, L"m", L"1"}, // month of day 0, 1900-01-00
    };
    Check(cases, std::size(cases));
}

TEST(VarFormat, FailuresGiveEmptyText)
{
    const struct { double value; const wchar_t* format; } cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), L"0"},
        {std::numeric_limits<double>::infinity(), L"0.00"},
        {-std::numeric_limits<double>::infinity(), L""},
        {-1, L"yyyy-mm-dd"},
        {-0.5, L"h:mm"},
        {2958466, L"yyyy-mm-dd"},
        {3000000, L"d"},
        {1e300, L"yyyy"},
        {5, L"[>10]0;[<0]0"},
    };
    for (const auto& c : cases) {
        std::wstring text = L"junk";
        EXPECT_FALSE(VxVarFormat(c.value, c.format, text)) << c.value;
        EXPECT_EQ(text, L"");
        EXPECT_EQ(VxVarFormat(c.value, c.format), L"");
    }
    // A negative date in a negative section is shown from its absolute value.
    EXPECT_EQ(VxVarFormat(-43831, L"0;yyyy"), L"2020");
}

TEST(VarFormat, GeneralForm)
{
    const Case cases[] = {
        {0, L"", L"0"},                 {1234.5, L"", L"1234.5"},
        {-0.25, L"", L"-0.25"},         {1.0 / 3, L"", L"0.333333333333333"},
        {1e15, L"", L"1E+15"},          {123456789012345.0, L"", L"123456789012345"},
        {1.5e-10, L"", L"1.5E-10"},     {0.00001, L"", L"0.00001"},
        {-2.5e100, L"", L"-2.5E+100"},
    };
    Check(cases, std::size(cases));
    EXPECT_EQ(VxFormatGeneral(std::nan("")), L"");
}

TEST(VarFormat, DamagedFormatsDoNotFail)
{
    // Formats as a damaged file may carry them: every one gives some text.
    const wchar_t* formats[] = {L"[", L"]", L"\\", L"_", L"*", L"\"", L"[$", L";;;;;;",
                                L"E+", L"0E+", L"0.0.0", L",,,", L"[h", L"[>]0", L"AM/PM",
                                L"A/", L"yyyyyyyyyy", L"[hhhhhhhhhhhh]", L"0000000000000000000000000"};
    for (const wchar_t* f : formats) {
        for (double v : {0.0, 1.5, -2.25, 12345678.9, 1e-7}) {
            std::wstring text;
            VxVarFormat(v, f, text); // must not crash; the result is not pinned down
        }
    }
    EXPECT_EQ(VxVarFormat(5, L"0000000000000000000000000"), L"0000000000000000000000005");
}

// Each thread keeps the formats it has parsed: texts from a parsed format that is reused,
// and from one parsed again after the store was dropped, are those of a first use.
TEST(VarFormat, ReusedFormatsGiveTheTextsOfAFirstUse)
{
    const std::vector<std::wstring> formats = {
        L"", L"0", L"0.00", L"#,##0", L"#,##0.00;[Red]-#,##0.00", L"0%", L"0.00E+00", L"##0.0E+0",
        L"#.#########", L"# ?/?", L"\"Total \"0.0", L"[>100]\"big\";[<-100]\"small\";0.0",
        L"0.00;-0.00;\"zero\";@", L"yyyy-mm-dd", L"d mmm yy h:mm AM/PM", L"[h]:mm:ss.00",
        L"#,##0,,\"M\"", L"$#,##0_);($#,##0)", L"??.??", L"General", L"0;;", L"[$EUR-407] #,##0.00"};
    const std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.5, 2.5, -2.5, 12345.678, -0.004,
                                        1e-7, 123456789012.0, 1e15, -1e20, 45000.75, 0.999999,
                                        100.0, -100.0, 101.0, 3e300, 1.0 / 3.0};
    // First uses: each value formatted in a thread of its own, where every format is new.
    std::vector<std::vector<std::wstring>> first(values.size());
    std::vector<std::thread> threads;
    for (size_t v = 0; v < values.size(); ++v) {
        threads.emplace_back([&, v] {
            for (const std::wstring& f : formats)
                first[v].push_back(VxVarFormat(values[v], f));
        });
    }
    for (std::thread& t : threads)
        t.join();
    auto check = [&](const char* when) {
        for (size_t v = 0; v < values.size(); ++v) {
            for (size_t f = 0; f < formats.size(); ++f)
                EXPECT_EQ(VxVarFormat(values[v], formats[f]), first[v][f])
                    << when << ": " << values[v] << " in " << std::string(formats[f].begin(), formats[f].end());
        }
    };
    check("reused");
    check("reused again");
    // More distinct formats than the store keeps: it is dropped and the formats parsed again.
    for (int k = 0; k < 600; ++k)
        VxVarFormat(1.5, L"0." + std::wstring(size_t(k % 20) + 1, L'0') + L"\"" + std::to_wstring(k) + L"\"");
    check("after the store was dropped");
}
