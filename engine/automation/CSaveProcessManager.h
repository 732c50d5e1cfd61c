// The base of the savers: one saver writes one repaired workbook on the save thread.
//
// Results of Save (stored in g_nSaveResult by the save thread):
//   0  saved
//   1  not saved: cancelled or skipped, the spreadsheet server cannot be started, or the
//      finished workbook cannot be put in place
//   2  nothing to save: the container is not a CExcelData, or no package could be converted
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

class CDataContainer;

class CSaveProcessManager {
public:
    enum : std::int32_t {
        ResultSaved = 0,
        ResultNotSaved = 1,
        ResultNothingToSave = 2,
    };

    CSaveProcessManager() = default;
    CSaveProcessManager(const CSaveProcessManager&) = delete;
    CSaveProcessManager& operator=(const CSaveProcessManager&) = delete;
    virtual ~CSaveProcessManager() = default;

    virtual std::int32_t Save(CDataContainer* pContainer) = 0;

protected:
    // What a writer said of the partial file it filled, said of the result that file was for:
    // the user knows the result, not the partial file. A partial file written in another folder
    // than the result's is said to be there, with that folder's name.
    static std::wstring NamingTheResult(std::wstring text, const std::filesystem::path& partial,
                                        const std::filesystem::path& result);
};
