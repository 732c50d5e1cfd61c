// The package engine's ZIP writer: creates an archive, adds entries (files, memory, folders or a
// whole folder tree) compressed with raw deflate at level 8 (or stored), and writes the central
// directory when it is closed. Every call returns a plain result code and raises nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/zip/ZipCommon.h"

// Creates the archive file anew (mode ZIP_MODE_FILENAME; the length argument is not used).
// Returns a writer handle, or nullptr with the result code stored as the last result.
HZIP ZipWriterCreate(const std::filesystem::path& path, uint64_t nLength = 0, unsigned nMode = ZIP_MODE_FILENAME);
// Writes the archive to an open descriptor (mode ZIP_MODE_HANDLE), which stays the caller's. When
// the descriptor cannot seek (a pipe), each entry's sizes follow its data in a data descriptor.
HZIP ZipWriterCreateOnHandle(int fd);

// Adds the file at sourcePath as entry strName (mode ZIP_MODE_FILENAME). The name is UTF-8 with "/"
// or "\" separators; it is written with "/".
unsigned ZipWriterAdd(HZIP hZip, const std::string& strName, const std::filesystem::path& sourcePath,
                      uint64_t nLength = 0, unsigned nMode = ZIP_MODE_FILENAME);
// Adds nLength bytes of memory as entry strName (mode ZIP_MODE_MEMORY).
unsigned ZipWriterAddMemory(HZIP hZip, const std::string& strName, const void* pData, std::size_t nLength);
// Adds a folder entry (mode ZIP_MODE_FOLDER); a "/" is appended to the name when it lacks one.
unsigned ZipWriterAddFolder(HZIP hZip, const std::string& strName);

// Adds every file below folder, named by its path relative to root. Folders get no entries of their
// own; links and special files are passed over. Returns 1 when the whole tree was added, else 0.
int ZipWriterAddFolderTree(HZIP hZip, const std::filesystem::path& folder, const std::filesystem::path& root);

// What an archive written from files remembers of each entry, so that a later archive of the same
// files can copy their compressed data instead of compressing them again. A file is taken over
// only while it is provably the same: same device, inode, size, modification and change times.
struct ZipWriterReuseIndex;
// The index of the entries added so far from files (take it before closing the archive).
std::shared_ptr<const ZipWriterReuseIndex> ZipWriterTakeReuseIndex(HZIP hZip);
// Lets the archive copy unchanged files' data from the archive that the index describes.
unsigned ZipWriterSetReuseIndex(HZIP hZip, std::shared_ptr<const ZipWriterReuseIndex> index);
// An index of compressed data that lies in an open file, such as the entries of a damaged archive
// whose data was checked whole: files registered with ZipWriterReuseIndexAddFile get that data
// copied instead of being compressed again. The index keeps its own duplicate of the descriptor.
std::shared_ptr<ZipWriterReuseIndex> ZipWriterNewReuseIndexOnHandle(int fd);
// Registers the file at path (by its identity as it is now) as entry strName, whose data compressed
// with nMethod (0 or 8) lies at nDataOffset. False when the file's size is not nUncompressed.
bool ZipWriterReuseIndexAddFile(ZipWriterReuseIndex& index, const std::string& strName, const std::filesystem::path& file,
                                uint16_t nMethod, uint64_t nDataOffset, uint64_t nCompressed, uint64_t nUncompressed,
                                uint32_t nCrc);
// The number of entries whose data was copied from a reuse index.
int ZipWriterGetReusedCount(HZIP hZip);

// The number of entries added so far, or -1 for a bad handle.
int ZipWriterGetEntryCount(HZIP hZip);

// Writes the central directory and the end record, closes the output and frees the handle.
unsigned ZipWriterClose(HZIP hZip);

// The system's error number (errno) of the last archive output on this thread that could not be
// created, written or closed since the last ZipWriterCreate; 0 when none failed.
int ZipWriterGetLastSystemError();

// True when an entry of this name is stored rather than deflated (data compressed already).
bool ZipWriterIsStoredName(const std::string& strName);
