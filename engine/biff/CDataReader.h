// Unchecked little-endian reads at a raw position. Callers read only inside
// blocks whose length they know; use CByteBuffer for bounded reads. Defined here so that
// the record loops read their fields without a call.
#pragma once

#include <cstdint>
#include <cstring>

class CDataReader {
public:
    CDataReader() = default;
    virtual ~CDataReader() = default;

    static uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
    static uint32_t ReadU32(const uint8_t* p)
    {
        return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
    static uint64_t ReadU64(const uint8_t* p)
    {
        return static_cast<uint64_t>(ReadU32(p)) | (static_cast<uint64_t>(ReadU32(p + 4)) << 32);
    }
    static double ReadDouble(const uint8_t* p)
    {
        const uint64_t bits = ReadU64(p);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
};
