// Command and control ids of the main window, its menu bar, tool bar and pages. Commands keep
// these numbers everywhere (menu items, tool-bar buttons, accelerators, page buttons), so a
// page handles a frame command simply by answering for the same id.
#pragma once

namespace VxCmd {
constexpr int Next = 32771;                // page switcher: next page
constexpr int Back = 32772;                // page switcher: previous page
constexpr int SingleFileMode = 32779;      // mode flag = single-file
constexpr int MultiFileMode = 32780;       // mode flag = multi-file
constexpr int SaveFile = 32781;            // tool bar "Save file"
constexpr int Options = 32782;             // Tools / Options
constexpr int Help = 32784;                // Help / Help
constexpr int ThemeOfficeXP = 32786;
constexpr int ThemeOffice2000 = 32787;
constexpr int ThemeOffice2003Luna = 32788;
constexpr int ThemeOffice2003 = 32789;
constexpr int ThemeWindowsXP = 32790;
constexpr int SingleFileSelection = 32797;  // hidden tool-bar button
constexpr int MultiFileSelection = 32798;   // hidden tool-bar button and File item
constexpr int SelectFileAlt1 = 32802;
constexpr int SelectFileAlt2 = 32803;
constexpr int Preview = 32804;
constexpr int SaveRepaired = 32805;
constexpr int SaveMenu = 32813;             // File / Save
constexpr int ThemeCustom = 32819;
constexpr int SingleFileMenu = 32821;       // hidden File item
constexpr int FileNew = 57600;
constexpr int FileOpen = 57601;
constexpr int PrintSetup = 57606;
constexpr int Print = 57607;
constexpr int PrintDirect = 57608;
constexpr int PrintPreview = 57609;
constexpr int About = 57664;
constexpr int Exit = 57665;
constexpr int HelpIndex = 57671;
constexpr int SelectFile = 61447;           // the document's single-file dialog
constexpr int Repair = 61448;
constexpr int Select = 61449;               // File / Select (pages)
constexpr int PreviewButton = 61464;
constexpr int SaveButton = 61465;
constexpr int StatusPane = 61485;
constexpr int Banner = 61514;
}  // namespace VxCmd

// Page indexes of the page switcher.
namespace VxPage {
constexpr int SelectFile = 0;
constexpr int RepairProgress = 1;
constexpr int RepairStatus = 2;
constexpr int Preview = 3;
constexpr int Preview2007 = 4;
constexpr int SaveOption = 5;
constexpr int SavingProgress = 6;
constexpr int SavedStatus = 7;
constexpr int MultiSelectFile = 8;
constexpr int MultiSaveOption = 9;
constexpr int MultiSaveProgress = 10;
constexpr int MultiSavedStatus = 11;
constexpr int Settings = 12;
constexpr int SaveOption2007 = 13;
constexpr int SavingProgress2007 = 14;
constexpr int SavedStatus2007 = 15;
constexpr int Start = 16;
constexpr int Count = 17;
}  // namespace VxPage
