#pragma once
// Where a file's data lies. A file system that keeps holes (stretches never written, which
// read as zeros) tells where they are; a scan of a whole file passes them without reading
// them, and passes stretches of written zeros at the speed of the read alone.

#include <cstddef>
#include <cstdint>

struct VxDataStretch {
    std::uint64_t dataAt;  // where data begins; the file's size when only a hole is left
    std::uint64_t holeAt;  // where the hole after it begins (the file's size at the end)
};

// The stretch of data at or after pos of the open file fd, which is size bytes long. A file
// system that cannot tell holes gives everything from pos on as data.
VxDataStretch VxNextDataStretch(int fd, std::uint64_t pos, std::uint64_t size);

// True when the n bytes at p are all zero.
bool VxAllZero(const std::uint8_t* p, std::size_t n);
