// Fuzzes the ZIP reader on archives in memory: end-record search, central directory walk,
// coherency check, extended timestamps and raw inflate.
#include <cstdint>
#include <string>

#include "platform/zip/ZipReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HZIP h = ZipReaderOpenMemory(data, size);
    if (h == nullptr)
        return 0;
    const int n = ZipReaderGetEntryCount(h);
    for (int i = 0; i < n && i < 64; ++i) {
        ZipEntryInfo info;
        if (ZipReaderGetEntry(h, i, &info) != ZIP_OK)
            continue;
        std::string out;
        ZipReaderExtractEntryToMemory(h, i, out, 1u << 20);
        if (out.size() > (1u << 20))
            __builtin_trap();
    }
    ZipReaderClose(h);
    return 0;
}
