/*
 * Converts the BIFF constant palette into 0xRRGGBB values and hands that list to both the file
 * writer and the package reader when they are created.
 */
#include "engine/automation/WorkbookFileSetup.h"

#include "engine/biff/CConstData.h"
#include "platform/workbookfiles/WorkbookFiles.h"
#include "platform/xlsxreader/PackageWorkbookReader.h"

std::vector<uint32_t> DefaultPaletteRgb() {
    std::vector<uint32_t> rgb(56);
    for (unsigned i = 0; i < 56; ++i) {
        bool found = false;
        uint32_t bgr = CConstData::GetPaletteColor(i + 8, found);
        // Swaps the low and high bytes: a table value 0x00FF8040 becomes 0x4080FF; entries the
        // table lacks are marked 0xFFFFFFFF.
        rgb[i] = found ? ((bgr & 0xFF) << 16 | (bgr & 0xFF00) | (bgr >> 16 & 0xFF)) : 0xFFFFFFFFu;
    }
    return rgb;
}

void InstallWorkbookFileWriter() { VxSetWorkbookWriter(VxCreateFileWorkbookWriter(DefaultPaletteRgb())); }

void EnsureWorkbookFileHandlers()
{
    if (!VxGetWorkbookWriter()) {
        InstallWorkbookFileWriter();
    }
    if (!VxGetWorkbookReader()) {
        InstallWorkbookFileReader();
    }
}

void InstallWorkbookFileReader() { VxSetWorkbookReader(VxCreatePackageWorkbookReader(DefaultPaletteRgb())); }
