// A private folder for one fuzzer process (in memory when /dev/shm exists), removed at exit.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "package_engine/salvage/CDirectoryManager.h"

inline const std::filesystem::path& FuzzTempFolder()
{
    // Kept on the heap so that it outlives the static destructors: the clean-up at exit still
    // needs the name.
    static const std::filesystem::path& folder = *new std::filesystem::path([] {
        const std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
        std::string pattern = base + "/vx-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        std::atexit([] { CDirectoryManager().DeleteFolderTree(FuzzTempFolder()); });
        return std::filesystem::path(pattern);
    }());
    return folder;
}

inline void FuzzWriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
}

inline std::string FuzzReadFile(const std::filesystem::path& path)
{
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return bytes;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}
