// The salvage run: the scan, the extraction of every entry, and the two packages. The file passes
// 1,500 lines because the extraction's steps share one run's state (its work, read and write
// bounds, the parts written, the records found); what they do with that state lives in classes of
// their own: CCentralDirectory (records and where their local headers moved), CDataDescriptor,
// CRangeInflater, CTextModeUndo, CDeflateRepair, CDeflateResync and CDeflateLeadSearch.
#include "package_engine/salvage/CZipSalvager.h"

#include <sys/stat.h>
#include <unistd.h>
#include <expat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "package_engine/ooxml/CWorkbookPartsBuilder.h"
#include "package_engine/ooxml/CXmlPartMender.h"
#include "package_engine/salvage/CDataDescriptor.h"
#include "package_engine/salvage/CDeflateLeadSearch.h"
#include "package_engine/salvage/CDeflateRepair.h"
#include "package_engine/salvage/CDeflateResync.h"
#include "package_engine/salvage/CDirectoryManager.h"
#include "package_engine/salvage/CInterruptCleanup.h"
#include "package_engine/salvage/CTextModeUndo.h"
#include "package_engine/salvage/EngineText.h"
#include "platform/filedata/VxFileData.h"
#include "platform/zip/ZipCommon.h"
#include "platform/zip/ZipReader.h"
#include "platform/zip/ZipWriter.h"
#include "platform/ui/UiBridge.h"

