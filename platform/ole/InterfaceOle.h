// A tolerant reader of OLE compound files: finds the workbook stream ("Workbook", else
// "Book") and copies it out as a plain file of BIFF records.
//
// Call order: SetFileNameSrc, ParseFile, GetParseError (0 = the compound file was read),
// AnalizeFileStructureOle (non-zero = a usable workbook stream is there), CopyWorkbook
// (0 = the stream was written to the target path).
//
// The reader trusts nothing it reads: every sector number is checked against the file and
// the allocation table, and every chain is guarded against loops. What checks out is kept:
// a stream whose chain breaks (a lost table sector, a flipped link, a truncated file) keeps
// its sectors up to the break and goes on with the sectors whose bytes continue its BIFF
// records; a chain longer than the directory's size is trusted over the size. When the
// header itself is lost (a wiped first sector), the directory and the allocation table are
// looked for by their contents, and without them the stream is pieced together from the
// sector that holds its first BOF. Only when no stream beginning with a BOF record comes of
// it is a parse error reported, and the caller scans the raw file instead.
//
// Bytes moved rather than changed are put back first: a text-mode transfer that put a CR
// before every LF byte is undone, and a run of a few bytes inserted or lost at one place is
// found from the sector boundary after which the structures check out again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/ole/BiffRecordKinds.h"

enum EErrorCode : std::uint32_t {
    eOleOk = 0,
    eOleNoSourcePath,     // SetFileNameSrc was not called or named nothing
    eOleCannotOpen,       // the source file cannot be opened or read
    eOleNotCompoundFile,  // no compound-file signature, or shorter than a header
    eOleBadHeader,        // sector sizes or table counts that cannot be used
    eOleBadAllocation,    // no readable allocation-table sector
    eOleBadDirectory,     // the directory chain or its root entry cannot be read
    eOleBadStream,        // the workbook stream's chain breaks before its declared size
    eOleNotParsed,        // CopyWorkbook before a successful ParseFile
    eOleNoWorkbook,       // the compound file holds no workbook stream
    eOleWriteFailed,      // the target file cannot be created or written
};

class CInterfaceOle {
public:
    CInterfaceOle();
    virtual ~CInterfaceOle();

    CInterfaceOle(const CInterfaceOle&) = delete;
    CInterfaceOle& operator=(const CInterfaceOle&) = delete;

    void SetFileNameSrc(const std::filesystem::path& source);

    // Reads the header, the allocation tables and the directory, finds the workbook stream
    // and checks its chain. The result is also kept for GetParseError.
    EErrorCode ParseFile();

    // 0 when the compound file was read (whether or not it holds a workbook stream).
    std::uint32_t GetParseError() const;

    // Non-zero when the file was read and holds a workbook stream whose chain is whole.
    std::int32_t AnalizeFileStructureOle() const;

    // Writes the workbook stream to target (created anew; an existing file is not replaced).
    // 0 on success, else an EErrorCode value; a partly written file is removed.
    std::int32_t CopyWorkbook(const std::filesystem::path& target);

    // The workbook stream's bytes (empty unless AnalizeFileStructureOle is non-zero).
    bool ReadWorkbookStream(std::vector<std::uint8_t>& out);

    // Name of the stream found ("Workbook" or "Book" as spelt in the file), empty when none.
    const std::wstring& GetWorkbookStreamName() const { return m_streamName; }

    // The size the directory gives the workbook stream, 0 when unknown. The stream read may
    // be longer: a chain with more sectors than that size needs is read to its last whole
    // record.
    std::uint64_t GetWorkbookRecordedSize() const;

    // In how many runs of contiguous file bytes the workbook stream lies (0 when none).
    std::size_t GetWorkbookPieceCount() const;

    // True when the header could not be followed and the stream was found through the
    // directory and allocation-table sectors themselves.
    bool IsHeaderRebuilt() const { return m_headerRebuilt; }

    // True when the workbook stream was not read along one whole chain: it was pieced
    // together from what is left of its chain and from the continuity of its records.
    bool IsStreamRebuilt() const { return m_streamRebuilt; }

    // True when the file came of a text-mode transfer that put a CR before every LF byte, and
    // was read with that undone.
    bool IsTextModeUndone() const { return m_textModeUndone; }

    // True when the file came of a text-mode transfer that took the CR out of CR LF pairs, and
    // was read with the CRs put back where its structures show them missing.
    bool IsCrPutBack() const { return m_crsPutBack; }

    // True when a run of bytes inserted into the file or lost from it had moved the sectors
    // after it, and they were read where they had been moved.
    bool IsBytesMoved() const { return m_bytesMoved; }

    // The stretches of the workbook stream, [begin, end) in stream offsets and in order, whose
    // bytes are not known: CRs were put back in them where nothing in the file could tell
    // before which of their LFs (see IsCrPutBack). Empty when every byte is known.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> GetUnsureStreamRanges() const;

    // Where a run of bytes moved inside the workbook stream (see IsBytesMoved), [begin, end) in
    // stream offsets: the bytes read twice where bytes were lost, or the run's place (an empty
    // stretch) where bytes were inserted. A record that reaches into it, or runs over its place,
    // cannot be told from its bytes. Empty when no run lies inside the stream.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> GetMovedRunStreamRanges() const;

    // True when the file's size, or the places of its table pages and directory, show that a
    // run of bytes was inserted into it or lost from it, whether or not the run's place was
    // found: a record whose bytes hold the run's place may then read right up to its length
    // and no further, and only the record after it tells.
    bool HasMovedRun() const;

    // How many bytes the reading has asked of the file so far, every search over it included.
    std::uint64_t GetBytesRead() const;

    // The reader's state (opaque).
    struct Impl;

private:
    Impl* m_impl;
    std::filesystem::path m_source;
    std::wstring m_streamName;
    std::uint32_t m_parseError;
    bool m_hasWorkbook;
    bool m_headerRebuilt = false;
    bool m_streamRebuilt = false;
    bool m_textModeUndone = false;
    bool m_crsPutBack = false;
    bool m_bytesMoved = false;
};
