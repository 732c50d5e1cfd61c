#include "engine/pipeline/CRegManager.h"

#include <cstdio>

#include "engine/pipeline/CShellState.h"
#include "platform/settings/VxSettingsStore.h"
#include "platform/text/VxUtf8.h"

// Texts are kept whole, however long: the registry buffer of 127 characters would cut
// folder paths that are ordinary here.
std::wstring CRegManager::ReadText(const wchar_t* keyPath, const std::wstring& defaultText) {
    std::wstring text;
    if (!VxSettingsStore::QueryText(keyPath, text) || text.empty()) return defaultText;
    // A text ends at its first terminator, as a registry string does.
    std::size_t nul = text.find(L'\0');
    if (nul != std::wstring::npos) text.resize(nul);
    return text.empty() ? defaultText : text;
}

std::wstring CRegManager::GetStartUp() const { return ReadText(kStartUpKey, kDefaultStartUp); }

bool CRegManager::SetStartUp(const std::wstring& text) const {
    return VxSettingsStore::SetText(kStartUpKey, text);
}

std::wstring CRegManager::GetRecLocation() const {
    std::wstring folder = VxPathText(CShellState::GetStartFolder());
    folder += kDefaultRecFolderName;
    folder += L'/';
    return ReadText(kRecLocationKey, folder);
}

bool CRegManager::SetRecLocation(const std::wstring& text) const {
    return VxSettingsStore::SetText(kRecLocationKey, text);
}

bool CRegManager::IsSafeSuffix(const std::wstring& suffix) {
    return suffix.find(L'/') == std::wstring::npos && suffix.find(L'\\') == std::wstring::npos &&
           suffix.find(L"..") == std::wstring::npos && suffix.find(L'\0') == std::wstring::npos;
}

std::wstring CRegManager::GetSuffix() const {
    std::wstring suffix = ReadText(kSuffixKey, kDefaultSuffix);
    return IsSafeSuffix(suffix) ? suffix : std::wstring(kDefaultSuffix);
}

bool CRegManager::SetSuffix(const std::wstring& text) const {
    return VxSettingsStore::SetText(kSuffixKey, text);
}

std::uint32_t CRegManager::GetSaveValues() const {
    std::uint32_t value = 0;
    if (!VxSettingsStore::QueryDword(kSaveValuesKey, value)) return kDefaultSaveValues;
    return value;
}

bool CRegManager::SetSaveValues(std::uint32_t nValue) const {
    if (!VxSettingsStore::SetDword(kSaveValuesKey, nValue)) {
        std::fputs("Could not create the registry key.\n", stdout);
        std::fflush(stdout);
        return false;
    }
    return true;
}
