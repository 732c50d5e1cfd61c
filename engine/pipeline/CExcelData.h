// One workbook under repair: where it comes from, the working copy of its workbook
// stream, where the result goes, the substreams and workbooks the reader recovers, the
// save options, the progress bars the workers advance and, for an .xlsx source, the
// names and save codes of the package road. Its destructor deletes the temporary files
// whose names it holds (the working copy, the packages, the web archives).
//
// Filled by the parse thread, then read by the save thread and the preview; it must not
// be deleted while a worker that was given it runs.
#pragma once

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "engine/biff/CExcelBOFRecordList.h"
#include "engine/biff/CExcelWorkBook.h"
#include "engine/biff/CTList.h"
#include "engine/pipeline/CDataContainer.h"
#include "engine/pipeline/CExcel2007FileSavedStatus.h"
#include "engine/pipeline/CExcel2007IntermediateFiles.h"
#include "engine/pipeline/CSaveOption.h"
#include "platform/ui/UiBridge.h"

class CExcelData : public CDataContainer {
public:
    // Empty lists, the saved-status and intermediate-files objects, every save option set.
    CExcelData();
    // Deletes, in this order: the BOF list, the workbooks, the working copy (when named and
    // there), the intermediate files (and through them the packages and web archives), the
    // saved status.
    ~CExcelData() override;

    static CExcelData* CreateObject() { return new CExcelData(); }

    void SetSourcePath(const std::filesystem::path& path) { m_strSourcePath = path; }
    std::filesystem::path GetSourcePath() const { return m_strSourcePath; }
    void SetWorkingCopyPath(const std::filesystem::path& path) { m_strWorkingCopyPath = path; }
    std::filesystem::path GetWorkingCopyPath() const { return m_strWorkingCopyPath; }
    void SetDestinationFolder(const std::filesystem::path& folder) { m_strDestinationFolder = folder; }
    std::filesystem::path GetDestinationFolder() const { return m_strDestinationFolder; }
    CExcel2007FileSavedStatus* GetSavedStatus() const { return m_pSavedStatus.get(); }
    CExcel2007IntermediateFiles* GetIntermediateFiles() const { return m_pIntermediateFiles.get(); }

    // The file the scan and the record loops read: the working copy when there is one,
    // else the source.
    std::filesystem::path GetPathToOpen() const;

    // True when the extension of the source's file name, compared without case, is
    // exactly ".xls" (a name without "." is compared whole).
    bool IsXls() const;

    // Why the parse cannot go on: kept in m_strParseFailure, and told in a message box unless
    // the multi-file worker runs the parse (its job shows the file "Failed" and goes on).
    void ReportParseFailure(const std::wstring& text);

    std::filesystem::path m_strDestinationPath;              // the .xls result
    // What the saved .xls result could not hold of its source (cells left out, sheets
    // renamed; CSaveProcessManagerExcel::LeftOutNote); empty when it holds it all or was not
    // saved.
    std::wstring m_strSaveNote;
    std::wstring m_strParseFailure;                          // why the parse failed, when it said why
    // Stretches of the working copy, [begin, end) in order, whose bytes are not known (CRs a
    // text-mode transfer took out went back where nothing could tell before which LFs), and
    // the shared strings that lie in them, by index in order: the cells whose text they hold
    // are left out, and counted in m_nTextsUnsure.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_unsureStream;
    std::vector<std::uint32_t> m_unsureStrings;
    std::uint64_t m_nTextsUnsure = 0;
    // The cells of other kinds whose records lie in those stretches (a number whose bytes
    // lost a CR beside another LF): left out, and counted apart from those of a moved run (the
    // file lost CRs, not a run of bytes).
    std::uint64_t m_nCellsUnsure = 0;
    // The same for a run of bytes moved inside the stream (CInterfaceOle::GetMovedRunStreamRanges):
    // the stretch where the run lies, the shared strings the string table's reader could not
    // place because of it (filled as the table is read), and the cells left out for either (a
    // cell record that reaches into the stretch or runs over the run's place, a cell of such a
    // string).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_movedStream;
    std::vector<std::uint32_t> m_movedStrings;
    std::uint64_t m_nCellsMoved = 0;
    // The file gained or lost a run of bytes somewhere (CInterfaceOle::HasMovedRun), at a place
    // the stretch above may not hold: a cell record not followed by a record that can stand
    // there is left out too, and counted with those.
    bool m_bMovedRun = false;
    // Cells left out because no sheet can be vouched for as theirs: records between a sheet
    // whose EOF was lost and the next substream, where a BOUNDSHEET offset says another sheet
    // begins but nothing ties it there, and the cells of a substream only the BOF scan found
    // whose records do not run whole to its EOF.
    std::uint64_t m_nCellsSheetUnsure = 0;
    // The size the compound file's directory gives the workbook stream (0 when unknown or
    // not read from a compound file). A substream that only the BOF scan finds past it is
    // a stale copy in sectors the stream no longer uses.
    std::uint64_t m_nStreamRecordedSize = 0;
    // What the package engine left out at its bounds (its notices, one a line): said of
    // every .xlsx result made from its packages.
    std::wstring m_strEngineNotice;
    std::unique_ptr<CExcelBOFRecordList> m_pBOFList;         // substreams of the scan
    std::unique_ptr<CTList<CExcelWorkBook>> m_pWorkBooks;    // recovered workbooks
    IVxProgressBar* m_pParseProgress = nullptr;              // not owned
    IVxProgressBar* m_pSaveProgress = nullptr;               // not owned
    CSaveOption m_SaveOption;                                // 0xFF at construction
    std::unique_ptr<CExcel2007FileSavedStatus> m_pSavedStatus;
    std::filesystem::path m_strDestinationFolder;
    std::unique_ptr<CExcel2007IntermediateFiles> m_pIntermediateFiles;
    std::filesystem::path m_strSourcePath;
    std::filesystem::path m_strWorkingCopyPath;              // empty when no copy was made
};
