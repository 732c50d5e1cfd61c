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
