// The ZIP entry salvage: scans a damaged package for local-header and data-descriptor signatures,
// writes every entry it can recover into a private work folder, zips that folder as found (the
// First package), rebuilds the workbook parts and zips it again (the Second package).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "package_engine/salvage/CCentralDirectory.h"
#include "package_engine/salvage/CDeflateRepair.h"
#include "package_engine/salvage/CFileHandle.h"
#include "package_engine/salvage/CRangeInflater.h"

class IVxProgressBar;
struct ZipWriterReuseIndex;

// Bounds on what one run writes, so that a small hostile file cannot fill the disk.
struct CSalvageLimits {
    uint64_t m_nMaxEntries = 65000;            // part files written into the work folder
    uint64_t m_nMaxFolders = 4096;             // folders made in the work folder (entries' and parts' names)
    uint64_t m_nMaxEntryBytes = 1ull << 30;    // bytes written for one entry (1 GiB)
    uint64_t m_nMaxTotalBytes = 4ull << 30;    // bytes written for all entries together (4 GiB)
    uint64_t m_nMaxSignatures = 4 * 65536;     // signatures of each kind that the scan records
    // Bounds relative to the source's size: all entries together are written to at most
    // m_nRelativeFloor + m_nWrittenPerSourceByte bytes per source byte, and their data is read (and
    // decoded) to at most m_nRelativeFloor + m_nReadPerSourceByte bytes per source byte, so that
    // overlapping entries cannot multiply the work.
    uint64_t m_nRelativeFloor = 64ull << 20;
    uint64_t m_nWrittenPerSourceByte = 200;
    uint64_t m_nReadPerSourceByte = 4;
};

// What one run found and did.
struct CSalvageStats {
    uint64_t m_nLocalHeaders = 0;     // local headers found by the scan
    uint64_t m_nDescriptors = 0;      // data descriptors found by the scan
    uint64_t m_nPartsWritten = 0;     // distinct part files written
    uint64_t m_nFoldersMade = 0;      // folder entries made
    uint64_t m_nBytesWritten = 0;     // bytes written for the entries
    uint64_t m_nRejectedNames = 0;    // entries skipped for a name that leaves the work folder
    uint64_t m_nRenamedParts = 0;     // entries whose name was made a valid part name
    uint64_t m_nDuplicatesSkipped = 0;// later copies of a part that came from a deflated entry
    uint64_t m_nNotExtracted = 0;     // deflated entries of which nothing could be recovered
    uint64_t m_nRawInflated = 0;      // deflated entries recovered by inflating their data directly
    bool m_bScanStopped = false;      // the scan stopped at the signature bound
    bool m_bCapped = false;           // an entry or the total was cut at a byte or entry bound
    uint64_t m_nReusedInSecond = 0;   // parts of the Second package copied from the First
    uint64_t m_nReusedInFirst = 0;    // parts of the First package copied from the source
    uint64_t m_nInsideData = 0;       // local headers skipped: they lie inside another entry's data
    uint64_t m_nVerified = 0;         // entries whose data matched a recorded CRC-32 and size
    uint64_t m_nResyncs = 0;          // places where a damaged worksheet stream was decoded on
    uint64_t m_nBitsRepaired = 0;     // damaged bits of deflated XML parts put right
    uint64_t m_nBytesEdited = 0;      // runs of bytes taken out of and CR bytes put back into deflated XML parts
    bool m_bTextModeUndone = false;   // the source had a CR put before every LF: it was read with them taken out
    uint64_t m_nFromCentral = 0;      // entries whose local header was lost, found by their central record
    bool m_bRepairBoundReached = false; // damaged bits were no longer looked for: the work bound
    bool m_bSpillBoundReached = false;// streams running past a signature were no longer followed
    bool m_bReadBoundReached = false; // entries' data was no longer read: the read bound was reached
    uint64_t m_nTotalBound = 0;       // the bound on all bytes written that applied to this source: it
                                      // holds for the work folder at any time, the copies made while
                                      // parts are decoded and mended included
    bool m_bFolderBoundReached = false; // parts could not be mended within the bound and were left out
};

