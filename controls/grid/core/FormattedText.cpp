/*
 * Lays text out in a rectangle the way the DT_ flags ask, and draws it. LayoutFormattedText cuts
 * the text into lines: one line with breaks turned into blanks for DT_SINGLELINE, otherwise one
 * per paragraph, word-broken with DT_WORDBREAK. It then shortens lines with an ellipsis and sets
 * each line's position. DrawFormattedText draws that layout, or only measures it with DT_CALCRECT.
 * FitNumberText shows a number too wide for its cell as hash marks. All widths and heights come
 * from the ITextMeasurer, which is the canvas itself when drawing.
 */
#include "controls/grid/core/FormattedText.h"

#include <algorithm>

namespace {

const wchar_t kEllipsis[] = L"...";

// Cuts a line so that it and the ellipsis fit the width; at least the ellipsis stays.
std::wstring WithEndEllipsis(std::wstring_view line, int width, ITextMeasurer& measure)
{
    // Binary search for the longest prefix that fits with "...".
    size_t lo = 0, hi = line.size();
    while (lo < hi) {
        // mid rounds up so that lo = mid always moves and the loop ends. lo ends as the longest
        // fitting prefix, or 0 when even the ellipsis alone is too wide. Example: if "abc..." fits
        // and "abcd..." does not, "abc..." is returned.
        size_t mid = (lo + hi + 1) / 2;
        std::wstring probe(line.substr(0, mid));
        probe += kEllipsis;
        if (measure.TextWidth(probe) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    std::wstring out(line.substr(0, lo));
    out += kEllipsis;
    return out;
}

// Breaks one paragraph into lines at blanks so that each fits the width where it can; a word
// wider than the width stands on a line of its own.
void BreakWords(std::wstring_view para, int width, ITextMeasurer& measure, std::vector<std::wstring>& out)
{
    if (para.empty()) {
        // An empty paragraph still gives one empty line, so blank lines keep their height.
        out.emplace_back();
        return;
    }
    size_t pos = 0;
    while (pos < para.size()) {
        std::wstring line;
        size_t lineEnd = pos;  // end of the text placed on this line
        size_t scan = pos;
        while (scan < para.size()) {
            size_t wordEnd = scan;
            // Each step takes the blanks before the next word plus the word itself. The candidate
            // always runs from the line's start.
            while (wordEnd < para.size() && para[wordEnd] == L' ')
                ++wordEnd;
            while (wordEnd < para.size() && para[wordEnd] != L' ')
                ++wordEnd;
            std::wstring candidate(para.substr(pos, wordEnd - pos));
            // The first word of a line is always taken, even when too wide. A later word that
            // overflows starts the next line.
            if (lineEnd != pos && measure.TextWidth(candidate) > width)
                break;
            line = candidate;
            lineEnd = wordEnd;
            scan = wordEnd;
            // A first word wider than the width ends its line at once.
            if (measure.TextWidth(candidate) > width)
                break;
        }
        // Trailing blanks do not count for alignment.
        while (!line.empty() && line.back() == L' ')
            line.pop_back();
        out.push_back(line);
        pos = lineEnd;
        // Blanks at the break are skipped, though the first line keeps any leading blanks.
        // Example: if "aa bb cc" is too wide but "aa bb" fits, the result is "aa bb" and "cc".
        while (pos < para.size() && para[pos] == L' ')
            ++pos;
    }
}

}  // namespace

FormattedLayout LayoutFormattedText(std::wstring_view text, const CRect& rc, unsigned format, ITextMeasurer& measure)
{
    FormattedLayout layout;
    const int width = rc.Width();
    const int lineHeight = measure.LineHeight();

    std::vector<std::wstring> raw;
    if (format & DT_SINGLELINE) {
        std::wstring one;
        for (wchar_t c : text)
            one += (c == L'\r' || c == L'\n') ? L' ' : c;
        raw.push_back(one);
    } else {
        size_t start = 0;
        for (;;) {
            size_t nl = text.find(L'\n', start);
            std::wstring_view para = text.substr(start, nl == std::wstring_view::npos ? text.size() - start : nl - start);
            // A CR before the LF is dropped, so CRLF counts as one break. Text ending in a newline
            // gets an empty last line.
            if (!para.empty() && para.back() == L'\r')
                para.remove_suffix(1);
            if (format & DT_WORDBREAK)
                BreakWords(para, width, measure, raw);
            else
                raw.emplace_back(para);
            if (nl == std::wstring_view::npos)
                break;
            start = nl + 1;
        }
    }

    int total = lineHeight * static_cast<int>(raw.size());
    int y = rc.top;
    // Vertical centring and bottom alignment apply only to DT_SINGLELINE. Several lines always
    // start at the top.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = rc.top + (rc.Height() - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            y = rc.bottom - lineHeight;
    }
    int maxWidth = 0;
    for (auto& s : raw) {
        FormattedLine line;
        line.text = std::move(s);
        line.width = measure.TextWidth(line.text);
        // Only DT_END_ELLIPSIS shortens a line, and only when the line is wider than the
        // rectangle.
        if ((format & DT_END_ELLIPSIS) && line.width > width && !line.text.empty()) {
            line.text = WithEndEllipsis(line.text, width, measure);
            line.width = measure.TextWidth(line.text);
        }
        // Right wins over centre. Example: in a rectangle 100 wide, a 40-wide line centres at x =
        // left + 30, or right-aligns at x = right - 40.
        if (format & DT_RIGHT)
            line.x = rc.right - line.width;
        else if (format & DT_CENTER)
            line.x = rc.left + (width - line.width) / 2;
        else
            line.x = rc.left;
        line.y = y;
        y += lineHeight;
        maxWidth = std::max(maxWidth, line.width);
        layout.lines.push_back(std::move(line));
    }
    // Bounds start at rc.left and span the widest line, whatever the alignment. The height is the
    // line count times the line height.
    layout.bounds = CRect{rc.left, layout.lines.empty() ? rc.top : layout.lines.front().y, rc.left + maxWidth,
                          (layout.lines.empty() ? rc.top : layout.lines.front().y) + total};
    return layout;
}

int DrawFormattedText(IGridCanvas& canvas, std::wstring_view text, CRect& rc, unsigned format)
{
    FormattedLayout layout = LayoutFormattedText(text, rc, format, canvas);
    const int height = layout.bounds.Height();
    // DT_CALCRECT draws nothing; rc is resized to the text's bounds.
    if (format & DT_CALCRECT) {
        rc.right = rc.left + layout.bounds.Width();
        rc.bottom = rc.top + height;
        return height;
    }
    // Clipping costs more than the text on some canvases: only narrow it when a line does
    // not fit.
    bool fits = true;
    // The bounds height is the line count times the line height, so this division gives the line
    // height back.
    const int lineHeight = layout.lines.empty() ? 0 : height / static_cast<int>(layout.lines.size());
    for (const auto& line : layout.lines)
        if (!line.text.empty() && (line.x < rc.left || line.x + line.width > rc.right || line.y < rc.top ||
                                   line.y + lineHeight > rc.bottom))
            fits = false;
    // DT_NOCLIP draws without clipping even when lines overflow. Empty lines are never drawn.
    if (fits || (format & DT_NOCLIP)) {
        for (const auto& line : layout.lines)
            if (!line.text.empty())
                canvas.TextOut(line.x, line.y, line.text);
        return height;
    }
    CanvasState keep(canvas);
    canvas.ClipRect(rc);
    for (const auto& line : layout.lines)
        if (!line.text.empty())
            canvas.TextOut(line.x, line.y, line.text);
    return height;
}

std::wstring FitNumberText(std::wstring text, int width, ITextMeasurer& measure)
{
    // Text that is empty or already fits comes back unchanged.
    if (text.empty() || measure.TextWidth(text) <= width)
        return text;
    // Kept at least 1 so the division below is never by zero. Example: a width of 30 with '#' 7
    // wide gives 4 marks (28); a negative width gives none.
    const int mark = std::max(1, measure.TextWidth(L"#"));
    std::wstring marks(static_cast<size_t>(std::max(0, width) / mark), L'#');
    // Marks may be narrower together than one by one (kerning, rounding): never wider.
    while (!marks.empty() && measure.TextWidth(marks) > width)
        marks.pop_back();
    return marks;
}
