/*
 * Zip archive helpers: a process-wide last result code, conversion between Unix times and the
 * packed date and time fields, UTF-8 checking and code page 437 conversion of text, reading times
 * out of an extra field, and making the folders of a relative path. The atomic result code is the
 * only state the functions share.
 */
#include "platform/zip/ZipCommon.h"

#include <sys/stat.h>

#include <cerrno>

#include <atomic>

namespace {
// Holds the last value given to ZipSetLastResult, shared by all threads; a later store replaces
// it.
std::atomic<unsigned> g_nZipLastResult{0};

// Code page 437, bytes 0x80 to 0xFF, as Unicode code points.
const uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Writes at most three bytes. The values passed in this file are ASCII or come from a table of
// 16-bit entries, so all stay below 0x10000.
void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}
} // namespace

unsigned ZipGetLastResult() { return g_nZipLastResult.load(); }

unsigned ZipSetLastResult(unsigned nResult)
{
    g_nZipLastResult.store(nResult);
    return nResult;
}

uint32_t ZipDosDateTimeFromUnix(time_t tUnix)
{
    struct tm local {};
    // Times before 1980, or ones localtime_r cannot convert, get the earliest value the packed
    // form holds.
    if (localtime_r(&tUnix, &local) == nullptr || local.tm_year < 80)
        return uint32_t{(1u << 5) | 1u} << 16; // 1 January 1980, 00:00
    // The year field has seven bits, so years past 80 + 127 are held at the last one.
    if (local.tm_year > 80 + 127)
        local.tm_year = 80 + 127;
    // Seconds are stored halved in five bits. Example: 14:30:46 packs as (14 << 11) | (30 << 5) |
    // 23, which reads back as 46 seconds; an odd second loses one.
    const uint32_t nTime = (static_cast<uint32_t>(local.tm_hour) << 11) | (static_cast<uint32_t>(local.tm_min) << 5) |
                           (static_cast<uint32_t>(local.tm_sec) / 2);
    const uint32_t nDate = (static_cast<uint32_t>(local.tm_year - 80) << 9) |
                           (static_cast<uint32_t>(local.tm_mon + 1) << 5) | static_cast<uint32_t>(local.tm_mday);
    return nTime | (nDate << 16);
}

time_t ZipUnixFromDosDateTime(uint16_t nDosDate, uint16_t nDosTime)
{
    struct tm local {};
    // Unpacks the same fields. A zero month or day, which the packed form allows, is raised to the
    // first, and tm_isdst -1 leaves daylight saving to mktime. If mktime fails, the current time
    // is returned.
    local.tm_year = ((nDosDate >> 9) & 0x7F) + 80;
    local.tm_mon = ((nDosDate >> 5) & 0x0F) - 1;
    local.tm_mday = nDosDate & 0x1F;
    local.tm_hour = (nDosTime >> 11) & 0x1F;
    local.tm_min = (nDosTime >> 5) & 0x3F;
    local.tm_sec = (nDosTime & 0x1F) * 2;
    local.tm_isdst = -1;
    if (local.tm_mon < 0)
        local.tm_mon = 0;
    if (local.tm_mday == 0)
        local.tm_mday = 1;
    const time_t t = mktime(&local);
    return t == static_cast<time_t>(-1) ? time(nullptr) : t;
}

uint32_t ZipClampUnixTime(int64_t tUnix)
{
    constexpr int64_t kDay = 86400;
    constexpr int64_t kLastDay = 2145830400; // 31 December 2037, 00:00 UTC
    // The time of day is taken modulo a day and raised into 0 to 86399 for negative times.
    int64_t nTimeOfDay = tUnix % kDay;
    if (nTimeOfDay < 0)
        nTimeOfDay += kDay;
    // Negative times keep only their time of day: -3600 gives 82800, which is 23:00 on the first
    // day. Times past the last day keep their time of day on kLastDay.
    if (tUnix < 0)
        return static_cast<uint32_t>(nTimeOfDay);
    if (tUnix >= kLastDay + kDay)
        return static_cast<uint32_t>(kLastDay + nTimeOfDay);
    return static_cast<uint32_t>(tUnix);
}

bool ZipIsValidUtf8(const std::string& s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        uint32_t cp = 0;
        // The lead byte gives the length and its payload bits; a stray continuation byte or a lead
        // byte from 0xF8 up fails.
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n)
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Rejects overlong forms (C0 80 decodes to 0 in two bytes), values past 0x10FFFF and
        // surrogates.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

std::string ZipCp437ToUtf8(const std::string& s)
{
    std::string out;
    out.reserve(s.size() * 2);
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        // Bytes below 0x80 pass unchanged and the rest are looked up in kCp437High; one byte may
        // give three bytes of UTF-8, so the reserve is only a guess.
        AppendUtf8(out, c < 0x80 ? c : kCp437High[c - 0x80]);
    }
    return out;
}

void ZipApplyExtendedTimes(const std::string& extra, time_t& tLastWrite, time_t& tLastAccess, time_t& tCreation)
{
    const auto* p = reinterpret_cast<const unsigned char*>(extra.data());
    std::size_t nPos = 0;
    // Walks blocks made of a 16-bit id, a 16-bit size and that many data bytes; a block that runs
    // past the end stops the walk.
    while (nPos + 4 <= extra.size()) {
        const uint16_t nId = ZipGet16(p + nPos);
        const uint16_t nSize = ZipGet16(p + nPos + 2);
        const std::size_t nData = nPos + 4;
        if (nData + nSize > extra.size())
            break;
        // Only the first block with id 0x5455 is read. Its flag bits 0, 1 and 2 select last write,
        // last access and creation, in that order, and each time present takes the next four
        // bytes. A time that does not fit ends the reading, and times not flagged or not reached
        // keep their values.
        if (nId == 0x5455 && nSize >= 1) {
            const unsigned char nFlags = p[nData];
            std::size_t nAt = nData + 1;
            const std::size_t nEnd = nData + nSize;
            time_t* targets[3] = {&tLastWrite, &tLastAccess, &tCreation};
            for (int nBit = 0; nBit < 3; ++nBit) {
                if ((nFlags & (1u << nBit)) == 0)
                    continue;
                if (nAt + 4 > nEnd)
                    break;
                const uint32_t nSeconds = ZipGet32(p + nAt);
                *targets[nBit] = nSeconds == 0 ? time(nullptr) : static_cast<time_t>(nSeconds);
                nAt += 4;
            }
            break;
        }
        nPos = nData + nSize;
    }
}

bool ZipCreateFoldersBelow(const std::filesystem::path& root, const std::filesystem::path& relative, unsigned mode)
{
    std::filesystem::path current = root;
    // Takes the components of relative one by one below root, skipping empty and "." ones.
    for (const auto& part : relative) {
        if (part.empty() || part == ".")
            continue;
        current /= part;
        struct stat st {};
        // lstat does not follow links, so a link to a folder counts as a name in the way.
        if (::lstat(current.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                errno = ENOTDIR; // a name in the way, not a failing file system
                return false;
            }
            continue;
        }
        // Made meanwhile by someone else: it still has to be a real folder.
        if (::mkdir(current.c_str(), static_cast<mode_t>(mode)) != 0 &&
            (errno != EEXIST || ::lstat(current.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
            return false;
    }
    return true;
}
