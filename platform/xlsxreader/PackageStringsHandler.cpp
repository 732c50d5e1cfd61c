#include "platform/xlsxreader/PackageStringsHandler.h"

#include "platform/xlsxreader/PackageReadText.h"
#include "platform/xlsxreader/PackageWorkbookReader.h"
#include "platform/xmlbound/VxCellPlaceAfterFault.h"

#include <algorithm>

namespace vxpackage {

namespace {

// The attribute (in a namespace of its own, kPackageLostStringNamespace) that marks a string
// whose text was lost: it holds its place in the table, and a cell naming it holds no string.
constexpr std::string_view kLostStringAttribute = "lost";

// The shortest text a string takes in the table ("<si/>").
constexpr uint64_t kShortestItem = 5;

// The start tags (starts) and end tags (ends) of strings in the text.
void CountItemTags(std::string_view text, uint64_t& starts, uint64_t& ends)
{
    starts = ends = 0;
    for (size_t lt = text.find('<'); lt != std::string_view::npos; lt = text.find('<', lt + 1)) {
        const bool end = lt + 1 < text.size() && text[lt + 1] == '/';
        size_t p = lt + (end ? 2 : 1);
        const size_t from = p;
        while (p < text.size() && text[p] != '>' && text[p] != '/' && text[p] != ' ' && text[p] != '\t' &&
               text[p] != '\r' && text[p] != '\n' && text[p] != '<' && p - from < 64) {
            ++p;
        }
        if (p >= text.size() || text[p] == '<') {
            continue;
        }
        std::string_view name = text.substr(from, p - from);
        const size_t colon = name.rfind(':');
        if (colon != std::string_view::npos) {
            name.remove_prefix(colon + 1);
        }
        if (name == "si") {
            ++(end ? ends : starts);
        }
    }
}

}  // namespace

void PackageStringsHandler::OnStart(std::string_view name, const std::vector<Attribute>& attributes)
{
    if (name == "sst" && !m_rootRead) {
        m_rootRead = true;
        uint64_t n = 0;
        if (ParseUnsigned(XmlAttribute(attributes, "uniqueCount"), n)) {
            m_declared = n;
        }
    } else if (name == "si") {
        m_inItem = true;
        m_text.clear();
        m_textWhole = false;
        m_runs = 0;
        // A string the repair could not bring back holds its place, marked lost.
        m_lost = false;
        for (const Attribute& a : attributes) {
            m_lost = m_lost || (a.prefixed && a.name == kLostStringAttribute && a.value == "1");
        }
    } else if (name == "rPh") {
        ++m_phonetic;
    } else if (name == "r" && m_inItem) {
        ++m_runs;
    } else if (name == "t" && m_inItem && m_phonetic == 0) {
        m_inText = true;
    }
}

void PackageStringsHandler::OnEnd(std::string_view name)
{
    if (name == "t") {
        m_textWhole = m_textWhole || (m_inText && m_runs == 0 && m_phonetic == 0);
        m_inText = false;
    } else if (name == "rPh") {
        if (m_phonetic) {
            --m_phonetic;
        }
    } else if (name == "r") {
        if (m_runs) {
            --m_runs;
        }
    } else if (name == "si" && m_inItem) {
        Finish();
    }
}

void PackageStringsHandler::OnText(std::string_view text)
{
    if (m_text.size() < kMaxCellText * 4) {
        m_text.append(text);
    }
}

void PackageStringsHandler::OnBreak()
{
    // An item cut by the fault keeps its place, so the indexes of the items after it stay
    // right; its text is known only where its own text element was read whole and it holds no
    // runs (what it read is otherwise only a part of it).
    m_cut = m_inItem;
    if (m_inItem) {
        m_lost = m_lost || !m_textWhole || m_runs != 0 || m_text.empty();
        Finish();
    }
    if (m_firstBreak == SIZE_MAX) {
        m_firstBreak = items.size();
    }
    m_inText = false;
    m_phonetic = 0;
    m_runs = 0;
}

void PackageStringsHandler::OnSkipped(std::string_view skipped)
{
    // The items the damaged stretch held, as many as began or ended in it: the one the fault cut
    // began before it.
    uint64_t starts = 0;
    uint64_t ends = 0;
    CountItemTags(skipped, starts, ends);
    starts += m_cut ? 1 : 0;
    const uint64_t held = std::max(starts, ends);
    PushLost(held - std::min<uint64_t>(held, m_cut ? 1 : 0));
    // A fault past end tags alone that cut no string (reading on inside a stand-in root meets
    // the table's own end tag) hid none.
    if (m_cut || held > 0 || !VxCellPlaceAfterFault::OnlyEndTags(skipped)) {
        ++m_stretches;
        m_stretchEnd = items.size();
        m_stretchRoom = skipped.size() / kShortestItem + 1;
    }
}

void PackageStringsHandler::PlaceStringsPastFaults()
{
    if (m_firstBreak == SIZE_MAX || m_declared == UINT64_MAX || items.size() == m_declared) {
        return;
    }
    if (m_stretches == 1 && items.size() < m_declared && m_declared - items.size() <= m_stretchRoom) {
        // The strings the one damaged stretch hid are put back at its end, lost.
        const size_t hidden = static_cast<size_t>(m_declared - items.size());
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(m_stretchEnd), hidden, std::string());
        lost.insert(lost.begin() + static_cast<std::ptrdiff_t>(m_stretchEnd), hidden, true);
        return;
    }
    for (size_t i = m_firstBreak; i < items.size(); ++i) {
        items[i].clear();
        lost[i] = true;
    }
}

void PackageStringsHandler::Finish()
{
    items.push_back(m_lost ? std::string() : std::move(m_text));
    lost.push_back(m_lost);
    m_lost = false;
    m_text.clear();
    m_inItem = false;
    m_inText = false;
    m_textWhole = false;
}

void PackageStringsHandler::PushLost(uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i) {
        items.emplace_back();
        lost.push_back(true);
    }
}

}  // namespace vxpackage
