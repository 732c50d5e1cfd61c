#include "package_engine/salvage/CCentralDirectory.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <set>

#include <zlib.h>

#include "platform/zip/ZipCommon.h"

namespace {

constexpr uint16_t kMaxNameLength = 260;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kBlockSize = 65536;
// What a trial of a place where an entry's data may start reads first: a wrong place mostly fails
// within its first bytes.
constexpr std::size_t kFirstTrialRead = 4096;
// How far from where the moves before it put it a local header whose name is damaged is looked for.
constexpr int64_t kNearHeader = 64;

// The records at the central header signatures, in the order found.
std::vector<CCentralRecord> ReadRecords(const CFileHandle& source, const std::vector<uint64_t>& nAt, uint64_t nScanEnd)
{
    std::vector<CCentralRecord> records;
    std::vector<unsigned char> b(46 + 0xFFFF + 0xFFFF);
    for (const uint64_t nOffset : nAt) {
        if (nOffset >= nScanEnd)
            break;
        const std::size_t nGot = source.ReadAt(nOffset, b.data(), 46);
        if (nGot < 46 || ZipGet32(b.data()) != ZIP_SIG_CENTRAL)
            continue;
        CCentralRecord c;
        c.m_nFlags = ZipGet16(&b[8]);
        c.m_nMethod = ZipGet16(&b[10]);
        c.m_nCrc = ZipGet32(&b[16]);
        c.m_nCompressedSize = ZipGet32(&b[20]);
        c.m_nUncompressedSize = ZipGet32(&b[24]);
        const uint16_t nName = ZipGet16(&b[28]);
        const uint16_t nExtra = ZipGet16(&b[30]);
        c.m_nLocalOffset = ZipGet32(&b[42]);
        if (nName == 0 || nName > kMaxNameLength)
            continue;
        const std::size_t nTail = std::size_t{nName} + nExtra;
        if (source.ReadAt(nOffset + 46, b.data() + 46, nTail) != nTail)
            continue;
        c.m_strRawName.assign(reinterpret_cast<const char*>(&b[46]), nName);
        // ZIP64: the sizes and offset that the record marks with all ones follow in its extra field.
        const unsigned char* p = &b[46 + nName];
        const unsigned char* pEnd = p + nExtra;
        while (pEnd - p >= 4) {
            const uint16_t nId = ZipGet16(p);
            const uint16_t nSize = ZipGet16(p + 2);
            if (pEnd - p - 4 < nSize)
                break;
            if (nId == 1) {
                const unsigned char* q = p + 4;
                const unsigned char* qEnd = q + nSize;
                const auto take = [&](uint64_t& v) {
                    if (v == ZIP_MAX_OFFSET && qEnd - q >= 8) {
                        v = uint64_t{ZipGet32(q)} | (uint64_t{ZipGet32(q + 4)} << 32);
                        q += 8;
                    }
                };
                take(c.m_nUncompressedSize);
                take(c.m_nCompressedSize);
                take(c.m_nLocalOffset);
            }
            p += 4 + nSize;
        }
        c.m_nCentralExtra = nExtra;
        c.m_nRecordedOffset = c.m_nLocalOffset;
        records.push_back(std::move(c));
    }
    return records;
}

// True when the local header at nAt carries name.
bool HeaderNamed(const CFileHandle& source, uint64_t nAt, const std::string& name)
{
    unsigned char b[kLocalHeaderSize + kMaxNameLength];
    const std::size_t nWant = kLocalHeaderSize + name.size();
    return nWant <= sizeof b && source.ReadAt(nAt, b, nWant) == nWant && ZipGet32(b) == ZIP_SIG_LOCAL &&
           std::equal(name.begin(), name.end(), b + kLocalHeaderSize);
}

} // namespace

