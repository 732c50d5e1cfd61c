// A bounded streaming parse of one XML part of a package, over expat.
//
// The handler sees elements by local name (any namespace prefix stripped) and their
// attributes by local name too, so both the transitional and the strict vocabularies read
// alike. Bounds: element depth (a part nested deeper ends there), attribute count (past
// kXmlMaxAttributes in one start tag only the attributes the package reader reads are handed
// on, the rest passed over before expat gathers them), no document type declarations and so
// no entity definitions of any kind (a package never needs them).
//
// A part that is not well formed stops the parse at the fault. With resync tags the parse
// then looks for the next start tag of one of those names after the fault and goes on from
// there, inside a stand-in root element, so that whatever follows a damaged stretch is still
// read; the handler hears of each break through OnBreak.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class XmlPartHandler {
public:
    struct Attribute {
        std::string_view name;   // local name
        std::string_view value;  // UTF-8, entities resolved
        bool prefixed = false;   // the name carried a namespace prefix
    };

    virtual ~XmlPartHandler() = default;
    virtual void OnStart(std::string_view name, const std::vector<Attribute>& attributes) = 0;
    virtual void OnEnd(std::string_view name) = 0;
    // Character data, in pieces; only delivered while WantsText() is true.
    virtual void OnText(std::string_view text) {}
    virtual bool WantsText() const { return false; }
    // The parse broke off at a fault and will go on at the next resync point (if any).
    virtual void OnBreak() {}
    // After a break: the text passed over, from the start of the tag the fault lies in (or the
    // fault) to where the parse goes on, or to the end where it does not.
    virtual void OnSkipped(std::string_view skipped) {}
};

struct XmlPartResult {
    bool wellFormed = true;  // no fault anywhere
    unsigned breaks = 0;     // faults met
    std::string firstError;  // description of the first fault
    bool depthBound = false;            // a parse stopped at elements nested deeper than kXmlMaxDepth
    uint64_t attributesPassedOver = 0;  // attributes past kXmlMaxAttributes in a tag, left out
};

inline constexpr unsigned kXmlMaxDepth = 256;
inline constexpr unsigned kXmlMaxAttributes = 512;

// Parses data with handler. Without resync tags (or with resync false) the parse ends at
// the first fault.
XmlPartResult ParseXmlPart(std::string_view data, XmlPartHandler& handler,
                           const std::vector<std::string_view>& resyncTags = {}, bool resync = false);

// The same parse fed piece by piece while the part is still being read, for the load that
// stops at the first fault (no resync). The handler runs on a thread of its own beside the
// parse and hears the events in order; it is not to be touched elsewhere until Finish has
// returned (Finish passes on whatever the handler threw).
class XmlPartStream {
public:
    explicit XmlPartStream(XmlPartHandler& handler);
    ~XmlPartStream();
    XmlPartStream(const XmlPartStream&) = delete;
    XmlPartStream& operator=(const XmlPartStream&) = delete;

    // Parses the next piece of the part; false once a fault has ended the parse.
    bool Feed(std::string_view piece);
    // The part is complete (or no more of it comes): ends the parse and tells how it went.
    XmlPartResult Finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The value of the attribute with that local name, or empty text.
std::string_view XmlAttribute(const std::vector<XmlPartHandler::Attribute>& attributes, std::string_view name,
                              bool* found = nullptr);

// UTF-8 (as expat delivers it) to a wide string; broken sequences become U+FFFD.
std::wstring XmlUtf8ToWide(std::string_view text);
