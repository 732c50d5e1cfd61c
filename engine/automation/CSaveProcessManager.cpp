#include "engine/automation/CSaveProcessManager.h"

#include "platform/text/VxUtf8.h"

std::wstring CSaveProcessManager::NamingTheResult(std::wstring text, const std::filesystem::path& partial,
                                                  const std::filesystem::path& result) {
    if (partial.empty()) return text;
    const std::wstring from = VxPathText(partial), to = VxPathText(result);
    bool bNamed = false;
    for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
        bNamed = true;
    }
    // A partial file in a folder of its own (the private temporary folder) is where the write
    // failed, not the result's folder: that folder is named too, e.g. for a full disk.
    if (bNamed && partial.parent_path() != result.parent_path())
        text += L" (in the temporary folder " + VxPathText(partial.parent_path()) + L", where the result is written first)";
    return text;
}
