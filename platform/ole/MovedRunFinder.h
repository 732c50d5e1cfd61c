// Finds a run of bytes inserted into a compound file or lost from it at one place, which moved
// every sector after it: the file is then that many bytes more (or less) than a whole number of
// sectors, or the header's table pages and directory lie that many bytes off. The run is
// placed first at the sector boundary from which the header's table, directory and workbook
// chain check out and the stream's records run on the furthest, then byte by byte where the
// records and strings around it run on best; a run inside the table's pages or the directory
// is placed by the entries that check out on either side of it. The reader is left moved so
// that the bytes after the run are read where they were.
//
// The work is bounded: each place tried walks the whole stream once, and the places together
// walk at most 16 MiB and 32 times the stream's length.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/ole/InterfaceOle.h"

class CMovedRunFinder {
public:
    // The longest run of bytes inserted or lost that is looked for.
    static constexpr std::uint32_t kMaxRun = 64;

    explicit CMovedRunFinder(CInterfaceOle::Impl& reader) : m_reader(reader) {}

    // Looks for a run under the header's sector size (shift 9 or 12). Where a move makes the
    // header's structures check out further than without it, the reader is left so moved.
    void Find(const std::uint8_t* header, std::uint32_t shift);

    // True when the workbook stream of undone (the file with CRs put back) reads better than
    // the file's own with a moved run looked for: its records run from its start to its end
    // where the other's break, or it scores higher, or as high while the CRs made the file
    // whole sectors (which a run inserted or lost at one place seldom leaves to a few LFs).
    // Leaves the reader unmoved.
    bool PutBackReadsFurther(const std::vector<std::uint8_t>& undone);

    // True when the workbook stream that other's header maps reads further than the one the
    // reader's own header maps, both along whole chains under the sector size of shift.
    static bool ReadsFurther(CInterfaceOle::Impl& other, const std::uint8_t* otherHeader, CInterfaceOle::Impl& reader,
                             const std::uint8_t* header, std::uint32_t shift);

    // Where the run found moved bytes inside the workbook stream, [begin, end) in stream
    // offsets, in order (see CInterfaceOle::GetMovedRunStreamRanges).
    static std::vector<std::pair<std::uint32_t, std::uint32_t>> StreamRanges(const CInterfaceOle::Impl& reader);

private:
    CInterfaceOle::Impl& m_reader;
};
