// A package sent over a text-mode transfer that put a CR before every LF: where the package's
// central directory checks out better with the CR of every CR LF pair taken out, that copy is the
// package (an original CR LF, which became CR CR LF, comes back).
#pragma once

#include <cstdint>
#include <filesystem>

#include "package_engine/salvage/CFileHandle.h"

class CTextModeUndo {
public:
    // Writes the copy of the nSize-byte source with the CR of every CR LF pair taken out to path
    // (mode 0600) when its central directory checks out better than the source's; false when it
    // does not, when the source was not sent as text, or the copy could not be written.
    static bool WriteUndone(const CFileHandle& source, uint64_t nSize, const std::filesystem::path& path);
};
