/*
 * Fits text to pixel widths using binary searches over the widths a measurer reports.
 * MiddleEllipsis searches for how many characters to keep around "...". WrapLines word-wraps
 * through LayoutFormattedText, then cuts any line that is still too wide at the longest start that
 * fits. TipLineWidth and PlaceTip do plain arithmetic on screen sizes.
 */
#include "shell/TextFit.h"

#include <algorithm>
#include <vector>

#include "controls/grid/core/FormattedText.h"

namespace vxfit {

namespace {
constexpr wchar_t kEllipsis[] = L"...";

// The longest start of the word that fits the width, cut after its last "/" when that leaves
// something on the line; at least one character.
std::size_t FittingStart(std::wstring_view word, int width, ITextMeasurer& measure) {
    std::size_t lo = 1, hi = word.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (measure.TextWidth(word.substr(0, mid)) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    // When the whole word fits there is nothing to cut. A "/" at index 0 is ignored because
    // cutting there would leave only the slash.
    if (lo < word.size()) {
        const std::size_t slash = word.substr(0, lo).rfind(L'/');
        if (slash != std::wstring_view::npos && slash > 0) return slash + 1;
    }
    return lo;
}
}  // namespace

std::wstring MiddleEllipsis(std::wstring_view text, int width, ITextMeasurer& measure) {
    // Empty text and text that already fits come back unchanged.
    if (text.empty() || measure.TextWidth(text) <= width) return std::wstring(text);
    auto shortened = [&](std::size_t kept) {
        // The head gets a third of the kept characters and the tail the rest. For example, kept 9
        // gives 3 before "..." and 6 after it.
        const std::size_t head = kept / 3;
        std::wstring out(text.substr(0, head));
        out += kEllipsis;
        out += text.substr(text.size() - (kept - head));
        return out;
    };
    // The most characters kept that still fit.
    std::size_t lo = 0, hi = text.size() - 1;
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (measure.TextWidth(shortened(mid)) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    return shortened(lo);
}

std::wstring WrapLines(std::wstring_view text, int width, ITextMeasurer& measure) {
    // A zero or negative width is treated as one pixel.
    width = std::max(width, 1);
    const FormattedLayout layout =
        LayoutFormattedText(text, CRect{0, 0, width, 0}, DT_WORDBREAK | DT_LEFT | DT_NOPREFIX, measure);
    std::wstring out;
    for (const FormattedLine& line : layout.lines) {
        std::wstring_view rest = line.text;
        // The do-while emits an empty laid-out line as an empty output line, so blank lines are
        // kept. Each pass takes at least one character, so the loop ends.
        do {
            if (!out.empty()) out += L'\n';
            const std::size_t take = measure.TextWidth(rest) <= width ? rest.size() : FittingStart(rest, width, measure);
            out += rest.substr(0, take);
            rest.remove_prefix(take);
        } while (!rest.empty());
    }
    return out;
}

int TipLineWidth(int screenWidth) {
    constexpr int kWidest = 600;
    constexpr int kFrameAndMargin = 40;  // the tip's padding and a margin from the pointer
    // For example, a 1920-wide screen gives 920, capped at 600. A 400-wide screen gives 160, and
    // 200 gives 60, raised to 100.
    return std::clamp(screenWidth / 2 - kFrameAndMargin, 100, kWidest);
}

TipBox PlaceTip(int pointerX, int pointerY, int width, int height, const TipBox& screen) {
    // For example, with the pointer at (1900, 1000), a 300x100 tip and a 1920x1080 screen, x
    // becomes 1620 and y becomes 1000 - 8 - 100 = 892.
    constexpr int kRight = 12, kBelow = 20, kAbove = 8;  // clear of the pointer's arrow
    TipBox tip{pointerX + kRight, pointerY + kBelow, width, height};
    const int right = screen.x + screen.width, bottom = screen.y + screen.height;
    if (tip.x + width > right) tip.x = right - width;
    if (tip.y + height > bottom) tip.y = pointerY - kAbove - height;
    // The left and top clamps run last, so a tip larger than the screen keeps its top-left corner
    // on screen.
    tip.x = std::max(tip.x, screen.x);
    tip.y = std::max(tip.y, screen.y);
    return tip;
}

}  // namespace vxfit
