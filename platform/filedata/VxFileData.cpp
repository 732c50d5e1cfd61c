/*
 * Tells a whole-file scan where the written data lies and checks buffers for zeros. The holes come
 * from lseek with SEEK_DATA and SEEK_HOLE, and both results are clamped to size.
 */
#include "platform/filedata/VxFileData.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

VxDataStretch VxNextDataStretch(int fd, std::uint64_t pos, std::uint64_t size) {
    VxDataStretch stretch{pos, size};
    if (pos >= size) return {size, size};
    const off_t data = ::lseek(fd, static_cast<off_t>(pos), SEEK_DATA);
    if (data < 0) {
        // Any other failure, such as a file system without hole support, leaves the whole rest
        // {pos, size} as data.
        if (errno == ENXIO) stretch.dataAt = size;  // nothing but a hole from pos on
        return stretch;
    }
    stretch.dataAt = std::min<std::uint64_t>(static_cast<std::uint64_t>(data), size);
    const off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole >= 0) stretch.holeAt = std::max(stretch.dataAt, std::min<std::uint64_t>(static_cast<std::uint64_t>(hole), size));
    return stretch;
}

bool VxAllZero(const std::uint8_t* p, std::size_t n) {
    static constexpr std::uint8_t kZeros[16] = {};
    // For n of 16 or less a single memcmp decides, so n of 0 is all zero. For n of 40, bytes 0 to
    // 23 are compared with bytes 16 to 39.
    if (n <= sizeof kZeros) return std::memcmp(p, kZeros, n) == 0;
    // The first 16 bytes are zero, and every byte equals the one 16 before it.
    return std::memcmp(p, kZeros, sizeof kZeros) == 0 && std::memcmp(p, p + sizeof kZeros, n - sizeof kZeros) == 0;
}
