// A launcher that records what it was asked to open instead of opening it.
#pragma once

#include "controls/OpenExternal.h"

#include <string>
#include <vector>

struct FakeLauncher : IVxExternalLauncher {
    std::vector<std::wstring> addresses;
    std::vector<std::filesystem::path> files;
    bool OpenAddress(const std::wstring& address) override
    {
        addresses.push_back(address);
        return true;
    }
    bool OpenFile(const std::filesystem::path& file) override
    {
        files.push_back(file);
        return true;
    }
    size_t Count() const { return addresses.size() + files.size(); }
};

// Installs the fake for one test and puts the previous launcher back.
struct ScopedLauncher {
    explicit ScopedLauncher(IVxExternalLauncher* launcher) : previous(SetExternalLauncher(launcher)) {}
    ~ScopedLauncher() { SetExternalLauncher(previous); }
    IVxExternalLauncher* previous;
};
