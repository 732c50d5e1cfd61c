// What the controls ask of the document of the page they sit on, so they need not know the
// shell: the source-path edit sets the single-file source, the file list adds dropped files.
#pragma once

#include <optional>
#include <string>
#include <vector>

class IVxControlDocument {
public:
    virtual ~IVxControlDocument() = default;
    virtual void SetSourceFileName(const std::wstring& path) = 0;
    virtual std::wstring GetSourceFileName() const = 0;
    // Appends the dropped files to the multi-file list; false when the drop held none.
    virtual bool AddDroppedFiles(const std::vector<std::wstring>& paths) = 0;
    virtual void UpdateAllViews() = 0;
};

// The path a single-file drop keeps: the first one, whole; none for an empty drop.
inline std::optional<std::wstring> FirstDroppedPath(const std::vector<std::wstring>& paths)
{
    if (paths.empty() || paths.front().empty())
        return std::nullopt;
    return paths.front();
}
