#include "package_engine/salvage/CTextModeUndo.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/zip/ZipCommon.h"

namespace {

// A source is looked at for a text-mode transfer up to this size (it is held in memory twice).
constexpr uint64_t kMaxTextModeSource = 256u << 20;

// How well a package's central directory checks out: the records, from where the end record
// places the directory, whose local header lies where they say under the same name.
uint64_t DirectoryScore(const std::vector<unsigned char>& b)
{
    if (b.size() < 22)
        return 0;
    const std::size_t nLow = b.size() > 22 + 0xFFFF ? b.size() - 22 - 0xFFFF : 0;
    for (std::size_t e = b.size() - 22 + 1; e-- > nLow;) {
        if (ZipGet32(&b[e]) != ZIP_SIG_END)
            continue;
        uint64_t nScore = 0;
        std::size_t p = ZipGet32(&b[e + 16]);
        const std::size_t nRecords = ZipGet16(&b[e + 10]);
        for (std::size_t i = 0; i < nRecords && p <= e && e - p >= 46 && ZipGet32(&b[p]) == ZIP_SIG_CENTRAL; ++i) {
            const std::size_t nName = ZipGet16(&b[p + 28]);
            const std::size_t nNext = p + 46 + nName + ZipGet16(&b[p + 30]) + ZipGet16(&b[p + 32]);
            const std::size_t nLocal = ZipGet32(&b[p + 42]);
            if (nNext > e)
                break;
            if (nLocal < b.size() && b.size() - nLocal >= 30 + nName && ZipGet32(&b[nLocal]) == ZIP_SIG_LOCAL &&
                ZipGet16(&b[nLocal + 26]) == nName && std::memcmp(&b[nLocal + 30], &b[p + 46], nName) == 0)
                ++nScore;
            p = nNext;
        }
        return nScore;
    }
    return 0;
}

} // namespace

bool CTextModeUndo::WriteUndone(const CFileHandle& source, uint64_t nSize, const std::filesystem::path& path)
{
    if (nSize < 22 || nSize > kMaxTextModeSource)
        return false;
    // After such a transfer every LF stands behind a CR. Deflated data holds an LF without one
    // every few hundred bytes, so a source with more of them than a little other damage explains
    // was not sent as text, and is not held in memory for the trial.
    const uint64_t nMaxBareLf = 16 + nSize / 65536;
    uint64_t nBareLf = 0;
    unsigned char previous = 0;
    std::vector<unsigned char> block(std::size_t(1) << 16);
    for (uint64_t at = 0; at < nSize && nBareLf <= nMaxBareLf;) {
        const std::size_t n = source.ReadAt(at, block.data(), static_cast<std::size_t>(
                                                   std::min<uint64_t>(block.size(), nSize - at)));
        if (n == 0)
            return false;
        at += n;
        for (std::size_t i = 0; i < n; previous = block[i++])
            if (block[i] == '\n' && previous != '\r')
                ++nBareLf;
    }
    if (nBareLf > nMaxBareLf)
        return false;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(nSize));
    if (source.ReadAt(0, bytes.data(), bytes.size()) != bytes.size())
        return false;
    // Only the CR of a CR LF pair is taken: an original CR LF, which became CR CR LF, comes back.
    std::vector<unsigned char> undone;
    undone.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] != '\r' || i + 1 >= bytes.size() || bytes[i + 1] != '\n')
            undone.push_back(bytes[i]);
    if (undone.size() == bytes.size() || DirectoryScore(undone) <= DirectoryScore(bytes))
        return false;
    CFileHandle copy;
    if (!copy.CreateForWriting(path, 0600) || !copy.Write(undone.data(), undone.size()) || !copy.Close()) {
        copy.Close();
        ::unlink(path.c_str());
        return false;
    }
    return true;
}
