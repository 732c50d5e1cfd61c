// Fuzzes the whole salvage: signature scan, extraction of stored and deflated entries through the
// one-entry archive and the reader, the consistency pass and the rebuild, and both writes.
#include <cstdint>
#include <cstdio>

#include "FuzzTempFolder.h"
#include "package_engine/salvage/CZipSalvager.h"
#include "platform/zip/ZipReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::filesystem::path input = FuzzTempFolder() / "input.xlsx";
    FuzzWriteFile(input, data, size);
    CSalvageLimits limits;
    limits.m_nMaxEntries = 64;
    limits.m_nMaxEntryBytes = 1u << 20;
    limits.m_nMaxTotalBytes = 8u << 20;
    limits.m_nMaxSignatures = 1024;
    CZipSalvager salvager(FuzzTempFolder(), limits);
    std::filesystem::path first, second;
    if (salvager.Salvage(input, first, second)) {
        // Both packages must be archives the reader takes (an archive without entries is only an
        // end record at offset 0, which the reader does not count as an archive).
        for (const auto& package : {first, second}) {
            if (std::filesystem::file_size(package) <= 22)
                continue;
            HZIP h = ZipReaderOpenFile(package);
            if (h == nullptr)
                std::abort();
            ZipReaderClose(h);
        }
    }
    return 0;
}
