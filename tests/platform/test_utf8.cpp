#include <gtest/gtest.h>

#include <string>

#include "platform/text/VxUtf8.h"

namespace {

struct ReadCase {
    const char* what;
    std::string bytes;
    std::size_t length; // 0: not well formed
    char32_t cp;
};

TEST(VxUtf8, ReadsWellFormedSequencesAndRefusesTheRest)
{
    const ReadCase cases[] = {
        {"ASCII", "A", 1, U'A'},
        {"two bytes", "\xC3\xB6", 2, U'\u00F6'},
        {"three bytes", "\xE2\x82\xAC", 3, U'\u20AC'},
        {"four bytes", "\xF0\x9F\x98\x80", 4, U'\U0001F600'},
        {"last code point", "\xF4\x8F\xBF\xBF", 4, U'\U0010FFFF'},
        {"trailing bytes ignored", "\xC3\xB6xyz", 2, U'\u00F6'},
        {"empty", "", 0, 0},
        {"stray continuation", "\x80", 0, 0},
        {"lead byte F8", "\xF8\x88\x80\x80\x80", 0, 0},
        {"cut sequence", "\xE2\x82", 0, 0},
        {"continuation missing", "\xE2(\xAC", 0, 0},
        {"overlong slash", "\xC0\xAF", 0, 0},
        {"overlong three bytes", "\xE0\x80\xAF", 0, 0},
        {"surrogate", "\xED\xA0\x80", 0, 0},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
    };
    for (const auto& c : cases) {
        char32_t cp = 0;
        EXPECT_EQ(VxReadUtf8(c.bytes, cp), c.length) << c.what;
        if (c.length) {
            EXPECT_EQ(cp, c.cp) << c.what;
        }
    }
}

TEST(VxUtf8, WideRoundTripAndReplacements)
{
    const std::wstring text = L"Gr\u00F6\u00DFe \u20AC \U0001F600 \u65E5\u672C";
    EXPECT_EQ(VxToUtf8(text), "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80 \xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(VxFromUtf8(VxToUtf8(text)), text);

    // Each byte that begins no well-formed sequence is one U+FFFD; reading goes on after it.
    EXPECT_EQ(VxFromUtf8("a\x80" "b\xE2\x82" "c\xC0\xAF"), L"a\uFFFDb\uFFFD\uFFFDc\uFFFD\uFFFD");
    // A lone surrogate or an out-of-range value in wide text is written as U+FFFD.
    std::wstring bad;
    bad += static_cast<wchar_t>(0xD800);
    bad += L'x';
    if constexpr (sizeof(wchar_t) == 4)
        bad += static_cast<wchar_t>(0x110000);
    EXPECT_EQ(VxToUtf8(bad), sizeof(wchar_t) == 4 ? "\xEF\xBF\xBDx\xEF\xBF\xBD" : "\xEF\xBF\xBDx");
}

} // namespace

namespace {

// Names as a Linux file system allows them: any bytes but "/" and NUL within a part.
TEST(VxUtf8, NameBytesComeBackWholeAndShowEscaped)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::wstring text;   // as wide text
        std::wstring shown;  // as a status line shows it
    };
    const Case cases[] = {
        {"plain", "book.xls", L"book.xls", L"book.xls"},
        {"UTF-8", "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC", L"Gr\u00F6\u00DFe \u20AC", L"Gr\u00F6\u00DFe \u20AC"},
        {"bytes not UTF-8", "bad\xFF\xFE.xls", L"bad\xDCFF\xDCFE.xls", L"bad\\xFF\\xFE.xls"},
        {"a cut sequence", "cut\xE2\x82", L"cut\xDCE2\xDC82", L"cut\\xE2\\x82"},
        {"an overlong slash", "\xC0\xAF", L"\xDCC0\xDCAF", L"\\xC0\\xAF"},
        {"an encoded surrogate", "\xED\xA0\x80", L"\xDCED\xDCA0\xDC80", L"\\xED\\xA0\\x80"},
        {"a tab, a line break, a backslash", "a\tb\nc\\d\re", L"a\tb\nc\\d\re", L"a\\tb\\nc\\\\d\\re"},
        {"other control characters", "\x01\x1B\x7F", L"\x01\x1B\x7F", L"\\x01\\x1B\\x7F"},
        {"a C1 control character", "\xC2\x9B", L"\u009B", L"\\u009B"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VxFromNameBytes(c.bytes), c.text) << c.what;
        EXPECT_EQ(VxToNameBytes(c.text), c.bytes) << c.what;
        EXPECT_EQ(VxEscapedName(c.text), c.shown) << c.what;
        EXPECT_EQ(VxPathText(std::filesystem::path(c.bytes)), c.text) << c.what;
        EXPECT_EQ(VxTextPath(c.text).native(), c.bytes) << c.what;
    }
    // Every byte, alone and after a lead byte, comes back as it was.
    for (int b = 0; b < 256; ++b) {
        for (const std::string& bytes : {std::string(1, char(b)), "\xC3" + std::string(1, char(b)),
                                         "\xF0\x9F" + std::string(1, char(b)) + "x"}) {
            EXPECT_EQ(VxToNameBytes(VxFromNameBytes(bytes)), bytes) << b;
        }
    }
    // A surrogate that stands for no byte is no name's: U+FFFD.
    EXPECT_EQ(VxToNameBytes(std::wstring(1, wchar_t(0xDC41))), "\xEF\xBF\xBD");
}

} // namespace
