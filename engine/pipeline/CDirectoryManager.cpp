#include "engine/pipeline/CDirectoryManager.h"

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/system/VxSystem.h"
#include "platform/text/VxUtf8.h"
#include "platform/ui/UiBridge.h"

namespace fs = std::filesystem;

bool CDirectoryManager::MakeFolderPath(const fs::path& path, std::wstring& reason) {
    reason.clear();
    const std::string text = path.native();
    const char sep = fs::path::preferred_separator;
    // Each level in turn: a level that exists already is passed over. The first level that
    // could not be made tells why (the levels below it then fail for want of it); a file in
    // the way tells it at the level below.
    std::error_code ec;
    int error = 0;
    auto make = [&ec, &error](const fs::path& level) {
        if (!fs::create_directory(level, ec) && ec && ec.value() != EEXIST && error == 0) error = ec.value();
    };
    for (std::size_t end = text.find(sep, 1); end != std::string::npos; end = text.find(sep, end + 1)) {
        if (text[end - 1] == sep) continue;  // "//": no new level
        make(fs::path(text.substr(0, end)));
    }
    if (!text.empty() && text.back() != sep) make(path);

    if (fs::is_directory(path, ec)) return true;
    const std::wstring name = L"'" + VxPathText(path) + L"'";
    if (fs::exists(fs::symlink_status(path, ec)))
        reason = L"The destination " + name + L" is a file, not a folder: " + VxErrorText(ENOTDIR) + L".";
    else
        reason = L"The destination folder " + name + L" cannot be created: " + VxErrorText(error != 0 ? error : ENOENT) +
                 L".";
    return false;
}

bool CDirectoryManager::CreateFolderPath(const fs::path& path) {
    if (path.native().find(fs::path::preferred_separator) == std::string::npos) return false;
    std::wstring reason;
    if (MakeFolderPath(path, reason)) return true;
    VxMessageBox(reason, L"Vexmora for Excel", VxButtons::Ok);
    return false;
}
