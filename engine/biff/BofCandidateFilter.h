// The raw BOF scan finds the bytes of a BOF record wherever they stand, in the body of a
// record too: a text cell, a shared string or any other record may hold them (an intact
// workbook whose LABEL text holds a BOF and a NUMBER record read as a sheet of its own).
// This walks the stream's own record chain from its start and from each BOF it cannot
// vouch for, and leaves out every BOF that lies inside the body of a record the chain walks
// over: a known record of a length its kind can have, followed by records that can stand
// there. Where the chain meets a record it does not know, or one that does not check out, it
// vouches for nothing further and starts again at the next BOF.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class BofCandidateFilter {
public:
    // Reads up to n bytes at an offset into p; the count read.
    using Reader = std::function<size_t(uint64_t nOffset, uint8_t* p, size_t n)>;

    // The candidates (offsets of BOF records found by the scan, ascending) that may start a
    // substream, of a file of nLength bytes read through read. Empty when cancelled.
    static std::vector<uint32_t> Keep(const std::vector<uint32_t>& candidates, uint64_t nLength, const Reader& read);
};
