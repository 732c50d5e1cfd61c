// What reading a workbook package's parts shares between them: the load mode, the workbook
// being filled, the report, the cell formats and the shared strings.
#pragma once

#include "platform/automation/ExcelServer.h"
#include "platform/xlsxreader/PackageReadText.h"
#include "platform/xlsxreader/PackageWorkbookReader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vxpackage {

struct PackageReadContext {
    int mode = 0;
    VxXlWorkbook* book = nullptr;
    VxPackageReadReport* report = nullptr;
    std::vector<uint32_t> xfFormats;  // cell format index -> the model's format id
    std::vector<std::string> sst;
    std::vector<bool> sstLost;    // per shared string: its text is not known
    std::vector<int64_t> sstIds;  // shared string index -> text id, -1 until used

    uint32_t Format(uint64_t xf) const
    {
        if (mode == 2 || xfFormats.empty()) {
            return 0;
        }
        return xf < xfFormats.size() ? xfFormats[xf] : xfFormats[0];
    }

    // False for a string the table does not hold or whose text is not known.
    bool SharedText(uint64_t index, uint32_t& id)
    {
        if (index >= sst.size() || sstLost[index]) {
            return false;
        }
        if (sstIds[index] < 0) {
            sstIds[index] = book->InternText(CapText(XstringToWide(sst[index]), report->textsCut));
        }
        id = static_cast<uint32_t>(sstIds[index]);
        return true;
    }
};

}  // namespace vxpackage
