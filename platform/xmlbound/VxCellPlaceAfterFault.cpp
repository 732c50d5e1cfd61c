/*
 * Text tests behind VxCellPlaceAfterFault: InTag measures the unclosed tag a fault lies in, and
 * OnlyEndTags decides whether the skipped text can have cost any places.
 */
#include "platform/xmlbound/VxCellPlaceAfterFault.h"

std::size_t VxCellPlaceAfterFault::InTag(std::string_view before)
{
    const std::size_t lt = before.rfind('<');
    // No '<' at all, or a '>' after the last one, means the tag is closed. Example: before "x><c
    // r" has lt 2 and no '>' after it, so 4 is returned.
    if (lt == std::string_view::npos || before.find('>', lt) != std::string_view::npos) {
        return 0;
    }
    return before.size() - lt;
}

bool VxCellPlaceAfterFault::OnlyEndTags(std::string_view text)
{
    if (text.size() > kSkippedLooked) {
        return false;
    }
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t i = 0;
    while (i < text.size()) {
        if (blank(text[i])) {
            ++i;
            continue;
        }
        // Any byte that opens no end tag makes the text more than end tags: "</c><c r" fails at
        // "<c". Empty or all-blank text passes.
        if (text.compare(i, 2, "</") != 0) {
            return false;
        }
        const std::size_t end = text.find('>', i);
        if (end == std::string_view::npos) {
            return false;
        }
        for (std::size_t k = i + 2; k < end; ++k) {
            if (text[k] == '<' || text[k] == '"' || text[k] == '=') {
                return false;
            }
        }
        i = end + 1;
    }
    return true;
}
