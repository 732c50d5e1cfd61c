// The names a tool's texts may quote (its sources, their file names and stems, its folders),
// shown escaped wherever those texts quote them: a message, a reason or a note then stays one
// line whatever bytes the names hold.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class VxNamesInText {
public:
    VxNamesInText() = default;
    // Each path, its file name and its stem (the names of results begin with it).
    explicit VxNamesInText(const std::vector<std::filesystem::path>& paths);

    // text with each of the names in its escaped form (see VxEscapedName), in one pass from the
    // left, longest name first; a byte that was not UTF-8 elsewhere (in a name not known)
    // becomes "\xNN" too.
    std::wstring Escaped(std::wstring_view text) const;

    // text as one line with the names escaped: see OneLine.
    std::wstring Line(std::wstring_view text) const { return OneLine(Escaped(text)); }

    // One line: each run of blanks, tabs and line breaks becomes one blank, and a line that
    // ends without a stop gets a full stop before the next.
    static std::wstring OneLine(std::wstring_view text);

private:
    // Only the names a line shows otherwise than as they are, with their escaped forms.
    std::vector<std::pair<std::wstring, std::wstring>> m_names;
};
