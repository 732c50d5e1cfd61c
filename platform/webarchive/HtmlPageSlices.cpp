#include "platform/webarchive/HtmlPageSlices.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace {

constexpr size_t npos = std::string_view::npos;
// Bounds on numbers read from attributes: larger ones are taken as these.
constexpr size_t kMaxSpan = 100000;
constexpr size_t kMaxWidth = 100000;

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool NameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

// One tag of the page: [begin, end) including the angle brackets; name in lower case.
struct Tag {
    size_t begin = 0, end = 0;
    std::string name;
    bool closing = false;
    bool markup = false;  // comment or declaration (<!...>)
};

// The tag starting at s[at] == '<'; nullopt when the '<' starts no tag (a literal '<').
// A tag that never closes runs to the end of the page.
std::optional<Tag> ReadTag(std::string_view s, size_t at)
{
    Tag tag;
    tag.begin = at;
    size_t p = at + 1;
    if (p < s.size() && s[p] == '!') {
        tag.markup = true;
        const bool comment = s.substr(p, 3) == "!--";
        const size_t close = comment ? s.find("-->", p + 3) : s.find('>', p);
        tag.end = close == npos ? s.size() : close + (comment ? 3 : 1);
        return tag;
    }
    if (p < s.size() && s[p] == '/') {
        tag.closing = true;
        ++p;
    }
    if (p >= s.size() || !std::isalpha(static_cast<unsigned char>(s[p]))) return std::nullopt;
    while (p < s.size() && NameChar(s[p])) tag.name += Lower(s[p++]);
    char quote = 0;
    for (; p < s.size(); ++p) {
        if (quote) {
            if (s[p] == quote) quote = 0;
        } else if (s[p] == '"' || s[p] == '\'') {
            quote = s[p];
        } else if (s[p] == '>') {
            break;
        }
    }
    tag.end = p < s.size() ? p + 1 : s.size();
    return tag;
}

// The value of an attribute of an opening tag (the tag's text), or nullopt.
std::optional<std::string_view> Attribute(std::string_view tag, std::string_view name)
{
    size_t p = 1;
    while (p < tag.size() && NameChar(tag[p])) ++p;  // the tag's name
    while (p < tag.size()) {
        while (p < tag.size() && (Space(tag[p]) || tag[p] == '/')) ++p;
        if (p >= tag.size() || tag[p] == '>') break;
        const size_t nameAt = p;
        while (p < tag.size() && !Space(tag[p]) && tag[p] != '=' && tag[p] != '>') ++p;
        const std::string_view attribute = tag.substr(nameAt, p - nameAt);
        while (p < tag.size() && Space(tag[p])) ++p;
        std::string_view value;
        if (p < tag.size() && tag[p] == '=') {
            ++p;
            while (p < tag.size() && Space(tag[p])) ++p;
            if (p < tag.size() && (tag[p] == '"' || tag[p] == '\'')) {
                const char quote = tag[p++];
                const size_t close = tag.find(quote, p);
                const size_t stop = close == npos ? tag.size() : close;
                value = tag.substr(p, stop - p);
                p = close == npos ? tag.size() : close + 1;
            } else {
                const size_t valueAt = p;
                while (p < tag.size() && !Space(tag[p]) && tag[p] != '>') ++p;
                value = tag.substr(valueAt, p - valueAt);
            }
        }
        if (SameName(attribute, name)) return value;
        if (p == nameAt) ++p;  // a stray character: step over it
    }
    return std::nullopt;
}

// A whole number of digits only (blanks around allowed), at most limit; nullopt otherwise.
std::optional<size_t> Number(std::optional<std::string_view> text, size_t limit)
{
    if (!text) return std::nullopt;
    std::string_view t = *text;
    while (!t.empty() && Space(t.front())) t.remove_prefix(1);
    while (!t.empty() && Space(t.back())) t.remove_suffix(1);
    if (t.empty()) return std::nullopt;
    size_t n = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        n = std::min(limit, n * 10 + size_t(c - '0'));
    }
    return n;
}

size_t Span(std::string_view tag, std::string_view attribute)
{
    return std::max<size_t>(1, Number(Attribute(tag, attribute), kMaxSpan).value_or(1));
}

// Elements whose content is text, not markup: skipped to their closing tag.
bool RawText(const std::string& name)
{
    return name == "script" || name == "style" || name == "textarea" || name == "title" || name == "xmp";
}

