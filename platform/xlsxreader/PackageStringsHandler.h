// Reads a package's shared-string table: each string's text in its place, and which strings are
// lost (a cell naming one holds no string).
//
// A string the repair marked lost holds its place. Where the text is damaged, the reader goes on
// at the next string; the strings the damaged stretch held keep their places, lost (as many as
// began or ended in it), and the one the fault cut keeps its text where its own text element
// was read to its end tag. The indexes of the strings after the stretch are known where the
// table then holds as many strings as it declares; where it holds fewer and has one damaged
// stretch, the strings the damage hid are put back there, lost; otherwise the index of a string
// after the first fault is not known, and those strings are lost.
#pragma once

#include "platform/xlsxreader/XmlPartParser.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vxpackage {

class PackageStringsHandler final : public XmlPartHandler {
public:
    void OnStart(std::string_view name, const std::vector<Attribute>& attributes) override;
    void OnEnd(std::string_view name) override;
    bool WantsText() const override { return m_inText; }
    void OnText(std::string_view text) override;
    void OnBreak() override;
    void OnSkipped(std::string_view skipped) override;

    // After the parse: the places of the strings after the damage, as said above.
    void PlaceStringsPastFaults();

    std::vector<std::string> items;
    std::vector<bool> lost;  // per item: its text is not known

private:
    void Finish();
    void PushLost(uint64_t count);

    bool m_inItem = false;
    bool m_inText = false;
    bool m_lost = false;
    bool m_textWhole = false;  // the item's own text element (not a run's) was read to its end tag
    unsigned m_runs = 0;       // runs open in the item
    unsigned m_phonetic = 0;
    std::string m_text;
    bool m_rootRead = false;
    uint64_t m_declared = UINT64_MAX;  // the items the table declares (uniqueCount), when it says
    size_t m_firstBreak = SIZE_MAX;    // the items read before the first fault, after one
    bool m_cut = false;                // the last fault cut an item
    size_t m_stretches = 0;            // damaged stretches read past (or to the end)
    size_t m_stretchEnd = 0;           // the items up to the end of the last stretch read past
    uint64_t m_stretchRoom = 0;        // the most strings it could have hidden
};

}  // namespace vxpackage