namespace {

constexpr std::size_t kBlockSize = 65536;
constexpr std::size_t kHeaderRead = 512;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr uint16_t kMaxNameLength = 260;
constexpr char kFirstPackageName[] = "temp12swe1.xlsx";
constexpr char kSecondPackageName[] = "temp12swe2.xlsx";
constexpr char kEntryZipName[] = "temp12temp.zip";
constexpr uint64_t kSpillFloor = 16u << 20;
// What of the bound on the work folder the extraction leaves for the mending and the rebuilt parts
// (an eighth of the bound at most).
constexpr uint64_t kRebuildReserve = 16u << 20;
constexpr std::size_t kMaxNotices = 20;
constexpr uint64_t kMaxResyncInput = 256u << 20;
// How far past its name a lost local header's data is looked for (the extra field's length is lost).
constexpr uint64_t kMaxOrphanExtra = 64;
// Bytes taken out of a local header (with the first bytes of its data) that moved its data
// towards the header, looked for at most.
constexpr uint64_t kMaxRemovedInHeader = 20;
// The search for the first bytes of an entry's data lost with its local header: its work in all
// (nodes of the search, code lengths read and bytes inflated in trials), for the whole package, and
// the entry's compressed size at most.
constexpr uint64_t kLeadSearchWork = uint64_t{1} << 26;
constexpr uint64_t kMaxLeadSearchInput = 64u << 20;
// One entry's share of that work: a part of it, or more for a long stream (each trial inflates it).
constexpr uint64_t kLeadSearchShares = 16;
constexpr uint64_t kLeadWorkPerByte = 64;

// Worksheet parts are decoded on past damage: their rows stand on their own.
bool IsXmlPartName(const std::string& name)
{
    std::string folded = name;
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
    const auto ends = [&](const char* suffix) {
        const std::size_t n = std::char_traits<char>::length(suffix);
        return folded.size() >= n && folded.compare(folded.size() - n, n, suffix) == 0;
    };
    return ends(".xml") || ends(".rels") || ends(".vml");
}
// Bit repairs: the entry's data and text they are tried on at most, and the trial work charged per
// source byte (with a floor for small sources and a ceiling for large ones).
constexpr uint64_t kMaxRepairInput = 64u << 20;
constexpr uint64_t kMaxRepairOutput = 256u << 20;
constexpr uint64_t kRepairWorkFloor = 256u << 20;
constexpr uint64_t kRepairWorkPerSourceByte = 2048;
constexpr uint64_t kRepairWorkCeiling = 16ull << 30;
std::string FoldCase(const std::string& s);
bool IsWorksheetName(const std::string& name)
{
    const std::string folded = FoldCase(name);
    return folded.find("worksheets/") != std::string::npos && folded.size() > 4 &&
           folded.compare(folded.size() - 4, 4, ".xml") == 0;
}
// The string table: like a worksheet, it is read on after damage.
bool IsStringTableName(const std::string& name)
{
    const std::string folded = FoldCase(name);
    const std::string end = "sharedstrings.xml";
    return folded.size() >= end.size() && folded.compare(folded.size() - end.size(), end.size(), end) == 0;
}
constexpr char kEntryResyncName[] = "temp12temp.alt"; // the same data decoded on past damage
constexpr char kEntryDataName[] = "temp12temp.dat"; // an entry's data as raw inflate gives it
constexpr char kUndoneSourceName[] = "temp12temp.src"; // the source with text-mode CR bytes taken out
// CR bytes put back into one entry's data at most (one per missing byte, each a round of trials).
constexpr uint64_t kMaxMissingCr = 256;
// Runs of bytes an entry's data may have gained at one place and that are tried taken out.
constexpr uint64_t kMaxInsertedRun = 64;
// Text before the place a part that lost bytes first stops being XML that is not trusted: what was
// read across the lost bytes mostly shows within a few bytes.
constexpr uint64_t kBeforeLostBytes = 64;
// Text before the place a string table with moved bytes first stops being XML whose strings are
// not kept: two copies at their longest (258 bytes each) of text read across the moved bytes.
constexpr uint64_t kBeforeMovedStrings = 2 * 258;

// True when two names differ in exactly one bit.
bool OneBitApart(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    int nBits = 0;
    for (std::size_t i = 0; i < a.size() && nBits <= 1; ++i)
        nBits += __builtin_popcount(static_cast<unsigned>(static_cast<unsigned char>(a[i] ^ b[i])));
    return nBits == 1;
}

// How much a name looks like a part name writers give: characters of such names, and an extension
// of the parts a workbook holds.
int NamePlausibility(const std::string& name)
{
    int nScore = 0;
    for (const char c : name)
        nScore += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
                          c == '_' || c == '[' || c == ']'
                      ? 0
                      : -1;
    static const char* const kExtensions[] = {".xml", ".rels", ".vml", ".bin", ".png", ".jpeg", ".jpg", ".emf", ".wmf", ".gif", ".psmdcp"};
    for (const char* ext : kExtensions) {
        const std::size_t n = std::char_traits<char>::length(ext);
        if (name.size() > n && name.compare(name.size() - n, n, ext) == 0)
            nScore += 10;
    }
    return nScore;
}

std::string FoldCase(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

CLocalFileHeader DecodeLocalHeader(const unsigned char* b)
{
    CLocalFileHeader h;
    h.m_nVersionNeeded = ZipGet16(b + 4);
    h.m_nFlags = ZipGet16(b + 6);
    h.m_nMethod = ZipGet16(b + 8);
    h.m_nTime = ZipGet16(b + 10);
    h.m_nDate = ZipGet16(b + 12);
    h.m_nCrc = ZipGet32(b + 14);
    h.m_nCompressedSize = ZipGet32(b + 18);
    h.m_nUncompressedSize = ZipGet32(b + 22);
    h.m_nNameLength = ZipGet16(b + 26);
    h.m_nExtraLength = ZipGet16(b + 28);
    return h;
}

} // namespace

bool FindNextSignature(const unsigned char* pBytes, std::size_t& nCount, std::size_t nStart)
{
    if (pBytes == nullptr || nCount < 4)
        return false;
    std::size_t p = nStart;
    while (p + 4 <= nCount) {
        const void* pHit = std::memchr(pBytes + p, 'P', nCount - 3 - p);
        if (pHit == nullptr)
            return false;
        p = static_cast<std::size_t>(static_cast<const unsigned char*>(pHit) - pBytes);
        if (pBytes[p + 1] == 'K') {
            const unsigned char a = pBytes[p + 2];
            const unsigned char b = pBytes[p + 3];
            if ((a == 3 && b == 4) || (a == 7 && b == 8) || (a == 1 && b == 2)) {
                nCount = p;
                return true;
            }
        }
        ++p;
    }
    return false;
}

std::filesystem::path GetTempFolder()
{
    const char* pEnv = std::getenv("TMPDIR");
    std::string folder = (pEnv != nullptr && *pEnv != '\0') ? pEnv : "/tmp";
    if (folder.back() != '/')
        folder.push_back('/');
    return std::filesystem::path(folder);
}

CZipSalvager::CZipSalvager(const std::filesystem::path& tempBase, const CSalvageLimits& limits) : m_limits(limits)
{
    const std::filesystem::path base = tempBase.empty() ? GetTempFolder() : tempBase;
    std::string pattern = (base / "VexmoraForExcelU-XXXXXX").native();
    if (::mkdtemp(pattern.data()) != nullptr) { // mkdtemp makes the folder with mode 0700
        m_runFolder = pattern;
        CInterruptCleanup::Register(m_runFolder);
    }
}

CZipSalvager::~CZipSalvager()
{
    m_hSource.Close();
    if (!m_runFolder.empty()) {
        CDirectoryManager().DeleteFolderTree(m_runFolder);
        CInterruptCleanup::Unregister(m_runFolder);
    }
}

void CZipSalvager::DeleteWorkFiles()
{
    if (m_runFolder.empty())
        return;
    CDirectoryManager().DeleteFolderTree(GetWorkFolder());
    ::unlink((m_runFolder / kEntryZipName).c_str());
    ::unlink((m_runFolder / kEntryDataName).c_str());
    ::unlink((m_runFolder / kEntryResyncName).c_str());
    ::unlink((m_runFolder / kUndoneSourceName).c_str());
    ::unlink((m_runFolder / kFirstPackageName).c_str());
    ::unlink((m_runFolder / kSecondPackageName).c_str());
}

void CZipSalvager::Log(const std::wstring& text)
{
    if (m_pLog != nullptr) {
        m_pLog->append(text);
        m_pLog->append(L"\r\n");
    }
    if (m_pStatus != nullptr)
        *m_pStatus = text;
}

bool CZipSalvager::Salvage(const std::filesystem::path& source, std::filesystem::path& firstPackage,
                           std::filesystem::path& secondPackage, std::wstring* pLog, std::wstring* pStatus)
{
    firstPackage.clear();
    secondPackage.clear();
    m_pLog = pLog;
    m_pStatus = pStatus;
    m_strError.clear();
    m_stats = CSalvageStats{};
    m_parts.clear();
    m_folderSpelling.clear();
    m_damaged.clear();
    m_movedStringTables.clear();
    m_arrLocalHeaders.clear();
    m_arrDescriptors.clear();
    m_arrCentralHeaders.clear();
    m_arrDeferred.clear();
    m_notices.clear();
    m_nNoticesLeftOut = 0;
    m_writeFailure = CWriteFailure{};

    if (m_runFolder.empty()) {
        m_strError = L"The work folder could not be created in " + EnginePathText(GetTempFolder()) + L".";
        return false;
    }
    DeleteWorkFiles();
    Log(L"Opening file..");
    if (!OpenSource(source)) {
        Log(L"Opening file Fail..");
        m_strError = L"The file '" + EnginePathText(source) + L"' cannot be opened for reading.";
        DeleteWorkFiles();
        return false;
    }
    Log(L"Opening file Done..");
    UndoAddedCr();
    Log(L"Extracting file content..");
    const std::filesystem::path workFolder = GetWorkFolder();
    if (::mkdir(workFolder.c_str(), 0700) != 0) {
        m_strError = L"The work folder '" + EnginePathText(workFolder) + L"' cannot be created.";
        DeleteWorkFiles();
        return false;
    }
    ScanFile();
    m_hSource.Close();
    CutMovedStringTables(workFolder);
    ::unlink((m_runFolder / kUndoneSourceName).c_str());
    if (CInterruptCleanup::StopRequested() || m_writeFailure.Happened()) {
        // A part that could not be written would be missing from both packages: none is made.
        if (m_writeFailure.Happened())
            m_strError = L"A work file could not be written, " + m_writeFailure.Text() + L"; no package was made.";
        m_pSourceReuse.reset();
        DeleteWorkFiles();
        return false;
    }
    Log(L"Extracting file content Done..");
    Log(L"Making new file..");

    bool bFirst = false;
    bool bSecond = false;
    const std::filesystem::path first = m_runFolder / kFirstPackageName;
    std::shared_ptr<const ZipWriterReuseIndex> firstIndex;
    // Parts whose data matched its record are copied into the First package as compressed.
    const bool bFirstZipped = ZipFolder(workFolder, first, m_pSourceReuse, &firstIndex);
    m_stats.m_nReusedInFirst = m_stats.m_nReusedInSecond;
    m_stats.m_nReusedInSecond = 0;
    m_pSourceReuse.reset();
    if (bFirstZipped) {
        firstPackage = first;
        bFirst = true;
    }
    CWorkbookPartsBuilder builder;
    bool bRebuilt = false;
    if (!m_writeFailure.Happened()) {
        // The mending and the rebuilt parts grow the folder at most up to the bound on it.
        const uint64_t nInFolder = FolderBytes(workFolder);
        bRebuilt = builder.Rebuild(workFolder, &m_damaged,
                                   m_stats.m_nTotalBound - std::min(m_stats.m_nTotalBound, nInFolder));
        if (builder.GetWriteFailure().Happened())
            WriteFailed(builder.GetWriteFailure().m_path, builder.GetWriteFailure().m_nError);
        m_stats.m_bFolderBoundReached = builder.RoomBoundReached();
    }
    const std::filesystem::path second = m_runFolder / kSecondPackageName;
    // Parts the rebuild left alone are copied from the First package rather than compressed again.
    if (bRebuilt && ZipFolder(workFolder, second, bFirst ? firstIndex : nullptr)) {
        secondPackage = second;
        bSecond = true;
    }
    Log(L"Making new file Done..");
    CDirectoryManager().DeleteFolderTree(workFolder);
    ::unlink((m_runFolder / kEntryZipName).c_str());
    ::unlink((m_runFolder / kEntryDataName).c_str());

    if (m_writeFailure.Happened()) {
        // Neither package is left: one made before the failure would look like a whole result.
        firstPackage.clear();
        secondPackage.clear();
        DeleteWorkFiles();
        m_strError = L"A package could not be written, " + m_writeFailure.Text() + L"; no package was made.";
        return false;
    }
    if (!bFirst || !bSecond) {
        std::wstring what;
        if (!bFirst)
            what = L"The First package";
        if (!bSecond)
            what += what.empty() ? L"The Second package" : L" and the Second package";
        m_strError = what + L" could not be written" +
                     (bRebuilt ? std::wstring() : L" (the workbook parts could not be rebuilt)") + L".";
        return false;
    }
    return true;
}

bool CZipSalvager::OpenSource(const std::filesystem::path& path)
{
    if (!m_hSource.OpenForReading(path))
        return false;
    m_nSourceSize = m_hSource.Size();
    m_nScanEnd = m_nSourceSize;
    return true;
}

bool CZipSalvager::ScanFile()
{
    const uint64_t nSize = m_hSource.Size();
    m_nSourceSize = nSize;
    m_nScanEnd = nSize;
    const uint64_t nBlocks = nSize / kBlockSize;
    const uint64_t nRemainder = nSize % kBlockSize;
    const uint64_t nReads = nBlocks + (nRemainder != 0 ? 1 : 0);
    // Each block is scanned with the last three bytes of the one before it, so that a signature
    // across two blocks is found.
    std::vector<unsigned char> buffer(kBlockSize + 3);
    std::size_t nCarry = 0;
    uint64_t nDataEnd = 0; // where the stretch of data being scanned ends
    for (uint64_t i = 0; i < nReads && !m_stats.m_bScanStopped; ++i) {
        if (i > 0 && m_pProgress != nullptr && nBlocks > 0)
            m_pProgress->SetPos(static_cast<int>(std::min<uint64_t>(i * 100 / nBlocks, 100)));
        const uint64_t nOffset = i * kBlockSize;
        if (nOffset >= nDataEnd) {
            // A hole reads as zeros, which hold no signature: the scan goes on with the block
            // where data begins again, and nothing of the bytes before carries over.
            const VxDataStretch stretch = VxNextDataStretch(m_hSource.Descriptor(), nOffset, nSize);
            nDataEnd = stretch.holeAt;
            if (stretch.dataAt / kBlockSize > i) {
                i = stretch.dataAt / kBlockSize - 1;
                nCarry = 0;
                continue;
            }
        }
        const std::size_t nWant = i < nBlocks ? kBlockSize : static_cast<std::size_t>(nRemainder);
        const std::size_t nGot = m_hSource.ReadAt(nOffset, buffer.data() + nCarry, nWant);
        ScanBlock(buffer.data(), nCarry + nGot, nOffset - nCarry);
        if (nGot < nWant) {
            nCarry = 0; // a short read: the next block does not continue these bytes
            continue;
        }
        const std::size_t nTotal = nCarry + nGot;
        const std::size_t nKeep = std::min<std::size_t>(3, nTotal);
        std::memmove(buffer.data(), buffer.data() + nTotal - nKeep, nKeep);
        nCarry = nKeep;
    }
    m_stats.m_nLocalHeaders = m_arrLocalHeaders.size();
    m_stats.m_nDescriptors = m_arrDescriptors.size();
    ReadCentralDirectory();
    m_nOwnedUntil = 0;
    // Streams still running at a signature are followed at most this far in all.
    m_nSpillBudget = kSpillFloor + nSize;
    m_nResyncBudget = kSpillFloor + nSize;
    m_nLeadWork = kLeadSearchWork;
    m_nRepairWork = std::min(kRepairWorkCeiling, kRepairWorkFloor + std::min(nSize, kRepairWorkCeiling) * kRepairWorkPerSourceByte);
    const auto relative = [&](uint64_t nPerByte) {
        const uint64_t nScaled = nSize > UINT64_MAX / std::max<uint64_t>(nPerByte, 1) ? UINT64_MAX : nSize * nPerByte;
        return nScaled > UINT64_MAX - m_limits.m_nRelativeFloor ? UINT64_MAX : nScaled + m_limits.m_nRelativeFloor;
    };
    m_stats.m_nTotalBound = std::min(m_limits.m_nMaxTotalBytes, relative(m_limits.m_nWrittenPerSourceByte));
    m_nReadBudget = relative(m_limits.m_nReadPerSourceByte);
    m_pSourceReuse = ZipWriterNewReuseIndexOnHandle(m_hSource.Descriptor());
    ExtractAll(GetWorkFolder());
    return true;
}

void CZipSalvager::ScanBlock(const unsigned char* pBytes, std::size_t nCount, uint64_t nFileOffset)
{
    std::size_t nPos = 0;
    while (!m_stats.m_bScanStopped) {
        std::size_t nHit = nCount;
        if (!FindNextSignature(pBytes, nHit, nPos))
            break;
        const uint64_t nAt = nFileOffset + nHit;
        std::vector<uint64_t>* pList = nullptr;
        if (pBytes[nHit + 2] == 3)
            pList = &m_arrLocalHeaders;
        else if (pBytes[nHit + 2] == 7)
            pList = &m_arrDescriptors;
        else
            pList = &m_arrCentralHeaders;
        if (pList->size() >= m_limits.m_nMaxSignatures) {
            // Past the bound the file is not looked at: entries end here.
            m_stats.m_bScanStopped = true;
            m_nScanEnd = nAt;
            break;
        }
        if (pList->empty() || pList->back() < nAt)
            pList->push_back(nAt);
        nPos = nHit + 1;
    }
}

uint64_t CZipSalvager::NextSignatureFrom(uint64_t nOffset) const
{
    uint64_t nEnd = m_nScanEnd;
    for (const auto* pList : {&m_arrLocalHeaders, &m_arrDescriptors, &m_arrCentralHeaders}) {
        const auto it = std::lower_bound(pList->begin(), pList->end(), nOffset);
        if (it != pList->end())
            nEnd = std::min(nEnd, *it);
    }
    return std::max(nEnd, nOffset);
}

uint64_t CZipSalvager::FolderBytes(const std::filesystem::path& folder)
{
    uint64_t nBytes = 0;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            nBytes += static_cast<uint64_t>(st.st_size);
    }
    return nBytes;
}

bool CZipSalvager::EntryBoundReached() const
{
    // Every folder the work folder holds counts, whether a folder entry or a part's name made it.
    return m_stats.m_nPartsWritten >= m_limits.m_nMaxEntries || m_folderSpelling.size() >= m_limits.m_nMaxFolders;
}

