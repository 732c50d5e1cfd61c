// Whether a process of a given executable name runs (names compared without case). The
// application asks it for "excel.exe" before it opens its window.
#pragma once

#include <string>

class IProcessProbe {
public:
    virtual ~IProcessProbe() = default;
    virtual bool IsProcessRunning(const std::wstring& name) = 0;
};

// The system's process list.
IProcessProbe& VxSystemProcessProbe();
