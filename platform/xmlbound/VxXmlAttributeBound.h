// Passes over the attributes of a start tag past a bound, before a parser sees them.
//
// An XML parser gathers all attributes of a start tag before it hands the tag on, so a tag of
// millions of attributes costs memory for each of them however few the handler reads. This
// filter sits between the text and the parser: past the first maxKept attributes of a start
// tag, each further attribute is replaced by blanks of the same length, unless its local name
// is one of the names the caller reads and that name was not met yet in this tag past the
// bound. The text keeps its length, so byte offsets into it stay those of the original. Only
// a counter and a few bytes of a name are kept per tag, nothing per attribute.
//
// Comments, CDATA sections, processing instructions and declarations pass unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class VxXmlAttributeBound {
public:
    // keptNames: local names an attribute past the bound may still have to be read (each at
    // most once per tag; at most 64 names).
    VxXmlAttributeBound(std::size_t maxKept, std::vector<std::string_view> keptNames = {});

    // The filtered text of the next piece, ready for the parser (it may hold back the last
    // few bytes of a name until the next piece tells where it ends); last: no more text comes.
    // The view stays valid until the next call.
    std::string_view Pass(std::string_view piece, bool last);

    // Attributes passed over so far.
    uint64_t PassedOver() const { return m_passedOver; }
    // Where the first attribute passed over begins (an offset into the whole text), or
    // UINT64_MAX.
    uint64_t FirstPassedOverAt() const { return m_firstAt; }

private:
    enum class State {
        Text,         // character data
        Open,         // after '<'
        Markup,       // "<!", "<?" or "</": up to its end, by kind
        Comment,      // inside "<!--"
        Cdata,        // inside "<![CDATA["
        TagName,      // a start tag's name
        InTag,        // between attributes
        Name,         // an attribute's name
        AfterName,    // after the name, before '='
        BeforeValue,  // after '=', before the quote
        Value,        // inside the quoted value
    };

    void Step(char c);
    void DecideName();
    void Emit(char c);

    std::size_t m_maxKept;
    std::vector<std::string_view> m_names;
    State m_state = State::Text;
    std::string m_out;
    std::string m_markup;       // the first bytes after "<!" (to tell a comment or CDATA)
    char m_markupKind = 0;      // '!', '?' or '/'
    unsigned m_endMatch = 0;    // how much of "-->", "]]>" or "?>" was just seen
    std::size_t m_count = 0;    // attributes of this tag so far
    uint64_t m_seenMask = 0;    // kept names met past the bound in this tag
    bool m_blanking = false;    // the attribute being read is passed over
    bool m_deciding = false;    // its name is held back until it ends
    std::string m_held;         // the name held back (at most kMaxHeld bytes)
    char m_quote = 0;
    uint64_t m_at = 0;          // offset of the next byte of the whole text
    uint64_t m_nameAt = 0;      // where the attribute being read begins
    uint64_t m_passedOver = 0;
    uint64_t m_firstAt = UINT64_MAX;
};
