// Shared pieces of the package engine's ZIP reader and writer: handles, modes, result codes,
// file attributes, DOS times and little-endian field access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

// An opaque archive handle. The kind tag tells reader handles from writer handles.
struct ZipHandle {
    explicit ZipHandle(int nKind) : m_nKind(nKind) {}
    virtual ~ZipHandle() = default;
    ZipHandle(const ZipHandle&) = delete;
    ZipHandle& operator=(const ZipHandle&) = delete;
    int m_nKind;
};
using HZIP = ZipHandle*;

inline constexpr int ZIP_KIND_READER = 1;
inline constexpr int ZIP_KIND_WRITER = 2;

// How an archive, a source or an output is given.
inline constexpr unsigned ZIP_MODE_HANDLE = 1;   // an open file descriptor
inline constexpr unsigned ZIP_MODE_FILENAME = 2; // a file by name
inline constexpr unsigned ZIP_MODE_MEMORY = 3;   // a block of memory
inline constexpr unsigned ZIP_MODE_FOLDER = 4;   // a folder entry (writer only)

// Result codes; 0 is success.
inline constexpr unsigned ZIP_OK = 0;
inline constexpr unsigned ZIP_ERR_OPEN = 0x200;       // archive, source or output cannot be opened or created
inline constexpr unsigned ZIP_ERR_READWRITE = 0x400;  // a read, write or (de)compression failed
inline constexpr unsigned ZIP_ERR_CORRUPT = 0x700;    // local header disagrees with the central record
inline constexpr unsigned ZIP_ERR_EXTRA = 0x800;      // the local extra field cannot be read
inline constexpr unsigned ZIP_ERR_TOO_LARGE = 0x1000; // more than 65,535 entries or 4 GiB
inline constexpr unsigned ZIP_ERR_ARGS = 0x10000;     // no handle, index out of range, bad name or mode
inline constexpr unsigned ZIP_ERR_OUTPUT = 0x40000;   // an earlier output error: no more entries taken
inline constexpr unsigned ZIP_ERR_CLOSED = 0x50000;   // the archive is closed already
inline constexpr unsigned ZIP_ERR_HANDLE = 0x80000;   // the handle is of the other kind

// The last result code of any reader or writer call, process-wide.
unsigned ZipGetLastResult();
unsigned ZipSetLastResult(unsigned nResult);

// Windows-style file attributes, as the archive's external attributes carry them.
inline constexpr uint32_t ZIP_ATTR_READONLY = 0x01;
inline constexpr uint32_t ZIP_ATTR_HIDDEN = 0x02;
inline constexpr uint32_t ZIP_ATTR_SYSTEM = 0x04;
inline constexpr uint32_t ZIP_ATTR_DIRECTORY = 0x10;
inline constexpr uint32_t ZIP_ATTR_ARCHIVE = 0x20;
inline constexpr uint32_t ZIP_ATTR_NORMAL = 0x80;

// Limits of an archive without the 64-bit extensions.
inline constexpr uint64_t ZIP_MAX_ENTRIES = 65535;
inline constexpr uint64_t ZIP_MAX_OFFSET = 0xFFFFFFFFull;

// Record signatures.
inline constexpr uint32_t ZIP_SIG_LOCAL = 0x04034B50;
inline constexpr uint32_t ZIP_SIG_DESCRIPTOR = 0x08074B50;
inline constexpr uint32_t ZIP_SIG_CENTRAL = 0x02014B50;
inline constexpr uint32_t ZIP_SIG_END = 0x06054B50;

inline uint16_t ZipGet16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ZipGet32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline void ZipPut16(unsigned char* p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void ZipPut32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}
inline void ZipAppend16(std::string& s, uint16_t v)
{
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}
inline void ZipAppend32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A DOS date and time (local time) from seconds since 1970; dates before 1980 give 1 January 1980.
// The result holds the time in its low 16 bits and the date in its high 16 bits.
uint32_t ZipDosDateTimeFromUnix(time_t tUnix);
// Seconds since 1970 from a DOS date and time read as local time.
time_t ZipUnixFromDosDateTime(uint16_t nDosDate, uint16_t nDosTime);
// Seconds since 1970 limited to the range that a 32-bit extended timestamp holds: a date before
// 1970 becomes 1 January 1970 and a date after 2037 becomes 31 December 2037, the time of day kept.
uint32_t ZipClampUnixTime(int64_t tUnix);
// Applies an extended-timestamp block ("UT") of a local extra field: its flag byte selects the Unix
// times that replace the given ones (bit 0 the last write, bit 1 the last access, bit 2 the
// creation time); a time of 0 gives the current time.
void ZipApplyExtendedTimes(const std::string& extra, time_t& tLastWrite, time_t& tLastAccess, time_t& tCreation);

// True when the bytes are well-formed UTF-8.
bool ZipIsValidUtf8(const std::string& s);

// Creates the folders of a relative path below root, level by level, with the given mode.
// Never goes through a link: a part that exists and is not a real folder fails it.
bool ZipCreateFoldersBelow(const std::filesystem::path& root, const std::filesystem::path& relative, unsigned mode);
// The bytes of a name in code page 437 (the ZIP format's default) as UTF-8.
std::string ZipCp437ToUtf8(const std::string& s);
