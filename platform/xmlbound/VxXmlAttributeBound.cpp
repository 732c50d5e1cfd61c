/*
 * Pass feeds each piece to a byte-level state machine that tracks where the text stands in markup,
 * copying runs of text and values in bulk. Past maxKept attributes in a start tag, an attribute's
 * name waits in m_held until it ends. DecideName then keeps it or sets m_blanking, which turns
 * each byte up to the value's closing quote into a blank. m_at counts bytes over all pieces, so
 * recorded offsets match the whole text, and state, held name and counts carry over from one Pass
 * call to the next.
 */
#include "platform/xmlbound/VxXmlAttributeBound.h"

namespace {

// The longest name held back while it is told from the names kept; a longer one is none.
constexpr std::size_t kMaxHeld = 64;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

VxXmlAttributeBound::VxXmlAttributeBound(std::size_t maxKept, std::vector<std::string_view> keptNames)
    : m_maxKept(maxKept), m_names(std::move(keptNames))
{
    // m_seenMask has one bit per kept name, so no more than 64 can be told apart. Names past that
    // are dropped.
    if (m_names.size() > 64) {
        m_names.resize(64);
    }
}

std::string_view VxXmlAttributeBound::Pass(std::string_view piece, bool last)
{
    m_out.clear();
    m_out.reserve(piece.size() + m_held.size());
    for (std::size_t i = 0; i < piece.size();) {
        // Text and attribute values are taken in runs up to the next byte that can change the
        // state: a long value or a long stretch of text costs a copy, not a step per byte.
        std::size_t run = 0;
        if (m_state == State::Text) {
            run = piece.find('<', i);
        } else if (m_state == State::Value) {
            const char stops[] = {m_quote, '<', '\0'};
            run = piece.find_first_of(std::string_view(stops, 2), i);
        } else {
            // In every other state each byte goes through Step, since nearly any byte can change
            // the state.
            run = i;
        }
        run = (run == std::string_view::npos ? piece.size() : run) - i;
        if (run > 0) {
            if (m_blanking) {
                m_out.append(run, ' ');
            } else {
                m_out.append(piece.data() + i, run);
            }
            m_at += run;
            i += run;
            continue;
        }
        Step(piece[i]);
        ++m_at;
        ++i;
    }
    // A name still held when the text ends is decided and flushed, so no byte goes missing from
    // the output.
    if (last && m_deciding) {
        DecideName();
    }
    return m_out;
}

void VxXmlAttributeBound::Emit(char c) { m_out.push_back(m_blanking ? ' ' : c); }

void VxXmlAttributeBound::DecideName()
{
    m_deciding = false;
    std::string_view local(m_held);
    // Only the part after the last colon is compared, so "x:r" matches a kept name "r". A name
    // longer than kMaxHeld is never kept.
    const std::size_t colon = local.rfind(':');
    if (colon != std::string_view::npos) {
        local.remove_prefix(colon + 1);
    }
    bool keep = false;
    if (m_held.size() <= kMaxHeld) {
        for (std::size_t i = 0; i < m_names.size(); ++i) {
            // Each kept name is granted once per tag: a second r past the bound is blanked.
            if (m_names[i] == local && !(m_seenMask & (uint64_t(1) << i))) {
                m_seenMask |= uint64_t(1) << i;
                keep = true;
                break;
            }
        }
    }
    if (!keep) {
        // Blanking starts with the held name itself, so the name, '=', the quotes and the value
        // all become blanks. Example: with maxKept 2 and names {r}, in <c a="1" b="2" t="x" r="y">
        // the text t="x" becomes five blanks and r="y" stays.
        m_blanking = true;
        ++m_passedOver;
        if (m_firstAt == UINT64_MAX) {
            m_firstAt = m_nameAt;
        }
    }
    for (char h : m_held) {
        Emit(h);
    }
    m_held.clear();
}

void VxXmlAttributeBound::Step(char c)
{
    switch (m_state) {
    case State::Text:
        if (c == '<') {
            m_state = State::Open;
        }
        Emit(c);
        return;
    case State::Open:
        Emit(c);
        if (c == '!' || c == '?' || c == '/') {
            m_state = State::Markup;
            m_markupKind = c;
            m_markup.clear();
            m_endMatch = 0;
        } else if (c == '<') {
            m_state = State::Open;
        } else if (!IsBlank(c) && c != '>') {
            m_state = State::TagName;
            // A start tag's name begins, so the per-tag count and the mask of names met start
            // over.
            m_count = 0;
            m_seenMask = 0;
        } else {
            m_state = State::Text;
        }
        return;
    case State::Markup:
        Emit(c);
        if (m_markupKind == '?') {
            // m_endMatch records whether the previous byte was '?', so the instruction ends only
            // at "?>".
            if (c == '>' && m_endMatch == 1) {
                m_state = State::Text;
            }
            m_endMatch = c == '?' ? 1 : 0;
            return;
        }
        // At most seven bytes are collected, the length of "[CDATA["; any other declaration, and
        // any end tag, runs to the next '>'.
        if (m_markupKind == '!' && m_markup.size() < 7) {
            m_markup.push_back(c);
            if (m_markup == "--") {
                m_state = State::Comment;
                m_endMatch = 0;
                return;
            }
            if (m_markup == "[CDATA[") {
                m_state = State::Cdata;
                m_endMatch = 0;
                return;
            }
        }
        if (c == '>') {
            m_state = State::Text;
        }
        return;
    case State::Comment:
    case State::Cdata: {
        Emit(c);
        const char mark = m_state == State::Comment ? '-' : ']';
        // Two or more '-' or ']' in a row before '>' end the section; m_endMatch counts that run.
        if (c == '>' && m_endMatch >= 2) {
            m_state = State::Text;
        }
        m_endMatch = c == mark ? m_endMatch + 1 : 0;
        return;
    }
    case State::TagName:
        Emit(c);
        if (IsBlank(c) || c == '/') {
            m_state = State::InTag;
        } else if (c == '>') {
            m_state = State::Text;
        } else if (c == '<') {
            m_state = State::Open;
        }
        return;
    case State::InTag:
        if (IsBlank(c) || c == '/') {
            Emit(c);
        } else if (c == '>' || c == '<') {
            Emit(c);
            m_state = c == '>' ? State::Text : State::Open;
        } else {
            // An attribute's name begins.
            m_state = State::Name;
            m_nameAt = m_at;
            // Attributes up to maxKept pass as they are; later ones wait until their name is
            // known.
            if (++m_count > m_maxKept) {
                m_deciding = true;
                m_held.assign(1, c);
                // With no kept names none can be kept, so the decision is made at once and the
                // name is blanked from its first byte.
                if (m_names.empty()) {
                    DecideName();
                }
            } else {
                Emit(c);
            }
        }
        return;
    case State::Name:
        if (c == '=' || IsBlank(c) || c == '>' || c == '<' || c == '/') {
            if (m_deciding) {
                DecideName();
            }
            if (c == '=') {
                Emit(c);
                m_state = State::BeforeValue;
            } else if (IsBlank(c)) {
                Emit(c);
                m_state = State::AfterName;
            } else {
                // Not well formed: the parser says so where it meets it.
                m_blanking = false;
                // Blanking is dropped and the byte is handled again as between attributes, so it
                // reaches the parser unchanged.
                m_state = State::InTag;
                Step(c);
            }
        } else if (m_deciding) {
            m_held.push_back(c);
            // A name past kMaxHeld is decided at once and never kept; the rest of it is then
            // emitted as blanks.
            if (m_held.size() > kMaxHeld) {
                DecideName();
            }
        } else {
            Emit(c);
        }
        return;
    case State::AfterName:
        if (IsBlank(c)) {
            Emit(c);
        } else if (c == '=') {
            Emit(c);
            m_state = State::BeforeValue;
        } else {
            m_blanking = false;
            m_state = State::InTag;
            Step(c);
        }
        return;
    case State::BeforeValue:
        if (IsBlank(c)) {
            Emit(c);
        } else if (c == '"' || c == '\'') {
            Emit(c);
            m_quote = c;
            m_state = State::Value;
        } else {
            m_blanking = false;
            m_state = State::InTag;
            Step(c);
        }
        return;
    case State::Value:
        if (c == '<') {
            // Not well formed: left for the parser to meet.
            m_blanking = false;
            // The '<' passes through unblanked, so the parser meets the fault at the same offset.
            Emit(c);
            m_state = State::Open;
            return;
        }
        Emit(c);
        if (c == m_quote) {
            m_blanking = false;
            m_state = State::InTag;
        }
        return;
    }
}
