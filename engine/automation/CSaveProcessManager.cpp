#include "engine/automation/CSaveProcessManager.h"

#include "platform/text/VxUtf8.h"

std::wstring CSaveProcessManager::NamingTheResult(std::wstring text, const std::filesystem::path& partial,
                                                  const std::filesystem::path& result) {
    if (partial.empty()) return text;
    const std::wstring from = VxPathText(partial), to = VxPathText(result);
    for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}