// A local file header as read (30 bytes from the signature on).
struct CLocalFileHeader {
    uint16_t m_nVersionNeeded = 0;
    uint16_t m_nFlags = 0;
    uint16_t m_nMethod = 0;
    uint16_t m_nTime = 0;
    uint16_t m_nDate = 0;
    uint32_t m_nCrc = 0;
    uint32_t m_nCompressedSize = 0;
    uint32_t m_nUncompressedSize = 0;
    uint16_t m_nNameLength = 0;
    uint16_t m_nExtraLength = 0;
    std::string m_strRawName; // the name bytes as stored
};

class CZipSalvager {
public:
    // Creates a private run folder (mode 0700) below tempBase (the system's temporary folder when
    // empty); the work folder and the work files live in it and nowhere else.
    explicit CZipSalvager(const std::filesystem::path& tempBase = {}, const CSalvageLimits& limits = {});
    virtual ~CZipSalvager();
    CZipSalvager(const CZipSalvager&) = delete;
    CZipSalvager& operator=(const CZipSalvager&) = delete;

    // Runs the whole salvage of one source. On success both package paths name files in the run
    // folder (removed with the salvager unless moved away). Returns false, with the reason in
    // GetError(), when the source cannot be read or a package could not be written.
    bool Salvage(const std::filesystem::path& source, std::filesystem::path& firstPackage,
                 std::filesystem::path& secondPackage, std::wstring* pLog = nullptr, std::wstring* pStatus = nullptr);

    void SetProgressBar(IVxProgressBar* pProgress) { m_pProgress = pProgress; }

    bool OpenSource(const std::filesystem::path& path);
    bool ScanFile();
    void ScanBlock(const unsigned char* pBytes, std::size_t nCount, uint64_t nFileOffset);
    void ExtractAll(const std::filesystem::path& workFolder);
    // bDefer: a header that does not hold together with its central record is left for
    // ExtractOrphans, which looks for the record's data first.
    void ExtractEntryAt(const std::filesystem::path& workFolder, uint64_t nHeaderOffset, bool bDefer = true);
    // Extracts the entries the central directory records whose data did not come through from a
    // local header (lost, or damaged by bytes taken out of it).
    void ExtractOrphans(const std::filesystem::path& workFolder);
    bool ExtractStoredEntry(const std::string& strName, uint64_t nDataOffset, const CLocalFileHeader& header,
                            const std::filesystem::path& workFolder, const CCentralRecord* pCentral = nullptr);
    bool ExtractDeflatedEntry(const std::string& strName, uint64_t nDataOffset, const CLocalFileHeader& header,
                              const std::filesystem::path& workFolder, const CCentralRecord* pCentral = nullptr);
    // Zips the folder tree. Files unchanged since the archive that reuse describes have their
    // compressed data copied from it; pIndexOut receives what this archive offers the next one.
    bool ZipFolder(const std::filesystem::path& folder, const std::filesystem::path& zipPath,
                   std::shared_ptr<const ZipWriterReuseIndex> reuse = nullptr,
                   std::shared_ptr<const ZipWriterReuseIndex>* pIndexOut = nullptr);
    void Log(const std::wstring& text);

    // The checked, normalised form of an entry name ("/" separators, UTF-8), or false when the name
    // would leave the work folder or cannot name a file: empty, absolute, with a drive or stream
    // colon, a ".." component, a NUL or another control character.
    static bool NormalizeEntryName(const std::string& rawName, std::string& normalized);
    // The name with every character that readers refuse in a part name percent-encoded.
    static std::string ValidPartName(const std::string& name);

    // What the run has to tell the user beyond its result (renamed parts, bounds reached), in order.
    std::vector<std::wstring> GetNotices() const;
    // True when the last run stopped at one of its bounds (what it left out is in the notices).
    bool ReachedABound() const;

