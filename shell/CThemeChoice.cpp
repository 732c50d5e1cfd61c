/*
 * Maps each of the six theme command ids to a kind, a colour option and the Luna flag. IsChecked
 * reads the marks back by comparing the ids against that stored state.
 */
#include "shell/CThemeChoice.h"

#include "shell/ShellCommands.h"

bool CThemeChoice::IsThemeCommand(int id) {
    // The range test holds because ThemeOfficeXP to ThemeWindowsXP are the consecutive ids 32786
    // to 32790; ThemeCustom (32819) lies outside and is tested on its own.
    return (id >= VxCmd::ThemeOfficeXP && id <= VxCmd::ThemeWindowsXP) || id == VxCmd::ThemeCustom;
}

bool CThemeChoice::Apply(int id) {
    switch (id) {
    case VxCmd::ThemeOfficeXP:
        m_eKind = VxThemeKind::OfficeXP;
        m_nColourOption = 0;
        return true;
    case VxCmd::ThemeOffice2000:
        m_eKind = VxThemeKind::Office2000;
        m_nColourOption = 0;
        return true;
    // Both Office 2003 commands set the same kind and differ only in the Luna flag and colour
    // option (0 here, 1 below); IsChecked tells them apart by the flag alone.
    case VxCmd::ThemeOffice2003Luna:
        m_nColourOption = 0;
        m_eKind = VxThemeKind::Office2003;
        m_bLunaColours = true;
        return true;
    case VxCmd::ThemeOffice2003:
        m_nColourOption = 1;
        m_eKind = VxThemeKind::Office2003;
        m_bLunaColours = false;
        return true;
    // The other commands leave the Luna flag as it was, which is harmless because IsChecked reads
    // it only for the Office 2003 kind.
    case VxCmd::ThemeWindowsXP:
        m_nColourOption = 0;
        m_eKind = VxThemeKind::WindowsXP;
        return true;
    case VxCmd::ThemeCustom:
        m_nColourOption = 0;
        m_eKind = VxThemeKind::Cobalt;
        return true;
    default:
        return false;
    }
}

bool CThemeChoice::IsChecked(int id) const {
    switch (id) {
    case VxCmd::ThemeOfficeXP: return m_eKind == VxThemeKind::OfficeXP;
    case VxCmd::ThemeOffice2000: return m_eKind == VxThemeKind::Office2000;
    case VxCmd::ThemeOffice2003Luna: return m_eKind == VxThemeKind::Office2003 && m_bLunaColours;
    case VxCmd::ThemeOffice2003: return m_eKind == VxThemeKind::Office2003 && !m_bLunaColours;
    case VxCmd::ThemeWindowsXP: return m_eKind == VxThemeKind::WindowsXP;
    case VxCmd::ThemeCustom: return m_eKind == VxThemeKind::Cobalt;
    default: return false;
    }
}
