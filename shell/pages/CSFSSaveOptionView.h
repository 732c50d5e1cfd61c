// The save-option pages: page 5 (CSFSSaveOptionView) for an .xls result and page 13
// (CSFSSaveOptionView2007) for the two .xlsx results. Each takes a destination folder, starts
// the save thread through its own thread owner and moves on to its saving page; each owns the
// confirmation that stops a running save.
#pragma once

#include <array>
#include <filesystem>
#include <memory>

#include "engine/pipeline/CThreadManager.h"
#include "shell/pages/CGenView.h"
#include "shell/pages/SingleFileHooks.h"

class CExcelData;
class CTransparentStatic;
class CZRCheckBox;
class wxButton;
class wxTextCtrl;

class CSaveOptionPageBase : public CGenView, public ISaveOptionPage {
public:
    CSaveOptionPageBase(wxWindow* parent, int index, CZRExcelDoc* doc);
    void ClearDestination() override;
    void SetDestination(const std::wstring& folder);
    // The folder the destination field stands for.
    std::filesystem::path GetDestination() const;
    // Makes the destination folder when it is not there yet, as the multi-file page makes its
    // own; false after a message with the reason when it cannot be made (nothing starts then).
    static bool MakeDestination(const std::filesystem::path& folder);
    // The line that names the source of the workbook this page saves.
    CTransparentStatic* GetWorkbookLine() const { return m_pWorkbook; }
    int ConfirmStopSaving() override;
    void OnBrowse();
    bool HasCommand(int id) const override;
    void OnCommand(int id) override;

protected:
    void LayoutBase(int titleY, int editY, int browseY, int backX, int backW);
    void FitWorkbookLine();
    // Starts the save thread on the data; the saving page is the next page.
    void StartThread(CExcelData* data, int savingPage);
    virtual void OnBack() = 0;

    wxTextCtrl* m_pDestination = nullptr;
    // The folder last chosen by the dialog, with its own bytes.
    std::filesystem::path m_chosenFolder;
    wxButton* m_pBrowse = nullptr;
    wxButton* m_pSave = nullptr;
    wxButton* m_pBack = nullptr;
    wxWindow* m_pTitle = nullptr;
    // Names the source of the workbook this page saves: its path shortened in the middle to
    // fit the line, whole in the tip.
    CTransparentStatic* m_pWorkbook = nullptr;
    std::wstring m_strWorkbookPath;
    std::unique_ptr<CThreadManager> m_pThreads;
};

class CSFSSaveOptionView : public CSaveOptionPageBase {
public:
    CSFSSaveOptionView(wxWindow* parent, CZRExcelDoc* doc);
    void LoadSaveOptions() override;
    void SetProposedName(const std::filesystem::path& name) override;
    const std::filesystem::path& GetProposedName() const { return m_proposed; }
    void StartSave() override;
    int ConfirmStopSaving() override;
    // The option bits the hidden boxes hold.
    std::int32_t CheckedOptions() const;

protected:
    void OnBack() override;

private:
    std::filesystem::path m_proposed;
    std::array<CZRCheckBox*, 7> m_boxes{};
};

class CSFSSaveOptionView2007 : public CSaveOptionPageBase {
public:
    CSFSSaveOptionView2007(wxWindow* parent, CZRExcelDoc* doc);
    void StartSave() override;

protected:
    void OnBack() override;
};
