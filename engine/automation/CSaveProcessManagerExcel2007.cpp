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
#include "engine/pipeline/RepairVerdict.h"
#include "engine/pipeline/SourceFileCheck.h"
#include "platform/process/VxInterruptCleanup.h"
#include "platform/system/VxSystem.h"
#include "platform/text/VxUtf8.h"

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

bool CSaveProcessManagerExcel2007::ConvertInto(const fs::path& package, const fs::path& target, fs::path& placed,
                                               const std::wstring& engineNotice, std::wstring* note) {
    placed.clear();
    if (note != nullptr) note->clear();
    if (target.empty()) return false;
    if (!IsRegularFile(package)) {
        const std::wstring said = L"cannot write " + VxPathText(target) + L": the package engine left no package for it in " +
                                  VxPathText(package.parent_path());
        const std::wstring before = g_strSaveError.Get();
        if (before.find(said) == std::wstring::npos) g_strSaveError.Set(before + (before.empty() ? L"" : L"\n") + said);
        g_ProcessStatus.m_strSaveLog.Append(L"\r\nNot saved: " + said);
        return false;
    }
    // What the conversion says (why it failed, or what it left out at a bound) is kept with
    // what the earlier one said, naming this result rather than its partial file.
    const std::wstring before = g_strSaveError.Take();
    std::wstring said;
    // A partial file beside the target (removed when a signal ends the program) that the
    // conversion writes over; then put in place under a name no one holds.
    fs::path temporary;
    bool converted = false;
    const int fd = VxInterruptCleanup::CreatePartial(target, ".xlsx", temporary);
    if (fd < 0) {
        // A folder removed or renamed meanwhile is said as a result put in place says it.
        const int error = errno;
        std::error_code ec;
        const bool bFolderGone = error == ENOENT && !fs::exists(target.parent_path(), ec) && !ec;
        said = L"cannot write " + VxPathText(target) + L": " +
               VxInterruptCleanup::PlaceErrorText(bFolderGone ? VxInterruptCleanup::kFolderGoneError : error);
    } else {
        ::close(fd);
        converted = VxPackageConversions().ConvertToXlsx(package, temporary) == 1 && IsRegularFile(temporary);
        said = g_strSaveError.Take();
        if (converted && !CFileNameManager::PlaceUnderFreeName(temporary, target, placed)) {
            converted = false;
            said = L"cannot move the file onto " + VxPathText(target) + L": " +
                   VxInterruptCleanup::PlaceErrorText(errno);
        }
        // Removed only while the name still holds the file written there (another hand's stays).
        if (!converted) VxInterruptCleanup::RemovePartial(temporary);
        said = NamingTheResult(said, temporary, target);
        if (!converted && said.empty()) said = L"cannot write " + VxPathText(target);
        // A result written says what the engine's bounds left out of its package, then what the
        // conversion's left out; the note names the result.
        if (converted && !engineNotice.empty()) said = engineNotice + (said.empty() ? L"" : L"\n") + said;
        if (converted && !said.empty()) said = VxPathText(placed.filename()) + L": " + said;
        if (converted && note != nullptr) *note = said;
    }
    std::wstring text = before;
    if (!said.empty() && text.find(said) == std::wstring::npos) text += (text.empty() ? L"" : L"\n") + said;
    g_strSaveError.Set(text);
    if (!said.empty()) g_ProcessStatus.m_strSaveLog.Append((converted ? L"\r\n" : L"\r\nNot saved: ") + said);
    return converted;
}

std::int32_t CSaveProcessManagerExcel2007::Save(CDataContainer* pContainer) {
    if (SaveCheckPoint()) return ResultNotSaved;
    CExcelData* pData = dynamic_cast<CExcelData*>(pContainer);
    if (pData == nullptr) return ResultNothingToSave;

    // Each result's reason or note goes into the save error text and the save log.
    g_strSaveError.Clear();
    g_ProcessStatus.m_strSaveLog.Clear();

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
    const bool bFirst = ConvertInto(firstPackage, firstOut, firstPlaced, pData->m_strEngineNotice, &pStatus->m_strFirstNote);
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
    const bool bSecond = ConvertInto(secondPackage, secondOut, secondPlaced, pData->m_strEngineNotice,
                                     &pStatus->m_strSecondNote);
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
    // Results without a cell are no repair unless the source's own parts show sheets that are
    // whole and empty: the repair fails with that reason and names neither result (also where
    // only one of them was written). Where neither was written, the conversions said why.
    auto noCell = [](bool written, const fs::path& placed) {
        return !written || !VxPackageHoldsCellElements(placed, true);
    };
    if ((bFirst || bSecond) && noCell(bFirst, firstPlaced) && noCell(bSecond, secondPlaced) &&
        !VxPackageSheetsWholeAndEmpty(pData->GetSourcePath())) {
        const bool holdsCells = VxPackageHoldsCellElements(firstPackage, false) ||
                                VxPackageHoldsCellElements(secondPackage, false) ||
                                VxPackageHoldsCellElements(pData->GetSourcePath(), false);
        if (bFirst) RemoveOutput(firstPlaced);
        if (bSecond) RemoveOutput(secondPlaced);
        pFiles->SetSavedFiles(firstOut, secondOut);
        pStatus->m_nFirstSaveCode = CExcel2007FileSavedStatus::NotSaved;
        pStatus->m_nSecondSaveCode = CExcel2007FileSavedStatus::NotSaved;
        pStatus->m_strFirstNote.clear();
        pStatus->m_strSecondNote.clear();
        const std::wstring reason = VxEmptyResultReason(pData->GetSourcePath(), holdsCells);
        g_strSaveError.Set(reason);
        g_ProcessStatus.m_strSaveLog.Append(L"\r\nNot saved: " + reason);
        // The multi-file row shows the reason the repair failed with.
        pData->m_strParseFailure = reason;
        return ResultNothingToSave;
    }
    return bFirst || bSecond ? ResultSaved : ResultNothingToSave;
}
