// The saver of an .xlsx repair: has the spreadsheet server open each of the two packages
// that the package engine left (the First package: the salvaged parts as found; the
// Second: the same with rebuilt workbook parts) and save it as an .xlsx workbook in the
// destination folder. Each output's save code goes into the data's saved status.
//
// Each output is written into a temporary file beside its target and then put in place
// under a name that does not exist at that moment: an existing file is never replaced.
// When the name chosen earlier has been taken meanwhile, the output gets the next free
// name (a counter before the extension) and the data's saved-file names are updated.
//
// Results: 0 at least one output was saved; 1 cancelled (outputs already written are
// deleted); 2 not a CExcelData, or neither package could be converted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/automation/CSaveProcessManager.h"

class CSaveProcessManagerExcel2007 : public CSaveProcessManager {
public:
    CSaveProcessManagerExcel2007() = default;
    ~CSaveProcessManagerExcel2007() override = default;

    std::int32_t Save(CDataContainer* pContainer) override;

    // Converts package into a temporary file in target's folder and puts it in place as
    // target, or as the first free name target_0, target_1, ... (counter before the
    // extension). True with the name used in placed; false when nothing was written.
    // engineNotice: what the package engine left out of the package at its bounds (one notice
    // a line), said of the result with what the conversion left out; note (when given)
    // receives that note of a result written, naming it ("NAME.xlsx: ..."), else empty.
    static bool ConvertInto(const std::filesystem::path& package, const std::filesystem::path& target,
                            std::filesystem::path& placed, const std::wstring& engineNotice = {},
                            std::wstring* note = nullptr);
};
