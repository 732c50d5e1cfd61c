// The start page (16): one file or several. In single-file mode the user picks (or drops) one
// workbook and Repair starts its parse; in multiple-file mode the user builds a list of
// workbooks and Repair leads to the multi-file save options.
#pragma once

#include "engine/pipeline/CFileParsingManager.h"
#include "shell/pages/CGenView.h"
#include "shell/pages/PageHooks.h"

class CEditSourceFile;
class CTransparentStatic;
class CTransparentradiobtn;
class wxButton;
class wxListBox;

class CCFSSelectFileView : public CGenView, public IStartPage {
public:
    CCFSSelectFileView(wxWindow* parent, CZRExcelDoc* doc);

    void OnSingleFileMode() override;
    void OnMultipleFileMode() override;
    void OnUpdate() override;

    bool HasCommand(int id) const override;
    void OnCommand(int id) override;

    // Repair in the mode on show.
    void OnRepair();
    void OnRemoveFiles();
    CFileParsingManager& ParseManager() { return m_parseManager; }
    CEditSourceFile* GetSourceEdit() const { return m_pSource; }
    wxListBox* GetFileList() const { return m_pList; }

private:
    void PlaceControls();
    void RepairSingle();

    CEditSourceFile* m_pSource = nullptr;
    CTransparentradiobtn* m_pSingle = nullptr;
    CTransparentradiobtn* m_pMultiple = nullptr;
    CTransparentStatic* m_pLabelSource = nullptr;
    CTransparentStatic* m_pLabelAdd = nullptr;
    wxListBox* m_pList = nullptr;
    wxButton* m_pSelect = nullptr;
    wxButton* m_pRepair = nullptr;
    wxButton* m_pAdd = nullptr;
    wxButton* m_pRemove = nullptr;
    bool m_bSingle = true;
    CFileParsingManager m_parseManager;
};

// Starts a single-file repair of the document's source (shared by pages 0 and 16): checks the
// path (the messages differ between the pages), makes new repair data once no preview fill
// runs, shows page 1 and starts the parse on owner.
void VxStartSingleRepair(CZRExcelDoc& doc, CFileParsingManager& owner, const std::wstring& path,
                         const std::wstring& emptyMessage, const std::wstring& missingMessage);
