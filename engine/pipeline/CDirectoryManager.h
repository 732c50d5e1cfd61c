// Creating a destination folder level by level.
#pragma once

#include <filesystem>
#include <string>

class CDirectoryManager {
public:
    CDirectoryManager() = default;
    virtual ~CDirectoryManager() = default;

    // Creates every level of path that does not exist yet. True when path is a folder
    // afterwards; otherwise false with reason, one sentence that names the folder and why it
    // cannot be created, with the system's error for the first level that could not be made
    // ("The destination folder '/a/b' cannot be created: Permission denied."), or that the path
    // names a file ("... is a file, not a folder: Not a directory."). Every road that makes a
    // destination folder says it this way.
    static bool MakeFolderPath(const std::filesystem::path& path, std::wstring& reason);

    // MakeFolderPath for a folder the user chose: false without a message when path holds no
    // separator; false after a message with the reason when path is not a folder afterwards;
    // else true.
    static bool CreateFolderPath(const std::filesystem::path& path);
};
