// Whether the place of a worksheet's row or cell is known where reading went on after a fault.
//
// A reader that meets a fault in a worksheet's rows goes on at the next row or cell. Rows and
// cells of the damaged stretch are lost with it. Where it goes on at a row, a row that does not
// name its place (r="7") would be put right after the last row read, over rows that stood in
// between; where it goes on at a cell of the same row, a cell that does not name its place right
// after the cell before it. Either would show values where the workbook never held them. Such
// rows and cells are left out, until a row names its place again (cells after it then follow
// it), or within the row a cell does. Damage before the first row costs no places, and nor does
// a fault that passed over end tags alone (a reader going on inside a stand-in root meets the
// end tag of the row it went on in, and a damaged end tag ends nothing that held a place).
#pragma once

#include <cstddef>
#include <string_view>

class VxCellPlaceAfterFault {
public:
    // Reading goes on after a fault, past the text skipped (from the start of the tag the fault
    // lies in, see InTag, to where reading goes on; its first kSkippedLooked + 1 bytes are enough).
    void Fault(bool rowsBegun, std::string_view skipped)
    {
        if (!rowsBegun || OnlyEndTags(skipped)) {
            return;
        }
        m_afterFault = true;
        m_cellUnknown = true;
    }

    // The bytes of skipped text that OnlyEndTags looks at: a longer stretch is more than end tags.
    static constexpr std::size_t kSkippedLooked = 256;
    // How far before a fault the tag it lies in may begin.
    static constexpr std::size_t kTagLooked = 64;

    // A parser places a fault inside the tag it finds wrong (after "</" of a mismatched end tag):
    // of the kTagLooked bytes (or fewer) before the fault, how many belong to that tag (0 when
    // the fault lies in no tag).
    static std::size_t InTag(std::string_view before);

    // The text holds nothing but end tags and blanks.
    static bool OnlyEndTags(std::string_view text);

    // A row begins; named: its start tag names its place. False when its place is not known:
    // the row is left out (a cell of it that names its place still stands there).
    bool Row(bool named)
    {
        m_rowUnknown = !named && (m_rowUnknown || m_afterFault);
        m_afterFault = false;
        m_cellUnknown = m_rowUnknown;
        return !m_rowUnknown;
    }

    // A cell begins; named: its start tag names its place. False when its place is not known.
    bool Cell(bool named)
    {
        m_afterFault = false;
        m_cellUnknown = !named && m_cellUnknown;
        return !m_cellUnknown;
    }

private:
    bool m_afterFault = false;   // nothing read since the fault: the next row's place is not known
    bool m_rowUnknown = false;   // the open row's place is not known
    bool m_cellUnknown = false;  // the next cell that names no place has none known
};
