// The decisions of the single-file road, apart from any window: what the repair page's and the
// saving pages' timers do when they tick, the repair counters' label texts, the proposed output
// name, the sheet tabs' labels, the preview grid's header letters and the .xlsx preview's panes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace vxsf {

// What a timer tick of the repair progress page does.
enum class RepairTick {
    Update,        // the parse runs: refresh the bar and the counters
    CloseWindow,   // the parse ended and a close was confirmed meanwhile
    SwitchToIndex, // the user moved elsewhere meanwhile: show the page the switcher names
    StartPage,     // the parse failed or was stopped
    PreviewXls,    // page 3 and load the workbook
    PreviewXlsx,   // page 4, which loads its web archives
};
RepairTick DecideRepairTick(bool running, bool succeeded, bool closeRequested, int viewIndex, bool isXls);

// What a timer tick of a saving page (own index 6 or 14) does.
enum class SavingTick {
    Poll,          // the save runs
    CloseWindow,
    SwitchToIndex,
    BackToOptions, // cancelled: page 5 (or 13)
    SavedStatus,   // saved: page 7 (or 15)
    FailedBack,    // failed: say so, then back to the save options
};
SavingTick DecideSavingTick(bool running, std::int32_t result, bool closeRequested, int viewIndex, int ownIndex);

// The repair counters in label order: text, formula, numeric, other cells, sheets, charts,
// pictures.
constexpr int kCounterCount = 7;
// The label before the first tick ("Number cells: -" for the third).
std::wstring InitialCounterText(int index);
// The label at a tick: its prefix and the value.
std::wstring CounterText(int index, std::uint32_t value);

using ExistsFn = std::function<bool(const std::filesystem::path&)>;
bool PathExists(const std::filesystem::path& path);
bool IsFolder(const std::filesystem::path& path);

// The output name proposed after a repair: the suffix (and "_0", "_1", ... while the candidate
// exists) in front of the last "." of the whole path; ".xls" appended when there is none.
std::filesystem::path ProposeOutputName(const std::filesystem::path& source, const std::wstring& suffix,
                                        const ExistsFn& exists = PathExists);
// The file name of proposed placed into folder, made unique there: when a file of that name
// exists, "_0", "_1", ... go in front of the extension until the name is free.
std::filesystem::path UniqueInFolder(const std::filesystem::path& folder, const std::filesystem::path& proposed,
                                     const ExistsFn& exists = PathExists);
// A chosen folder with one trailing separator.
std::wstring FolderWithSeparator(const std::wstring& folder);

// A path as a field, a list or a message shows it: its own text when that is plain; else with
// each byte that is not UTF-8 as "\xNN", a tab "\t", a line feed "\n", each other control
// character and each backslash escaped, so that every name shows on one line and no toolkit
// is handed text that is not Unicode.
std::wstring ShownPath(const std::filesystem::path& path);
// The path a field stands for: `current` while the field still shows it (as ShownPath), else the
// field's text as typed, with the bytes each character stands for.
std::filesystem::path FieldPath(const std::wstring& field, const std::filesystem::path& current);
// Text that names a file as VxPathText gives it (a message, a status line, a list cell) made fit
// to show: each byte that was not UTF-8 becomes "\xNN"; everything else stays.
std::wstring ShownText(const std::wstring& text);
// Where the folder dialog of a save opens: the first of the destination shown, the last one
// chosen and the home folder that is a folder; empty when none is.
std::filesystem::path BrowseStartFolder(const std::filesystem::path& shown, const std::filesystem::path& lastChosen,
                                        const std::filesystem::path& home, const ExistsFn& isFolder = IsFolder);

// A sheet tab's label: the sheet's name cut to its first 32 characters.
std::wstring TabLabel(const std::wstring& sheetName);
// The column header of grid column c: empty for 0, A..Z for 1..26, AA.. from 27.
std::wstring ColumnHeaderText(int column);
// The width of the sheet grid's row header column: the largest row number's text width with
// the cell margin on both sides and a little room, never under the 35 pixels of a short sheet.
int RowHeaderWidth(int largestNumberTextWidth, int cellMargin);

// The two panes of the .xlsx preview as left, top, right, bottom.
struct PaneRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const PaneRect&) const = default;
};
struct PanePair {
    PaneRect first, second;
};
// The two .xlsx preview panes below the caption row; the first is empty when it is not shown.
PanePair CalcPanes(int cx, int cy, bool firstVisible);
// The preview pages' "Preview" caption sits this far down, below the page banner; what the
// page shows starts under it.
inline constexpr int kPreviewCaptionTop = 64;
inline constexpr int kPreviewContentTop = 90;

// What a load of the .xlsx preview does with the two web archives.
struct XlsxLoadPlan {
    bool navigateFirst = false;            // the upper pane gets the first archive
    bool navigateSecond = false;           // the lower pane gets secondTarget
    std::filesystem::path secondTarget;
    bool firstVisible = false;             // the upper pane's visibility after the load
};
// shownFirst / shownSecond are updated to the new paths.
XlsxLoadPlan PlanXlsxLoad(const std::filesystem::path& firstMht, const std::filesystem::path& secondMht,
                          std::filesystem::path& shownFirst, std::filesystem::path& shownSecond,
                          bool firstVisibleBefore, const ExistsFn& exists = PathExists);

}  // namespace vxsf
