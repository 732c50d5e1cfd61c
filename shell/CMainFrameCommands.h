// The main frame's own commands and their enabled and check states, apart from any window:
// the tool-bar state bytes, the mode flag, the theme choice, the status-pane text, page
// navigation, Preview and Save, and where the tool-bar banner sits.
#pragma once

#include <cstdint>
#include <string>

#include "shell/CThemeChoice.h"
#include "shell/ICommandTarget.h"

class CViewManger;
class CZRExcelDoc;
class IMainFrameActions;

struct CBannerRect {
    int x, y, width, height;
};

class CMainFrameCommands : public ICommandTarget {
public:
    CMainFrameCommands(CViewManger& views, CZRExcelDoc& doc, IMainFrameActions& actions);

    // State byte 0, 1 (enables Preview) or 2 (enables Save); 0 for any other index.
    std::uint8_t GetToolbarState(int index) const;
    // Sets byte 0, 1 or 2; other indexes are ignored.
    void SetToolbarState(int index, std::uint8_t value);

    bool IsSingleFileMode() const;
    void SetSingleFileMode(bool bSingle);

    CThemeChoice& Theme() { return m_theme; }
    const CThemeChoice& Theme() const { return m_theme; }

    // The status pane's text for the page on show: in single-file mode the source chosen (none on
    // page 0), in multi-file mode the file in work.
    std::wstring StatusPaneText() const;

    // Commands 32804 / 61464: the preview page that fits the repair data.
    void OnPreview();
    // Commands 32805 / 61465 and the frame-level 32781 / 32813: the save-options page.
    void OnSave();
    // The frame's Save file (tool bar 32781, menu 32813) leads somewhere: single-file mode,
    // the current repair succeeded, no saved page is on show and no worker runs (but the
    // .xls preview's fill on its own page).
    bool CanSaveFile() const;

    bool HasCommand(int id) const override;
    void OnCommand(int id) override;
    void OnUpdateCommand(int id, CCommandState& state) const override;

    // Where the banner goes on a tool bar of that size.
    static CBannerRect BannerPlacement(int toolbarWidth, int toolbarHeight);
    // Where a restored main window goes: the window (its frame included) moved, and where it is
    // larger than the area shrunk, so that it lies within the area (the display's work area);
    // never below its smallest size, which then starts at the area's top-left corner.
    static CBannerRect PlaceWithin(const CBannerRect& window, const CBannerRect& area, int minWidth, int minHeight);

private:
    CViewManger& m_views;
    CZRExcelDoc& m_doc;
    IMainFrameActions& m_actions;
    std::uint8_t m_abToolbarState[3] = {0, 0, 0};
    CThemeChoice m_theme;
};
