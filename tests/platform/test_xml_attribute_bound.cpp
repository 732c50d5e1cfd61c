// The filter that passes over the attributes of a start tag past a bound: the text keeps its
// length and everything but those attributes, however it is cut into pieces.
#include <gtest/gtest.h>

#include <string>

#include "platform/xmlbound/VxXmlAttributeBound.h"

namespace {

// Feeds text to one filter in pieces of piece bytes and marks the final piece as last. The "at ==
// 0" test gives empty text a single call with last set. Example: 10 bytes in pieces of 4 are
// passed at 0, 4 and 8, and at 8 the sum 8 + 4 >= 10 marks the piece as last.
std::string PassAll(const std::string& text, size_t piece, size_t maxKept, std::vector<std::string_view> names = {})
{
    VxXmlAttributeBound bound(maxKept, std::move(names));
    std::string out;
    for (size_t at = 0; at < text.size() || at == 0; at += piece) {
        const bool last = at + piece >= text.size();
        out += bound.Pass(std::string_view(text).substr(at, piece), last);
        if (last) break;
    }
    return out;
}

}  // namespace

namespace {

// text with each of the stretches blanked (the first place each stands, from the end of the
// one before).
std::string Blanked(std::string text, const std::vector<std::string>& stretches)
{
    // The search for each stretch starts past the one before, so a repeated stretch such as
    // "z=\"3\"" blanks the later occurrence and not the first one again. A stretch that is not
    // found gives a marker string that fails the comparison.
    size_t from = 0;
    for (const std::string& s : stretches) {
        const size_t at = text.find(s, from);
        if (at == std::string::npos) return "(no " + s + ")";
        text.replace(at, s.size(), std::string(s.size(), ' '));
        from = at + s.size();
    }
    return text;
}

}  // namespace

// Each case runs with a bound of two attributes per tag and the names "r" and "t" kept past it. In
// the third case "r" and "t" survive, while "q" and the prefixed "p:r" are blanked, because the
// name has to match exactly.
TEST(XmlAttributeBound, PassesOverAttributesPastTheBoundOnly)
{
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> blanked;
    };
    const Case cases[] = {
        {"within the bound", "<a x=\"1\" y='2'>t</a>", {}},
        {"past it", "<a x=\"1\" y=\"2\" z=\"3\"/>", {"z=\"3\""}},
        {"a kept name past it, once", "<c a=\"1\" b=\"2\" q=\"3\" r=\"A1\" p:r=\"B1\" t=\"s\">",
         {"q=\"3\"", "p:r=\"B1\""}},
        {"each tag counts anew", "<a x=\"1\" y=\"2\" z=\"3\"><b x=\"1\" y=\"2\"/></a>", {"z=\"3\""}},
        {"comments, CDATA, instructions and text pass",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!-- <a x=\"1\" y=\"2\" z=\"3\"> --><a><![CDATA[<b x='1' y='2' "
         "z='3'>]]> x=\"1\" y=\"2\" z=\"3\"</a>",
         {}},
        {"a value with > and blanks", "<a x=\"1\" y=\"2\" z = \"a > b\" w='c'>", {"z = \"a > b\"", "w='c'"}},
        {"a tag cut short", "<a x=\"1\" y=\"2\" z=\"3", {"z=\"3"}},
        {"a long value past it, and one kept", "<a x=\"1\" y=\"2\" z=\"" + std::string(5000, 'v') + "\" r='" +
                                                  std::string(3000, 'w') + "'>" + std::string(2000, 't') + "</a>",
         {"z=\"" + std::string(5000, 'v') + "\""}},
        {"a value past it cut by a tag", "<a x=\"1\" y=\"2\" z=\"3<b w='4' v=\"5\" u=\"6\">t</b>", {"z=\"3", "u=\"6\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string expected = Blanked(c.text, c.blanked);
        // Piece sizes of 1, 2, 3 and 7 cut names, quotes and values at every place. A piece of
        // 4096 passes most cases whole and cuts the long value in two.
        for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(4096)}) {
            const std::string out = PassAll(c.text, piece, 2, {"r", "t"});
            EXPECT_EQ(out, expected) << "pieces of " << piece;
        }
    }
    // Offsets and counts of what was passed over.
    VxXmlAttributeBound bound(1);
    const std::string text = "<a x=\"1\" y=\"2\" z=\"3\"/>";
    EXPECT_EQ(bound.Pass(text, true).size(), text.size());
    EXPECT_EQ(bound.PassedOver(), 2u);
    EXPECT_EQ(bound.FirstPassedOverAt(), text.find('y'));
}

// Each " a=\"\"" adds 5 bytes, so the first 512 of them end at 2 + 512 * 5. Everything up to there
// must be unchanged and no "a=" may stand after it. Only the kept "r" survives among the rest, and
// the output length still equals the input length.
TEST(XmlAttributeBound, MillionsOfAttributesLeaveTheBoundedFew)
{
    std::string text = "<c";
    for (int k = 0; k < 1000000; ++k) text += " a=\"\"";
    text += " r=\"C3\"/>";
    const std::string out = PassAll(text, 1 << 16, 512, {"r"});
    ASSERT_EQ(out.size(), text.size());
    EXPECT_EQ(out.substr(0, 2 + 512 * 5), text.substr(0, 2 + 512 * 5));
    EXPECT_EQ(out.find("a=", 2 + 512 * 5), std::string::npos);
    EXPECT_NE(out.find(" r=\"C3\"/>"), std::string::npos);
}
