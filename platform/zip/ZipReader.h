// The package engine's ZIP reader: opens an archive, addresses its entries by index, checks each
// entry's local header against its central record and extracts (stores or raw-inflates) an entry
// into a file or memory. Every call returns or stores a plain result code and raises nothing.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/zip/ZipCommon.h"

// What a caller learns of one entry.
struct ZipEntryInfo {
    int m_nIndex = -1;
    std::string m_strName;     // the name bytes as stored (at most 259 of them)
    uint32_t m_nAttributes = 0; // ZIP_ATTR_* bits
    time_t m_tCreation = 0;
    time_t m_tLastAccess = 0;
    time_t m_tLastWrite = 0;
    uint64_t m_nCompressedSize = 0;
    uint64_t m_nUncompressedSize = 0;
};

// Opens an archive. Mode ZIP_MODE_FILENAME reads the file at the path (the length argument is not
// used). Returns a reader handle, or nullptr with the result code stored as the last result.
HZIP ZipReaderOpenFile(const std::filesystem::path& path, uint64_t nLength = 0, unsigned nMode = ZIP_MODE_FILENAME);
// Opens an archive held in memory (mode ZIP_MODE_MEMORY); the memory must outlive the handle.
HZIP ZipReaderOpenMemory(const void* pData, std::size_t nLength);
// Opens an archive on an open, seekable file descriptor (mode ZIP_MODE_HANDLE); the descriptor
// stays the caller's.
HZIP ZipReaderOpenHandle(int fd);

// The number of entries that the end record states, or -1 for a bad handle.
int ZipReaderGetEntryCount(HZIP hZip);

// Fills the information of entry nIndex.
unsigned ZipReaderGetEntry(HZIP hZip, int nIndex, ZipEntryInfo* pInfo);

// Extracts entry nIndex to a file (mode ZIP_MODE_FILENAME); the result code is stored as the last
// result and returned. A relative output path lies below the folder that was current when the
// archive was opened. nLength, when not 0, caps the bytes written.
unsigned ZipReaderExtractEntry(HZIP hZip, int nIndex, const std::filesystem::path& outPath, uint64_t nLength = 0,
                               unsigned nMode = ZIP_MODE_FILENAME);
// Extracts entry nIndex into memory (mode ZIP_MODE_MEMORY); nLength, when not 0, caps the bytes.
unsigned ZipReaderExtractEntryToMemory(HZIP hZip, int nIndex, std::string& out, uint64_t nLength = 0);
// Extracts entry nIndex piece by piece into sink, which returns false to stop the extraction;
// nLength, when not 0, caps the bytes. The result, size and intactness are kept as for the others.
unsigned ZipReaderExtractEntryWith(HZIP hZip, int nIndex, uint64_t nLength,
                                   const std::function<bool(const unsigned char*, std::size_t)>& sink);
// The number of bytes that the last extraction delivered.
uint64_t ZipReaderGetLastExtractedSize(HZIP hZip);
// True when the last extraction delivered the entry's whole size and its CRC-32 matched.
bool ZipReaderLastExtractionIntact(HZIP hZip);

// Closes the archive and frees the handle.
unsigned ZipReaderClose(HZIP hZip);
