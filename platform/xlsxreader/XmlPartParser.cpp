#include "platform/xlsxreader/XmlPartParser.h"

#include "platform/system/VxSystem.h"
#include "platform/xmlbound/VxCellPlaceAfterFault.h"
#include "platform/xmlbound/VxXmlAttributeBound.h"
#include "platform/xmlbound/VxXmlParser.h"

#include <expat.h>

#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

namespace {

constexpr std::string_view kResyncRoot = "<vx-resync>";
// The text goes to the parser in slices of this size at most, and after a fault from a slice of
// the small size up.
constexpr size_t kXmlSlice = size_t(1) << 18;
constexpr size_t kXmlFirstSliceAfterFault = 64;

// The attributes the package reader reads, by local name: past kXmlMaxAttributes in one start
// tag these are still handed on (each once), every other is passed over.
VxXmlAttributeBound AttributeBound()
{
    return VxXmlAttributeBound(kXmlMaxAttributes,
                               {"r", "t", "s", "ref", "si", "id", "Id", "Type", "Target", "TargetMode", "name",
                                "val", "rgb", "theme", "tint", "indexed", "auto", "ht", "min", "max", "width",
                                "style", "numFmtId", "formatCode", "fontId", "fillId", "borderId", "patternType",
                                "customFormat", "diagonalUp", "diagonalDown", "activeTab", "date1904"});
}

std::string_view LocalName(const char* name, bool* prefixed = nullptr)
{
    std::string_view n(name);
    size_t colon = n.rfind(':');
    if (prefixed) {
        *prefixed = colon != std::string_view::npos;
    }
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// The events of a parse handed from the parsing thread to a second one that runs the
// handler, in order, a batch at a time; the handler hears exactly what it would hear on the
// parsing thread (character data is sent whole and offered to the handler while it wants it).
class EventRelay {
public:
    explicit EventRelay(XmlPartHandler& handler) : m_handler(handler)
    {
        NextBatch();
        m_thread = std::thread([this] { Run(); });
    }

    ~EventRelay()
    {
        try {
            Close();
        } catch (...) {
        }
    }

    EventRelay(const EventRelay&) = delete;
    EventRelay& operator=(const EventRelay&) = delete;

    void Start(std::string_view name, const std::vector<XmlPartHandler::Attribute>& attributes)
    {
        std::string& b = *m_batch;
        b += 'S';
        PutText(b, name);
        PutSize(b, attributes.size());
        for (const auto& a : attributes) {
            b += a.prefixed ? '1' : '0';
            PutText(b, a.name);
            PutText(b, a.value);
        }
        Sent();
    }

    void End(std::string_view name)
    {
        std::string& b = *m_batch;
        b += 'E';
        PutText(b, name);
        Sent();
    }

    void Text(std::string_view text)
    {
        std::string& b = *m_batch;
        b += 'T';
        PutText(b, text);
        Sent();
    }

    // The handler failed (threw); nothing more is worth parsing.
    bool Failed() { return m_relay.Error() != nullptr; }

    // Hands over what is left, waits until the handler has heard everything, and passes on
    // what the handler threw.
    void Close()
    {
        if (!m_thread.joinable()) {
            return;
        }
        if (!m_batch->empty()) {
            m_relay.Put(std::move(m_batch));
        }
        m_relay.Close();
        m_thread.join();
        if (std::exception_ptr error = m_relay.Error()) {
            std::rethrow_exception(error);
        }
    }

private:
    static constexpr size_t kBatchBytes = size_t(1) << 18;
    static constexpr size_t kBatches = 6;

    static void PutSize(std::string& b, size_t n) { b.append(reinterpret_cast<const char*>(&n), sizeof n); }

    static void PutText(std::string& b, std::string_view t)
    {
        PutSize(b, t.size());
        b.append(t);
    }

    static size_t GetSize(const char*& p)
    {
        size_t n;
        std::memcpy(&n, p, sizeof n);
        p += sizeof n;
        return n;
    }

    static std::string_view GetText(const char*& p)
    {
        size_t n = GetSize(p);
        std::string_view t(p, n);
        p += n;
        return t;
    }

    void Sent()
    {
        if (m_batch->size() < kBatchBytes) {
            return;
        }
        m_relay.Put(std::move(m_batch));
        NextBatch();
    }

    // A fixed set of batches goes round, each sized once: fresh memory is costly to touch.
    void NextBatch()
    {
        m_batch = m_relay.Spare();
        m_batch->clear();
        m_batch->reserve(kBatchBytes + (kBatchBytes >> 4));
    }

    void Run()
    {
        std::vector<XmlPartHandler::Attribute> attributes;
        bool failed = false;
        while (std::unique_ptr<std::string> batch = m_relay.Take()) {
            if (!failed) {
                try {
                    Replay(*batch, attributes);
                } catch (...) {
                    failed = true;
                    m_relay.Fail(std::current_exception());
                }
            }
            m_relay.GiveBack(std::move(batch));
        }
    }

    void Replay(const std::string& batch, std::vector<XmlPartHandler::Attribute>& attributes)
    {
        const char* p = batch.data();
        const char* end = p + batch.size();
        while (p < end) {
            const char kind = *p++;
            std::string_view name = GetText(p);
            if (kind == 'S') {
                attributes.resize(GetSize(p));
                for (auto& a : attributes) {
                    a.prefixed = *p++ == '1';
                    a.name = GetText(p);
                    a.value = GetText(p);
                }
                m_handler.OnStart(name, attributes);
            } else if (kind == 'E') {
                m_handler.OnEnd(name);
            } else if (m_handler.WantsText()) {
                m_handler.OnText(name);
            }
        }
    }

    XmlPartHandler& m_handler;
    VxBufferRelay<std::string> m_relay{kBatches};
    std::unique_ptr<std::string> m_batch;  // being filled on the parsing thread
    std::thread m_thread;
};

struct ParseState {
    XmlPartHandler* handler = nullptr;
    EventRelay* relay = nullptr;  // when set, the events go to the handler through it
    XML_Parser parser = nullptr;
    unsigned depth = 0;
    bool depthBound = false;      // the parse stopped at the depth bound
    uint64_t passedOver = 0;      // attributes passed over here (past those the filter let by)
    bool limitHit = false;
    std::string limitText;
    std::vector<XmlPartHandler::Attribute> attributes;

    void Stop(const char* why)
    {
        if (!limitHit) {
            limitHit = true;
            limitText = why;
        }
        XML_StopParser(parser, XML_FALSE);
    }
};

void XMLCALL OnStartElement(void* user, const XML_Char* name, const XML_Char** atts)
{
    auto& s = *static_cast<ParseState*>(user);
    if (++s.depth > kXmlMaxDepth) {
        s.depthBound = true;
        s.Stop("elements nested too deeply");
        return;
    }
    s.attributes.clear();
    for (unsigned i = 0; atts[i] && atts[i + 1]; i += 2) {
        if (s.attributes.size() >= kXmlMaxAttributes + kXmlMaxAttributes / 8) {
            ++s.passedOver;  // the filter before the parse let no more by: this cannot happen
            continue;
        }
        bool prefixed = false;
        std::string_view local = LocalName(atts[i], &prefixed);
        s.attributes.push_back({local, std::string_view(atts[i + 1]), prefixed});
    }
    if (s.relay) {
        s.relay->Start(LocalName(name), s.attributes);
    } else {
        s.handler->OnStart(LocalName(name), s.attributes);
    }
}

void XMLCALL OnEndElement(void* user, const XML_Char* name)
{
    auto& s = *static_cast<ParseState*>(user);
    if (s.depth) {
        --s.depth;
    }
    if (s.relay) {
        s.relay->End(LocalName(name));
    } else {
        s.handler->OnEnd(LocalName(name));
    }
}

void XMLCALL OnCharacters(void* user, const XML_Char* text, int len)
{
    auto& s = *static_cast<ParseState*>(user);
    if (len > 0 && s.relay) {
        s.relay->Text(std::string_view(text, static_cast<size_t>(len)));
    } else if (len > 0 && s.handler->WantsText()) {
        s.handler->OnText(std::string_view(text, static_cast<size_t>(len)));
    }
}

void XMLCALL OnDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    static_cast<ParseState*>(user)->Stop("document type declarations are not allowed");
}

void XMLCALL OnEntityDecl(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                          const XML_Char*, const XML_Char*)
{
    static_cast<ParseState*>(user)->Stop("entity declarations are not allowed");
}

bool IsNameEnd(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/'; }

// The position of the next start tag (from 'from' on) whose local name is one of tags.
size_t FindResyncPoint(std::string_view data, size_t from, const std::vector<std::string_view>& tags)
{
    while (from < data.size()) {
        size_t lt = data.find('<', from);
        if (lt == std::string_view::npos) {
            return std::string_view::npos;
        }
        size_t p = lt + 1;
        size_t nameStart = p;
        while (p < data.size() && !IsNameEnd(data[p]) && data[p] != '<' && p - nameStart < 64) {
            ++p;
        }
        if (p < data.size() && IsNameEnd(data[p])) {
            std::string_view name = data.substr(nameStart, p - nameStart);
            size_t colon = name.rfind(':');
            if (colon != std::string_view::npos) {
                name.remove_prefix(colon + 1);
            }
            for (std::string_view tag : tags) {
                if (name == tag) {
                    return lt;
                }
            }
        }
        from = lt + 1;
    }
    return std::string_view::npos;
}

}  // namespace

XmlPartResult ParseXmlPart(std::string_view data, XmlPartHandler& handler,
                           const std::vector<std::string_view>& resyncTags, bool resync)
{
    XmlPartResult result;
    size_t pos = 0;
    bool first = true;
    while (true) {
        ParseState state;
        state.handler = &handler;
        // The first run detects the encoding from the declaration; a resumed run is fed
        // the stretch after a fault, which is UTF-8 in every package we meet.
        XML_Parser parser = VxXmlParserCreate(first ? nullptr : "UTF-8");
        if (!parser) {
            result.wellFormed = false;
            result.firstError = "out of memory";
            return result;
        }
        state.parser = parser;
        XML_SetUserData(parser, &state);
        XML_SetElementHandler(parser, OnStartElement, OnEndElement);
        XML_SetCharacterDataHandler(parser, OnCharacters);
        XML_SetStartDoctypeDeclHandler(parser, OnDoctype);
        XML_SetEntityDeclHandler(parser, OnEntityDecl);

        size_t prefix = 0;
        XML_Status status = XML_STATUS_OK;
        if (!first) {
            prefix = kResyncRoot.size();
            status = XML_Parse(parser, kResyncRoot.data(), static_cast<int>(kResyncRoot.size()), XML_FALSE);
        }
        std::string_view rest = data.substr(pos);
        // Feed in slices: expat copies what it is given into its own buffer, which stays
        // small this way, and the int length of the call never overflows. The slices pass the
        // attribute bound first, which keeps their length. After a fault they grow from a
        // small one, each twice the one before, so that what is read past the next fault is
        // at most what was read before it (or one small slice): however many faults a part
        // holds, each of its bytes is read a bounded number of times.
        VxXmlAttributeBound bound = AttributeBound();
        for (size_t slice = first ? kXmlSlice : kXmlFirstSliceAfterFault; status == XML_STATUS_OK;
             slice = slice < kXmlSlice / 2 ? slice * 2 : kXmlSlice) {
            size_t n = rest.size() < slice ? rest.size() : slice;
            bool last = n == rest.size();
            const std::string_view passed = bound.Pass(rest.substr(0, n), last);
            status = XML_Parse(parser, passed.data(), static_cast<int>(passed.size()), last ? XML_TRUE : XML_FALSE);
            rest.remove_prefix(n);
            if (last) {
                break;
            }
        }
        result.attributesPassedOver += bound.PassedOver() + state.passedOver;
        result.depthBound = result.depthBound || state.depthBound;
        if (status == XML_STATUS_OK && !state.limitHit) {
            XML_ParserFree(parser);
            return result;
        }
        // A fault: note it, and find where to go on.
        XML_Index at = XML_GetCurrentByteIndex(parser);
        if (result.wellFormed) {
            result.wellFormed = false;
            result.firstError = state.limitHit ? state.limitText : XML_ErrorString(XML_GetErrorCode(parser));
            result.firstError += " at byte " + std::to_string(static_cast<long long>(at < 0 ? 0 : at));
        }
        ++result.breaks;
        XML_ParserFree(parser);
        if (!resync || resyncTags.empty()) {
            return result;
        }
        handler.OnBreak();
        size_t fault = pos;
        if (at >= 0 && static_cast<size_t>(at) >= prefix) {
            fault = pos + (static_cast<size_t>(at) - prefix);
        }
        size_t next = FindResyncPoint(data, (fault > pos ? fault : pos) + 1, resyncTags);
        const size_t looked = std::min(fault - pos, VxCellPlaceAfterFault::kTagLooked);
        const size_t from = fault - VxCellPlaceAfterFault::InTag(data.substr(fault - looked, looked));
        handler.OnSkipped(data.substr(from, next == std::string_view::npos ? std::string_view::npos : next - from));
        if (next == std::string_view::npos) {
            return result;
        }
        pos = next;
        first = false;
    }
}

struct XmlPartStream::State {
    std::unique_ptr<EventRelay> relay;
    ParseState parse;
    VxXmlAttributeBound bound = AttributeBound();
    XmlPartResult result;
    bool ended = false;
    uint64_t fed = 0;

