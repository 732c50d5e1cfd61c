// The one document of the application: the repair job the pages work on. In single-file mode
// the source path and the current repair data; in multi-file mode the multi-file container
// with its list of sources. It runs the two open dialogs and refuses duplicates in the
// multi-file list.
//
// GUI thread only. The repair data and the container are read by the workers; nothing here
// deletes or replaces them while a worker that uses them runs (the pages that start a new
// repair are not on show while a worker runs, and the main window's close waits).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/CMFSDataContainer.h"
#include "shell/ICommandTarget.h"

class CZRExcelDoc : public ICommandTarget {
public:
    // Reads the recovered-files folder from the settings.
    CZRExcelDoc();
    // Deletes the repair data, then the multi-file container.
    ~CZRExcelDoc() override;
    CZRExcelDoc(const CZRExcelDoc&) = delete;
    CZRExcelDoc& operator=(const CZRExcelDoc&) = delete;

    // Tells every page to refresh from the document (set by the main window).
    void SetUpdateAllViews(std::function<void()> update) { m_updateAllViews = std::move(update); }
    // Where new repair data gets its parse progress bar (the repair progress page's bar).
    void SetParseProgressSource(std::function<IVxProgressBar*()> source) { m_parseProgress = std::move(source); }
    // Where a new multi-file container gets its status list (the multi-file progress page's).
    void SetStatusListSource(std::function<CListCtrl*()> source) { m_statusList = std::move(source); }

    CExcelData* GetExcelData() const { return m_pExcelData.get(); }
    void SetSourceFileName(std::filesystem::path path) { m_strSourceFile = std::move(path); }
    std::filesystem::path GetSourceFileName() const { return m_strSourceFile; }
    // Replaces the repair data by new data for the current source. True.
    bool CreateExcelData();
    void DeleteExcelData();
    // Whether the parse of the current repair data ended with a workbook to save (set by the
    // repair progress page; new or deleted data has none).
    bool IsRepairSucceeded() const { return m_pExcelData && m_bRepairSucceeded; }
    void SetRepairSucceeded(bool bSucceeded) { m_bRepairSucceeded = bSucceeded; }
    // Whether there is a repaired workbook to save and it is the source now selected: once
    // another source is chosen, the earlier result is not what the user sees.
    bool IsSelectedSourceRepaired() const {
        return IsRepairSucceeded() && m_pExcelData->GetSourcePath() == m_strSourceFile;
    }

    CMFSDataContainer* GetMFSDataContainer() const { return m_pMFSContainer.get(); }
    void CreateMFSDataContainer();
    void DeleteMFSDataContainer();
    const std::filesystem::path& GetDestinationFolder() const { return m_strDestinationFolder; }
    void SetDestinationFolder(std::filesystem::path folder) { m_strDestinationFolder = std::move(folder); }

    // The single-file open dialog: a chosen workbook becomes the source, anything else clears
    // it; the pages are refreshed also on Cancel.
    void OnSelectFile();
    // The multi-file open dialog: appends every chosen workbook not yet in the list.
    void AddFiles();
    // Appends dropped files (no extension test). False when the drop held no file.
    bool AddDroppedFiles(const std::vector<std::filesystem::path>& files);

    // The new-document step of Ctrl+N: refreshes the pages; the repair data stays.
    void OnNewDocument();

    void UpdateAllViews() const;

    bool HasCommand(int id) const override;
    void OnCommand(int id) override;

private:
    // Appends path to the container's list unless it is already there (then says so).
    void AppendSource(const std::filesystem::path& path);

    std::filesystem::path m_strSourceFile;
    std::filesystem::path m_strDestinationFolder;
    std::unique_ptr<CExcelData> m_pExcelData;
    bool m_bRepairSucceeded = false;
    std::unique_ptr<CMFSDataContainer> m_pMFSContainer;
    std::function<void()> m_updateAllViews;
    std::function<IVxProgressBar*()> m_parseProgress;
    std::function<CListCtrl*()> m_statusList;
};
