// Puts back the CRs that a text-mode transfer took out of a compound file's CR LF pairs.
//
// Such a file is short by one byte per pair, and every LF byte in it is a place where a CR may
// be missing. Which of them lost one, the file's own structures tell: the bytes are walked
// from the header on in the order of the file as it was, sector by sector, and at every
// place whose contents can be checked (the header's fields, each entry of a page of the
// allocation tables, each directory entry, each record header of the workbook stream) as
// many CRs are put back in the bytes before it as make what follows check out. Bytes that
// cannot be checked (other streams, a record's body) get their CRs when the next place that
// can be checked is reached: before the LFs that end a line of text first, then those after a
// CR, then the others; in a shared-string table, before the LFs of the strings whose lengths
// show them short. The sectors of the allocation table, the directory and the workbook stream
// are known as the walk reads the table and the directory; where the table's pages lie after
// the sectors they describe, the file is walked a second time, knowing them (and a third
// where the second, reading the pages better, learnt sectors it passed unknown).
//
// The work is linear in the size of the file: each place is tried with a bounded number of
// CRs, each try looks at a bounded number of bytes, and a walk that runs over a budget
// proportional to the file's size gives up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class CCrRestorer {
public:
    // Reads damaged as a compound file that lost the CR of some of its CR LF pairs. restored
    // gets its bytes with the CRs put back; false (and restored empty) when the bytes do not
    // begin with a compound-file header that checks out, when no CR had to be put back, or
    // when the walk ran over its budget.
    bool Restore(const std::vector<std::uint8_t>& damaged, std::vector<std::uint8_t>& restored);

    // How many CRs the last Restore put back.
    std::size_t GetRestoredCount() const { return m_restoredCount; }

    // How many of them were put back before a place that was checked (the others lie after
    // the last such place, where only the file's length speaks for them).
    std::size_t GetCheckedCount() const { return m_checkedCount; }

    // How many bytes the last Restore looked at (its measure of work).
    std::uint64_t GetWork() const { return m_work; }

    // The stretches of the restored bytes, [begin, end) in order, where CRs went back before
    // some of the LFs that could have lost one and no place after them could tell which (a
    // text whose length shows it lost one CR of its two line breaks): their bytes are not known.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& GetUnsure() const { return m_unsure; }

private:
    std::size_t m_restoredCount = 0;
    std::size_t m_checkedCount = 0;
    std::uint64_t m_work = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_unsure;
};
