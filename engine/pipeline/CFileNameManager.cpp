#include "engine/pipeline/CFileNameManager.h"

#include <cerrno>
#include <cwchar>

#include "engine/pipeline/CRegManager.h"
#include "platform/process/VxInterruptCleanup.h"
#include "platform/system/VxSystem.h"
#include "platform/text/VxUtf8.h"

namespace fs = std::filesystem;

namespace {

std::wstring AsciiLower(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

std::wstring Counter(std::uint32_t n) { return L"_" + std::to_wstring(n); }

}  // namespace

fs::path CFileNameManager::GetRecordTempFileName(std::uint32_t nNumber) {
    fs::path folder = VxPrivateTempFolder();
    if (folder.empty()) return {};
    return folder / (L"_WBR_1234xyz_" + std::to_wstring(nNumber) + L".txt");
}

std::wstring CFileNameManager::GetGuidString() {
    std::wstring text = VxNewGuidText();
    for (wchar_t& c : text)
        if (c == L'-') c = L'_';
    return text;
}

fs::path CFileNameManager::GetTempGuidPath() {
    fs::path folder = VxPrivateTempFolder();
    if (folder.empty()) return {};
    return folder / GetGuidString();
}

fs::path CFileNameManager::GetTempGuidFileName(const std::wstring& ending) {
    fs::path folder = VxPrivateTempFolder();
    if (folder.empty()) return {};
    VxGuid g = VxNewGuid();
    wchar_t text[64];
    std::swprintf(text, 64, L"%08X-%04X-%04X-%02X%02X%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned>(g.Data1), static_cast<unsigned>(g.Data2),
                  static_cast<unsigned>(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return folder / (std::wstring(text) + ending);
}

fs::path CFileNameManager::InsertBeforeExtension(const fs::path& path, const std::wstring& text) {
    std::wstring name = VxPathText(path.filename());
    std::size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos) {
        fs::path out = path;
        out += text + L".xls";
        return out;
    }
    name.insert(dot, text);
    return path.parent_path() / VxTextPath(name);
}

bool CFileNameManager::PlaceUnderFreeName(const fs::path& finished, const fs::path& target, fs::path& placed) {
    placed.clear();
    if (target.empty()) {
        errno = ENOENT;
        return false;
    }
    // What killed runs left in the folder goes first.
    VxInterruptCleanup::RemoveStalePartialsOnce(target.parent_path());
    fs::path candidate = target;
    for (std::uint32_t n = 0;; ++n) {
        if (VxInterruptCleanup::RenamePartialNoReplace(finished, candidate)) {
            placed = candidate;
            return true;
        }
        if (errno != EEXIST || n == UINT32_MAX) return false;
        candidate = InsertBeforeExtension(target, Counter(n));
    }
}

bool CFileNameManager::NameExists(const fs::path& path) {
    std::error_code ec;
    fs::file_status st = fs::symlink_status(path, ec);
    // An error other than "not found" (say, a folder we may not search) is taken as free,
    // so the search always ends; creating the file will tell.
    return !ec && fs::exists(st);
}

void CFileNameManager::GetRecoveredFileNames(const fs::path& folder, const fs::path& source,
                                             fs::path& first, fs::path& second) {
    GetRecoveredFileNames(folder, source, CRegManager().GetSuffix(), first, second);
}

void CFileNameManager::GetRecoveredFileNames(const fs::path& folder, const fs::path& source,
                                             const std::wstring& suffix, fs::path& first,
                                             fs::path& second) {
    const fs::path base = folder / source.filename();
    std::wstring counter;
    std::uint32_t next = 0;
    fs::path* outs[2] = {&first, &second};
    const wchar_t* markers[2] = {L"_01", L"_02"};
    for (int i = 0; i < 2; ++i) {
        for (;;) {
            fs::path candidate = InsertBeforeExtension(base, suffix + markers[i] + counter);
            if (!NameExists(candidate) || next == UINT32_MAX) {
                *outs[i] = candidate;
                break;
            }
            counter = Counter(next++);
        }
    }
}

fs::path CFileNameManager::GetNumberedFileName(const fs::path& folder, const fs::path& source) {
    return GetNumberedFileName(folder, source, CRegManager().GetSuffix());
}

fs::path CFileNameManager::GetNumberedFileName(const fs::path& folder, const fs::path& source,
                                               const std::wstring& suffix) {
    const fs::path base = folder / source.filename();
    std::wstring counter;
    std::uint32_t next = 0;
    for (;;) {
        fs::path candidate = InsertBeforeExtension(base, suffix + counter);
        if (!NameExists(candidate) || next == UINT32_MAX) return candidate;
        counter = Counter(next++);
    }
}

std::wstring CFileNameManager::GetExtension(const fs::path& path) {
    std::wstring name = VxPathText(path.filename());
    std::size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? name : name.substr(dot);
}

bool CFileNameManager::IsExcelFileName(const fs::path& path) {
    std::wstring ext = AsciiLower(GetExtension(path));
    return ext == L".xls" || ext == L".xlsx";
}