// Formatting that may wrap a table and must wrap each of its slices as well.
bool Formatting(const std::string& name)
{
    static const char* const kNames[] = {"font", "b", "i", "u", "em", "strong", "center", "div", "span", "small", "big"};
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// Where the content of a raw-text element opened by tag ends (the start of its closing tag).
size_t RawTextEnd(std::string_view s, const Tag& tag)
{
    for (size_t p = s.find('<', tag.end); p != npos; p = s.find('<', p + 1)) {
        if (p + 2 + tag.name.size() <= s.size() && s[p + 1] == '/' &&
            SameName(s.substr(p + 2, tag.name.size()), tag.name))
            return p;
    }
    return s.size();
}

// The tags of s from at on, raw-text content stepped over; fn(tag) returns false to stop.
template <typename Fn>
void ForEachTag(std::string_view s, size_t at, Fn fn)
{
    for (size_t p = s.find('<', at); p != npos && p < s.size(); p = s.find('<', p)) {
        std::optional<Tag> tag = ReadTag(s, p);
        if (!tag) {
            ++p;
            continue;
        }
        if (!fn(*tag)) return;
        p = !tag->closing && !tag->markup && RawText(tag->name) ? RawTextEnd(s, *tag) : tag->end;
    }
}

struct Row {
    size_t begin = 0, end = 0;
    size_t cells = 0;
    bool cutBefore = false;  // no rowspan from above reaches this row
};

// A top-level table: its head (the table's tag, <col> tags and what else comes before the
// first row) and rows, and where its closing tag starts.
struct TableShape {
    size_t begin = 0, headEnd = 0, end = 0;
    size_t cells = 0;
    bool whole = false;  // not to be cut
    std::vector<Row> rows;
    std::vector<size_t> widths;  // per column, from <col> tags; empty when not all are known
};

TableShape ReadTable(std::string_view s, const Tag& open)
{
    TableShape t;
    t.begin = open.begin;
    t.end = s.size();
    int depth = 1;
    bool widthsKnown = true;
    size_t reach = 0;  // the last row a rowspan seen so far covers
    ForEachTag(s, open.end, [&](const Tag& tag) {
        if (tag.markup) return true;
        if (tag.name == "table") {
            depth += tag.closing ? -1 : 1;
            if (depth == 0) {
                t.end = tag.begin;
                return false;
            }
            t.whole = true;
            return true;
        }
        if (depth != 1 || tag.closing) return true;
        const std::string_view text = s.substr(tag.begin, tag.end - tag.begin);
        if (tag.name == "tr") {
            if (!t.rows.empty()) t.rows.back().end = tag.begin;
            Row row;
            row.begin = tag.begin;
            const size_t index = t.rows.size();
            row.cutBefore = index == 0 || reach < index;
            t.rows.push_back(row);
        } else if (tag.name == "td" || tag.name == "th") {
            if (t.rows.empty()) {
                t.whole = true;  // a cell outside any row: left as it is
                return true;
            }
            ++t.rows.back().cells;
            ++t.cells;
            reach = std::max(reach, t.rows.size() - 1 + Span(text, "rowspan") - 1);
        } else if (tag.name == "col" && t.rows.empty()) {
            const std::optional<size_t> width = Number(Attribute(text, "width"), kMaxWidth);
            widthsKnown = widthsKnown && width.has_value();
            if (widthsKnown) t.widths.insert(t.widths.end(), std::min<size_t>(Span(text, "span"), kMaxSpan), *width);
        }
        return true;
    });
    if (!t.rows.empty()) t.rows.back().end = t.end;
    t.headEnd = t.rows.empty() ? t.end : t.rows.front().begin;
    if (!widthsKnown) t.widths.clear();
    return t;
}

// The row with width="..." on each cell that has none, from the table's column widths.
std::string WithWidths(std::string_view row, const std::vector<size_t>& widths)
{
    if (widths.empty()) return std::string(row);
    std::string out;
    size_t copied = 0, column = 0;
    ForEachTag(row, 0, [&](const Tag& tag) {
        if (tag.closing || tag.markup || (tag.name != "td" && tag.name != "th")) return true;
        const std::string_view text = row.substr(tag.begin, tag.end - tag.begin);
        const size_t span = Span(text, "colspan");
        if (!Attribute(text, "width") && column < widths.size() && span <= widths.size() - column) {
            size_t px = 0;
            for (size_t c = column; c < column + span; ++c) px += widths[c];
            const size_t at = tag.begin + 1 + tag.name.size();
            out.append(row.substr(copied, at - copied));
            out += " width=\"" + std::to_string(px) + "\"";
            copied = at;
        }
        column += span;
        return true;
    });
    out.append(row.substr(copied));
    return out;
}

class Slicer {
public:
    Slicer(std::string_view page, const HtmlSliceBudget& budget) : m_page(page), m_budget(budget) {}

    std::vector<std::string> Run()
    {
        size_t pos = 0;
        while (pos < m_page.size()) {
            const size_t lt = m_page.find('<', pos);
            const size_t textEnd = lt == npos ? m_page.size() : lt;
            Text(pos, textEnd);
            if (lt == npos) break;
            std::optional<Tag> tag = ReadTag(m_page, lt);
            if (!tag) {
                Text(lt, lt + 1);
                pos = lt + 1;
                continue;
            }
            if (tag->markup || tag->closing) {
                Other(*tag, tag->end);
                pos = tag->end;
            } else if (tag->name == "table") {
                pos = Table(*tag);
            } else if (RawText(tag->name)) {
                const size_t end = RawTextEnd(m_page, *tag);
                Other(*tag, end);
                pos = end;
            } else {
                m_out.append(m_page.substr(tag->begin, tag->end - tag->begin));
                if (Formatting(tag->name)) {
                    if (m_leadAt == npos) m_leadAt = m_out.size() - (tag->end - tag->begin);
                    m_lead.push_back(tag->name);
                } else {
                    ForgetLead();
                }
                pos = tag->end;
            }
        }
        Push();
        if (m_slices.empty()) m_slices.emplace_back();
        return std::move(m_slices);
    }

private:
    bool Full() const { return m_cells >= m_budget.cells || m_out.size() >= m_budget.bytes; }

    void Push()
    {
        if (!m_out.empty()) m_slices.push_back(std::move(m_out));
        m_out.clear();
        m_cells = 0;
    }

    void ForgetLead()
    {
        m_leadAt = npos;
        m_lead.clear();
    }

    void Text(size_t from, size_t to)
    {
        const std::string_view text = m_page.substr(from, to - from);
        if (std::any_of(text.begin(), text.end(), [](char c) { return !Space(c); })) ForgetLead();
        m_out.append(text);
    }

    // Copies [tag.begin, end) as it is.
    void Other(const Tag& tag, size_t end)
    {
        m_out.append(m_page.substr(tag.begin, end - tag.begin));
        ForgetLead();
    }

    // Emits the table opened by open; returns where its closing tag starts.
    size_t Table(const Tag& open)
    {
        const TableShape t = ReadTable(m_page, open);
        // A full slice ends before the table and the formatting that wraps it.
        std::string lead = m_leadAt == npos ? std::string() : m_out.substr(m_leadAt);
        if (Full() && (m_leadAt == npos ? !m_out.empty() : m_leadAt > 0)) {
            m_out.resize(m_out.size() - lead.size());
            Push();
            m_out = lead;
        }
        const std::vector<std::string> names = m_lead;
        ForgetLead();
        const std::string_view head = m_page.substr(t.begin, t.headEnd - t.begin);
        if (t.whole || t.rows.empty()) {
            m_out.append(m_page.substr(t.begin, t.end - t.begin));
            m_cells += t.cells;
            return t.end;
        }
        m_out.append(head);
        for (size_t i = 0; i < t.rows.size(); ++i) {
            const Row& row = t.rows[i];
            const std::string_view text = m_page.substr(row.begin, row.end - row.begin);
            if (i > 0 && row.cutBefore && Full()) {
                m_out += "</table>\n";
                for (auto n = names.rbegin(); n != names.rend(); ++n) m_out += "</" + *n + ">";
                m_out += "\n";
                Push();
                m_out = lead;
                m_out.append(head);
                m_out += WithWidths(text, t.widths);
            } else {
                m_out.append(text);
            }
            m_cells += row.cells;
        }
        return t.end;
    }

    std::string_view m_page;
    HtmlSliceBudget m_budget;
    std::vector<std::string> m_slices;
    std::string m_out;        // the slice being made
    size_t m_cells = 0;       // table cells in it
    size_t m_leadAt = npos;   // where the formatting tags just before the next table start in m_out
    std::vector<std::string> m_lead;  // their names
};

}  // namespace

std::vector<std::string> SliceHtmlPage(std::string_view page, const HtmlSliceBudget& budget)
{
    return Slicer(page, budget).Run();
}