    // Notes the fault that ended the parse.
    void Fault()
    {
        ended = true;
        result.wellFormed = false;
        ++result.breaks;
        XML_Index at = XML_GetCurrentByteIndex(parse.parser);
        result.firstError = parse.limitHit ? parse.limitText : XML_ErrorString(XML_GetErrorCode(parse.parser));
        result.firstError += " at byte " + std::to_string(static_cast<long long>(at < 0 ? 0 : at));
    }
};

XmlPartStream::XmlPartStream(XmlPartHandler& handler) : m_state(std::make_unique<State>())
{
    ParseState& p = m_state->parse;
    p.handler = &handler;
    p.parser = VxXmlParserCreate(nullptr);
    if (!p.parser) {
        m_state->ended = true;
        m_state->result.wellFormed = false;
        m_state->result.firstError = "out of memory";
        return;
    }
    XML_SetUserData(p.parser, &p);
    XML_SetElementHandler(p.parser, OnStartElement, OnEndElement);
    XML_SetCharacterDataHandler(p.parser, OnCharacters);
    XML_SetStartDoctypeDeclHandler(p.parser, OnDoctype);
    XML_SetEntityDeclHandler(p.parser, OnEntityDecl);
    // The handler runs on a thread of its own, beside the parse (on this one when no thread
    // is to be had).
    try {
        m_state->relay = std::make_unique<EventRelay>(handler);
        p.relay = m_state->relay.get();
    } catch (const std::system_error&) {
    }
}

XmlPartStream::~XmlPartStream()
{
    m_state->relay.reset();  // the handler hears the rest before the parse goes
    if (m_state->parse.parser) {
        XML_ParserFree(m_state->parse.parser);
    }
}

bool XmlPartStream::Feed(std::string_view piece)
{
    State& s = *m_state;
    while (!s.ended && !piece.empty()) {
        size_t n = piece.size() < kXmlSlice ? piece.size() : kXmlSlice;
        const std::string_view passed = s.bound.Pass(piece.substr(0, n), false);
        if (XML_Parse(s.parse.parser, passed.data(), static_cast<int>(passed.size()), XML_FALSE) != XML_STATUS_OK ||
            s.parse.limitHit) {
            s.Fault();
        }
        piece.remove_prefix(n);
        if (s.relay && s.relay->Failed()) {
            s.ended = true;  // Finish passes on what the handler threw
        }
    }
    return !s.ended;
}

XmlPartResult XmlPartStream::Finish()
{
    State& s = *m_state;
    if (!s.ended) {
        const std::string_view passed = s.bound.Pass({}, true);
        if (XML_Parse(s.parse.parser, passed.data(), static_cast<int>(passed.size()), XML_TRUE) != XML_STATUS_OK ||
            s.parse.limitHit) {
            s.Fault();
        }
        s.ended = true;
    }
    if (s.relay) {
        s.relay->Close();
    }
    s.result.attributesPassedOver = s.bound.PassedOver() + s.parse.passedOver;
    s.result.depthBound = s.parse.depthBound;
    return s.result;
}

std::string_view XmlAttribute(const std::vector<XmlPartHandler::Attribute>& attributes, std::string_view name,
                              bool* found)
{
    for (const auto& a : attributes) {
        if (a.name == name && !a.prefixed) {
            if (found) {
                *found = true;
            }
            return a.value;
        }
    }
    if (found) {
        *found = false;
    }
    return {};
}

std::wstring XmlUtf8ToWide(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(static_cast<wchar_t>(c));
            ++i;
            continue;
        }
        unsigned need = (c >= 0xC2 && c < 0xE0) ? 1 : (c >= 0xE0 && c < 0xF0) ? 2 : (c >= 0xF0 && c < 0xF5) ? 3 : 0;
        bool ok = need != 0 && need < text.size() - i;
        uint32_t cp = need == 1 ? (c & 0x1Fu) : need == 2 ? (c & 0x0Fu) : (c & 0x07u);
        for (unsigned k = 1; ok && k <= need; ++k) {
            unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) {
                ok = false;
            } else {
                cp = (cp << 6) | (cc & 0x3Fu);
            }
        }
        if (ok && need == 2 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))) {
            ok = false;
        }
        if (ok && need == 3 && (cp < 0x10000 || cp > 0x10FFFF)) {
            ok = false;
        }
        if (!ok) {
            out.push_back(L'\uFFFD');
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += need + 1;
    }
    return out;
}
