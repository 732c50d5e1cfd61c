// The desktop's launcher: addresses and files go to the desktop's opener (xdg-open), which
// hands them to the browser or the program the desktop associates with them. The target is
// its one argument, never read by a shell. When the opener is missing or ends with a failure
// ("no method available"), a message names the target, each time. Each opener is reaped by its
// own process id once it ended.
#pragma once

#include "controls/OpenExternal.h"

class CWxExternalLauncher : public IVxExternalLauncher {
public:
    bool OpenAddress(const std::wstring& address) override;
    bool OpenFile(const std::filesystem::path& file) override;
};
