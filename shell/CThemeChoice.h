// The command-bar theme the main frame has chosen: the kind, the Luna colour option of the
// Office 2003 look and the radio marks of the six theme commands.
#pragma once

enum class VxThemeKind { Office2000 = 0, OfficeXP = 1, Office2003 = 2, WindowsXP = 3, Cobalt = 5 };

class CThemeChoice {
public:
    // Takes the choice of a theme command: kind, colour option and Luna flag. False (nothing
    // changed) for an id that is not a theme command.
    bool Apply(int commandId);
    // True when the theme command id carries the radio mark.
    bool IsChecked(int commandId) const;
    static bool IsThemeCommand(int commandId);

    VxThemeKind Kind() const { return m_eKind; }
    bool LunaColours() const { return m_bLunaColours; }
    // The colour manager's option: 1 switches the Luna colours off.
    int ColourOption() const { return m_nColourOption; }

private:
    // Office XP until the frame's creation applies Office 2000.
    VxThemeKind m_eKind = VxThemeKind::OfficeXP;
    bool m_bLunaColours = false;
    int m_nColourOption = 0;
};
