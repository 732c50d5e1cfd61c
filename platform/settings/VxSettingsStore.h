// The settings store: the current user's registry keys of the program, kept in one file.
//
// A setting is the default value of a key below HKEY_CURRENT_USER, named by its key path
// ("SOFTWARE\VexmoraExcel\Suffix"; key paths compare without regard to ASCII case, as the
// registry's do). A value is a text or a 32-bit number.
//
// The file lives in $XDG_CONFIG_HOME/VexmoraExcel/ (else ~/.config/VexmoraExcel/), or in the
// folder set with SetRootFolder. Every change rewrites the whole file through a temporary
// file and a rename, so a crash never leaves half a store behind. A store that is missing,
// unreadable or damaged in any way reads as empty: every query fails and the callers use
// their defaults; the next change replaces it. Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

class VxSettingsStore {
public:
    // The folder of the store file.
    static std::filesystem::path GetFolder();
    // The store file itself (GetFolder() / "settings.txt").
    static std::filesystem::path GetFilePath();
    // Puts the store in folder (tests, portable use); an empty path goes back to the
    // environment's configuration folder.
    static void SetRootFolder(const std::filesystem::path& folder);

    // The default value of keyPath as text; false when the key or its value is missing,
    // the value is not a text, or the store cannot be read.
    static bool QueryText(const std::wstring& keyPath, std::wstring& value);
    // The default value of keyPath as a 32-bit number; false as above (a text value fails).
    static bool QueryDword(const std::wstring& keyPath, std::uint32_t& value);
    // Sets the default value of keyPath (the key is created when missing); false when the
    // store cannot be written (the previous store is then left as it was).
    static bool SetText(const std::wstring& keyPath, const std::wstring& value);
    static bool SetDword(const std::wstring& keyPath, std::uint32_t value);
    // Removes keyPath and its value; true when the store no longer holds it.
    static bool DeleteKey(const std::wstring& keyPath);
    // Why the last change could not be written ("... No space left on device."), or empty when
    // the last change was written.
    static std::wstring GetLastWriteError();
};
