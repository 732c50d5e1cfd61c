// Feeds arbitrary bytes to the package reader in every load mode.
#include <cstddef>
#include <cstdint>

#include "engine/automation/WorkbookFileSetup.h"
#include "platform/xlsxreader/PackageWorkbookReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<uint32_t> palette = DefaultPaletteRgb();
    for (int mode = 0; mode <= 2; ++mode) {
        VxXlWorkbook book;
        std::wstring error;
        VxReadWorkbookPackageMemory(data, size, mode, palette, book, error);
    }
    return 0;
}