uint64_t CZipSalvager::RemainingBytes() const
{
    const uint64_t nTotal = ExtractionBound();
    const uint64_t nTotalLeft = m_stats.m_nBytesWritten >= nTotal ? 0 : nTotal - m_stats.m_nBytesWritten;
    return std::min(m_limits.m_nMaxEntryBytes, nTotalLeft);
}

uint64_t CZipSalvager::ExtractionBound() const
{
    // Part of the bound is kept for mending the parts and writing the workbook parts afterwards.
    const uint64_t nReserve = std::min(m_stats.m_nTotalBound / 8, kRebuildReserve);
    return m_stats.m_nTotalBound - nReserve;
}

void CZipSalvager::ExtractAll(const std::filesystem::path& workFolder)
{
    for (const uint64_t nOffset : m_arrLocalHeaders) {
        if (EntryBoundReached() || m_stats.m_nBytesWritten >= ExtractionBound()) {
            m_stats.m_bCapped = true;
            break;
        }
        if (m_nReadBudget == 0) {
            m_stats.m_bReadBoundReached = true;
            break;
        }
        if (CInterruptCleanup::StopRequested() || m_writeFailure.Happened())
            break;
        ExtractEntryAt(workFolder, nOffset);
    }
    ExtractOrphans(workFolder);
}

void CZipSalvager::ExtractOrphans(const std::filesystem::path& workFolder)
{
    // Entries the central directory records whose data did not come through from a local header:
    // the header is lost (written over), or lost bytes so that it no longer holds together (its
    // name, lengths or data start are read from the wrong bytes). Their data is taken where it
    // matches the record's CRC-32 and sizes exactly. The data's start is looked for a little way
    // past the name (the local header's extra field length being lost too), right before where
    // the next signature shows the data ends, and where bytes taken out of the header moved it.
    std::vector<const CCentralRecord*> records;
    for (const CCentralRecord& c : m_orphans)
        records.push_back(&c);
    for (const auto& [nOffset, c] : m_central)
        records.push_back(&c);
    for (const CCentralRecord* pRecord : records) {
        const CCentralRecord& c = *pRecord;
        if (EntryBoundReached() || m_stats.m_nBytesWritten >= ExtractionBound()) {
            m_stats.m_bCapped = true;
            break;
        }
        if (m_nReadBudget == 0 || CInterruptCleanup::StopRequested() || m_writeFailure.Happened())
            break;
        if ((c.m_nMethod != 0 && c.m_nMethod != 8) || c.m_nLocalOffset >= m_nSourceSize)
            continue;
        std::string name;
        if (!NormalizeEntryName(c.m_strRawName, name) || name.back() == '/')
            continue;
        name = ValidPartName(name);
        const auto known = m_parts.find(FoldCase(name));
        // A part that came through whole stays; one that came through damaged is replaced by data
        // that matches its record.
        if (known != m_parts.end() && m_damaged.count(known->second.m_strDiskName) == 0)
            continue;
        const uint64_t nFixed = c.m_nLocalOffset + kLocalHeaderSize + c.m_strRawName.size();
        std::vector<uint64_t> starts = {nFixed + c.m_nCentralExtra};
        for (uint64_t e = 0; e <= kMaxOrphanExtra; e += 2)
            if (e != c.m_nCentralExtra)
                starts.push_back(nFixed + e);
        const uint64_t nEnd = NextSignatureFrom(c.m_nLocalOffset + 1);
        for (const uint64_t nDataEnd : CDataDescriptor::DataEnds(m_hSource, (c.m_nFlags & 8) != 0, c.m_nLocalOffset, nEnd,
                                                                 c.m_nCrc, c.m_nCompressedSize, c.m_nUncompressedSize))
            if (nDataEnd >= c.m_nCompressedSize && nDataEnd - c.m_nCompressedSize > c.m_nLocalOffset)
                starts.push_back(nDataEnd - c.m_nCompressedSize);
        for (uint64_t k = 1; k <= kMaxRemovedInHeader; ++k)
            for (const uint64_t e : {uint64_t{c.m_nCentralExtra}, uint64_t{0}})
                if (nFixed + e >= c.m_nLocalOffset + k)
                    starts.push_back(nFixed + e - k);
        // A record whose header was not found where the moves before it put it: its data may still
        // lie where the record itself places it.
        const uint64_t nLowest = std::min(c.m_nLocalOffset, c.m_nRecordedOffset);
        if (c.m_nRecordedOffset != c.m_nLocalOffset && c.m_nRecordedOffset < m_nSourceSize)
            starts.push_back(c.m_nRecordedOffset + kLocalHeaderSize + c.m_strRawName.size() + c.m_nCentralExtra);
        std::vector<uint64_t> tried;
        bool bFound = false;
        for (const uint64_t nStart : starts) {
            if (c.m_nCompressedSize > m_nReadBudget)
                break;
            if (nStart <= nLowest || nStart > m_nSourceSize || m_nSourceSize - nStart < c.m_nCompressedSize ||
                std::find(tried.begin(), tried.end(), nStart) != tried.end())
                continue;
            tried.push_back(nStart);
            if (!CCentralDirectory::DataMatches(m_hSource, nStart, c, m_nReadBudget))
                continue;
            // Data that moved towards its header has no extra field left.
            const CLocalFileHeader header = HeaderFromRecord(c, nStart > nFixed && nStart - nFixed <= kMaxOrphanExtra ? nStart - nFixed : 0);
            Log(L"The local header of '" + VxFromUtf8(name) + L"' is lost or damaged; its data matches the central directory.");
            if (known != m_parts.end())
                known->second.m_bFromReader = false; // the damaged copy gives way
            if (c.m_nMethod == 8)
                ExtractDeflatedEntry(name, nStart, header, workFolder, &c);
            else
                ExtractStoredEntry(name, nStart, header, workFolder, &c);
            ++m_stats.m_nFromCentral;
            bFound = true;
            break;
        }
        if (!bFound && c.m_nMethod == 8 && ExtractWithLostLead(name, c, nEnd, workFolder))
            ++m_stats.m_nFromCentral;
    }
    // Local headers that did not hold together with their record, whose data was not found
    // either: they are read as they stand.
    const std::vector<uint64_t> deferred = std::move(m_arrDeferred);
    m_arrDeferred.clear();
    const uint64_t nOwned = m_nOwnedUntil;
    for (const uint64_t nOffset : deferred) {
        const auto record = m_central.find(nOffset);
        std::string name;
        if (record != m_central.end() && NormalizeEntryName(record->second.m_strRawName, name) &&
            m_parts.count(FoldCase(ValidPartName(name))) != 0)
            continue;
        if (EntryBoundReached() || m_nReadBudget == 0 || CInterruptCleanup::StopRequested() || m_writeFailure.Happened())
            break;
        m_nOwnedUntil = 0; // it was not inside other data when the scan came to it
        ExtractEntryAt(workFolder, nOffset, false);
    }
    m_nOwnedUntil = std::max(m_nOwnedUntil, nOwned);
}

bool CZipSalvager::ExtractWithLostLead(const std::string& strName, const CCentralRecord& c, uint64_t nEnd,
                                       const std::filesystem::path& workFolder)
{
    // The bytes taken out of the local header took the first bytes of the data too: the rest of
    // the data lies right before the next signature (and descriptor). The lost bytes are looked for
    // under the record's size and CRC-32, fewest first.
    const uint64_t nCompressed = c.m_nCompressedSize;
    if (m_nLeadWork == 0 || nCompressed < 2 || nCompressed > kMaxLeadSearchInput || c.m_nUncompressedSize > RemainingBytes())
        return false;
    // Where a local header that still names the entry places its data: data that ends where the
    // record says from there did not move (its damage lies elsewhere), and lost no bytes at its start.
    uint64_t nPlaced = UINT64_MAX;
    {
        std::vector<unsigned char> head(kLocalHeaderSize + c.m_strRawName.size());
        if (m_hSource.ReadAt(c.m_nLocalOffset, head.data(), head.size()) == head.size() &&
            ZipGet32(head.data()) == ZIP_SIG_LOCAL) {
            const CLocalFileHeader local = DecodeLocalHeader(head.data());
            if (local.m_nNameLength == c.m_strRawName.size() &&
                std::equal(c.m_strRawName.begin(), c.m_strRawName.end(), head.begin() + kLocalHeaderSize))
                nPlaced = c.m_nLocalOffset + head.size() + local.m_nExtraLength;
        }
    }
    for (const uint64_t nDataEnd : CDataDescriptor::DataEnds(m_hSource, (c.m_nFlags & 8) != 0, c.m_nLocalOffset, nEnd,
                                                             c.m_nCrc, nCompressed, c.m_nUncompressedSize)) {
        if (nDataEnd < nCompressed || nDataEnd - nCompressed + 1 <= c.m_nLocalOffset || nDataEnd - nCompressed >= nPlaced ||
            nDataEnd > m_nSourceSize || nCompressed > m_nReadBudget)
            continue;
        const uint64_t nWhole = nDataEnd - nCompressed; // where the whole data would start
        // Only data that moved towards where its header places it (past its extra field, however
        // long, when the header still names the entry; else a little way past its name) by what the
        // header can have lost is looked at.
        const uint64_t nName = c.m_nLocalOffset + kLocalHeaderSize + c.m_strRawName.size();
        const uint64_t nNear = nPlaced != UINT64_MAX ? nPlaced : nName;
        if (nWhole + kMaxRemovedInHeader < nNear || (nPlaced == UINT64_MAX && nWhole >= nName + kMaxOrphanExtra))
            continue;
        std::vector<unsigned char> rest(static_cast<std::size_t>(nCompressed - 1));
        m_nReadBudget -= rest.size();
        // One entry's search takes at most a share of the package's work, so that an entry whose
        // lost bytes are not found leaves the later entries theirs.
        uint64_t nEntryWork = std::min(m_nLeadWork, std::max(kLeadSearchWork / kLeadSearchShares, nCompressed * kLeadWorkPerByte));
        if (m_hSource.ReadAt(nWhole + 1, rest.data(), rest.size()) != rest.size())
            continue;
        for (unsigned nLost = 1; nLost <= CDeflateLeadSearch::kMaxLost && nLost < nCompressed; ++nLost) {
            if (nWhole + nLost <= c.m_nLocalOffset + 4 || nEntryWork == 0)
                continue;
            const uint64_t nBefore = nEntryWork;
            const CDeflateLeadSearch::CResult found = CDeflateLeadSearch::Search(
                rest.data() + nLost - 1, rest.size() - (nLost - 1), nLost, c.m_nUncompressedSize, c.m_nCrc, nEntryWork);
            m_nLeadWork -= std::min(m_nLeadWork, nBefore - nEntryWork);
            if (!found.m_bFound)
                continue;
            // The stream as it was: the lost bytes put back before the rest, inflated into the part.
            std::vector<unsigned char> data = found.m_lead;
            data.insert(data.end(), rest.begin() + (nLost - 1), rest.end());
            const std::filesystem::path temp = m_runFolder / kEntryDataName;
            CFileHandle out;
            if (!out.CreateForWriting(temp, 0600)) {
                WriteFailed(temp, out.Error());
                return false;
            }
            const CRangeInflater::CResult inflated = CRangeInflater::InflateBytes(data.data(), data.size(), out);
            if (inflated.m_bWriteFailed) {
                WriteFailed(temp, out.Error());
                out.Close();
                ::unlink(temp.c_str());
                return false;
            }
            const uint64_t nBytes = inflated.m_nBytes;
            if (!inflated.m_bEnded || nBytes != c.m_nUncompressedSize) {
                out.Close();
                ::unlink(temp.c_str());
                return false;
            }
            const CLocalFileHeader header = HeaderFromRecord(c, 0);
            std::string disk;
            if (!PlaceInflatedPart(out, temp, strName, nWhole, header, workFolder, true, disk)) {
                if (CFileHandle::IsStorageError(errno))
                    WriteFailed(disk.empty() ? temp : workFolder / disk, errno);
                ::unlink(temp.c_str());
                return false;
            }
            Log(L"The local header of '" + VxFromUtf8(strName) + L"' took the first " + std::to_wstring(nLost) +
                L" bytes of its data with it; they were put back where the central directory's CRC-32 and size match.");
            m_nOwnedUntil = std::max(m_nOwnedUntil, nEnd);
            ++m_stats.m_nVerified;
            CountPart(strName, disk, true, nBytes, true);
            return true;
        }
    }
    return false;
}

