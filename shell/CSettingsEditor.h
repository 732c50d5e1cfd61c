// What the Options dialog and the settings page read and write, apart from their windows.
// Both read the settings when they open and write only on their confirming button.
#pragma once

#include <string>

#include "shell/SaveOptionBoxes.h"

class CViewManger;

// The Options dialog's values: the output-name suffix and the save-option boxes.
struct COptionsValues {
    std::wstring strSuffix;
    CSaveOptionBoxes boxes{};
};

// The settings page's values: the start-up mode, the recovered-files folder and the suffix.
struct CSettingsPageValues {
    bool bMultipleMode = false;
    std::wstring strLocation;
    std::wstring strSuffix;
};

class CSettingsEditor {
public:
    // The suffix and the boxes of the SaveValues bits.
    static COptionsValues LoadOptions();
    // Writes the suffix as typed (an empty one reads back as the default) and the boxes' bits.
    static void SaveOptions(const COptionsValues& values);

    // "M" selects multiple mode, anything else single; the folder and suffix as stored.
    static CSettingsPageValues LoadSettingsPage();
    // Writes StartUp ("S" or "M"), RecLocation and Suffix, then returns to the saved page.
    static void ApplySettingsPage(const CSettingsPageValues& values, CViewManger& views);
    // Returns to the saved page without writing.
    static void CancelSettingsPage(CViewManger& views);
};
