// Fields of an OLE compound file that its readers share: the header's size and signature, the
// sector markers of the allocation table, the directory entry's size, and the little-endian
// reads.
#pragma once

#include <cstdint>

namespace vxcfb {

constexpr std::uint32_t kHeaderSize = 512;
constexpr std::uint32_t kDifatInHeader = 109;
constexpr std::uint32_t kDirEntrySize = 128;
constexpr std::uint32_t kMiniStreamCutoff = 4096;
constexpr std::uint32_t kMaxRegSect = 0xFFFFFFFA;  // sector numbers from here on are markers
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;

constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

inline std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace vxcfb
