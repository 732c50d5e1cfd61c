// The one way a link, a banner or a page opens something outside the program. Web and mail
// addresses (http, https, mailto) go to the desktop's browser; a local target opens only when
// it is an existing regular file with an .xls or .xlsx extension. Nothing else is opened and
// no command line is ever built from the target.
#pragma once

#include <filesystem>
#include <string>

class IVxExternalLauncher {
public:
    virtual ~IVxExternalLauncher() = default;
    virtual bool OpenAddress(const std::wstring& address) = 0;
    virtual bool OpenFile(const std::filesystem::path& file) = 0;
};

enum class ExternalTarget { Refused, Address, File };

// What the target is allowed to be; the file test looks at the disk.
ExternalTarget ClassifyExternalTarget(const std::wstring& target);

// Opens the target through the launcher; false when refused or the launcher failed.
bool OpenExternal(const std::wstring& target, IVxExternalLauncher& launcher);

// Opens the target through the installed launcher (the desktop's by default).
bool OpenExternal(const std::wstring& target);

// The message shown when the desktop's opener could not open the target (a path as
// VxPathText gives it, or an address): it says so and names the target, escaped to show.
std::wstring OpenFailedMessage(const std::wstring& target);

// The program of that name in the first folder of the search path (a PATH value) that holds
// an executable file of it; empty when none does.
std::filesystem::path FindOnSearchPath(const std::string& name, const char* searchPath);

// The desktop's own launcher (WxExternalLauncher.cpp): it hands the target to the desktop's
// opener and, when the opener cannot be started or ends with a failure, shows the message
// above.
IVxExternalLauncher& DesktopExternalLauncher();

// Installs a launcher (not owned); nullptr restores the desktop's. Returns the previous one.
// GUI thread only.
IVxExternalLauncher* SetExternalLauncher(IVxExternalLauncher* launcher);