void CCentralDirectory::Read(const CFileHandle& source, const std::vector<uint64_t>& nAt, uint64_t nScanEnd,
                             const std::vector<uint64_t>& localHeaders, uint64_t nMaxOrphans,
                             std::map<uint64_t, CCentralRecord>& placed, std::vector<CCentralRecord>& orphans)
{
    placed.clear();
    orphans.clear();
    std::vector<CCentralRecord> records = ReadRecords(source, nAt, nScanEnd);
    // Headers a record names where it says are claimed first, whatever the others' moves.
    std::set<uint64_t> claimed;
    for (const CCentralRecord& c : records)
        if (std::binary_search(localHeaders.begin(), localHeaders.end(), c.m_nRecordedOffset))
            claimed.insert(c.m_nRecordedOffset);
    // The local headers of each name (few names repeat), for the records whose header moved.
    std::map<std::string, std::set<uint64_t>> byName; // unclaimed headers of each record's name
    for (const CCentralRecord& c : records)
        byName.emplace(c.m_strRawName, std::set<uint64_t>());
    std::set<uint64_t> named; // unclaimed headers that carry a record's name
    bool bMoved = false;
    for (const CCentralRecord& c : records)
        bMoved = bMoved || claimed.count(c.m_nRecordedOffset) == 0;
    if (bMoved) {
        // Each name's headers are read once; a name no record gives is no record's header.
        for (const uint64_t nHeader : localHeaders) {
            if (claimed.count(nHeader) != 0)
                continue;
            unsigned char b[kLocalHeaderSize + kMaxNameLength];
            const std::size_t nGot = source.ReadAt(nHeader, b, sizeof b);
            if (nGot < kLocalHeaderSize)
                continue;
            const uint16_t nName = ZipGet16(b + 26);
            if (nName == 0 || kLocalHeaderSize + nName > nGot)
                continue;
            const auto it = byName.find(std::string(reinterpret_cast<const char*>(b + kLocalHeaderSize), nName));
            if (it != byName.end()) {
                it->second.insert(nHeader);
                named.insert(nHeader);
            }
        }
    }
    // In the order of their headers, so that the moves before a header are those of the records before it.
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return records[a].m_nRecordedOffset < records[b].m_nRecordedOffset;
    });
    int64_t nShift = 0; // where the last record placed found its header against where it said
    for (const std::size_t i : order) {
        CCentralRecord& c = records[i];
        const uint64_t nAtRecorded = c.m_nRecordedOffset;
        if (claimed.count(nAtRecorded) != 0 && (nShift == 0 || HeaderNamed(source, nAtRecorded, c.m_strRawName))) {
            nShift = 0;
            placed.emplace(nAtRecorded, std::move(c));
            continue;
        }
        const int64_t nExpected = static_cast<int64_t>(nAtRecorded) + nShift;
        // The header of its name nearest to where the moves so far put it.
        uint64_t nBest = UINT64_MAX;
        uint64_t nBestDistance = UINT64_MAX;
        std::set<uint64_t>& sameName = byName[c.m_strRawName];
        const auto after = sameName.lower_bound(static_cast<uint64_t>(std::max<int64_t>(0, nExpected)));
        const auto consider = [&](std::set<uint64_t>::iterator it) {
            const uint64_t nDistance = static_cast<uint64_t>(std::abs(static_cast<int64_t>(*it) - nExpected));
            if (nDistance < nBestDistance) {
                nBest = *it;
                nBestDistance = nDistance;
            }
        };
        if (after != sameName.end())
            consider(after);
        if (after != sameName.begin())
            consider(std::prev(after));
        if (nBest != UINT64_MAX)
            sameName.erase(nBest);
        // Else the unclaimed header nearest to where the moves put it, a little way either side,
        // whose name is no record's: its own name is damaged (bytes of its header moved it by no
        // more than the header holds).
        if (nBest == UINT64_MAX) {
            const auto from = std::lower_bound(localHeaders.begin(), localHeaders.end(),
                                               static_cast<uint64_t>(std::max<int64_t>(0, nExpected - kNearHeader)));
            for (auto it = from; it != localHeaders.end() && static_cast<int64_t>(*it) <= nExpected + kNearHeader; ++it) {
                const uint64_t nDistance = static_cast<uint64_t>(std::abs(static_cast<int64_t>(*it) - nExpected));
                if (claimed.count(*it) == 0 && named.count(*it) == 0 && nDistance < nBestDistance) {
                    nBest = *it;
                    nBestDistance = nDistance;
                }
            }
        }
        if (nBest != UINT64_MAX) {
            claimed.insert(nBest);
            nShift = static_cast<int64_t>(nBest) - static_cast<int64_t>(nAtRecorded);
            c.m_nLocalOffset = nBest;
            placed.emplace(nBest, std::move(c));
            continue;
        }
        // Its header is lost: its data is looked for where the moves so far put it.
        if (nExpected >= 0)
            c.m_nLocalOffset = static_cast<uint64_t>(nExpected);
        if (orphans.size() < nMaxOrphans)
            orphans.push_back(std::move(c));
    }
}

bool CCentralDirectory::DataMatches(const CFileHandle& source, uint64_t nStart, const CCentralRecord& c,
                                    uint64_t& nReadBudget)
{
    std::vector<unsigned char> in(kBlockSize), out(kBlockSize);
    uLong nCrc = crc32(0L, Z_NULL, 0);
    uint64_t nOut = 0;
    if (c.m_nMethod == 0) {
        if (c.m_nCompressedSize != c.m_nUncompressedSize)
            return false;
        for (uint64_t nDone = 0; nDone < c.m_nCompressedSize;) {
            const std::size_t nWant = static_cast<std::size_t>(std::min<uint64_t>(in.size(), c.m_nCompressedSize - nDone));
            nReadBudget -= std::min<uint64_t>(nReadBudget, nWant);
            if (source.ReadAt(nStart + nDone, in.data(), nWant) != nWant)
                return false;
            nCrc = crc32_z(nCrc, in.data(), nWant);
            nDone += nWant;
        }
        return static_cast<uint32_t>(nCrc) == c.m_nCrc;
    }
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return false;
    bool bOk = false;
    uint64_t nRead = 0;
    for (;;) {
        if (z.avail_in == 0 && nRead < c.m_nCompressedSize) {
            const std::size_t nPiece = nRead == 0 ? kFirstTrialRead : in.size();
            const std::size_t nWant = static_cast<std::size_t>(std::min<uint64_t>(nPiece, c.m_nCompressedSize - nRead));
            nReadBudget -= std::min<uint64_t>(nReadBudget, nWant);
            if (source.ReadAt(nStart + nRead, in.data(), nWant) != nWant)
                break;
            nRead += nWant;
            z.next_in = in.data();
            z.avail_in = static_cast<uInt>(nWant);
        }
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        const int nRet = inflate(&z, Z_NO_FLUSH);
        const std::size_t nGot = out.size() - z.avail_out;
        nCrc = crc32_z(nCrc, out.data(), nGot);
        nOut += nGot;
        if (nOut > c.m_nUncompressedSize)
            break;
        if (nRet == Z_STREAM_END) {
            bOk = z.avail_in == 0 && nRead == c.m_nCompressedSize && nOut == c.m_nUncompressedSize &&
                  static_cast<uint32_t>(nCrc) == c.m_nCrc;
            break;
        }
        if (nRet != Z_OK || (nGot == 0 && z.avail_in == 0 && nRead == c.m_nCompressedSize))
            break;
    }
    inflateEnd(&z);
    return bOk;
}
