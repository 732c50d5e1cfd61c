/*
 * Moves the Options dialog's and the settings page's values to and from CRegManager, with a new
 * CRegManager in each call. The save-option check boxes travel as bits through
 * SaveOptionBoxesFromBits and SaveOptionBitsFromBoxes.
 */
#include "shell/CSettingsEditor.h"

#include "engine/pipeline/CRegManager.h"
#include "shell/CViewManger.h"

COptionsValues CSettingsEditor::LoadOptions() {
    CRegManager reg;
    COptionsValues values;
    values.strSuffix = reg.GetSuffix();
    values.boxes = SaveOptionBoxesFromBits(reg.GetSaveValues());
    return values;
}

void CSettingsEditor::SaveOptions(const COptionsValues& values) {
    CRegManager reg;
    reg.SetSuffix(values.strSuffix);
    reg.SetSaveValues(SaveOptionBitsFromBoxes(values.boxes));
}

CSettingsPageValues CSettingsEditor::LoadSettingsPage() {
    CRegManager reg;
    CSettingsPageValues values;
    // Any stored startup value other than "M" reads as single-file mode; writing stores only "M"
    // or "S".
    values.bMultipleMode = reg.GetStartUp() == L"M";
    values.strLocation = reg.GetRecLocation();
    values.strSuffix = reg.GetSuffix();
    return values;
}

void CSettingsEditor::ApplySettingsPage(const CSettingsPageValues& values, CViewManger& views) {
    CRegManager reg;
    reg.SetStartUp(values.bMultipleMode ? L"M" : L"S");
    reg.SetRecLocation(values.strLocation);
    reg.SetSuffix(values.strSuffix);
    // After the three values are written, applying leaves the settings page the same way Cancel
    // does.
    CancelSettingsPage(views);
}

void CSettingsEditor::CancelSettingsPage(CViewManger& views) {
    views.SwapWithSavedView();
    views.SwitchView();
}