    const std::vector<uint64_t>& GetLocalHeaderOffsets() const { return m_arrLocalHeaders; }
    const std::vector<uint64_t>& GetDescriptorOffsets() const { return m_arrDescriptors; }
    const std::filesystem::path& GetRunFolder() const { return m_runFolder; }
    std::filesystem::path GetWorkFolder() const { return m_runFolder / "TempDirCobalt"; }
    const CSalvageStats& GetStats() const { return m_stats; }
    const std::wstring& GetError() const { return m_strError; }
    // The system's error number of the first work file that could not be written (0: none). Such
    // a failure stops the run: no package is made.
    int GetWriteError() const { return m_writeFailure.m_nError; }
    // Parts (spelling on disk) whose data was short or failed its CRC-32.
    const std::set<std::string>& GetDamagedParts() const { return m_damaged; }

private:
    struct CPartRecord {
        std::string m_strDiskName; // the spelling on disk, relative to the work folder
        bool m_bFromReader = false; // extracted through the reader: later copies are not written
    };

    void DeleteWorkFiles();
    // Records the first work file that could not be written; the extraction stops after it.
    void WriteFailed(const std::filesystem::path& path, int nError) { m_writeFailure.Record(path, nError); }
    void Notice(const std::wstring& text);
    uint64_t NextSignatureFrom(uint64_t nOffset) const;
    // The on-disk spelling of a name: folders and files already made keep their first spelling,
    // as names that differ only in case are one part.
    std::string DiskNameFor(const std::string& strName, bool bFolder);
    bool MakeParentFolders(const std::filesystem::path& workFolder, const std::string& strDiskName);
    // The bytes the extraction may still write for one part.
    uint64_t RemainingBytes() const;
    // The bound on all parts the extraction writes: the total bound less what is kept for the
    // mending and the rebuilt workbook parts.
    uint64_t ExtractionBound() const;
    // The bytes of the files below folder.
    static uint64_t FolderBytes(const std::filesystem::path& folder);
    // True when the parts or the folders made have reached their bound in number (entries after
    // it are left out; the last entry made may add the folders of its name beyond it).
    bool EntryBoundReached() const;
    void CountPart(const std::string& strName, const std::string& strDiskName, bool bFromReader, uint64_t nBytes,
                   bool bIntact);

    using CRawInflate = CRangeInflater::CResult;
    CRawInflate InflateRange(uint64_t nFrom, uint64_t nSoftEnd, uint64_t nHardEnd, uint64_t nLimit,
                             CFileHandle& out) const
    {
        return CRangeInflater::Inflate(m_hSource, m_nScanEnd, nFrom, nSoftEnd, nHardEnd, nLimit, out);
    }
    // Gives an inflated part file the attributes of an extracted one and moves it into place.
    bool PlaceInflatedPart(CFileHandle& out, const std::filesystem::path& temp, const std::string& strName,
                           uint64_t nDataOffset, const CLocalFileHeader& header,
                           const std::filesystem::path& workFolder, bool bTimes, std::string& strDiskName);
    // True when the decoded data matches a recorded CRC-32 and size: the central record's, the
    // local header's, or those of a data descriptor (signed or not, 32- or 64-bit sizes) right
    // after the data. nDescriptorLength: the length of such a descriptor, or 0.
    bool MatchesRecord(const CLocalFileHeader& header, const CCentralRecord* pCentral, uint16_t nMethod,
                       uint64_t nDataEnd, uint64_t nConsumed, uint64_t nBytes, uint32_t nCrc,
                       uint64_t& nDescriptorLength) const;
    void ReadCentralDirectory();
    // The edits the entry's data may need: its recorded compressed size (the central record's, the
    // local header's, or a record of the same name whose local header lies elsewhere) against the
    // room the data takes up to the next signature tells how many bytes it gained or lost.
    // The entry's recorded compressed size, CRC-32 and size: its central record's, else its local
    // header's, else those of a central record of its name whose local header moved.
    // An entry with a descriptor and no record takes the descriptor's.
    bool FindRecord(const CLocalFileHeader& header, const CCentralRecord* pCentral, uint64_t nDataOffset,
                    uint64_t& nCompressed, uint32_t& nCrc, uint64_t& nSize) const;
    // True when the room the entry's data takes (up to nEnd, a signature) is not what its record
    // (or its descriptor) says: bytes were put in or taken out of it.
    bool BytesMoved(const CLocalFileHeader& header, const CCentralRecord* pCentral, uint64_t nDataOffset,
                    uint64_t nEnd) const;
    // The string tables whose data had bytes moved: past the place of the move the index of a
    // string is not known, so a table keeps its strings only up to a little before that place (a
    // stored one, whose text gives no place, none) unless it holds as many strings as it declares.
    void CutMovedStringTables(const std::filesystem::path& workFolder);
    CDeflateRepair::CEdits SizeEdits(const CLocalFileHeader& header,
                                     const CCentralRecord* pCentral, uint64_t nDataOffset, uint64_t nSoftEnd,
                                     const std::vector<unsigned char>& data) const;
    // A text-mode transfer that put a CR before every LF: when the package's central directory
    // checks out better with the CR of every CR LF taken out, the source is read as that copy
    // (written into the run folder) from here on.
    void UndoAddedCr();
    // An entry whose data lost its first bytes (with bytes of its local header): the rest of the
    // data ends at nEnd (the next signature, or a descriptor before it). The lost bytes are put back
    // where the whole data then matches the record exactly, and the part is written; false when
    // no such bytes are found within the search's bound.
    bool ExtractWithLostLead(const std::string& strName, const CCentralRecord& c, uint64_t nEnd,
                             const std::filesystem::path& workFolder);
    // The local header a central record stands for, its data nExtra bytes past its name.
    static CLocalFileHeader HeaderFromRecord(const CCentralRecord& c, uint64_t nExtra);
    // Where the XML text of a file first breaks, or UINT64_MAX when it does not (or only ends early).
    static uint64_t FirstXmlError(const std::filesystem::path& path);
    // The cells a worksheet's text holds once mended.
    static uint64_t CountCells(const std::filesystem::path& path);
    void OfferForReuse(const std::string& strDiskName, const std::filesystem::path& workFolder, uint16_t nMethod,
                       uint64_t nDataOffset, uint64_t nCompressed, uint64_t nBytes, uint32_t nCrc);