CLocalFileHeader CZipSalvager::HeaderFromRecord(const CCentralRecord& c, uint64_t nExtra)
{
    CLocalFileHeader header;
    header.m_nVersionNeeded = 20;
    header.m_nFlags = static_cast<uint16_t>(c.m_nFlags & ~8u);
    header.m_nMethod = c.m_nMethod;
    header.m_nCrc = c.m_nCrc;
    header.m_nCompressedSize = static_cast<uint32_t>(std::min<uint64_t>(c.m_nCompressedSize, ZIP_MAX_OFFSET));
    header.m_nUncompressedSize = static_cast<uint32_t>(std::min<uint64_t>(c.m_nUncompressedSize, ZIP_MAX_OFFSET));
    header.m_nNameLength = static_cast<uint16_t>(c.m_strRawName.size());
    header.m_nExtraLength = static_cast<uint16_t>(std::min<uint64_t>(nExtra, 0xFFFF));
    header.m_strRawName = c.m_strRawName;
    return header;
}

bool CZipSalvager::NormalizeEntryName(const std::string& rawName, std::string& normalized)
{
    normalized.clear();
    if (rawName.empty() || rawName.find('\0') != std::string::npos)
        return false;
    std::string name = ZipIsValidUtf8(rawName) ? rawName : ZipCp437ToUtf8(rawName);
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.front() == '/' || name.find(':') != std::string::npos)
        return false;
    if (std::any_of(name.begin(), name.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u < 0x20 || u == 0x7F;
        }))
        return false;
    const bool bFolder = name.back() == '/';
    std::string out;
    std::size_t nStart = 0;
    while (nStart < name.size()) {
        std::size_t nEnd = name.find('/', nStart);
        if (nEnd == std::string::npos)
            nEnd = name.size();
        const std::string part = name.substr(nStart, nEnd - nStart);
        if (part == "..")
            return false;
        if (!part.empty() && part != ".") {
            if (!out.empty())
                out.push_back('/');
            out += part;
        }
        nStart = nEnd + 1;
    }
    if (out.empty())
        return false;
    if (bFolder)
        out.push_back('/');
    normalized = out;
    return true;
}

std::vector<std::wstring> CZipSalvager::GetNotices() const
{
    std::vector<std::wstring> out = m_notices;
    if (m_nNoticesLeftOut > 0)
        out.push_back(std::to_wstring(m_nNoticesLeftOut) + L" more entries were renamed.");
    if (m_stats.m_bCapped)
        out.push_back(L"A bound on what the salvage writes was reached (" + std::to_wstring(m_limits.m_nMaxEntries) +
                      L" parts, " + std::to_wstring(m_limits.m_nMaxFolders) + L" folders, " +
                      std::to_wstring(m_limits.m_nMaxEntryBytes) + L" bytes for one part, " +
                      std::to_wstring(m_stats.m_nTotalBound) +
                      L" bytes for all parts): some parts are cut short or left out.");
    if (m_stats.m_bReadBoundReached)
        out.push_back(L"A bound on the data the salvage reads was reached (" +
                      std::to_wstring(m_limits.m_nReadPerSourceByte) +
                      L" times the file's size and more): the entries after it are left out.");
    if (m_stats.m_bSpillBoundReached)
        out.push_back(L"Entries whose data runs over other signatures were no longer followed past them.");
    if (m_stats.m_bRepairBoundReached)
        out.push_back(L"A bound on the work of putting damaged bits right was reached (" +
                      std::to_wstring(kRepairWorkPerSourceByte) +
                      L" bytes decoded per byte of the file and more): later damage was left as found.");
    if (m_stats.m_bFolderBoundReached)
        out.push_back(L"The bound on the work folder (" + std::to_wstring(m_stats.m_nTotalBound) +
                      L" bytes) was reached while the parts were mended: parts that did not fit were left out.");
    if (m_stats.m_bScanStopped)
        out.push_back(L"The scan stopped after " + std::to_wstring(m_limits.m_nMaxSignatures) +
                      L" signatures of one kind: the rest of the file was not looked at.");
    return out;
}

bool CZipSalvager::ReachedABound() const
{
    return m_stats.m_bCapped || m_stats.m_bReadBoundReached || m_stats.m_bScanStopped || m_stats.m_bSpillBoundReached ||
           m_stats.m_bRepairBoundReached || m_stats.m_bFolderBoundReached;
}

