// The central directory records found in a damaged package, and the local header each stands for.
// A record names its local header by offset; where bytes were taken out of the package or put into
// it before that header, the header lies elsewhere by the sum of those moves. Each record is placed
// at the local header of its own name nearest to where the moves of the records before it put it,
// so that every entry is found at its own moved place however far the moves before it add up.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "package_engine/salvage/CFileHandle.h"

// What a central directory record found in the source says of the entry whose local header it
// names (64-bit sizes and offset taken from its extra field where the record defers to it).
struct CCentralRecord {
    uint16_t m_nFlags = 0;
    uint16_t m_nMethod = 0;
    uint32_t m_nCrc = 0;
    uint64_t m_nCompressedSize = 0;
    uint64_t m_nUncompressedSize = 0;
    uint64_t m_nLocalOffset = 0;    // where its local header lies (moved where the package's bytes moved)
    uint64_t m_nRecordedOffset = 0; // where the record itself places the local header
    std::string m_strRawName;
    uint16_t m_nCentralExtra = 0; // the record's own extra field length
};

class CCentralDirectory {
public:
    // Reads the records at nAt (the central header signatures the scan found before nScanEnd) and
    // places them: by the offset of their local header (found by the scan, in order) in placed,
    // and apart, in orphans (at most nMaxOrphans), those whose local header was not found. A record
    // whose local header is not where it says is placed at the local header of its name that lies
    // nearest to where the moves seen so far put it, or else at the unclaimed local header of no
    // record's name a little way from there (its name damaged); one whose header is not found is
    // moved by the same amount.
    static void Read(const CFileHandle& source, const std::vector<uint64_t>& nAt, uint64_t nScanEnd,
                     const std::vector<uint64_t>& localHeaders, uint64_t nMaxOrphans,
                     std::map<uint64_t, CCentralRecord>& placed, std::vector<CCentralRecord>& orphans);
    // True when the bytes from nStart are exactly the data c records (what is read is charged to
    // nReadBudget).
    static bool DataMatches(const CFileHandle& source, uint64_t nStart, const CCentralRecord& c, uint64_t& nReadBudget);
};
