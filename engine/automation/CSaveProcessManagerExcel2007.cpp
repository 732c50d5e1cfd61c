#include "engine/automation/CSaveProcessManagerExcel2007.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "engine/automation/PackageConversions.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/CFileNameManager.h"
#include "engine/pipeline/ProcessStatus.h"
#include "platform/process/VxInterruptCleanup.h"

namespace fs = std::filesystem;

namespace {

bool IsRegularFile(const fs::path& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

void RemoveOutput(const fs::path& path) {
    if (path.empty()) return;
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove(path, ec);
}

}  // namespace

bool CSaveProcessManagerExcel2007::ConvertInto(const fs::path& package, const fs::path& target, fs::path& placed) {
    placed.clear();
    if (!IsRegularFile(package) || target.empty()) return false;
    // A partial file beside the target (removed when a signal ends the program) that the
    // conversion writes over; then put in place under a name no one holds.
    fs::path temporary;
    const int fd = VxInterruptCleanup::CreatePartial(target, ".xlsx", temporary);
    if (fd < 0) return false;
    ::close(fd);
    if (VxPackageConversions().ConvertToXlsx(package, temporary) == 1 && IsRegularFile(temporary) &&
        CFileNameManager::PlaceUnderFreeName(temporary, target, placed))
        return true;
    // Removed only while the name still holds the file written there (another hand's stays).
    VxInterruptCleanup::RemovePartial(temporary);
    return false;
}

std::int32_t CSaveProcessManagerExcel2007::Save(CDataContainer* pContainer) {
    if (SaveCheckPoint()) return ResultNotSaved;
    CExcelData* pData = dynamic_cast<CExcelData*>(pContainer);
    if (pData == nullptr) return ResultNothingToSave;

    CExcel2007IntermediateFiles* pFiles = pData->GetIntermediateFiles();
    CExcel2007FileSavedStatus* pStatus = pData->GetSavedStatus();
    fs::path firstPackage, secondPackage;
    pFiles->GetXlsxFiles(firstPackage, secondPackage);

    // The multi-file worker names the outputs in advance; a single-file save names them here.
    fs::path firstOut, secondOut;
    pFiles->GetSavedFiles(firstOut, secondOut);
    if (firstOut.empty() || secondOut.empty()) {
        CFileNameManager::GetRecoveredFileNames(pData->GetDestinationFolder(), pData->GetSourcePath(), firstOut,
                                                secondOut);
        pFiles->SetSavedFiles(firstOut, secondOut);
    }

    fs::path firstPlaced, secondPlaced;
    const bool bFirst = ConvertInto(firstPackage, firstOut, firstPlaced);
    if (bFirst) {
        pStatus->m_nFirstSaveCode = CExcel2007FileSavedStatus::Saved;
        pFiles->SetSavedFiles(firstPlaced, secondOut);
    }
    if (SaveCheckPoint()) {
        if (bFirst) RemoveOutput(firstPlaced);
        pStatus->m_nFirstSaveCode = CExcel2007FileSavedStatus::NotSaved;
        pStatus->m_nSecondSaveCode = CExcel2007FileSavedStatus::Cancelled;
        return ResultNotSaved;
    }

    // The second name is taken only now when the first output took it meanwhile.
    const bool bSecond = ConvertInto(secondPackage, secondOut, secondPlaced);
    if (bSecond) {
        pStatus->m_nSecondSaveCode = CExcel2007FileSavedStatus::Saved;
        pFiles->SetSavedFiles(bFirst ? firstPlaced : firstOut, secondPlaced);
    }
    if (SaveCheckPoint()) {
        if (bFirst) RemoveOutput(firstPlaced);
        if (bSecond) RemoveOutput(secondPlaced);
        pStatus->m_nFirstSaveCode = CExcel2007FileSavedStatus::NotSaved;
        pStatus->m_nSecondSaveCode = CExcel2007FileSavedStatus::Cancelled;
        return ResultNotSaved;
    }
    return bFirst || bSecond ? ResultSaved : ResultNothingToSave;
}