std::string CZipSalvager::ValidPartName(const std::string& name)
{
    // Readers refuse a package in which any part name holds one of these.
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        if (c == '<' || c == '>' || c == '"' || c == '|' || c == '?') {
            out.push_back('%');
            out.push_back(kHex[(static_cast<unsigned char>(c) >> 4) & 0xF]);
            out.push_back(kHex[static_cast<unsigned char>(c) & 0xF]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void CZipSalvager::Notice(const std::wstring& text)
{
    if (m_notices.size() < kMaxNotices)
        m_notices.push_back(text);
    else
        ++m_nNoticesLeftOut;
}

std::string CZipSalvager::DiskNameFor(const std::string& strName, bool bFolder)
{
    std::string folded;
    std::string disk;
    std::size_t nStart = 0;
    const std::string name = bFolder && !strName.empty() && strName.back() == '/' ? strName.substr(0, strName.size() - 1) : strName;
    while (nStart <= name.size()) {
        std::size_t nEnd = name.find('/', nStart);
        const bool bLast = nEnd == std::string::npos;
        if (bLast)
            nEnd = name.size();
        const std::string part = name.substr(nStart, nEnd - nStart);
        if (!folded.empty()) {
            folded.push_back('/');
            disk.push_back('/');
        }
        folded += FoldCase(part);
        if (bLast && !bFolder) {
            const auto it = m_parts.find(folded);
            if (it != m_parts.end())
                return it->second.m_strDiskName;
            disk += part;
            break;
        }
        const auto it = m_folderSpelling.find(folded);
        if (it != m_folderSpelling.end()) {
            disk = it->second;
        } else {
            disk += part;
            m_folderSpelling.emplace(folded, disk);
        }
        if (bLast)
            break;
        nStart = nEnd + 1;
    }
    return disk;
}

bool CZipSalvager::MakeParentFolders(const std::filesystem::path& workFolder, const std::string& strDiskName)
{
    const std::size_t nSlash = strDiskName.find_last_of('/');
    if (nSlash == std::string::npos)
        return true;
    if (CDirectoryManager().CreateFolderBelow(workFolder, strDiskName.substr(0, nSlash)))
        return true;
    if (CFileHandle::IsStorageError(errno))
        WriteFailed(workFolder / strDiskName.substr(0, nSlash), errno);
    return false;
}

void CZipSalvager::CountPart(const std::string& strName, const std::string& strDiskName, bool bFromReader, uint64_t nBytes,
                             bool bIntact)
{
    if (bIntact) {
        m_damaged.erase(strDiskName);
        m_movedStringTables.erase(strDiskName);
    } else
        m_damaged.insert(strDiskName);
    const std::string folded = FoldCase(strName);
    auto it = m_parts.find(folded);
    if (it == m_parts.end()) {
        m_parts.emplace(folded, CPartRecord{strDiskName, bFromReader});
        ++m_stats.m_nPartsWritten;
    } else if (bFromReader) {
        it->second.m_bFromReader = true;
    }
    m_stats.m_nBytesWritten += nBytes;
}

void CZipSalvager::ExtractEntryAt(const std::filesystem::path& workFolder, uint64_t nHeaderOffset, bool bDefer)
{
    if (nHeaderOffset > m_nSourceSize || m_nSourceSize - nHeaderOffset < 32)
        return;
    if (nHeaderOffset < m_nOwnedUntil) {
        // Inside the data of an entry that came through: an embedded package's entry, not ours.
        ++m_stats.m_nInsideData;
        return;
    }
    unsigned char buffer[kHeaderRead];
    const std::size_t nGot = m_hSource.ReadAt(nHeaderOffset, buffer, sizeof buffer);
    if (nGot < kLocalHeaderSize || ZipGet32(buffer) != ZIP_SIG_LOCAL)
        return;
    CLocalFileHeader header = DecodeLocalHeader(buffer);
    // The name must lie inside the bytes actually read.
    if (header.m_nNameLength > kMaxNameLength || kLocalHeaderSize + header.m_nNameLength > nGot)
        return;
    header.m_strRawName.assign(reinterpret_cast<const char*>(buffer + kLocalHeaderSize), header.m_nNameLength);
    // The central record of this header whose name differs from the local one by a single bit:
    // one of the two names is damaged; the more plausible one is the entry's name.
    const auto record = m_central.find(nHeaderOffset);
    if (record != m_central.end() && OneBitApart(record->second.m_strRawName, header.m_strRawName) &&
        NamePlausibility(record->second.m_strRawName) > NamePlausibility(header.m_strRawName))
        header.m_strRawName = record->second.m_strRawName;
    if (bDefer && record != m_central.end() && record->second.m_strRawName != header.m_strRawName &&
        NamePlausibility(record->second.m_strRawName) > NamePlausibility(header.m_strRawName)) {
        // The header does not hold together with its record: bytes lost inside it shifted its
        // name and lengths. The record's data is looked for first (ExtractOrphans).
        m_arrDeferred.push_back(nHeaderOffset);
        return;
    }
    const uint64_t nDataOffset = nHeaderOffset + kLocalHeaderSize + header.m_nNameLength + header.m_nExtraLength;

    std::string name;
    if (!NormalizeEntryName(header.m_strRawName, name)) {
        ++m_stats.m_nRejectedNames;
        return;
    }
    const std::string valid = ValidPartName(name);
    if (valid != name) {
        ++m_stats.m_nRenamedParts;
        Notice(L"The entry name '" + VxFromUtf8(name) + L"' is no valid part name; the entry is kept as '" +
               VxFromUtf8(valid) + L"'.");
        name = valid;
    }
    if (name.back() == '/') {
        // A folder entry: the folder is made, no file is written.
        const std::string disk = DiskNameFor(name, true);
        if (CDirectoryManager().CreateFolderBelow(workFolder, disk))
            ++m_stats.m_nFoldersMade;
        else if (CFileHandle::IsStorageError(errno))
            WriteFailed(workFolder / disk, errno);
        return;
    }
    // The central directory's record of this header, when one names it under the same name.
    const CCentralRecord* pCentral = nullptr;
    const auto central = m_central.find(nHeaderOffset);
    if (central != m_central.end() && (central->second.m_strRawName == header.m_strRawName ||
                                       OneBitApart(central->second.m_strRawName, header.m_strRawName)))
        pCentral = &central->second;
    if (header.m_nMethod == 8)
        ExtractDeflatedEntry(name, nDataOffset, header, workFolder, pCentral);
    else
        ExtractStoredEntry(name, nDataOffset, header, workFolder, pCentral);
}

bool CZipSalvager::ExtractStoredEntry(const std::string& strName, uint64_t nDataOffset, const CLocalFileHeader& header,
                                      const std::filesystem::path& workFolder, const CCentralRecord* pCentral)
{
    const auto known = m_parts.find(FoldCase(strName));
    if (known != m_parts.end() && known->second.m_bFromReader) {
        ++m_stats.m_nDuplicatesSkipped;
        return false;
    }
    const uint64_t nLimit = RemainingBytes();
    if (nLimit == 0) {
        m_stats.m_bCapped = true;
        return false;
    }
    const std::string disk = DiskNameFor(strName, false);
    if (!MakeParentFolders(workFolder, disk))
        return false;
    const std::filesystem::path target = workFolder / disk;
    CFileHandle out;
    if (!out.CreateForWriting(target, 0666)) {
        if (CFileHandle::IsStorageError(out.Error()))
            WriteFailed(target, out.Error());
        return false;
    }
    // A part that could not be written whole stops the run; the part file goes.
    const auto fail = [&]() {
        WriteFailed(target, out.Error());
        out.Close();
        ::unlink(target.c_str());
        return false;
    };
    std::vector<unsigned char> block(kBlockSize);
    bool bWriteFailed = false;
    // Copies [nDataOffset, nDataOffset + nLength) into the part; returns the bytes copied.
    const auto copy = [&](uint64_t nLength, uLong& nCrc) {
        uint64_t nDone = 0;
        nCrc = crc32(0L, Z_NULL, 0);
        while (nDone < nLength) {
            const std::size_t nWant = static_cast<std::size_t>(std::min<uint64_t>(kBlockSize, nLength - nDone));
            const std::size_t nGot = m_hSource.ReadAt(nDataOffset + nDone, block.data(), nWant);
            if (nGot == 0)
                break;
            if (!out.Write(block.data(), nGot)) {
                bWriteFailed = true;
                break;
            }
            nCrc = crc32(nCrc, block.data(), static_cast<uInt>(nGot));
            nDone += nGot;
        }
        m_nReadBudget -= std::min(m_nReadBudget, nDone);
        return nDone;
    };
    // A recorded size whose bytes match the recorded CRC-32: the data is exactly those bytes, and
    // signatures inside them (a stored package within the package) are not entries.
    uint64_t nRecorded = UINT64_MAX;
    uint32_t nRecordedCrc = 0;
    if (pCentral != nullptr && pCentral->m_nMethod == header.m_nMethod) {
        nRecorded = pCentral->m_nUncompressedSize;
        nRecordedCrc = pCentral->m_nCrc;
    } else if ((header.m_nFlags & 8) == 0) {
        nRecorded = header.m_nUncompressedSize;
        nRecordedCrc = header.m_nCrc;
    }
    if (nRecorded != UINT64_MAX && nRecorded <= nLimit && nRecorded <= m_nScanEnd - std::min(m_nScanEnd, nDataOffset) &&
        (pCentral != nullptr || nRecorded == header.m_nCompressedSize)) {
        uLong nCrc = 0;
        const uint64_t nDone = copy(nRecorded, nCrc);
        if (bWriteFailed)
            return fail();
        uint64_t nDescriptor = 0;
        if (nDone == nRecorded && static_cast<uint32_t>(nCrc) == nRecordedCrc) {
            MatchesRecord(header, pCentral, header.m_nMethod, nDataOffset + nDone, nDone, nDone,
                          static_cast<uint32_t>(nCrc), nDescriptor);
            if (!out.Close())
                return fail();
            m_nOwnedUntil = std::max(m_nOwnedUntil, nDataOffset + nDone + nDescriptor);
            ++m_stats.m_nVerified;
            if (header.m_nMethod == 0)
                OfferForReuse(disk, workFolder, 0, nDataOffset, nDone, nDone, static_cast<uint32_t>(nCrc));
            CountPart(strName, disk, false, nDone, true);
            return true;
        }
        // Not the recorded bytes: start again as for an entry without sizes.
        if (!out.Truncate(0) || ::lseek(out.Descriptor(), 0, SEEK_SET) != 0)
            return fail();
    }
    // The data is everything up to the next signature; the sizes in the header are not used.
    const uint64_t nEnd = NextSignatureFrom(nDataOffset);
    uint64_t nLength = nEnd > nDataOffset ? nEnd - nDataOffset : 0;
    if (nLength > nLimit) {
        nLength = nLimit;
        m_stats.m_bCapped = true;
    }
    if (nLength > m_nReadBudget) {
        nLength = m_nReadBudget;
        m_stats.m_bReadBoundReached = true;
    }
    uLong nCrc = 0;
    const uint64_t nDone = copy(nLength, nCrc);
    if (bWriteFailed || !out.Close())
        return fail();
    // Whole when the bytes up to the next signature are exactly the recorded entry.
    uint32_t nExpectedCrc = header.m_nCrc;
    uint32_t nExpectedSize = header.m_nCompressedSize;
    if ((header.m_nFlags & 8) != 0) {
        const CDataDescriptor d = CDataDescriptor::NextSigned(m_hSource, m_arrDescriptors, nDataOffset);
        nExpectedCrc = d.m_nCrc;
        nExpectedSize = static_cast<uint32_t>(d.m_nCompressedSize);
    }
    const bool bIntact = nDone == nEnd - std::min(nEnd, nDataOffset) && nDone == nExpectedSize &&
                         static_cast<uint32_t>(nCrc) == nExpectedCrc;
    if (bIntact)
        ++m_stats.m_nVerified;
    CountPart(strName, disk, false, nDone, bIntact);
    if (!bIntact && nDone == nLength && IsStringTableName(strName) && BytesMoved(header, pCentral, nDataOffset, nEnd))
        m_movedStringTables[disk] = false;
    return true;
}

bool CZipSalvager::ExtractDeflatedEntry(const std::string& strName, uint64_t nDataOffset, const CLocalFileHeader& header,
                                        const std::filesystem::path& workFolder, const CCentralRecord* pCentral)
{
    // Data that moved towards its header (bytes of the header were taken out) may start before
    // where the header's own lengths place it: only the extra field is read back from before it.
    if (nDataOffset < header.m_nExtraLength)
        return false;
    const auto known = m_parts.find(FoldCase(strName));
    if (known != m_parts.end() && known->second.m_bFromReader) {
        ++m_stats.m_nDuplicatesSkipped;
        return false;
    }
    const uint64_t nLimit = RemainingBytes();
    if (nLimit == 0) {
        m_stats.m_bCapped = true;
        return false;
    }

    // The data is inflated straight from the source. It ends at the next signature, unless the
    // stream is still running there: then the signature lies inside the data (an embedded package,
    // say) and the stream is followed on, within the spill bound.
    const std::filesystem::path temp = m_runFolder / kEntryDataName;
    CFileHandle out;
    if (!out.CreateForWriting(temp, 0600)) {
        WriteFailed(temp, out.Error());
        return false;
    }
    // A scratch or part file that could not be written stops the run.
    const auto fail = [&](const std::filesystem::path& path, int nError) {
        WriteFailed(path, nError);
        out.Close();
        ::unlink(temp.c_str());
        return false;
    };
    const uint64_t nReadEnd = nDataOffset + std::min(m_nReadBudget, m_nScanEnd - std::min(m_nScanEnd, nDataOffset));
    const uint64_t nSoftEnd = std::min(NextSignatureFrom(nDataOffset), nReadEnd);
    const uint64_t nHardEnd = std::max(nSoftEnd, std::min({m_nScanEnd, nSoftEnd + m_nSpillBudget, nReadEnd}));
    const CRawInflate rawFirst = InflateRange(nDataOffset, nSoftEnd, nHardEnd, nLimit, out);
    m_nReadBudget -= std::min(m_nReadBudget, rawFirst.m_nRead);
    if (rawFirst.m_bPassedSoftEnd) {
        const uint64_t nPast = nDataOffset + rawFirst.m_nRead > nSoftEnd ? nDataOffset + rawFirst.m_nRead - nSoftEnd : 0;
        m_nSpillBudget -= std::min(m_nSpillBudget, nPast);
        if (m_nSpillBudget == 0)
            m_stats.m_bSpillBoundReached = true;
    }
    if (rawFirst.m_bWriteFailed)
        return fail(temp, out.Error());
    // Nothing decoded and no clean end: no part (a later copy may still come).
    if (rawFirst.m_nBytes == 0 && !rawFirst.m_bEnded) {
        out.Close();
        ::unlink(temp.c_str());
        ++m_stats.m_nNotExtracted;
        return true;
    }
    CRawInflate raw = rawFirst;
    uint64_t nDescriptor = 0;
    bool bRepaired = false;
    bool bMatches = raw.m_bEnded && !raw.m_bCapped && !raw.m_bReadFailed &&
                    MatchesRecord(header, pCentral, 8, nDataOffset + raw.m_nConsumed, raw.m_nConsumed, raw.m_nBytes,
                                  raw.m_nCrc, nDescriptor);
    // A damaged XML part: single damaged bits are looked for and put right. The text they give is
    // kept when it matches the record, or when it holds more (more cells, or more text that is XML).
    std::vector<unsigned char> repaired; // the entry's data with the bits put right, when any were
    int64_t nRepairedShift = 0;          // bytes taken out of it less bytes put in
    uint64_t nBeforeErased = UINT64_MAX; // the text decoded before an erased stretch, when there is one
    // Where the text may already be wrong when the data lost bytes that decoding could not go on
    // past: the text after the lost bytes reads as text, but its copies take the wrong bytes.
    uint64_t nLostBytesAt = UINT64_MAX;
    const uint64_t nRepairEnd = std::max(nSoftEnd, nDataOffset + raw.m_nConsumed);
    if (!bMatches && !raw.m_bCapped && raw.m_nBytes < nLimit &&
        (raw.m_bDataError || raw.m_bEnded || raw.m_bRanToFileEnd) && IsXmlPartName(strName) &&
        nRepairEnd > nDataOffset && nRepairEnd - nDataOffset <= kMaxRepairInput && m_nRepairWork > 0) {
        std::vector<unsigned char> data(static_cast<std::size_t>(nRepairEnd - nDataOffset));
        bool bRead = m_hSource.ReadAt(nDataOffset, data.data(), data.size()) == data.size();
        if (bRead) {
            // An erased stretch that begins in the data and runs on past its end is one too: its
            // bytes after the end are taken in, so that the repair sees it whole.
            unsigned char after[CDeflateRepair::kErasedRun];
            const std::size_t nAfter = m_hSource.ReadAt(nRepairEnd, after, sizeof after);
            const bool bErased = CDeflateRepair::ErasedFrom(data.data(), data.size(), after, nAfter) < data.size();
            if (bErased && CDeflateRepair::ErasedFrom(data.data(), data.size()) == data.size())
                data.insert(data.end(), after, after + nAfter);
            // A stream that decoded on to the end of the file is a cut file's, unless it ran
            // through an erased stretch.
            bRead = bErased || raw.m_bDataError || raw.m_bEnded;
        }
        if (bRead) {
            // The repaired text is written beside the first decode: both together stay within the bound.
            const CDeflateRepair::CEdits edits = SizeEdits(header, pCentral, nDataOffset, nSoftEnd, data);
            CDeflateRepair::CResult fix = CDeflateRepair::Repair(
                data, std::min(nLimit - std::min(nLimit, raw.m_nBytes), kMaxRepairOutput), m_nRepairWork, edits);
            if (edits.m_nMissing > 0 && fix.m_nResumed == 0 && fix.m_nFirstDamage != UINT64_MAX)
                nLostBytesAt = fix.m_nFirstDamage > kBeforeLostBytes ? fix.m_nFirstDamage - kBeforeLostBytes : 0;
            nBeforeErased = fix.m_nBeforeErased;
            if (nBeforeErased < raw.m_nBytes && fix.m_nCorrected == 0) {
                // The text decoded from erased bytes is not the part's: it goes, and decoding on
                // past the damage starts after it.
                if (!out.Truncate(nBeforeErased))
                    return fail(temp, out.Error());
                raw.m_nBytes = nBeforeErased;
                raw.m_bEnded = false;
                raw.m_bDataError = true;
                raw.m_bRanToFileEnd = false; // it owns no bytes past the erased ones
            }
            if (fix.m_bOutOfWork)
                m_stats.m_bRepairBoundReached = true;
            if (fix.m_nCorrected > 0 || fix.m_nEdits > 0 || fix.m_nResumed > 0) {
                const uint32_t nFixCrc = static_cast<uint32_t>(
                    crc32_z(crc32(0L, Z_NULL, 0), fix.m_text.data(), fix.m_text.size()));
                uint64_t nFixDescriptor = 0;
                // The data's end in the source: bytes taken out of the data lie in the source still.
                const uint64_t nFixEnd = nDataOffset + static_cast<uint64_t>(static_cast<int64_t>(fix.m_nConsumed) + fix.m_nShift);
                const bool bFixMatches =
                    fix.m_bEnded && MatchesRecord(header, pCentral, 8, nFixEnd, fix.m_nConsumed,
                                                  fix.m_text.size(), nFixCrc, nFixDescriptor);
                const std::filesystem::path alternative = m_runFolder / kEntryResyncName;
                CFileHandle other;
                bool bBetter = false;
                if (!other.CreateForWriting(alternative, 0600) || !other.Write(fix.m_text.data(), fix.m_text.size()) ||
                    !other.Close()) {
                    const int nError = other.Error();
                    other.Close();
                    ::unlink(alternative.c_str());
                    return fail(alternative, nError);
                }
                if (bFixMatches)
                    bBetter = true;
                else if (IsWorksheetName(strName))
                    bBetter = CountCells(alternative) > CountCells(temp);
                else
                    bBetter = fix.m_nFirstDamage != UINT64_MAX && FirstXmlError(temp) != UINT64_MAX &&
                              fix.m_nFirstDamage > FirstXmlError(temp);
                bBetter = bBetter || (fix.m_nFirstDamage == UINT64_MAX && FirstXmlError(temp) != UINT64_MAX);
                if (bBetter) {
                    out.Close();
                    if (::rename(alternative.c_str(), temp.c_str()) != 0) {
                        const int nError = errno;
                        ::unlink(alternative.c_str());
                        return fail(temp, nError);
                    }
                    if (out.OpenForReading(temp)) {
                        raw.m_nBytes = fix.m_text.size();
                        raw.m_nCrc = nFixCrc;
                        raw.m_bEnded = fix.m_bEnded;
                        raw.m_bDataError = !fix.m_bEnded;
                        if (fix.m_bEnded)
                            raw.m_nConsumed = nFixEnd - nDataOffset;
                        bMatches = bFixMatches;
                        nDescriptor = nFixDescriptor;
                        bRepaired = true;
                        nRepairedShift = fix.m_nShift;
                        m_stats.m_nBitsRepaired += static_cast<uint64_t>(fix.m_nCorrected);
                        m_stats.m_nBytesEdited += static_cast<uint64_t>(fix.m_nEdits);
                        repaired = std::move(data);
                    }
                }
                ::unlink(alternative.c_str());
            }
        }
    }
    if (nLostBytesAt < raw.m_nBytes && !bRepaired && !bMatches && IsStringTableName(strName)) {
        // No text after the lost bytes is the string table's: it goes (the table is cut back to its
        // last whole string before them, and is not read on with strings made of wrong copies), as
        // after an erased stretch. Other parts are cut at their first damage as they are read.
        if (!out.Truncate(nLostBytesAt))
            return fail(temp, out.Error());
        raw.m_nBytes = nLostBytesAt;
        raw.m_bEnded = false;
        raw.m_bDataError = true;
        raw.m_bRanToFileEnd = false;
    }
    // A damaged worksheet is also decoded on past its damage: past an error, or, when the stream
    // ended but not as recorded (damage that decoded without an error), past where its text stops
    // being XML. Whichever text holds more cells is kept.
    const uint64_t nResyncEnd = raw.m_bEnded ? nDataOffset + raw.m_nConsumed : nSoftEnd;
    if (!bMatches && !raw.m_bCapped && !raw.m_bWriteFailed && (raw.m_bDataError || raw.m_bEnded) &&
        IsWorksheetName(strName) && nResyncEnd > nDataOffset && nResyncEnd - nDataOffset <= kMaxResyncInput &&
        nResyncEnd - nDataOffset <= m_nResyncBudget) {
        // Decoding on (and the bit-level search it needs) is bounded by the source's size in all.
        m_nResyncBudget -= nResyncEnd - nDataOffset;
        const uint64_t nTrusted =
            std::min({raw.m_bEnded ? FirstXmlError(temp) : UINT64_MAX, nBeforeErased, bRepaired ? UINT64_MAX : nLostBytesAt});
        const std::filesystem::path alternative = m_runFolder / kEntryResyncName;
        CFileHandle other;
        std::vector<unsigned char> data(static_cast<std::size_t>(nResyncEnd - nDataOffset));
        if (!repaired.empty() && nRepairedShift != 0) {
            // Edited data is shorter or longer than its room in the source: it is decoded on as edited.
            const int64_t nEdited = static_cast<int64_t>(data.size()) - nRepairedShift;
            data.resize(static_cast<std::size_t>(std::clamp<int64_t>(nEdited, 0, static_cast<int64_t>(repaired.size()))));
        }
        if (!repaired.empty())
            std::copy_n(repaired.begin(), std::min(repaired.size(), data.size()), data.begin());
        // The decoded-on text lies beside the first one: both together stay within the bound.
        const uint64_t nAlternativeLimit = nLimit - std::min(nLimit, raw.m_nBytes);
        if ((!raw.m_bEnded || nTrusted != UINT64_MAX) && nAlternativeLimit > 0 &&
            (!repaired.empty() ? repaired.size() >= data.size()
                               : m_hSource.ReadAt(nDataOffset, data.data(), data.size()) == data.size())) {
            if (!other.CreateForWriting(alternative, 0600))
                return fail(alternative, other.Error());
            bool bWritten = true;
            const CDeflateResync::CResult resync = CDeflateResync::Decode(
                data.data(), data.size(), nAlternativeLimit,
                [&](const unsigned char* p, std::size_t n) {
                    bWritten = other.Write(p, n);
                    return bWritten;
                },
                nTrusted);
            if (!bWritten || !other.Close()) {
                const int nError = other.Error();
                other.Close();
                ::unlink(alternative.c_str());
                return fail(alternative, nError);
            }
            if (resync.m_nResyncs > 0 && CountCells(alternative) > CountCells(temp)) {
                // The decoded-on text replaces the first: it goes into the part file.
                out.Close();
                if (::rename(alternative.c_str(), temp.c_str()) != 0) {
                    const int nError = errno;
                    ::unlink(alternative.c_str());
                    return fail(temp, nError);
                }
                if (out.OpenForReading(temp)) {
                    raw.m_nBytes = resync.m_nBytes;
                    raw.m_bCapped = resync.m_bCapped;
                    raw.m_bEnded = false;
                    m_stats.m_nResyncs += static_cast<uint64_t>(resync.m_nResyncs);
                }
            }
        }
        other.Close();
        ::unlink(alternative.c_str());
    }
    if (raw.m_bWriteFailed)
        return fail(temp, out.Error());
    std::string disk;
    if (!PlaceInflatedPart(out, temp, strName, nDataOffset, header, workFolder, !raw.m_bReadFailed, disk)) {
        if (CFileHandle::IsStorageError(errno))
            WriteFailed(disk.empty() ? temp : workFolder / disk, errno);
        ::unlink(temp.c_str());
        return false;
    }
    if (raw.m_bEnded || (raw.m_bRanToFileEnd && raw.m_bPassedSoftEnd)) {
        // A stream that decoded to its end (or to the end of the file) owns its bytes: signatures
        // inside it are not entries.
        m_nOwnedUntil = std::max(m_nOwnedUntil, nDataOffset + raw.m_nConsumed + nDescriptor);
    }
    if (raw.m_bCapped)
        m_stats.m_bCapped = true;
    if (bMatches) {
        ++m_stats.m_nVerified;
        if (!bRepaired) // the source's compressed bytes are not the ones that match
            OfferForReuse(disk, workFolder, 8, nDataOffset, raw.m_nConsumed, raw.m_nBytes, raw.m_nCrc);
    } else {
        ++m_stats.m_nRawInflated;
    }
    CountPart(strName, disk, true, raw.m_nBytes, bMatches);
    if (!bMatches && !raw.m_bCapped && IsStringTableName(strName) && BytesMoved(header, pCentral, nDataOffset, nSoftEnd))
        m_movedStringTables[disk] = true;
    return true;
}

uint64_t CZipSalvager::FirstXmlError(const std::filesystem::path& path)
{
    CFileHandle file;
    if (!file.OpenForReading(path))
        return UINT64_MAX;
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr)
        return UINT64_MAX;
    // Elements nested deeper than the package's readers follow end the trusted text there:
    // the parser keeps nothing for levels past it.
    struct CDepth {
        XML_Parser m_parser;
        std::size_t m_nDepth = 0;
    } depth{parser};
    XML_SetUserData(parser, &depth);
    XML_SetElementHandler(
        parser,
        [](void* user, const XML_Char*, const XML_Char**) {
            auto* d = static_cast<CDepth*>(user);
            if (++d->m_nDepth > 256)
                XML_StopParser(d->m_parser, XML_FALSE);
        },
        [](void* user, const XML_Char*) { --static_cast<CDepth*>(user)->m_nDepth; });
    std::vector<char> buffer(kBlockSize);
    uint64_t nAt = 0;
    uint64_t nError = UINT64_MAX;
    for (;;) {
        const std::size_t nGot = file.ReadAt(nAt, buffer.data(), buffer.size());
        nAt += nGot;
        if (XML_Parse(parser, buffer.data(), static_cast<int>(nGot), nGot == 0 ? 1 : 0) != XML_STATUS_OK) {
            const XML_Index nIndex = XML_GetCurrentByteIndex(parser);
            if (nGot != 0 && nIndex >= 0)
                nError = static_cast<uint64_t>(nIndex);
            break;
        }
        if (nGot == 0)
            break;
    }
    XML_ParserFree(parser);
    return nError;
}

void CZipSalvager::CutMovedStringTables(const std::filesystem::path& workFolder)
{
    for (const auto& [disk, bDeflated] : m_movedStringTables) {
        if (m_damaged.count(disk) == 0)
            continue;
        const std::filesystem::path path = workFolder / disk;
        CFileHandle file;
        if (!file.OpenForUpdate(path))
            continue;
        // The table's text read as XML: where its root's start tag and each whole string end, what
        // it declares, and where the text first stops being XML.
        struct CTable {
            XML_Parser m_parser = nullptr;
            int m_nDepth = 0;
            std::string m_strRoot;        // the root's name as written
            uint64_t m_nRootOpened = 0;   // the end of the root's start tag
            uint64_t m_nDeclared = UINT64_MAX;
            // The end of each string's end tag, but for those a later one makes needless: a string
            // is kept when its end lies kBeforeMovedStrings before where the text stops being XML,
            // which lies after every end read.
            std::deque<uint64_t> m_itemEnds;
            uint64_t m_nItems = 0;        // strings read
            uint64_t m_nPassed = 0;       // of them no longer in m_itemEnds
            bool m_bStringTable = false;
        } table;
        XML_Parser parser = XML_ParserCreate(nullptr);
        if (parser == nullptr)
            continue;
        table.m_parser = parser;
        XML_SetUserData(parser, &table);
        XML_SetElementHandler(
            parser,
            [](void* user, const XML_Char* name, const XML_Char** attributes) {
                auto* t = static_cast<CTable*>(user);
                if (++t->m_nDepth > 1)
                    return;
                t->m_strRoot = name;
                const char* colon = std::strrchr(name, ':');
                t->m_bStringTable = std::strcmp(colon != nullptr ? colon + 1 : name, "sst") == 0;
                t->m_nRootOpened = static_cast<uint64_t>(XML_GetCurrentByteIndex(t->m_parser)) +
                                   static_cast<uint64_t>(XML_GetCurrentByteCount(t->m_parser));
                // The strings it declares: how many differ (else, without that, how many cells name one).
                uint64_t nUnique = UINT64_MAX, nCount = UINT64_MAX;
                for (; attributes[0] != nullptr; attributes += 2) {
                    char* pEnd = nullptr;
                    errno = 0;
                    const unsigned long long n = std::strtoull(attributes[1], &pEnd, 10);
                    if (pEnd == attributes[1] || *pEnd != '\0' || errno != 0 || attributes[1][0] == '-')
                        continue;
                    if (std::strcmp(attributes[0], "uniqueCount") == 0)
                        nUnique = n;
                    else if (std::strcmp(attributes[0], "count") == 0)
                        nCount = n;
                }
                t->m_nDeclared = nUnique != UINT64_MAX ? nUnique : nCount;
            },
            [](void* user, const XML_Char* name) {
                auto* t = static_cast<CTable*>(user);
                const char* colon = std::strrchr(name, ':');
                if (t->m_nDepth-- != 2 || std::strcmp(colon != nullptr ? colon + 1 : name, "si") != 0)
                    return;
                const uint64_t nEnd = static_cast<uint64_t>(XML_GetCurrentByteIndex(t->m_parser)) +
                                      static_cast<uint64_t>(XML_GetCurrentByteCount(t->m_parser));
                ++t->m_nItems;
                t->m_itemEnds.push_back(nEnd);
                while (t->m_itemEnds.size() >= 2 && t->m_itemEnds[1] + kBeforeMovedStrings <= nEnd) {
                    t->m_itemEnds.pop_front();
                    ++t->m_nPassed;
                }
            });
        std::vector<char> buffer(kBlockSize);
        const uint64_t nSize = file.Size();
        uint64_t nAt = 0;
        uint64_t nBreak = nSize; // where the text stops being XML (its end when it does not)
        bool bWhole = false;
        for (;;) {
            const std::size_t nGot = nAt < nSize ? file.ReadAt(nAt, buffer.data(), buffer.size()) : 0;
            nAt += nGot;
            if (XML_Parse(parser, buffer.data(), static_cast<int>(nGot), nGot == 0 ? 1 : 0) != XML_STATUS_OK) {
                const XML_Index nIndex = XML_GetCurrentByteIndex(parser);
                if (nIndex >= 0)
                    nBreak = std::min(nBreak, static_cast<uint64_t>(nIndex));
                break;
            }
            if (nGot == 0) {
                bWhole = true;
                break;
            }
        }
        XML_ParserFree(parser);
        if (!table.m_bStringTable || table.m_nRootOpened == 0)
            continue; // no table's text to keep: readers find no strings in it as it is
        // The index of every string is known where the table holds as many as it declares.
        if (bWhole && table.m_nDeclared == table.m_nItems)
            continue;
        // Deflated text is right up to a little before where it stops being XML (the decoding
        // goes wrong at the moved bytes and shows it within a few copies). Stored text, and
        // deflated text that reads as whole XML, give no place: no string's index is known.
        uint64_t nKept = 0;
        uint64_t nCut = table.m_nRootOpened;
        if (bDeflated && !bWhole) {
            const uint64_t nTrusted = nBreak > kBeforeMovedStrings ? nBreak - kBeforeMovedStrings : 0;
            const auto it = std::upper_bound(table.m_itemEnds.begin(), table.m_itemEnds.end(), nTrusted);
            nKept = table.m_nPassed + static_cast<uint64_t>(it - table.m_itemEnds.begin());
            if (it != table.m_itemEnds.begin())
                nCut = *(it - 1);
        }
        const std::string close = "</" + table.m_strRoot + ">";
        if (!file.Truncate(nCut) || !file.WriteAt(nCut, close.data(), close.size()) || !file.Close()) {
            if (CFileHandle::IsStorageError(file.Error()))
                WriteFailed(path, file.Error());
            return;
        }
        Log(L"The string table '" + VxFromUtf8(disk) + L"' had bytes moved: it keeps " + std::to_wstring(nKept) +
            L" strings whose places are known.");
    }
}

uint64_t CZipSalvager::CountCells(const std::filesystem::path& path)
{
    CXmlPartMender mender(EXmlPartKind::Worksheet);
    return mender.Read(path) && mender.IsUsable() ? mender.SurvivingCells() : 0;
}

bool CZipSalvager::MatchesRecord(const CLocalFileHeader& header, const CCentralRecord* pCentral, uint16_t nMethod,
                                 uint64_t nDataEnd, uint64_t nConsumed, uint64_t nBytes, uint32_t nCrc,
                                 uint64_t& nDescriptorLength) const
{
    nDescriptorLength = 0;
    bool bMatch = false;
    if (pCentral != nullptr && pCentral->m_nMethod == nMethod && pCentral->m_nCrc == nCrc &&
        pCentral->m_nUncompressedSize == nBytes && pCentral->m_nCompressedSize == nConsumed)
        bMatch = true;
    if ((header.m_nFlags & 8) == 0 && header.m_nCrc == nCrc && header.m_nUncompressedSize == nBytes &&
        header.m_nCompressedSize == nConsumed)
        bMatch = true;
    // A descriptor right after the data: its signature is optional, and ZIP64 writers give
    // 8-byte sizes.
    nDescriptorLength = CDataDescriptor::LengthAt(m_hSource, m_nSourceSize, nDataEnd, nCrc, nConsumed, nBytes);
    if (!bMatch && nDescriptorLength == 0 && (header.m_nFlags & 8) != 0) {
        // Stray bytes between the data and its descriptor: the next signed descriptor still
        // vouches for the data when its CRC-32 and size are the data's.
        const CDataDescriptor d = CDataDescriptor::NextSigned(m_hSource, m_arrDescriptors, nDataEnd - nConsumed);
        bMatch = d.m_nLength != 0 && d.m_nCrc == nCrc && d.m_nUncompressedSize == nBytes && nBytes <= ZIP_MAX_OFFSET &&
                 (d.m_nCrc != 0 || nBytes == 0) && (nBytes > 0 || d.m_nCompressedSize != 0);
    }
    return bMatch || nDescriptorLength != 0;
}

bool CZipSalvager::PlaceInflatedPart(CFileHandle& out, const std::filesystem::path& temp, const std::string& strName,
                                     uint64_t nDataOffset, const CLocalFileHeader& header,
                                     const std::filesystem::path& workFolder, bool bTimes, std::string& strDiskName)
{
    // The part gets what the reader gives an extracted part: read-only, with the entry's times.
    time_t tWrite = ZipUnixFromDosDateTime(header.m_nDate, header.m_nTime);
    time_t tAccess = tWrite;
    time_t tCreation = tWrite;
    if (header.m_nExtraLength != 0) {
        std::string extra(header.m_nExtraLength, '\0');
        const uint64_t nExtraOffset = nDataOffset - header.m_nExtraLength;
        if (m_hSource.ReadAt(nExtraOffset, extra.data(), extra.size()) == extra.size())
            ZipApplyExtendedTimes(extra, tWrite, tAccess, tCreation);
    }
    if (bTimes) {
        const struct timespec times[2] = {{tAccess, 0}, {tWrite, 0}};
        ::futimens(out.Descriptor(), times);
    }
    ::fchmod(out.Descriptor(), 0444);
    if (!out.Close()) {
        errno = out.Error();
        return false;
    }
    strDiskName = DiskNameFor(strName, false);
    return MakeParentFolders(workFolder, strDiskName) &&
           ::rename(temp.c_str(), (workFolder / strDiskName).c_str()) == 0;
}

void CZipSalvager::OfferForReuse(const std::string& strDiskName, const std::filesystem::path& workFolder,
                                 uint16_t nMethod, uint64_t nDataOffset, uint64_t nCompressed, uint64_t nBytes,
                                 uint32_t nCrc)
{
    if (m_pSourceReuse != nullptr)
        ZipWriterReuseIndexAddFile(*m_pSourceReuse, strDiskName, workFolder / strDiskName, nMethod, nDataOffset,
                                   nCompressed, nBytes, nCrc);
}

void CZipSalvager::ReadCentralDirectory()
{
    CCentralDirectory::Read(m_hSource, m_arrCentralHeaders, m_nScanEnd, m_arrLocalHeaders, m_limits.m_nMaxEntries,
                            m_central, m_orphans);
}

bool CZipSalvager::ZipFolder(const std::filesystem::path& folder, const std::filesystem::path& zipPath,
                             std::shared_ptr<const ZipWriterReuseIndex> reuse,
                             std::shared_ptr<const ZipWriterReuseIndex>* pIndexOut)
{
    HZIP hZip = ZipWriterCreate(zipPath);
    if (hZip == nullptr) {
        if (ZipWriterGetLastSystemError() != 0)
            WriteFailed(zipPath, ZipWriterGetLastSystemError());
        return false;
    }
    if (reuse != nullptr)
        ZipWriterSetReuseIndex(hZip, std::move(reuse));
    const int nTree = ZipWriterAddFolderTree(hZip, folder, folder);
    if (pIndexOut != nullptr)
        *pIndexOut = ZipWriterTakeReuseIndex(hZip);
    m_stats.m_nReusedInSecond = static_cast<uint64_t>(std::max(0, ZipWriterGetReusedCount(hZip)));
    const unsigned nClose = ZipWriterClose(hZip);
    if (ZipWriterGetLastSystemError() != 0)
        WriteFailed(zipPath, ZipWriterGetLastSystemError());
    if (nTree == 0 || nClose != ZIP_OK) {
        // A package that is not whole is not left behind as if it were.
        ::unlink(zipPath.c_str());
        return false;
    }
    return true;
}

void CZipSalvager::UndoAddedCr()
{
    const std::filesystem::path path = m_runFolder / kUndoneSourceName;
    if (!CTextModeUndo::WriteUndone(m_hSource, m_nSourceSize, path))
        return;
    if (!m_hSource.OpenForReading(path)) {
        ::unlink(path.c_str());
        return;
    }
    m_nSourceSize = m_hSource.Size();
    m_nScanEnd = m_nSourceSize;
    m_stats.m_bTextModeUndone = true;
    Log(L"The file was sent as text: the CR put before every LF is taken out.");
}

bool CZipSalvager::FindRecord(const CLocalFileHeader& header, const CCentralRecord* pCentral, uint64_t nDataOffset,
                              uint64_t& nCompressed, uint32_t& nCrc, uint64_t& nSize) const
{
    nCompressed = 0;
    bool bFound = false;
    const auto take = [&](uint64_t nRecordCompressed, uint32_t nRecordCrc, uint64_t nRecordSize) {
        nCompressed = nRecordCompressed;
        nCrc = nRecordCrc;
        nSize = nRecordSize;
        bFound = true;
    };
    if (pCentral != nullptr)
        take(pCentral->m_nCompressedSize, pCentral->m_nCrc, pCentral->m_nUncompressedSize);
    else if ((header.m_nFlags & 8) == 0)
        take(header.m_nCompressedSize, header.m_nCrc, header.m_nUncompressedSize);
    if (nCompressed == 0) {
        // Data moved with the bytes before it: its record names a local header elsewhere.
        for (const CCentralRecord& c : m_orphans)
            if (c.m_strRawName == header.m_strRawName) {
                take(c.m_nCompressedSize, c.m_nCrc, c.m_nUncompressedSize);
                break;
            }
    }
    if (nCompressed == 0 && (header.m_nFlags & 8) != 0) {
        // No record: the descriptor after the data gives its CRC-32 and sizes in the header's stead.
        const CDataDescriptor d = CDataDescriptor::NextSigned(m_hSource, m_arrDescriptors, nDataOffset);
        if (d.m_nLength != 0 && d.m_nCompressedSize != 0)
            take(d.m_nCompressedSize, d.m_nCrc, d.m_nUncompressedSize);
    }
    return bFound;
}

bool CZipSalvager::BytesMoved(const CLocalFileHeader& header, const CCentralRecord* pCentral, uint64_t nDataOffset,
                              uint64_t nEnd) const
{
    if (nEnd <= nDataOffset || nEnd >= m_nScanEnd)
        return false; // no data, or data that runs to the end of the file: cut off, not moved
    uint64_t nRecorded = 0;
    uint32_t nCrc = 0;
    uint64_t nSize = 0;
    FindRecord(header, pCentral, nDataOffset, nRecorded, nCrc, nSize);
    if (nRecorded == 0 || nRecorded >= ZIP_MAX_OFFSET)
        return false;
    // The room may also hold a descriptor without a signature, or one whose signature the scan
    // did not record.
    const bool bDeferred = (header.m_nFlags & 8) != 0;
    std::vector<uint64_t> ends = CDataDescriptor::DataEnds(m_hSource, bDeferred, nDataOffset, nEnd, nCrc, nRecorded, nSize);
    if (bDeferred && ends.size() > 1 && nEnd - nDataOffset >= 16)
        ends.push_back(nEnd - 16);
    return std::find(ends.begin(), ends.end(), nDataOffset + nRecorded) == ends.end();
}

CDeflateRepair::CEdits CZipSalvager::SizeEdits(const CLocalFileHeader& header,
                                               const CCentralRecord* pCentral, uint64_t nDataOffset, uint64_t nSoftEnd,
                                               const std::vector<unsigned char>& data) const
{
    CDeflateRepair::CEdits edits;
    uint64_t nRecorded = 0;
    edits.m_bRecord = FindRecord(header, pCentral, nDataOffset, nRecorded, edits.m_nCrc, edits.m_nSize);
    if (nRecorded == 0 || nRecorded >= ZIP_MAX_OFFSET || nSoftEnd <= nDataOffset)
        return edits;
    // The data ends at the next signature, or before the descriptor that ends there.
    for (const uint64_t nEnd : CDataDescriptor::DataEnds(m_hSource, (header.m_nFlags & 8) != 0, nDataOffset, nSoftEnd,
                                                         edits.m_nCrc, nRecorded, edits.m_nSize)) {
        const uint64_t nRoom = nEnd - nDataOffset;
        if (nRoom > nRecorded && nRoom - nRecorded <= kMaxInsertedRun)
            edits.m_arrRemove.push_back(static_cast<uint32_t>(nRoom - nRecorded));
        // Bytes lost are counted against the latest end that leaves the data short.
        if (nRoom < nRecorded && nRecorded - nRoom <= kMaxInsertedRun && edits.m_nMissing == 0)
            edits.m_nMissing = static_cast<uint32_t>(nRecorded - nRoom);
        if (nRoom < nRecorded && nRecorded - nRoom <= kMaxMissingCr && edits.m_nMissingCr == 0 &&
            nRecorded - nRoom <= static_cast<uint64_t>(std::count(data.begin(), data.end(), '\n')))
            edits.m_nMissingCr = static_cast<uint32_t>(nRecorded - nRoom);
    }
    return edits;
}
