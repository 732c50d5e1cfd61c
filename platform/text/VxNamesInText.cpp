/*
 * Finds the given paths, their file names and their stems inside free text and replaces each with
 * its escaped form, then folds the text onto one line. The constructor keeps the names sorted
 * longest first, so Escaped replaces a whole path before the file name inside it can match.
 * Escaped then escapes each leftover byte escape on its own. Line runs Escaped and then OneLine.
 */
#include "platform/text/VxNamesInText.h"

#include <algorithm>

#include "platform/text/VxUtf8.h"

VxNamesInText::VxNamesInText(const std::vector<std::filesystem::path>& paths) {
    auto add = [this](const std::filesystem::path& path) {
        const std::wstring text = VxPathText(path);
        std::wstring escaped = VxEscapedName(text);
        // An empty name would match at every position, and a name that escapes to itself needs no
        // replacing.
        if (!text.empty() && escaped != text) m_names.emplace_back(text, std::move(escaped));
    };
    for (const std::filesystem::path& path : paths) {
        add(path);
        add(path.filename());
        add(path.stem());
    }
    std::sort(m_names.begin(), m_names.end(), [](const auto& a, const auto& b) {
        // Longest first, so "/d/a\tb.txt" wins over its file name "a\tb.txt". Ties are ordered by
        // text, so unique below finds a repeated pair, such as a stem equal to its file name, next
        // to its twin.
        return a.first.size() != b.first.size() ? a.first.size() > b.first.size() : a.first < b.first;
    });
    m_names.erase(std::unique(m_names.begin(), m_names.end()), m_names.end());
}

std::wstring VxNamesInText::Escaped(std::wstring_view text) const {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        bool bName = false;
        for (const auto& [raw, escaped] : m_names) {
            if (text.compare(i, raw.size(), raw) == 0) {
                out += escaped;
                i += raw.size();
                bName = true;
                break;
            }
        }
        if (bName) continue;
        const wchar_t c = text[i++];
        if (c >= 0xDC80 && c <= 0xDCFF) out += VxEscapedName(std::wstring_view(&c, 1));
        else out += c;
    }
    return out;
}

std::wstring VxNamesInText::OneLine(std::wstring_view text) {
    std::wstring line;
    bool bBreak = false, bBlank = false;
    for (wchar_t c : text) {
        if (c == L'\n' || c == L'\r') {
            bBreak = true;
        } else if (c == L'\t' || c == L' ') {
            bBlank = true;
        } else {
            if (!line.empty()) {
                // A break after text that ends without a stop adds ". ". Breaks or blanks at the
                // very end add nothing, because they are written only when more text follows.
                if (bBreak && std::wstring_view(L".!?:;").find(line.back()) == std::wstring_view::npos) line += L'.';
                if (bBreak || bBlank) line += L' ';
            }
            bBreak = bBlank = false;
            line += c;
        }
    }
    return line;
}