    CFileHandle m_hSource;
    uint64_t m_nSourceSize = 0;
    uint64_t m_nScanEnd = 0;
    std::vector<uint64_t> m_arrLocalHeaders;
    std::vector<uint64_t> m_arrDescriptors;
    std::vector<uint64_t> m_arrCentralHeaders;
    std::map<uint64_t, CCentralRecord> m_central; // by local header offset
    std::vector<CCentralRecord> m_orphans;        // records whose local header was not found
    std::vector<uint64_t> m_arrDeferred;          // local headers that did not hold together with their record
    uint64_t m_nOwnedUntil = 0;   // local headers before this offset lie inside an entry's data
    uint64_t m_nSpillBudget = 0;  // source bytes streams may still be followed past a signature
    uint64_t m_nReadBudget = 0;   // source bytes entries' data may still be read from
    uint64_t m_nResyncBudget = 0; // source bytes damaged worksheets may still be decoded on from
    uint64_t m_nRepairWork = 0;   // bytes trials of damaged bits may still decode and parse
    uint64_t m_nLeadWork = 0;     // work the search for data's lost first bytes may still do
    std::shared_ptr<ZipWriterReuseIndex> m_pSourceReuse; // verified entries' data in the source
    IVxProgressBar* m_pProgress = nullptr;
    std::wstring* m_pLog = nullptr;
    std::wstring* m_pStatus = nullptr;
    std::filesystem::path m_runFolder;
    CSalvageLimits m_limits;
    CSalvageStats m_stats;
    std::map<std::string, CPartRecord> m_parts;          // by case-folded name
    std::map<std::string, std::string> m_folderSpelling; // case-folded folder -> spelling on disk
    std::set<std::string> m_damaged;                     // parts whose data did not come through whole
    std::map<std::string, bool> m_movedStringTables;     // string tables whose data had bytes moved: deflated
    std::wstring m_strError;
    CWriteFailure m_writeFailure;
    std::vector<std::wstring> m_notices;
    uint64_t m_nNoticesLeftOut = 0;
};

// Finds the first of 50 4B 03 04, 50 4B 07 08 or 50 4B 01 02 at or after nStart; on a match sets
// nCount to its position and returns true.
bool FindNextSignature(const unsigned char* pBytes, std::size_t& nCount, std::size_t nStart);

// The system's temporary folder ($TMPDIR, else /tmp), with a trailing separator.
std::filesystem::path GetTempFolder();
