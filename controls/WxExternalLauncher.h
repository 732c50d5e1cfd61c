// The desktop's launcher: addresses go to the default browser, files to the program the
// desktop associates with them. Both hand the target over as one argument, never through a shell.
#pragma once

#include "controls/OpenExternal.h"

class CWxExternalLauncher : public IVxExternalLauncher {
public:
    bool OpenAddress(const std::wstring& address) override;
    bool OpenFile(const std::filesystem::path& file) override;
};
